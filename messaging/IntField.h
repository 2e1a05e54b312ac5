// The integer fields: CIntField (signed 32 bits), CUnsignedIntField,
// CInt64Field, CUnsignedInt64Field and CByteField, each its value in
// big-endian bytes of its width, default 0; and CBoolField, one byte.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/ByteOrder.h"
#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {
namespace _Private {

// The value of one integer width with its codec; Traits gives the value
// type, the type name, the value text and the decode failure text.
template <class Traits>
class CIntegerFieldElement : public CEncodableField {
 public:
  using Value = typename Traits::Value;
  // The size on the wire equals the size in memory, so the value type alone fixes the format.
  static constexpr uint32_t kWidth = sizeof(Value);
  // The codec branches below test for 1 and 4 and treat the rest as 8. Without this check a 2-byte
  // type would be written as 8 bytes.
  static_assert(kWidth == 1 || kWidth == 4 || kWidth == 8);

  Value Get() const { return value_; }
  void Set(Value value) { value_ = value; }

  // The cast is unchecked: other must be an element of the same traits, here and in CopyFrom.
  bool IsEqual(const CEncodableField& other) const override {
    return value_ == static_cast<const CIntegerFieldElement&>(other).value_;
  }
  void Reset() override { value_ = 0; }
  // Returns false without touching out or written when the value does not fit. No error text is
  // set, since the message encoder answers a lack of room by growing its buffer and encoding
  // again.
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override {
    if (room < kWidth) return false;
    if constexpr (kWidth == 1) {
      out[0] = uint8_t(value_);
    } else if constexpr (kWidth == 4) {
      // The cast to unsigned keeps the bit pattern: -2 becomes 0xFFFFFFFE and is sent as FF FF FF
      // FE.
      Put32(out, uint32_t(value_));
    } else {
      Put64(out, uint64_t(value_));
    }
    written = kWidth;
    return true;
  }
  // Reads kWidth bytes from the front and reports them in consumed; bytes beyond them are left to
  // the caller. With fewer bytes the value and consumed stay as they were and the traits report
  // the failure.
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override {
    if (remaining < kWidth) {
      Traits::ReportShortValue(remaining);
      return false;
    }
    if constexpr (kWidth == 1) {
      value_ = in[0];
    } else if constexpr (kWidth == 4) {
      // Turns the unsigned number back into the value type, so 0xFFFFFFFE reads as -2 in a signed
      // field.
      value_ = static_cast<Value>(Get32(in));
    } else {
      value_ = static_cast<Value>(Get64(in));
    }
    consumed = kWidth;
    return true;
  }
  void CopyFrom(const CEncodableField& other) override {
    value_ = static_cast<const CIntegerFieldElement&>(other).value_;
  }
  void AppendTypeName(std::string& text) const override { text += Traits::kTypeName; }
  void AppendValueText(uint32_t, std::string& text) const override { Traits::AppendValue(value_, text); }
  // Gives the address of the held value itself, in host byte order, and the form it takes on the
  // wire. The pointer is good only while this element lives, and a later Set or Decode shows
  // through it.
  EInlineEncoding GetInlineEncoding(const void*& value) const override {
    value = &value_;
    return kWidth == 1 ? EInlineEncoding::kByte
                       : (kWidth == 4 ? EInlineEncoding::kBigEndian32 : EInlineEncoding::kBigEndian64);
  }

 private:
  Value value_ = 0;
};

// The traits are plain structs, so their two functions can be defined in IntField.cpp and this
// header needs neither the codec context nor the formatting calls. Value decides both the width
// and the signedness of the field.
struct SIntTraits {
  using Value = int32_t;
  static constexpr const char* kTypeName = "Int";
  static void AppendValue(Value value, std::string& text);
  static void ReportShortValue(uint32_t remaining);
};
struct SUnsignedIntTraits {
  using Value = uint32_t;
  static constexpr const char* kTypeName = "UnsignedInt";
  static void AppendValue(Value value, std::string& text);
  static void ReportShortValue(uint32_t remaining);
};
struct SInt64Traits {
  using Value = int64_t;
  static constexpr const char* kTypeName = "Int64";
  static void AppendValue(Value value, std::string& text);
  static void ReportShortValue(uint32_t remaining);
};
struct SUnsignedInt64Traits {
  using Value = uint64_t;
  static constexpr const char* kTypeName = "UnsignedInt64";
  static void AppendValue(Value value, std::string& text);
  static void ReportShortValue(uint32_t remaining);
};
// The value type is unsigned, so a byte of 0xFF is 255 and never negative.
struct SByteTraits {
  using Value = uint8_t;
  static constexpr const char* kTypeName = "Byte";
  static void AppendValue(Value value, std::string& text);
  static void ReportShortValue(uint32_t remaining);
};

}  // namespace _Private

using CIntFieldElement = _Private::CIntegerFieldElement<_Private::SIntTraits>;
using CUnsignedIntFieldElement = _Private::CIntegerFieldElement<_Private::SUnsignedIntTraits>;
using CInt64FieldElement = _Private::CIntegerFieldElement<_Private::SInt64Traits>;
using CUnsignedInt64FieldElement = _Private::CIntegerFieldElement<_Private::SUnsignedInt64Traits>;
using CByteFieldElement = _Private::CIntegerFieldElement<_Private::SByteTraits>;

extern template class _Private::CIntegerFieldElement<_Private::SIntTraits>;
extern template class _Private::CIntegerFieldElement<_Private::SUnsignedIntTraits>;
extern template class _Private::CIntegerFieldElement<_Private::SInt64Traits>;
extern template class _Private::CIntegerFieldElement<_Private::SUnsignedInt64Traits>;
extern template class _Private::CIntegerFieldElement<_Private::SByteTraits>;

using CIntField = CFieldOf<CIntFieldElement>;
using CUnsignedIntField = CFieldOf<CUnsignedIntFieldElement>;
using CInt64Field = CFieldOf<CInt64FieldElement>;
using CUnsignedInt64Field = CFieldOf<CUnsignedInt64FieldElement>;
using CByteField = CFieldOf<CByteFieldElement>;

// A bool held in a byte, as the setter was given it: the encoder writes 1 for
// any byte but 0, the decoder reads true only from the byte 1.
class CBoolFieldElement : public CEncodableField {
 public:
  // Any byte but 0 counts as true, which agrees with what Encode sends.
  bool Get() const { return value_ != 0; }
  // Set(true) holds 1; a byte given as a number is held as it is.
  void Set(uint8_t value) { value_ = value; }
  // Returns the byte without reducing it to 0 or 1: after Set(5) this gives 5 while Get gives
  // true. After a successful Decode it is 0 or 1.
  uint8_t GetHeldByte() const { return value_; }

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override { value_ = 0; }
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;

 private:
  // May hold any byte value, not just 0 and 1, so code that needs a truth value must test it
  // against 0.
  uint8_t value_ = 0;
};

using CBoolField = CFieldOf<CBoolFieldElement>;

}  // namespace Zorv::Ng::Messaging
