// The texts the dialogs share: money amounts and currencies as the user's
// locale writes them, dates relative to today, the checks of a new password
// and of an e-mail address, the date choosers of the profile dialog, and the
// wiping of a password the caller is done with.
//
//   SetAccountCurrencyCode("EUR");                   // at logon, from the balance
//   FormatCreditAmount(1500000)                      // "€1,50" in a comma locale
//   std::string error;
//   if (!ValidateNewPassword(password, again, error)) show(error);
//
// The locale is read from the environment (LC_NUMERIC, LC_MONETARY) once,
// unless a caller installs one of its own (tests do). Texts are UTF-8: the
// euro and pound signs are their UTF-8 characters.
//
// Any thread may call these; the currency code and the installed locale are
// guarded by a mutex of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace Zorv::App {

// What the user's locale says about numbers and money.
struct SLocaleFormat {
  std::string decimalSeparator = ".";
  std::string thousandsSeparator = ",";
  uint32_t grouping = 3;   // digits per group; 0: no groups
  bool leadingZero = true;  // "0.50" rather than ".50"
  uint32_t currencyDigits = 2;
  // Where the sign and the currency go: 0 "$1.1", 1 "1.1$", 2 "$ 1.1", 3 "1.1 $".
  uint32_t positiveOrder = 0;
  // 0 "($1.1)", 1 "-$1.1", 2 "$-1.1", 3 "$1.1-", 4 "(1.1$)", 5 "-1.1$",
  // 6 "1.1-$", 7 "1.1$-", 8 "-1.1 $", 9 "-$ 1.1", 10 "1.1 $-", 11 "$ 1.1-",
  // 12 "$ -1.1", 13 "1.1- $", 14 "($ 1.1)", 15 "(1.1 $)".
  uint32_t negativeOrder = 1;
};

// The locale installed by SetLocaleFormat, else the environment's.
SLocaleFormat CurrentLocaleFormat();
// The environment's locale, read afresh.
SLocaleFormat EnvironmentLocaleFormat();
// nullopt: back to the environment's.
void SetLocaleFormat(std::optional<SLocaleFormat> format);

// The logged-on account's currency, used when no code is given.
void SetAccountCurrencyCode(const std::string& code);
std::string GetAccountCurrencyCode();
// "EUR" gives "€", "GBP" "£", "USD" "$"; another code is its own sign; an
// empty code means the account's.
std::string CurrencySign(const std::string& code);

// An amount in millionths of the account's currency, with as many decimals
// (2 to 6) as it needs: 1500000 gives "€1,50" with a comma separator.
std::string FormatCreditAmount(int64_t millionths, const SLocaleFormat& locale = CurrentLocaleFormat());
// A number text ("-1234.5": an optional minus, digits, an optional point and
// digits) as a currency amount of the locale, rounded half away from zero
// to `decimals` places (-1: the locale's). False, `text` untouched, for a
// number text of another form.
bool FormatCurrency(const std::string& code, const std::string& amount, std::string& text, int decimals = -1,
                    const SLocaleFormat& locale = CurrentLocaleFormat());

// "Today, 14-03-2024 12:41:29", "Yesterday, ...", or the weekday's name, as
// `when` relates to `today` (both local calendar times). The words are
// translated.
std::string FormatRelativeDateTime(const Platform::SSystemTime& when, const Platform::SSystemTime& today);
std::string FormatRelativeDateTime(const Platform::SSystemTime& when);

// The checks of a new password, in order: length 4 to 39, the same twice,
// only "-", "_", "@", ".", digits and letters A to Z. False with the
// translated reason.
bool ValidateNewPassword(const std::string& password, const std::string& confirmation, std::string& error);
// An address of the form local@domain.tld in lower-case letters, digits and
// ".", "_", "-" (any letter case accepted).
bool IsValidEmailAddress(const std::string& address);

// Overwrites the text's storage with zeros and empties it, so that a
// password does not linger in memory.
void WipeString(std::string& text);
// UTF-16 to UTF-8, within `byteLimit` output bytes (-1: the whole text) and
// never cutting a character; an unpaired surrogate becomes U+FFFD.
std::string WideToAnsi(std::u16string_view text, int byteLimit = -1);

// The day, month and year choosers of the profile dialog as data: each
// list's entries and the entry that shows `date` (0, the "dd"/"mm"/"yyyy"
// entry, when the date is unset, 1900-01-01).
struct SDate {
  int year = 1900;
  int month = 1;
  int day = 1;
  bool operator==(const SDate&) const = default;
};
struct SDateChoices {
  std::vector<std::string> days, months, years;
  size_t day = 0, month = 0, year = 0;
};
// Years run from 1900 to `currentYear` - 14.
SDateChoices DateChoices(const SDate& date, int currentYear);
// The date the three chosen entries name; 1900-01-01 unless all three are
// chosen and make a valid date.
SDate DateFromChoices(size_t day, size_t month, size_t year);

}  // namespace Zorv::App
