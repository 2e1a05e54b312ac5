/*
 * Loads a language file up to a size limit and cuts it into UTF-8 lines. ReadLanguageFile fills
 * the bytes and tells whether they are the whole file; CLangFileText needs that flag to decide
 * about a last line without LF. The lines are views, so the bytes must outlive the object and stay
 * unchanged. StartsWithKey and ParseDecimal work on single pieces of text and keep no state.
 */
#include "ui/skin/translation/LangFileText.h"

#include <algorithm>
#include <climits>

#include "platform/File.h"
#include "platform/Text.h"

namespace Zorv::Ui {

namespace {

// Of a line too long to read, its key and '=' (nothing when the '=' is
// not near its start).
std::string_view KeptOfALongLine(std::string_view line) {
  constexpr size_t kLongestKey = 32;
  // The '=' must be among the first 32 bytes, so the longest key kept has 31.
  const size_t equals = line.substr(0, kLongestKey).find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(0, equals + 1);
}

}  // namespace

CLangFileText::CLangFileText(std::string_view bytes, bool complete, const std::string& name) {
  const size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos) {
    bytes = bytes.substr(0, end);
    // The Ctrl+Z byte is a real end, so a last line before it is whole even when the file was read
    // only in part.
    complete = true;
  }
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t newline = bytes.find('\n', at);
    if (newline == std::string_view::npos && !complete) break;  // maybe cut: the next read has it whole
    const size_t lineEnd = newline == std::string_view::npos ? bytes.size() : newline;
    std::string_view line = bytes.substr(at, lineEnd - at);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first long line is named; later ones are still cut below.
    if (line.size() > kMaxLanguageLineBytes && problem_.empty()) {
      problem_ = name + ": line " + std::to_string(lines_.size() + 1) + " is longer than " +
                 std::to_string(kMaxLanguageLineBytes >> 10) + " KiB; its text is left out";
    }
    // The full line is tested before it is cut, so a bad byte far into a long line also stops the
    // reading. This problem replaces an earlier one about length.
    if (Platform::Utf8SoundLength(line) != line.size()) {
      problem_ = name + ": line " + std::to_string(lines_.size() + 1) + " is not UTF-8 text; the rest is not read";
      return;
    }
    if (line.size() > kMaxLanguageLineBytes) line = KeptOfALongLine(line);
    // An emptied line is added too, which keeps lines_.size() + 1 equal to the line number in the
    // messages.
    lines_.push_back(line);
    at = newline == std::string_view::npos ? bytes.size() : newline + 1;
  }
}

bool StartsWithKey(std::string_view line, std::string_view key) {
  return line.size() >= key.size() && Platform::EqualsNoCase(line.substr(0, key.size()), key);
}

int32_t ParseDecimal(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  // One sign is taken at most: "+-5" gives 0, because the second sign is not a digit.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Held at 2147483648, one above INT32_MAX, so long digit runs cannot overflow and
    // "-2147483648" still comes out exact. Without the minus the clamp below makes it 2147483647.
    value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{INT32_MAX} + 1);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool ReadLanguageFile(const std::string& path, size_t maxBytes, std::string& bytes, bool& complete) {
  bytes.clear();
  complete = false;
  Platform::CFile file;
  if (!file.Open(path, Platform::CFile::EMode::Read)) return false;
  const size_t limit = std::min(maxBytes, kMaxLanguageFileBytes);
  const int64_t size = file.Size();
  if (size >= 0) bytes.reserve(std::min(static_cast<size_t>(size), limit) + 1);
  char block[65536];
  while (bytes.size() <= limit) {
    // Asks for one byte beyond the limit to tell a file that just fits from a longer one. With a
    // limit of 10, a 10-byte file then reads 0 and is complete; an 11-byte file leaves the loop
    // and is cut to 10, with complete still false.
    const int64_t got = file.Read(block, std::min(sizeof block, limit + 1 - bytes.size()));
    if (got < 0) return false;
    if (got == 0) {
      complete = true;
      return true;
    }
    bytes.append(block, static_cast<size_t>(got));
  }
  bytes.resize(limit);
  return true;
}

}  // namespace Zorv::Ui
