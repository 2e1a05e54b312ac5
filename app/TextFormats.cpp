/*
 * Turns amounts, dates, passwords, e-mail addresses and UTF-16 text into what the dialogs display
 * or accept. Money formatting takes a locale description, by default the installed one or else a
 * cached reading of the environment, and looks up the currency sign through the account's code
 * when none is given. Amounts given as text are rounded and grouped as digit strings, then placed
 * into a sign pattern picked by the locale. The installed locale, the cached one and the account
 * code are shared state behind one mutex, held just for the copy in or out, or for the first
 * environment read.
 */
#include "app/TextFormats.h"

#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include <climits>
#include <cstdio>
#include <mutex>

#include "engine/brand/TranslatedStrings.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

// Not recursive: CurrencySign reaches GetAccountCurrencyCode, which locks it, so formatting an
// amount while holding this mutex would deadlock.
std::mutex gMutex;
std::optional<SLocaleFormat> gInstalled;     // guarded by gMutex
std::optional<SLocaleFormat> gEnvironment;   // read once; guarded by gMutex
std::string gAccountCurrency;                // guarded by gMutex

constexpr uint32_t kStringToday = 191;
constexpr uint32_t kStringYesterday = 192;
// Weekday and month ids are computed as first id plus index, so the translated strings must stay
// consecutive and in the order of kWeekdays and kMonths.
constexpr uint32_t kStringFirstWeekday = 282;  // "Sunday", then to 288 "Saturday"
constexpr uint32_t kStringFirstMonth = 775;    // "January", then to 786 "December"
constexpr uint32_t kStringPasswordTooShort = 217;
constexpr uint32_t kStringPasswordTooLong = 218;
constexpr uint32_t kStringPasswordsDiffer = 219;
constexpr uint32_t kStringPasswordCharacter = 222;

constexpr size_t kMinPasswordLength = 4;
constexpr size_t kMaxPasswordLength = 39;
constexpr int kFirstYear = 1900;
constexpr int kYoungestAge = 14;

const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Where the sign ('-'), the currency ('$') and the number ('n') go.
const char* const kPositivePatterns[] = {"$n", "n$", "$ n", "n $"};
// Indexed by SLocaleFormat::negativeOrder. The entries of kByPosition in NegativeOrder are
// positions in this list, so reordering one means changing the other.
const char* const kNegativePatterns[] = {"($n)", "-$n",   "$-n",  "$n-",  "(n$)",  "-n$",   "n-$",    "n$-",
                                         "-n $", "-$ n", "n $-", "$ n-", "$ -n", "n- $", "($ n)", "(n $)"};

// A one-byte locale value (FRAC_DIGITS and the like); CHAR_MAX means unset.
int LocaleByte(nl_item item, locale_t locale) {
  // The item is a raw byte, not decimal text. Reading it as unsigned keeps an unset 0xFF at 255;
  // as a negative number it would pass the upper-limit checks of ReadEnvironmentLocale.
  const char* value = ::nl_langinfo_l(item, locale);
  return value == nullptr ? CHAR_MAX : static_cast<unsigned char>(value[0]);
}

// Copies the text, because the pointer from nl_langinfo_l belongs to the locale object and must
// not be used after freelocale.
std::string LocaleText(nl_item item, locale_t locale) {
  const char* value = ::nl_langinfo_l(item, locale);
  return value == nullptr ? std::string() : std::string(value);
}

// The order of a negative amount from the C library's description of it.
uint32_t NegativeOrder(int precedes, int separated, int position) {
  // Rows are the C library's sign position 0 to 4, and the caller checks that range before
  // indexing. Example: currency after the number (0), separated (1), position 1 gives column 1 + 2
  // = 3 and entry 8, the pattern "-n $".
  static constexpr uint32_t kByPosition[5][4] = {
      // (precedes, separated): (1,0), (0,0), (1,1), (0,1)
      {0, 4, 14, 15},   // parentheses
      {1, 5, 9, 8},     // sign before number and currency
      {3, 7, 11, 10},   // sign after both
      {1, 6, 9, 13},    // sign right before the currency
      {2, 7, 12, 10},   // sign right after the currency
  };
  const int column = (precedes ? 0 : 1) + (separated ? 2 : 0);
  return kByPosition[position][column];
}

