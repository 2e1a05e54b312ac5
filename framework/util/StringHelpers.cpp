/*
 * Splits and joins string arrays, tests for digits, draws random letters and brings old text to
 * UTF-8. SplitString relies on SplitStrings for the work, and LegacyTextToUtf8 uses IsValidUtf8 to
 * decide whether to convert at all. Results go into the caller's string or array, or are returned
 * by value.
 */
#include "framework/util/StringHelpers.h"

#include "platform/SecureRandom.h"

namespace Zorv::Ng {

namespace {

// 'A' (65) and the 56 codes after it.
constexpr char kFirstLetter = 'A';
constexpr uint32_t kLetterRange = 57;

// Leaves out the six codes between 'Z' and 'a', which leaves 51 letters: 26 capitals and 25 small
// ones.
bool IsLetterCode(char c) { return c >= kFirstLetter && c < char(kFirstLetter + kLetterRange) && (c < '[' || c > '`'); }

}  // namespace

void SplitStrings(std::vector<std::string>& array, std::string_view separator) {
  // An empty separator would be found at position 0 of each rest again and again, so the loop
  // would never end.
  if (separator.empty()) return;
  // The size is read anew on each pass because the array grows. With "," the element "a,b,c"
  // becomes "a" and "b,c", and the next pass splits "b,c".
  for (size_t i = 0; i < array.size(); ++i) {
    const size_t pos = array[i].find(separator);
    if (pos == std::string::npos) continue;
    // Copied out before the resize below cuts it off.
    std::string rest = array[i].substr(pos + separator.size());
    array[i].resize(pos);
    array.insert(array.begin() + std::ptrdiff_t(i) + 1, std::move(rest));
  }
}

void SplitString(std::string_view text, std::string_view separator, std::vector<std::string>& array) {
  // Elements already in the array are split as well, since SplitStrings goes over all of it.
  array.emplace_back(text);
  SplitStrings(array, separator);
}

void JoinStrings(const std::vector<std::string>& array, std::string_view separator, std::string& text) {
  // Cleared before anything is read, so neither the separator nor an element may refer to this
  // string.
  text.clear();
  for (size_t i = 0; i < array.size(); ++i) {
    if (i > 0) text += separator;
    text += array[i];
  }
}

bool IsAllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool RandomLetters(std::string& text, size_t length, std::string_view excluded) {
  text.clear();
  // Collecting the permitted letters first means that each draw yields a usable one, with equal
  // weight and no retries.
  std::string allowed;
  for (uint32_t i = 0; i < kLetterRange; ++i) {
    const char c = char(kFirstLetter + i);
    if (IsLetterCode(c) && excluded.find(c) == std::string_view::npos) allowed += c;
  }
  // With no letter to draw from, only a length of 0 can be met.
  if (allowed.empty()) return length == 0;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t pick = 0;
    if (!Platform::SecureRandomBelow(uint32_t(allowed.size()), pick)) {
      // Drops the letters drawn so far, so a failure never leaves a shorter string behind.
      text.clear();
      return false;
    }
    text += allowed[pick];
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                      ? 1
                    : (lead >= 0xC2 && lead <= 0xDF) ? 2
                    : (lead >= 0xE0 && lead <= 0xEF) ? 3
                    : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                     : 0;
    // Must come before the loop below, which reads up to length - 1 bytes past the lead. Refusing
    // 0 also guarantees that i advances.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

namespace {

// Writes one to three bytes, enough for codes up to 0xFFFF; the caller passes byte values and
// 16-bit table entries. 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Code page 1252 from 0x80 to 0x9F; the rest of its upper half is Latin-1.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string LegacyTextToUtf8(std::string_view text) {
  // The decision covers the whole text: a single bad sequence makes all its bytes be read as code
  // page 1252, including those that would form valid UTF-8.
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
  }
  return out;
}

}  // namespace Zorv::Ng
