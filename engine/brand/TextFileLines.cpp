/*
 * Splits text into lines, finds values by the key a line starts with, and converts numbers, dates,
 * durations and line breaks to and from text. The reader takes lines ending in LF or CRLF, while
 * the writer ends them with CRLF. Numbers are read leniently and clamped to 32 bits; dates and
 * durations share ScanNumbers and differ in their separators. Breaks inside a value are written as
 * a tag, so that the value stays on one line.
 */
#include "engine/brand/TextFileLines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace TextLines {

namespace {

constexpr std::string_view kFileVersionKey = "FILEVERSION=";
constexpr std::string_view kBreakTag = "<BR>";
constexpr int32_t kEarliestYear = 1980;

// Reads up to `count` numbers the way "%d" conversions read them (white
// space skipped, a sign, digits; clamped to 32 bits), separated as
// `separators` says: a blank stands for any white space, another character
// must be there. Answers how many were read.
int ScanNumbers(std::string_view text, std::string_view separators, int32_t* numbers, int count) {
  size_t at = 0;
  const auto skipSpace = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  };
  for (int i = 0; i < count; ++i) {
    skipSpace();
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return i;
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
      // Clamping at every digit keeps a long run from overflowing. The cap is one above the 32-bit
      // maximum, so that -2147483648 can still be reached; the next step lowers it for positive
      // numbers.
      value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
    }
    value = negative ? -value : std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
    numbers[i] = static_cast<int32_t>(value);
    // Returns before separators[i] is read, as there is one separator fewer than numbers. Text
    // after the last number is ignored.
    if (i + 1 == count) return count;
    // White space may follow a '-' or ':' but not precede it: "1: 2" reads on, "1 :2" stops after
    // the 1.
    if (separators[i] == ' ') {
      skipSpace();
    } else if (at < text.size() && text[at] == separators[i]) {
      ++at;
    } else {
      return i + 1;
    }
  }
  return count;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // Goes on behind the inserted text, so a replacement is never searched again. The text searched
  // for must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

bool CLineReader::Next(std::string& line) {
  // A final line end adds no empty line: "a\n" gives only "a", while "a\n\nb" gives an empty line
  // between the two.
  if (position_ >= text_.size()) return false;
  size_t end = text_.find('\n', position_);
  if (end == std::string_view::npos) end = text_.size();
  std::string_view found = text_.substr(position_, end - position_);
  if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
  line.assign(found);
  position_ = end + 1;
  return true;
}

void CLineWriter::Line(std::string_view line) {
  text_.append(line);
  text_.append("\r\n");
}

bool MatchKey(std::string_view line, std::string_view key, std::string& value) {
  // On a mismatch the value is left untouched; on a match it is all that follows the key, blanks
  // included.
  if (line.size() < key.size() || !Zorv::Platform::EqualsNoCase(line.substr(0, key.size()), key)) return false;
  value.assign(line.substr(key.size()));
  return true;
}

bool IsTerminator(std::string_view line) { return line == kTerminator; }