// Starts from the defaults of SLocaleFormat and overwrites just the fields for which the locale
// gives a usable value. Works on a locale object of its own, so the process's global locale stays
// as it is.
SLocaleFormat ReadEnvironmentLocale() {
  SLocaleFormat format;
  locale_t locale = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  // The environment may name a locale that isn't installed; the "C" locale is tried next, and
  // failing that the plain defaults are returned.
  if (locale == static_cast<locale_t>(nullptr)) locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return format;
  if (std::string radix = LocaleText(RADIXCHAR, locale); !radix.empty()) format.decimalSeparator = radix;
  if (std::string thousands = LocaleText(THOUSEP, locale); !thousands.empty()) format.thousandsSeparator = thousands;
  if (const std::string grouping = LocaleText(GROUPING, locale); !grouping.empty()) {
    // Only the first group size is used, and GroupDigits repeats it for the whole number. A first
    // byte of CHAR_MAX means no grouping, stored as 0.
    const auto first = static_cast<unsigned char>(grouping[0]);
    format.grouping = first == CHAR_MAX ? 0 : first;
  }
  if (const int digits = LocaleByte(FRAC_DIGITS, locale); digits <= 9) format.currencyDigits = digits;
  const int pPrecedes = LocaleByte(P_CS_PRECEDES, locale);
  const int pSeparated = LocaleByte(P_SEP_BY_SPACE, locale);
  // Unset bytes are above these limits and leave the default order. Currency after the number with
  // a space gives 1 + 2 = 3, the pattern "n $"; a separation of 2 counts as a space too.
  if (pPrecedes <= 1 && pSeparated <= 2) format.positiveOrder = (pPrecedes ? 0 : 1) + (pSeparated ? 2 : 0);
  const int nPrecedes = LocaleByte(N_CS_PRECEDES, locale);
  const int nSeparated = LocaleByte(N_SEP_BY_SPACE, locale);
  const int nPosition = LocaleByte(N_SIGN_POSN, locale);
  if (nPrecedes <= 1 && nSeparated <= 2 && nPosition <= 4) {
    format.negativeOrder = NegativeOrder(nPrecedes, nSeparated, nPosition);
  }
  ::freelocale(locale);
  return format;
}

// Goes through the pattern once and never rescans what it inserted, so a sign that is itself "$"
// or contains an "n" is left alone. "-n $" with "CHF" and "5.00" gives "-5.00 CHF".
std::string ApplyPattern(const char* pattern, const std::string& sign, const std::string& number) {
  std::string text;
  for (const char* c = pattern; *c; ++c) {
    if (*c == '$') {
      text += sign;
    } else if (*c == 'n') {
      text += number;
    } else {
      text += *c;
    }
  }
  return text;
}

// "1234567" in groups of `size` digits.
std::string GroupDigits(const std::string& digits, uint32_t size, const std::string& separator) {
  if (size == 0 || digits.size() <= size) return digits;
  std::string text;
  // The first group takes the remainder, or a full group when there is none, so that no separator
  // comes first: seven digits by three start with 1 digit, six digits with 3.
  const size_t head = digits.size() % size == 0 ? size : digits.size() % size;
  text = digits.substr(0, head);
  for (size_t at = head; at < digits.size(); at += size) text += separator + digits.substr(at, size);
  return text;
}

