// CEnumField<E>: a 32-bit field whose values belong to the enumeration E, on
// the wire as 4 big-endian bytes like CIntField. Dumps show "Name (value)"
// through E's name function, or the bare number while E has none.
//
// Each enumeration type has one name function for the whole process; the
// IEs that declare a field of the type may set it (a later setting replaces
// it). E needs a fixed underlying type of 32 bits (enum EType : int32_t),
// so that every value a sender may send is a value of E.
//
// An enumeration that several messages share but name differently in their
// dumps (CVoipCommonTypes::EPlatform) is named per naming: the second
// argument, a tag type (the IE that names the values), keeps a name function
// of its own, CEnumField<CVoipCommonTypes::EPlatform, CVersionInformation>.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {
namespace _Private {

// The 32-bit value and its codec, for every enumeration type.
class CEnumFieldBase : public CEncodableField {
 public:
  int32_t GetValue() const { return value_; }
  void SetValue(int32_t value) { value_ = value; }

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override { value_ = 0; }
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  EInlineEncoding GetInlineEncoding(const void*& value) const override {
    value = &value_;
    return EInlineEncoding::kBigEndian32;
  }

 protected:
  // "%s (%d)" with the name, or "%d" without a name function.
  void AppendValueTextWith(const std::string* name, std::string& text) const;

 private:
  int32_t value_ = 0;
};

template <class E>
concept FixedUnderlyingEnum = std::is_enum_v<E> && requires { E{std::underlying_type_t<E>{}}; };

}  // namespace _Private

template <class E, class Naming = E>
class CEnumFieldElement : public _Private::CEnumFieldBase {
  static_assert(_Private::FixedUnderlyingEnum<E> && sizeof(E) == 4,
                "declare the enumeration with a 32-bit underlying type: enum EName : int32_t { ... }");

 public:
  using NameFunction = std::string (*)(E value);

  E Get() const { return static_cast<E>(GetValue()); }
  void Set(E value) { SetValue(static_cast<int32_t>(value)); }

  static void SetNameFunction(NameFunction function) { nameFunction_.store(function); }
  static NameFunction GetNameFunction() { return nameFunction_.load(); }

  void AppendValueText(uint32_t, std::string& text) const override {
    const NameFunction function = nameFunction_.load();
    if (function) {
      const std::string name = function(Get());
      AppendValueTextWith(&name, text);
    } else {
      AppendValueTextWith(nullptr, text);
    }
  }

 private:
  static inline std::atomic<NameFunction> nameFunction_{nullptr};
};

template <class E, class Naming = E>
class CEnumField : public CFieldOf<CEnumFieldElement<E, Naming>> {
 public:
  using Element = CEnumFieldElement<E, Naming>;
  using NameFunction = typename Element::NameFunction;

  explicit CEnumField(IUserIE& parent, const char* name = "", uint32_t options = kPlainField)
      : CFieldOf<Element>(parent, name, options) {}
  // Also sets the name function of E (in this naming) for the whole process.
  CEnumField(IUserIE& parent, const char* name, NameFunction nameFunction, uint32_t options = kPlainField)
      : CFieldOf<Element>(parent, name, options) {
    Element::SetNameFunction(nameFunction);
  }
};

}  // namespace Zorv::Ng::Messaging