int32_t ReadDecimal(std::string_view text) {
  // strtoll needs a terminating zero, which a string_view does not promise. Text without a leading
  // number gives 0.
  const std::string copy(text);
  const long long number = std::strtoll(copy.c_str(), nullptr, 10);
  if (number > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (number < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(number);
}

int32_t ReadFileVersion(std::string_view text) {
  CLineReader reader(text);
  std::string line, value;
  while (reader.Next(line)) {
    // The first such line decides; without one the version is 1.
    if (MatchKey(line, kFileVersionKey, value)) return ReadDecimal(value);
  }
  return 1;
}

namespace {

void AppendDecimal(std::string& text, int64_t value, int width = 0) {
  // Room for any 64-bit number, which takes at most 20 characters with its sign.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(end - digits);
  if (length < width) text.append(static_cast<size_t>(width - length), '0');
  text.append(digits, end);
}

}  // namespace

std::string KeyNumber(std::string_view key, int64_t value) {
  std::string line(key);
  AppendDecimal(line, value);
  return line;
}

std::string EscapeLineBreaks(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return std::string(text);
  // The pair goes first, so that "a\r\nb" becomes "a<BR>b" and not two tags.
  std::string escaped = ReplaceAll(std::string(text), "\r\n", kBreakTag);
  escaped = ReplaceAll(std::move(escaped), "\n", kBreakTag);
  return ReplaceAll(std::move(escaped), "\r", kBreakTag);
}

// All breaks come back as "\n", whichever form they had, and so does a tag that stood in the text
// from the start.
std::string UnescapeLineBreaks(std::string_view text) { return ReplaceAll(std::string(text), kBreakTag, "\n"); }

std::string ReadText(std::string_view value) { return LegacyTextToUtf8(UnescapeLineBreaks(value)); }

std::string FormatLocalDateTime(int64_t unixTime, bool zeroPadded) {
  Zorv::Platform::SSystemTime local;
  // A time that cannot be converted is written as a fixed 1970 date, so the caller still gets a
  // full text.
  if (!Zorv::Platform::UnixTimeToLocalTime(unixTime, local)) local = {1970, 1, 4, 1, 0, 0, 0, 0};
  // Padded, a time reads "2024-03-07 05:04:09"; unpadded, the same one is "2024-3-7 5:4:9".
  const int width = zeroPadded ? 2 : 0;
  std::string text;
  AppendDecimal(text, local.year, zeroPadded ? 4 : 0);
  text += '-';
  AppendDecimal(text, local.month, width);
  text += '-';
  AppendDecimal(text, local.day, width);
  text += ' ';
  AppendDecimal(text, local.hour, width);
  text += ':';
  AppendDecimal(text, local.minute, width);
  text += ':';
  AppendDecimal(text, local.second, width);
  return text;
}

bool ScanDateTimeParts(std::string_view text, int32_t parts[6]) { return ScanNumbers(text, "-- ::", parts, 6) == 6; }

bool ParseLocalDateTime(std::string_view text, int64_t& unixTime) {
  int32_t p[6];
  if (!ScanDateTimeParts(text, p)) return false;
  // Checked before the casts to 16 bits, which would wrap values out of range. The year has no
  // lower limit here, because the next step raises it.
  const bool inRange = p[0] <= 9999 && p[1] >= 1 && p[1] <= 12 && p[2] >= 1 && p[2] <= 31 && p[3] >= 0 && p[3] <= 23 &&
                       p[4] >= 0 && p[4] <= 59 && p[5] >= 0 && p[5] <= 59;
  if (!inRange) return false;
  Zorv::Platform::SSystemTime local;
  // Years before 1980, negative ones included, become 1980 with month and day kept: 1975-3-7 is
  // taken as 1980-3-7.
  local.year = static_cast<uint16_t>(p[0] < kEarliestYear ? kEarliestYear : p[0]);
  local.month = static_cast<uint16_t>(p[1]);
  local.day = static_cast<uint16_t>(p[2]);
  local.hour = static_cast<uint16_t>(p[3]);
  local.minute = static_cast<uint16_t>(p[4]);
  local.second = static_cast<uint16_t>(p[5]);
  const int64_t time = Zorv::Platform::LocalTimeToUnixTime(local);
  if (time < 0) return false;
  unixTime = time;
  return true;
}

std::string FormatDuration(int32_t seconds) {
  // The parts are not padded: 3725 gives "1:2:5". A negative duration has the sign on each
  // non-zero part, "-1:-2:-5", which ParseDuration adds up to -3725 again.
  return Zorv::Platform::Format("%d:%d:%d", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

int32_t ParseDuration(std::string_view text) {
  int32_t parts[3];
  if (ScanNumbers(text, "::", parts, 3) != 3) return 0;
  // Summed in 64 bits because large hours would overflow 32. Minutes and seconds have no upper
  // limit, so "0:90:0" is 5400.
  const int64_t seconds = int64_t{parts[0]} * 3600 + int64_t{parts[1]} * 60 + parts[2];
  return static_cast<int32_t>(
      std::clamp<int64_t>(seconds, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace TextLines