// True for an empty text as well; FormatCurrency relies on this for "5" and ".5" and rejects the
// case of both parts empty itself.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Adds one to a string of decimal digits; true when it carried out of it.
bool IncrementDigits(std::string& digits) {
  // "129" becomes "130" without a carry, "99" becomes "00" with one. An empty string reports a
  // carry, which is how rounding to zero decimals passes the one on to the whole part.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day) {
  // Counts years from March, so that the leap day comes last and doesn't shift the months after
  // it. January and February belong to the previous year.
  year -= month <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted by 399 to round down to their
  // 400-year era of 146097 days.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int Weekday(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, month, day);
  // The remainder is negative for dates before 1970, hence the added 7. The result indexes
  // kWeekdays with Sunday as 0: day 0 gives (0 + 7 + 4) % 7 = 4, Thursday.
  return static_cast<int>((days % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

// The month must be 1 to 12, as it indexes the table; DateFromChoices checks that first. 2000 is a
// leap year by the 400 rule, 1900 is not.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Counts characters rather than bytes, so a two-byte letter counts once towards the password
// limits. A sequence cut off at the end still counts as one, since the step past the end just
// stops the loop.
size_t CountCharacters(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += SequenceLength(static_cast<unsigned char>(text[at]))) ++count;
  return count;
}

// Compares explicit ASCII ranges instead of using isalnum, so the answer doesn't depend on the
// process's locale and bytes of multi-byte characters are refused.
bool IsPasswordCharacter(char c) {
  return c == '-' || c == '_' || c == '@' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

// Upper-case letters are refused, so the text has to be lower-cased beforehand. An empty text
// passes.
bool OnlyOf(std::string_view text, std::string_view signs) {
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || signs.find(c) != std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which WideToAnsi ensures. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code >> 18);
    text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

SLocaleFormat EnvironmentLocaleFormat() { return ReadEnvironmentLocale(); }

SLocaleFormat CurrentLocaleFormat() {
  std::lock_guard lock(gMutex);
  if (gInstalled) return *gInstalled;
  // Read while holding the lock, so threads arriving together cause one read. Later changes to the
  // environment don't show here; EnvironmentLocaleFormat bypasses this copy.
  if (!gEnvironment) gEnvironment = ReadEnvironmentLocale();
  return *gEnvironment;
}

void SetLocaleFormat(std::optional<SLocaleFormat> format) {
  std::lock_guard lock(gMutex);
  gInstalled = std::move(format);
}

void SetAccountCurrencyCode(const std::string& code) {
  std::lock_guard lock(gMutex);
  gAccountCurrency = code;
}

std::string GetAccountCurrencyCode() {
  std::lock_guard lock(gMutex);
  return gAccountCurrency;
}

// With no code given and no account currency set, the result is empty and amounts appear without a
// sign.
std::string CurrencySign(const std::string& code) {
  const std::string chosen = code.empty() ? GetAccountCurrencyCode() : code;
  if (chosen == "EUR") return "\xE2\x82\xAC";
  if (chosen == "GBP") return "\xC2\xA3";
  if (chosen == "USD") return "$";
  return chosen;
}

std::string FormatCreditAmount(int64_t millionths, const SLocaleFormat& locale) {
  int decimals = 2;
  // Finds the lowest non-zero digit, starting from the sixth decimal: 1234500 is divisible by 100
  // but not by 1000, so it gets 4 decimals, "1.2345". Two decimals are the minimum.
  if (millionths % 10 != 0) {
    decimals = 6;
  } else if (millionths % 100 != 0) {
    decimals = 5;
  } else if (millionths % 1000 != 0) {
    decimals = 4;
  } else if (millionths % 10000 != 0) {
    decimals = 3;
  }
  char number[64];
  std::snprintf(number, sizeof number, "%03.*f", decimals, static_cast<double>(millionths) / 1000000.0);
  // The C library may write either separator, depending on the process's locale.
  std::string text;
  for (const char* c = number; *c; ++c) {
    if (*c == '.' || *c == ',') {
      text += locale.decimalSeparator;
    } else {
      text += *c;
    }
  }
  // The sign always goes in front and the digits are not grouped; from the locale only the decimal
  // separator is used, unlike in FormatCurrency.
  return CurrencySign("") + text;
}

// Works on the digits as text, so no binary floating point can disturb the rounding. `text` is
// assigned at the very end, which keeps it untouched on failure.
bool FormatCurrency(const std::string& code, const std::string& amount, std::string& text, int decimals,
                    const SLocaleFormat& locale) {
  std::string_view rest = amount;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  const size_t point = rest.find('.');
  std::string whole(rest.substr(0, point));
  std::string fraction(point == std::string_view::npos ? std::string_view() : rest.substr(point + 1));
  // Accepts "5." and ".5" but not "-" or ".". A plus sign, a space or a second point fails the
  // digit checks.
  if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction)) return false;

  const size_t places = decimals < 0 ? locale.currencyDigits : static_cast<size_t>(decimals);
  if (fraction.size() > places) {
    // The first dropped digit alone decides. "9.995" to two places: the 5 rounds up, "99" becomes
    // "00" and carries, "9" becomes "0" and carries, and the inserted 1 gives "10.00".
    const bool roundUp = fraction[places] >= '5';
    fraction.resize(places);
    if (roundUp && IncrementDigits(fraction) && IncrementDigits(whole)) whole.insert(whole.begin(), '1');
  }
  fraction.resize(places, '0');
  const size_t firstDigit = whole.find_first_not_of('0');
  whole = firstDigit == std::string::npos ? std::string("0") : whole.substr(firstDigit);
  // Determined after rounding, so that "-0.001" at two places is written as a plain zero without a
  // minus.
  const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;

  // A whole part of zero may be dropped only when decimals follow, otherwise the number would be
  // empty.
  std::string number = whole == "0" && !locale.leadingZero && places > 0
                           ? std::string()
                           : GroupDigits(whole, locale.grouping, locale.thousandsSeparator);
  if (places > 0) number += locale.decimalSeparator + fraction;
  const std::string sign = CurrencySign(code);
  if (negative && !zero) {
    // The remainder keeps an order from an installed locale within the 16 patterns, as the 4 below
    // does for positive ones.
    text = ApplyPattern(kNegativePatterns[locale.negativeOrder % 16], sign, number);
  } else {
    text = ApplyPattern(kPositivePatterns[locale.positiveOrder % 4], sign, number);
  }
  return true;
}

std::string FormatRelativeDateTime(const Platform::SSystemTime& when, const Platform::SSystemTime& today) {
  std::string word;
  const int weekday = Weekday(when.year, when.month, when.day);
  if (when.year == today.year && when.month == today.month && when.day == today.day) {
    word = LoadTranslatedString(kStringToday, "Today");
  } else if (when.year == today.year && when.month == today.month && when.day + 1 == today.day) {
    word = LoadTranslatedString(kStringYesterday, "Yesterday");
  } else {
    word = LoadTranslatedString(kStringFirstWeekday + weekday, kWeekdays[weekday]);
  }
  return word + Platform::Format(", %02u-%02u-%04u %02u:%02u:%02u", when.day, when.month, when.year, when.hour,
                                 when.minute, when.second);
}

std::string FormatRelativeDateTime(const Platform::SSystemTime& when) {
  // Compares with the local clock, so `when` has to be local time as well.
  return FormatRelativeDateTime(when, Platform::Clock().LocalTime());
}

bool ValidateNewPassword(const std::string& password, const std::string& confirmation, std::string& error) {
  const size_t length = CountCharacters(password);
  if (length < kMinPasswordLength) {
    error = LoadTranslatedString(kStringPasswordTooShort,
                                 "The password is too short, it should be at least 4 characters.");
    return false;
  }
  if (length > kMaxPasswordLength) {
    error = LoadTranslatedString(kStringPasswordTooLong,
                                 "The password is too long, it should not exceed 39 characters.");
    return false;
  }
  if (password != confirmation) {
    error = LoadTranslatedString(kStringPasswordsDiffer, "The typed passwords differ, please retype the passwords");
    return false;
  }
  for (size_t at = 0; at < password.size(); ++at) {
    // Allowed characters are one byte each, so stepping by bytes reaches the first refused
    // character at its lead byte, and the whole sequence can be cut out there.
    if (IsPasswordCharacter(password[at])) continue;
    // The whole character is named, also one of several bytes.
    const std::string character =
        password.substr(at, SequenceLength(static_cast<unsigned char>(password[at])));
    std::string format = LoadTranslatedString(
        kStringPasswordCharacter,
        "An unsupported character '%c' was used in the password, please choose a different password.");
    // Replaced by hand, as a printf %c would print a single byte of a longer character. A
    // translation without the slot is shown as it is.
    const size_t slot = format.find("%c");
    if (slot != std::string::npos) format.replace(slot, 2, character);
    error = format;
    return false;
  }
  return true;
}

bool IsValidEmailAddress(const std::string& address) {
  const std::string lower = Platform::ToLowerAscii(address);
  // The first "@" splits the address; a second one ends up in the domain, where OnlyOf refuses it.
  const size_t at = lower.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == lower.size()) return false;
  if (lower.find("..") != std::string::npos) return false;
  const std::string_view local = std::string_view(lower).substr(0, at);
  const std::string_view domain = std::string_view(lower).substr(at + 1);
  const size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size()) return false;
  const std::string_view top = domain.substr(dot + 1);
  // The part after the last dot must be at least two letters, with no digits or hyphens.
  if (top.size() < 2) return false;
  for (char c : top) {
    if (c < 'a' || c > 'z') return false;
  }
  return OnlyOf(domain, ".-") && OnlyOf(local, "._-");
}

