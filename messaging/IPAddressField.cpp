#include "messaging/IPAddressField.h"

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"

namespace Zorv::Ng::Messaging {

namespace _Private {

namespace {
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

// Accepts one to four parts, each decimal, octal after 0 or hexadecimal after 0x. "10.1.258" gives
// the parts 10 and 1, then 258 (0x0102) fills the lower two bytes: 0x0A010102, or 10.1.1.2.
// hostOrder is written only on success.
bool ParseInetAddress(const char* text, uint32_t& hostOrder) {
  uint32_t parts[3];
  int count = 0;
  const char* p = text;
  uint64_t value;
  for (;;) {
    if (*p < '0' || *p > '9') return false;
    uint32_t base = 10;
    if (*p == '0') {
      ++p;
      if (*p == 'x' || *p == 'X') {
        base = 16;
        ++p;
      } else {
        // For a part that is just 0, the loop below finds no further digit and value stays 0.
        base = 8;
      }
    }
    value = 0;
    for (;; ++p) {
      const int digit = DigitValue(*p);
      // Outside base 16 a letter ends the part, and the check for the end of the text then rejects
      // it, as in "12a".
      if (digit < 0 || (base != 16 && digit > 9)) break;
      if (uint32_t(digit) >= base) return false;  // 8 or 9 in an octal part
      value = value * base + uint32_t(digit);
      // Checking at each digit keeps value far below the 64-bit limit, however long the text is.
      if (value > 0xffffffffu) return false;
    }
    if (*p != '.') break;
    // A part followed by a dot stands for one byte, and parts has room for three of them.
    if (count == 3 || value > 0xff) return false;
    parts[count++] = uint32_t(value);
    ++p;
  }
  // Anything after a blank is ignored.
  if (*p != '\0' && !IsBlank(*p)) return false;
  // The last part fills the bytes the parts before it leave.
  static constexpr uint64_t kLastPartLimit[4] = {0xffffffffu, 0xffffffu, 0xffffu, 0xffu};
  if (value > kLastPartLimit[count]) return false;
  uint32_t address = uint32_t(value);
  for (int i = 0; i < count; ++i) address |= parts[i] << (24 - 8 * i);
  hostOrder = address;
  return true;
}

}  // namespace _Private

// The text is not parsed here. Malformed text is kept, and the numeric getters return 0xffffffff
// for it, the same as for 255.255.255.255.
void CIPAddressFieldElement::SetText(std::string_view text) {
  text_.assign(text.data(), text.size());
  textValid_ = true;
  networkValid_ = hostValid_ = false;
}

void CIPAddressFieldElement::SetNetworkOrder(uint32_t address) {
  network_ = address;
  networkValid_ = true;
  textValid_ = hostValid_ = false;
}

void CIPAddressFieldElement::SetHostOrder(uint32_t address) {
  host_ = address;
  hostValid_ = true;
  textValid_ = networkValid_ = false;
}

uint32_t CIPAddressFieldElement::GetNetworkOrder() const {
  if (!networkValid_) {
    if (hostValid_) {
      network_ = __builtin_bswap32(host_);
    } else if (textValid_) {
      uint32_t host;
      network_ = _Private::ParseInetAddress(text_.c_str(), host) ? __builtin_bswap32(host) : 0xffffffffu;
    } else {
      return 0;
    }
    networkValid_ = true;
  }
  return network_;
}

uint32_t CIPAddressFieldElement::GetHostOrder() const {
  if (!hostValid_) {
    if (networkValid_) {
      host_ = __builtin_bswap32(network_);
    } else if (textValid_) {
      uint32_t host;
      host_ = _Private::ParseInetAddress(text_.c_str(), host) ? host : 0xffffffffu;
    } else {
      return 0;
    }
    hostValid_ = true;
  }
  return host_;
}

// Text that was set comes back as written; text made from a number has four decimal parts.
const std::string& CIPAddressFieldElement::GetText() const {
  if (!textValid_) {
    if (!networkValid_ && !hostValid_) {
      static const std::string kNoAddress = "0.0.0.0";
      return kNoAddress;
    }
    const uint32_t host = networkValid_ ? __builtin_bswap32(network_) : host_;
    text_.clear();
    _Private::AppendFormat(text_, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xff, (host >> 8) & 0xff,
                           host & 0xff);
    textValid_ = true;
  }
  return text_;
}

bool CIPAddressFieldElement::IsEqual(const CEncodableField& other) const {
  return GetHostOrder() == static_cast<const CIPAddressFieldElement&>(other).GetHostOrder();
}

void CIPAddressFieldElement::Reset() { textValid_ = networkValid_ = hostValid_ = false; }

bool CIPAddressFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room < 4) return false;
  _Private::Put32(out, GetHostOrder());
  written = 4;
  return true;
}

bool CIPAddressFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  if (remaining < 4) {
    GetCodecContext().SetError(
        "CIPAddressFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u",
        remaining);
    return false;
  }
  // Going through SetHostOrder invalidates any earlier text; new text is built only when asked
  // for.
  SetHostOrder(_Private::Get32(in));
  consumed = 4;
  return true;
}

void CIPAddressFieldElement::CopyFrom(const CEncodableField& other) {
  *this = static_cast<const CIPAddressFieldElement&>(other);
}

void CIPAddressFieldElement::AppendTypeName(std::string& text) const { text += "IPAddress"; }

void CIPAddressFieldElement::AppendValueText(uint32_t, std::string& text) const { text += GetText(); }

}  // namespace Zorv::Ng::Messaging
