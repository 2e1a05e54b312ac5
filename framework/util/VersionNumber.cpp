/*
 * Reads, prints and compares four-part version numbers. FromString lowers the text and tries the
 * build form, then the dotted form from the start again; both scanners write straight into the
 * object's parts. They share one convention: a position moves forward only past what has matched,
 * so a failed step leaves it where it was.
 */
#include "framework/util/VersionNumber.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>

#include "platform/Text.h"

namespace Zorv::Ng {

namespace {

// Direct comparison needs no locale and also works for negative char values, which isspace does
// not accept.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// "%d": blanks, a sign, at least one digit.
bool ScanInt(std::string_view text, size_t& pos, int32_t& value) {
  // Works on a copy of the position, so blanks or a sign without a digit after them consume
  // nothing.
  size_t at = pos;
  SkipBlanks(text, at);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  int64_t magnitude = 0;
  // One above the largest int32, so that -2147483648 is still reached exactly. Capping at every
  // digit keeps the int64 from overflowing however long the number is: 99999999999 stops at
  // 2147483648 and is clamped to 2147483647 below.
  constexpr int64_t kCap = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    magnitude = std::min<int64_t>(magnitude * 10 + (text[at] - '0'), kCap);
    ++at;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  value = int32_t(std::clamp<int64_t>(signedValue, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max()));
  pos = at;
  return true;
}

bool ScanLiteral(std::string_view text, size_t& pos, std::string_view literal) {
  // Here pos must not exceed text.size(), or substr throws; the scanners never move it past the
  // end. A remainder shorter than the literal simply compares unequal.
  if (text.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  return true;
}

}  // namespace

int ScanBuildForm(std::string_view text, int32_t* major, int32_t* minor, int32_t* build) {
  size_t pos = 0;
  if (!ScanInt(text, pos, *major)) return 0;
  if (!ScanLiteral(text, pos, ".") || !ScanInt(text, pos, *minor)) return 1;
  // The blank before and after "build" in the format matches any run of
  // blanks, also none.
  SkipBlanks(text, pos);
  if (!ScanLiteral(text, pos, "build") || !ScanInt(text, pos, *build)) return 2;
  return 3;
}

int ScanDottedForm(std::string_view text, int32_t* parts[4]) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    // At both exits i equals the count of values stored so far: "3.1.7" finds no dot at i = 3 and
    // returns 3.
    if (i > 0 && !ScanLiteral(text, pos, ".")) return i;
    if (!ScanInt(text, pos, *parts[i])) return i;
  }
  return 4;
}

bool CVersionNumber::FromString(std::string_view text) {
  // ScanLiteral compares exactly, so "Build" matches only after lowering.
  const std::string lower = Platform::ToLowerAscii(text);
  if (ScanBuildForm(lower, &major_, &minor_, &build_) == 3) return true;
  int32_t* parts[4] = {&major_, &minor_, &build_, &revision_};
  return ScanDottedForm(lower, parts) == 4;
}

std::string CVersionNumber::ToString() const {
  // Only the revision picks the form; 3, 1, 7 prints as "3.01 build 007".
  if (revision_ == kUnset) return Platform::Format("%d.%02d build %03d", major_, minor_, build_);
  return Platform::Format("%d.%d.%d.%d", major_, minor_, build_, revision_);
}

bool CVersionNumber::operator==(const CVersionNumber& other) const {
  return std::tie(major_, minor_, build_, revision_) ==
         std::tie(other.major_, other.minor_, other.build_, other.revision_);
}

bool CVersionNumber::operator<(const CVersionNumber& other) const {
  // The first differing part decides. An unset revision is -1 and so sorts before revision 0.
  return std::tie(major_, minor_, build_, revision_) <
         std::tie(other.major_, other.minor_, other.build_, other.revision_);
}

}  // namespace Zorv::Ng
