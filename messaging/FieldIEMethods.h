// The field side of the codec: the value codec every field type implements
// (CEncodableField) and the part that makes a field a declared member of an
// information element (CFieldIEMethods), joined for each field type by
// CFieldOf<Element>.
//
// A field is declared inside an IE or an IE-array record with that element as
// its parent, and joins the element's members in declaration order:
//
//   CStringField cUserName{*this, "cUserName"};
//   CStringField cPassword{*this, "cPassword", kSecret};
//   CBoolField   bFlag{*this};                       // no name: dumps "Bool"
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::Messaging {

class IUserIE;
class CEncodableInformationElement;

// The value and codec of one field type. Elements are plain values (they
// copy and assign), so that field arrays can hold them.
class CEncodableField {
 public:
  virtual ~CEncodableField() = default;

  // Value equality with a codec of the same type.
  virtual bool IsEqual(const CEncodableField& other) const = 0;
  // Back to the default value (zero, empty or false).
  virtual void Reset() = 0;
  // Fails only when the room is too small.
  virtual bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const = 0;
  // On failure writes the reason into the codec context's error sink.
  virtual bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) = 0;
  // Copies the value of a codec of the same type.
  virtual void CopyFrom(const CEncodableField& other) = 0;
  virtual void AppendTypeName(std::string& text) const = 0;
  virtual void AppendValueText(uint32_t indentation, std::string& text) const = 0;

  // The field's dump line: indentation, name part, "= ", the value text (or
  // "*****" when secret). Binary fields, arrays and message fields have their
  // own layouts.
  virtual void AppendDump(uint32_t indentation, const std::string& namePart, bool secret,
                          std::string& text) const;
  // Whether a Clear of the enclosing element empties the field (binary
  // fields, field arrays, message fields), and the emptying.
  virtual bool NeedsClear() const { return false; }
  virtual void ClearContents() {}

  // The common value layouts, which the element's encoder writes in line
  // instead of calling Encode: an integer of 1, 4 or 8 bytes, or a
  // std::string, held at the address returned. Asked once, when the field
  // joins its element.
  enum class EInlineEncoding : uint8_t { kNone, kByte, kBigEndian32, kBigEndian64, kString };
  virtual EInlineEncoding GetInlineEncoding(const void*& value) const {
    value = nullptr;
    return EInlineEncoding::kNone;
  }

 protected:
  CEncodableField() = default;
  CEncodableField(const CEncodableField&) = default;
  CEncodableField& operator=(const CEncodableField&) = default;
};

// Field options, given after the name.
enum EFieldOption : uint32_t {
  kPlainField = 0,
  // A password, key, code or token: dumps show "*****" in place of the value.
  kSecret = 1,
};

class CFieldIEMethods {
 public:
  CFieldIEMethods(const CFieldIEMethods&) = delete;

  // Names are literals (kept by reference), trailing blanks included: they
  // appear in dumps and definition signatures exactly as given.
  void SetName(const char* name) { name_ = name ? name : ""; }
  const char* GetName() const { return name_; }
  void SetSecret(bool secret) { secret_ = secret; }
  bool IsSecret() const { return secret_; }

  // For a later version of a definition: the field stays declared, so that
  // member positions never change, and is no longer sent as of that version.
  // Its element must then declare that version or a later one.
  void MarkDeleted(uint32_t asOfVersion);
  bool IsDeleted() const { return deleted_; }
  uint32_t GetDeletedVersion() const { return deletedAsOf_; }

  CEncodableField& GetEncodable() { return *codec_; }
  const CEncodableField& GetEncodable() const { return *codec_; }

  // The name, or the type name when the name is empty, and " (secret)".
  void AppendNamePart(std::string& text) const;
  void Dump(uint32_t indentation, std::string& text) const;
  std::string GetSignature() const;

 protected:
  CFieldIEMethods(CEncodableField& codec, IUserIE& parent, const char* name, uint32_t options);
  ~CFieldIEMethods() = default;
  // Assigning a field copies its value only, never these attributes.
  CFieldIEMethods& operator=(const CFieldIEMethods&) { return *this; }

 private:
  CEncodableField* codec_;
  CEncodableInformationElement* parent_;
  const char* name_;
  bool secret_;
  bool deleted_ = false;
  uint32_t deletedAsOf_ = 0;
};

// A declared field of one element type. Fields are not copy-constructed (a
// copy would not know its element); assignment copies the value.
template <class E>
class CFieldOf : public E, public CFieldIEMethods {
 public:
  using Element = E;

  explicit CFieldOf(IUserIE& parent, const char* name = "", uint32_t options = kPlainField)
      : E(), CFieldIEMethods(static_cast<E&>(*this), parent, name, options) {}
  CFieldOf(const CFieldOf&) = delete;
  CFieldOf& operator=(const CFieldOf& other) {
    E::operator=(other);
    return *this;
  }
};

}  // namespace Zorv::Ng::Messaging
