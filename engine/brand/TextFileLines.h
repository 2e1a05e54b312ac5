// The engine's text files (history, most-used contacts) are KEY=value lines:
// keys compared without regard to case over their own length ("=" included),
// "----------" ending each record, "<BR>" standing for a line break inside a
// value, and a first line "FILEVERSION=<n>". These are the pieces every
// such file is read and written with.
//
// Files are written with CR LF line ends (as they always were) and read
// with CR LF or LF. No state; any thread may use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "framework/util/StringHelpers.h"

namespace TextLines {

constexpr std::string_view kTerminator = "----------";

// The lines of a text, one at a time, without their line ends.
class CLineReader {
 public:
  explicit CLineReader(std::string_view text) : text_(text) {}
  // False at the end of the text.
  bool Next(std::string& line);
  // Back to the first line.
  void Rewind() { position_ = 0; }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

// Lines with CR LF ends into one text.
class CLineWriter {
 public:
  void Line(std::string_view line);
  // Room for a text of about this size: a whole history rewritten after
  // each change grows no buffer step by step.
  void Reserve(size_t bytes) { text_.reserve(bytes); }
  const std::string& Text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// The value after `key` when the line begins with it (compared without
// regard to case).
bool MatchKey(std::string_view line, std::string_view key, std::string& value);
// The whole line is "----------" (in any case, which hyphens have not).
bool IsTerminator(std::string_view line);
// Leading white space, an optional sign, then digits up to the first other
// character; 0 without digits; clamped to 32 bits.
int32_t ReadDecimal(std::string_view text);
// The version of the first "FILEVERSION=" line; 1 when there is none.
int32_t ReadFileVersion(std::string_view text);

// "<key><value>" with the value in decimal ("ENDCAUSE=" and 24 give
// "ENDCAUSE=24").
std::string KeyNumber(std::string_view key, int64_t value);

// CR LF, then LF, then CR each become "<BR>": a value stays on its line, so
// a text from outside cannot add lines (keys) of its own.
std::string EscapeLineBreaks(std::string_view text);
// Each "<BR>" becomes LF.
std::string UnescapeLineBreaks(std::string_view text);

// A text value as stored: "<BR>" back to LF, and bytes that are no UTF-8
// (a file of the Windows program, in its code page 1252) turned into UTF-8.
std::string ReadText(std::string_view value);
// Bytes that are no valid UTF-8 read as Windows-1252.
using Zorv::Ng::LegacyTextToUtf8;

// A local time as "%d-%d-%d %d:%d:%d" (no leading zeros), or with
// `zeroPadded` as "%04d-%02d-%02d %02d:%02d:%02d".
std::string FormatLocalDateTime(int64_t unixTime, bool zeroPadded = false);
// Six numbers in that pattern as a local time, a year before 1980 taken as
// 1980. False (time untouched) for fewer than six numbers, a part out of
// its range or a time the system cannot represent.
bool ParseLocalDateTime(std::string_view text, int64_t& unixTime);
// The six numbers themselves, as they stand; false for fewer than six.
bool ScanDateTimeParts(std::string_view text, int32_t parts[6]);
// Seconds as "%d:%d:%d" (hours, minutes, seconds).
std::string FormatDuration(int32_t seconds);
// Three numbers give hours * 3600 + minutes * 60 + seconds; else 0.
int32_t ParseDuration(std::string_view text);

}  // namespace TextLines
