// CIPAddressField: an IPv4 address, on the wire as 4 bytes, the first octet
// of the dotted form first. The element keeps the address in three forms
// (dotted text, network byte order as the classic inet_addr gives it, host
// byte order), each with a valid mark; setting one form makes it the only
// valid one, and the others are converted from it when first read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {

class CIPAddressFieldElement : public CEncodableField {
 public:
  // The text is read by the rules of inet_addr (decimal, octal with a
  // leading 0, hexadecimal with 0x; one to four parts); text that does not
  // parse is the address 255.255.255.255.
  void SetText(std::string_view text);
  void SetNetworkOrder(uint32_t address);
  void SetHostOrder(uint32_t address);
  // "0.0.0.0" and 0 when no form is valid.
  const std::string& GetText() const;
  uint32_t GetNetworkOrder() const;
  uint32_t GetHostOrder() const;

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override;
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;

 private:
  // The forms convert on demand from the const getters.
  mutable std::string text_ = "0.0.0.0";
  mutable uint32_t network_ = 0;
  mutable uint32_t host_ = 0;
  mutable bool textValid_ = false;
  mutable bool networkValid_ = false;
  mutable bool hostValid_ = false;
};

using CIPAddressField = CFieldOf<CIPAddressFieldElement>;

namespace _Private {
// inet_addr's reading of an address text into host byte order; false when
// the text does not parse.
bool ParseInetAddress(const char* text, uint32_t& hostOrder);
}  // namespace _Private

}  // namespace Zorv::Ng::Messaging
