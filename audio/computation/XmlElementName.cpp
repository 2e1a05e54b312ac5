/*
 * Turns a string of arbitrary bytes into letters, digits and underscore escapes, and back. Both
 * functions build a new string in a single pass from left to right.
 */
#include "audio/computation/XmlElementName.h"

#include <cstdint>

namespace Zorv::Audio {

namespace {

constexpr size_t kEscapeLength = 7;  // "_x" + four digits + "_"

bool IsAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EncodeXmlElementName(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    // The unsigned value keeps both kHex indexes between 0 and 15: byte 0xE9 gives 14 and 9,
    // written _x00e9_.
    const auto byte = static_cast<unsigned char>(c);
    if (IsAsciiAlphanumeric(byte)) {
      out += c;
    } else {
      out += "_x00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      out += '_';
    }
  }
  return out;
}

std::string DecodeXmlElementName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // The length test keeps the digit reads, at i + 2 to i + 5, inside the text.
    if (text[i] == '_' && text.size() - i >= kEscapeLength) {
      uint32_t value = 0;
      size_t digits = 0;
      for (; digits < 4 && HexValue(text[i + 2 + digits]) >= 0; ++digits)
        value = value * 16 + static_cast<uint32_t>(HexValue(text[i + 2 + digits]));
      // Without a digit only the underscore is copied, and the scan goes on at the next character.
      if (digits > 0) {
        out += static_cast<char>(value & 0xFF);
        i += kEscapeLength;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace Zorv::Audio
