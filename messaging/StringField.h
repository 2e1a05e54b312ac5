// CStringField: a UTF-8 text, on the wire as its length N = characters + 1
// (4 bytes), the characters and a terminating zero byte. A decoded value is
// the text up to its first zero byte.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "messaging/ByteOrder.h"
#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {
namespace _Private {

inline bool EncodeString(const std::string& text, uint8_t* out, uint32_t room, uint32_t& written) {
  const uint64_t size = text.size();
  if (room < size + 5) return false;
  Put32(out, uint32_t(size + 1));
  std::memcpy(out + 4, text.data(), size);
  out[4 + size] = 0;
  written = uint32_t(size + 5);
  return true;
}

}  // namespace _Private

class CStringFieldElement : public CEncodableField {
 public:
  const std::string& Get() const { return value_; }
  const std::string& Set(std::string_view value) { return value_.assign(value.data(), value.size()); }
  // A null text sets the empty text.
  const std::string& Set(const char* value) { return Set(std::string_view(value ? value : "")); }

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override { value_.clear(); }
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;
  EInlineEncoding GetInlineEncoding(const void*& value) const override {
    value = &value_;
    return EInlineEncoding::kString;
  }

 private:
  std::string value_;
};

using CStringField = CFieldOf<CStringFieldElement>;

}  // namespace Zorv::Ng::Messaging