// Uses explicit_bzero because a compiler may drop an ordinary memset of storage that isn't read
// again. It has to come before clear, and copies of the text held elsewhere keep their contents.
void WipeString(std::string& text) {
  // The whole buffer: a longer password may have been held in it earlier.
  ::explicit_bzero(text.data(), text.capacity());
  text.clear();
}

std::string WideToAnsi(std::u16string_view text, int byteLimit) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // low half is then skipped.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    std::string character;
    AppendUtf8(character, code);
    // Measures the encoded character before appending it, so the limit never splits one. The text
    // ends at the first that doesn't fit, even if a shorter one follows: "a€" with a limit of 3
    // gives "a".
    if (byteLimit >= 0 && result.size() + character.size() > static_cast<size_t>(byteLimit)) break;
    result += character;
  }
  return result;
}

SDateChoices DateChoices(const SDate& date, int currentYear) {
  SDateChoices choices;
  // 1900-01-01 stands for "no date", so that day itself can't be shown as chosen.
  const bool set = !(date == SDate{});
  choices.days.push_back("dd");
  for (int day = 1; day <= 31; ++day) choices.days.push_back(std::to_string(day));
  choices.months.push_back("mm");
  for (int month = 0; month < 12; ++month) {
    choices.months.push_back(LoadTranslatedString(kStringFirstMonth + month, kMonths[month]));
  }
  choices.years.push_back("yyyy");
  for (int year = kFirstYear; year <= currentYear - kYoungestAge; ++year) choices.years.push_back(std::to_string(year));
  if (set) {
    if (date.day >= 1 && date.day <= 31) choices.day = static_cast<size_t>(date.day);
    if (date.month >= 1 && date.month <= 12) choices.month = static_cast<size_t>(date.month);
    // Entry 0 is the "yyyy" placeholder, so 1900 is entry 1 and 2010 is entry 111. A year outside
    // the list leaves the placeholder selected, as do days and months out of range.
    const int yearIndex = date.year - (kFirstYear - 1);
    if (yearIndex >= 1 && static_cast<size_t>(yearIndex) < choices.years.size()) choices.year = yearIndex;
  }
  return choices;
}

SDate DateFromChoices(size_t day, size_t month, size_t year) {
  // Has to come before DaysInMonth, which indexes its table by month.
  if (day == 0 || month == 0 || year == 0 || month > 12 || day > 31) return {};
  // Reverses the index of DateChoices: entry 111 gives 111 + 1900 - 1 = 2010.
  SDate date{static_cast<int>(year) + kFirstYear - 1, static_cast<int>(month), static_cast<int>(day)};
  if (date.day > DaysInMonth(date.year, date.month)) return {};
  return date;
}

}  // namespace Zorv::App
