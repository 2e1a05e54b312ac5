/*
 * Sorts the rows of a list control by one column. The constructor copies each row's text, image
 * and own item data into a record and lends the row a pointer to that record as its item data.
 * Sort then has the list call CompareCallback, which turns the pointers back into records and
 * passes them to Compare and CompareTexts. The destructor returns the original item data, so the
 * list must outlive the sorter, and other code must not interpret the item data in between. The
 * helpers ahead of the class read numbers, dates and names from the displayed text.
 */
#include "framework/util/SortClass.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>

#include "platform/Text.h"

namespace Zorv::Ng {

namespace {

// Each week day's full and short name in turn.
constexpr std::string_view kDayNameTable[] = {"sunday",    "sun", "monday",   "mon", "tuesday", "tue", "wednesday",
                                              "wed",       "thursday", "thu", "friday", "fri", "saturday", "sat"};
constexpr std::string_view kMonthNames[] = {"january", "february", "march",   "april",   "may",      "june",
                                            "july",    "august",   "september", "oktober", "november", "december"};
// Other spellings the lists show, with the month they stand for (1-based).
constexpr std::pair<std::string_view, int> kMonthAliases[] = {{"october", 10}};

// Takes 64 bits so that callers can pass the difference of two 32-bit numbers without overflow.
int Sign(int64_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The integer at the start of the text: blanks, a sign, digits up to the
// first other character; 0 without digits; clamped to the type's range.
template <typename T>
T LeadingInteger(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Accumulate negatively so the type's minimum is reachable.
  constexpr T kMin = std::numeric_limits<T>::min();
  T value = 0;
  bool saturated = false;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    const T digit = T(text[pos] - '0');
    // Tests for overflow before it happens. With 32 bits and the value at -214748364, a digit 8
    // passes and gives the minimum -2147483648, while a 9 saturates. Further digits are then
    // skipped.
    if (saturated || value < (kMin + digit) / 10) {
      saturated = true;
      continue;
    }
    value = T(value * 10 - digit);
  }
  if (saturated) return negative ? kMin : std::numeric_limits<T>::max();
  if (negative) return value;
  // The minimum has no positive counterpart: "2147483648" without a minus becomes 2147483647.
  return value == kMin ? std::numeric_limits<T>::max() : T(-value);
}

double LeadingReal(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
  if (pos < text.size() && text[pos] == '+') ++pos;
  double value = 0;
  // Independent of the locale: the decimal sign is a point, and "1,5" reads as 1.
  const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: its sign decides.
    const bool negative = pos < text.size() && text[pos] == '-';
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return result.ec == std::errc() ? value : 0.0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March so that a leap day comes last; January and February belong to the
  // year before.
  year -= month <= 2;
  // Rounds towards minus infinity for negative years, which keeps yearOfEra within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April gives 155
  // / 5 = 31.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 is year 1969 here, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 584388
  // + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be within 1 to 12, since it indexes the table; ParseDateTime checks that first.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads up to `maxDigits` digits; false when there is none.
bool ReadNumber(std::string_view text, size_t& pos, size_t maxDigits, int& value) {
  const size_t start = pos;
  value = 0;
  // The limit leaves surplus digits in place, so "123:00" read as an hour stops after 12 and the
  // missing colon is noticed next.
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

bool ReadChar(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "hh:mm" or "hh:mm:ss".
bool ReadTime(std::string_view text, size_t& pos, int64_t& seconds) {
  int hour = 0, minute = 0, second = 0;
  // One digit is enough, as in "9:05". On failure `pos` may already have moved, so the caller has
  // to reset it.
  if (!ReadNumber(text, pos, 2, hour) || !ReadChar(text, pos, ':') || !ReadNumber(text, pos, 2, minute)) return false;
  // A second colon commits to seconds: "13:45:" is refused.
  if (ReadChar(text, pos, ':') && !ReadNumber(text, pos, 2, second)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  seconds = hour * 3600 + minute * 60 + second;
  return true;
}

// A date, optionally followed by a time, or a time alone, in the forms the
// lists show: "2024-03-01", "01.03.2024", "03/01/2024", each optionally with
// " 13:45" or " 13:45:10". Seconds since 1970 (a time alone counts from
// 1899-12-30, where the lists' date type starts).
std::optional<int64_t> ParseDateTime(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  size_t pos = 0;
  int64_t timeOfDay = 0;
  // A date fails here early: "2024-03-01" yields the hour 20 and then no colon.
  if (ReadTime(text, pos, timeOfDay) && pos == text.size()) return DaysFromCivil(1899, 12, 30) * 86400 + timeOfDay;

  pos = 0;
  int a = 0, b = 0, c = 0;
  int year = 0, month = 0, day = 0;
  if (!ReadNumber(text, pos, 4, a)) return std::nullopt;
  // The length of the first number tells a leading year from a leading day or month.
  const size_t firstLength = pos;
  if (pos >= text.size()) return std::nullopt;
  const char separator = text[pos++];
  // Both separators must be the same character, so "01.03/2024" is refused.
  if ((separator != '-' && separator != '.' && separator != '/') || !ReadNumber(text, pos, 2, b) ||
      !ReadChar(text, pos, separator) || !ReadNumber(text, pos, 4, c)) {
    return std::nullopt;
  }
  if (separator == '-' && firstLength == 4) {
    year = a, month = b, day = c;
  } else if (separator == '.' && firstLength <= 2) {
    day = a, month = b, year = c;
  } else if (separator == '/' && firstLength <= 2) {
    month = a, day = b, year = c;
  } else {
    return std::nullopt;
  }
  // The month is tested before DaysInMonth uses it. 29.02.2023 is refused, 29.02.2024 accepted.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (pos < text.size()) {
    if (!IsBlank(text[pos])) return std::nullopt;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    // Something other than a full time after the blanks makes the whole text invalid; the date
    // alone is not kept.
    if (!ReadTime(text, pos, timeOfDay) || pos != text.size()) return std::nullopt;
  }
  // "1970-01-02 00:01" gives 1 * 86400 + 60 = 86460.
  return DaysFromCivil(year, month, day) * 86400 + timeOfDay;
}

// Two digits of the text at `pos` as the lists' own date-and-time reader
// takes them: the number they start with, 0 when they are missing.
int Field(std::string_view text, size_t pos, size_t length) {
  // substr throws for a position beyond the end, so short texts are caught here.
  if (pos >= text.size()) return 0;
  return LeadingInteger<int>(text.substr(pos, length));
}

// "dd.mm.yyyy hh:mm:ss" (exactly 19 characters) or, at midnight, any other
// text with the date in the same places.
std::tuple<int, int, int, int, int, int> DateTimeFields(std::string_view text) {
  constexpr size_t kFullLength = 19;
  const int day = Field(text, 0, 2);
  const int month = Field(text, 3, 2);
  const int year = Field(text, 6, 4);
  if (text.size() != kFullLength) return {year, month, day, 0, 0, 0};
  // Year first and second last, so comparing the tuples compares the points in time: "01.03.2024
  // 13:45:10" becomes 2024, 3, 1, 13, 45, 10.
  return {year, month, day, Field(text, 11, 2), Field(text, 14, 2), Field(text, 17, 2)};
}

// Gives the 1-based place in the table, whose names must be lower case to match. A text that is
// none of them gets `count`, the place of the last name.
int ComparePlace(std::string_view text, const std::string_view* names, int count) {
  const std::string lower = Platform::ToLowerAscii(text);
  for (int i = 0; i < count; ++i) {
    if (lower == names[i]) return i + 1;
  }
  return count;
}

}  // namespace

// Lives on the stack of Sort, so it is valid just until SortItems returns.
struct CSortClass::SSortContext {
  CSortClass* sorter;
  bool ascending;
  int kind;
};

CSortClass::CSortClass(ISortableList& list, int column, ISortProgress* progress, uint32_t progressMessage,
                       bool sendProgress, Platform::CEvent* abort)
    : list_(list), progress_(progress), progressMessage_(progressMessage), sendProgress_(sendProgress),
      abort_(abort) {
  const int count = std::max(0, list_.GetItemCount());
  items_.reserve(size_t(count));
  for (int row = 0; row < count; ++row) {
    items_.push_back({list_.GetItemData(row), list_.GetItemText(row, column), list_.GetItemImage(row), row});
  }
  // Lent only once the records stay where they are.
  for (int row = 0; row < count; ++row) list_.SetItemData(row, reinterpret_cast<uintptr_t>(&items_[size_t(row)]));
}

CSortClass::~CSortClass() {
  // Rows may have moved; each record knows its row's own data.
  const int count = std::min(list_.GetItemCount(), int(items_.size()));
  for (int row = 0; row < count; ++row) {
    const auto* item = reinterpret_cast<const SSortItem*>(list_.GetItemData(row));
    // A row whose item data does not point into items_ was given other data in the meantime and is
    // left alone.
    if (item >= items_.data() && item < items_.data() + items_.size()) list_.SetItemData(row, item->itemData);
  }
}

// Can be called repeatedly on one sorter: the records keep the texts and row numbers the
// constructor took, and progress starts again from 0.
void CSortClass::Sort(bool ascending, int kind) {
  highestReported_ = 0;
  SSortContext context{this, ascending, kind};
  list_.SortItems(&CSortClass::CompareCallback, reinterpret_cast<uintptr_t>(&context));
}

int CSortClass::CompareCallback(uintptr_t first, uintptr_t second, uintptr_t context) {
  const auto* sortContext = reinterpret_cast<const SSortContext*>(context);
  return sortContext->sorter->Compare(*reinterpret_cast<const SSortItem*>(first),
                                      *reinterpret_cast<const SSortItem*>(second), sortContext->ascending,
                                      sortContext->kind);
}

// Full and short names hold separate places, so "sunday" is 1, "sun" 2 and "monday" 3.
int CSortClass::WeekDayPosition(std::string_view text) {
  return ComparePlace(text, kDayNameTable, int(std::size(kDayNameTable)));
}

int CSortClass::MonthPosition(std::string_view text) {
  const std::string lower = Platform::ToLowerAscii(text);
  // Looked up before the table, which lists only "oktober"; both spellings therefore give 10.
  for (const auto& [alias, month] : kMonthAliases) {
    if (lower == alias) return month;
  }
  return ComparePlace(lower, kMonthNames, int(std::size(kMonthNames)));
}

int CSortClass::CompareTexts(const SSortItem& first, const SSortItem& second, int kind) const {
  const std::string& t1 = first.text;
  const std::string& t2 = second.text;
  switch (kind) {
    case kInteger:
      return Sign(int64_t(LeadingInteger<int32_t>(t1)) - LeadingInteger<int32_t>(t2));
    case kText:
      return Sign(Platform::CompareNoCase(t1, t2));
    case kDate: {
      const auto d1 = ParseDateTime(t1);
      const auto d2 = ParseDateTime(t2);
      if (!d1 || !d2) return 0;
      return *d1 < *d2 ? -1 : 1;
    }
    case kReal:
      return LeadingReal(t2) > LeadingReal(t1) ? -1 : 1;
    case kWeekDay:
      return Sign(WeekDayPosition(t1) - WeekDayPosition(t2));
    case kMonth:
      return Sign(MonthPosition(t1) - MonthPosition(t2));
    // "5-10" comes before "10-20" because the numbers before the dash are compared, not the
    // characters; equal ones are decided by the number after it. Texts without a dash come first.
    case kRange: {
      const size_t h1 = t1.find('-');
      const size_t h2 = t2.find('-');
      if (h1 == std::string::npos && h2 == std::string::npos) return Sign(t1.compare(t2));
      if (h1 == std::string::npos) return -1;
      if (h2 == std::string::npos) return 1;
      const int64_t low1 = LeadingInteger<int32_t>(std::string_view(t1).substr(0, h1));
      const int64_t low2 = LeadingInteger<int32_t>(std::string_view(t2).substr(0, h2));
      if (low1 != low2) return Sign(low1 - low2);
      return Sign(int64_t(LeadingInteger<int32_t>(std::string_view(t1).substr(h1 + 1))) -
                  LeadingInteger<int32_t>(std::string_view(t2).substr(h2 + 1)));
    }
    case kTwoPart: {
      auto key = [](const std::string& t) {
        // The last two characters lead, followed by the first two: "12/23" becomes "2312" and
        // sorts before "01/24", which becomes "2401".
        return t.substr(t.size() >= 2 ? t.size() - 2 : 0) + t.substr(0, 2);
      };
      return Sign(Platform::CompareNoCase(key(t1), key(t2)));
    }
    case kTextThenImage: {
      const int byText = Sign(Platform::CompareNoCase(t1, t2));
      return byText != 0 ? byText : Sign(int64_t(first.image) - second.image);
    }
    case kIntegerThenImage: {
      const int byNumber = Sign(int64_t(LeadingInteger<int32_t>(t1)) - LeadingInteger<int32_t>(t2));
      return byNumber != 0 ? byNumber : Sign(int64_t(first.image) - second.image);
    }
    case kInteger64: {
      const int64_t v1 = LeadingInteger<int64_t>(t1);
      const int64_t v2 = LeadingInteger<int64_t>(t2);
      // Compared rather than subtracted, since the difference of two 64-bit numbers can overflow.
      return v1 > v2 ? 1 : (v1 < v2 ? -1 : 0);
    }
    case kItemData:
      // Uses the saved copy; the row itself currently holds the pointer to its record.
      return first.itemData < second.itemData ? -1 : (first.itemData > second.itemData ? 1 : 0);
    case kDateTime:
      return DateTimeFields(t1) < DateTimeFields(t2) ? -1 : 1;
    default:
      return 0;
  }
}

int CSortClass::Compare(const SSortItem& first, const SSortItem& second, bool ascending, int kind) {
  // After an abort the remaining pairs count as equal without reading their texts, so the list can
  // finish quickly in an unfinished order.
  if (abort_ && abort_->IsSet()) return 0;
  int result = CompareTexts(first, second, kind);
  if (!ascending) result = -result;
  // Reports a row number only when it exceeds the highest so far, so the progress never runs
  // backwards however the list picks its pairs. A message of 0 turns reporting off.
  if (progress_ && progressMessage_ != 0 && second.row > highestReported_) {
    highestReported_ = second.row;
    progress_->OnSortProgress(progressMessage_, second.row, sendProgress_);
  }
  return result;
}

}  // namespace Zorv::Ng
