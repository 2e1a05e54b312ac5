#include "framework/util/StringHelpers.h"

#include "platform/SecureRandom.h"

namespace Zorv::Ng {

namespace {

// 'A' (65) and the 56 codes after it.
constexpr char kFirstLetter = 'A';
constexpr uint32_t kLetterRange = 57;

bool IsLetterCode(char c) { return c >= kFirstLetter && c < char(kFirstLetter + kLetterRange) && (c < '[' || c > '`'); }

}  // namespace

void SplitStrings(std::vector<std::string>& array, std::string_view separator) {
  if (separator.empty()) return;
  for (size_t i = 0; i < array.size(); ++i) {
    const size_t pos = array[i].find(separator);
    if (pos == std::string::npos) continue;
    std::string rest = array[i].substr(pos + separator.size());
    array[i].resize(pos);
    array.insert(array.begin() + std::ptrdiff_t(i) + 1, std::move(rest));
  }
}

void SplitString(std::string_view text, std::string_view separator, std::vector<std::string>& array) {
  array.emplace_back(text);
  SplitStrings(array, separator);
}

void JoinStrings(const std::vector<std::string>& array, std::string_view separator, std::string& text) {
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
  std::string allowed;
  for (uint32_t i = 0; i < kLetterRange; ++i) {
    const char c = char(kFirstLetter + i);
    if (IsLetterCode(c) && excluded.find(c) == std::string_view::npos) allowed += c;
  }
  if (allowed.empty()) return length == 0;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t pick = 0;
    if (!Platform::SecureRandomBelow(uint32_t(allowed.size()), pick)) {
      text.clear();
      return false;
    }
    text += allowed[pick];
  }
  return true;
}

}  // namespace Zorv::Ng
