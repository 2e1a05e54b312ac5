/*
 * Rewrites names for the control lines and decodes UTF-8 to judge commands. Both validity checks
 * step through the text by the length DecodeOne returns and stop at its first 0. The name
 * functions and FirstCharacters look at raw bytes without validating them, so malformed text
 * passes through.
 */
#include "update/control/ControlText.h"

#include <algorithm>

namespace Zorv::Control {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at `at` and its code point; 0 when the
// bytes there are not a valid sequence.
size_t DecodeOne(std::string_view text, size_t at, char32_t& point) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, point = lead & 0x07;
  } else {
    return 0;
  }
  // Must precede the loop, which would otherwise read past the end of a cut sequence.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // The minimum refuses overlong forms: C0 AF has the right bit patterns but yields 0x2F, below
  // 0x80.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

void RepairDoubleEncoding(std::string& text) {
  static constexpr std::string_view kTwice = "\xC3\x83\xC2";
  size_t at = 0;
  while ((at = text.find(kTwice, at)) != std::string::npos) {
    text.erase(at + 1, 2);
    // Stepping past the kept C3 limits the repair to one level: C3 83 C2 83 C2 A9 becomes C3 83 C2
    // A9, not C3 A9.
    ++at;
  }
}

std::string EncodeText(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '&');
  return text;
}

std::string DecodeText(std::string text) {
  RepairDoubleEncoding(text);
  std::replace(text.begin(), text.end(), '&', ' ');
  return text;
}

bool IsValidUtf8(std::string_view text) {
  char32_t point = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = DecodeOne(text, at, point);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool IsAcceptableCommand(std::string_view text) {
  if (text.size() > kMaxCommandBytes) return false;
  char32_t point = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = DecodeOne(text, at, point);
    // Tests the code point, not the bytes: C2 85 is refused as U+0085, while a byte 85 inside
    // another letter passes.
    if (length == 0 || point < 0x20 || (point >= 0x7F && point <= 0x9F)) return false;
    at += length;
  }
  return true;
}

std::string FirstCharacters(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t counted = 0; at < text.size() && counted < characters; ++counted) {
    // The first byte counts whatever it is, so a stray continuation byte still advances the loop.
    ++at;
    while (at < text.size() && IsContinuation(static_cast<unsigned char>(text[at]))) ++at;
  }
  return std::string(text.substr(0, at));
}

}  // namespace Zorv::Control
