// Money, dates and the checks of what the user types, with the locale and
// the day given by the test.
#include "app/TextFormats.h"

#include <gtest/gtest.h>

#include "engine/brand/TranslatedStrings.h"

namespace Zorv::App {
namespace {

// The euro sign U+20AC as its three UTF-8 bytes, written as escapes so that the expected texts do
// not depend on the encoding of the source.
const char* const kEuro = "\xE2\x82\xAC";

// A locale with a decimal comma and a grouping point. Orders 3 and 8 put the currency sign after
// the number with a blank between, as in "7,00 €" and "-1.234,50 €". The credit amounts below use
// the comma but keep the sign in front and do not group.
SLocaleFormat Comma() {
  SLocaleFormat format;
  format.decimalSeparator = ",";
  format.thousandsSeparator = ".";
  format.positiveOrder = 3;
  format.negativeOrder = 8;
  return format;
}

// Sets the account currency for one scope. The code is global state shared by the tests, so saved_
// takes the old one before the constructor body replaces it, and the destructor puts it back.
// Nested scopes end in reverse order, so each restores what the one before it had set.
class CCurrencyScope {
 public:
  explicit CCurrencyScope(const std::string& code) : saved_(GetAccountCurrencyCode()) { SetAccountCurrencyCode(code); }
  ~CCurrencyScope() { SetAccountCurrencyCode(saved_); }

 private:
  std::string saved_;
};

// Credit amounts come in millionths of the currency unit. At least two decimals are shown and
// further ones only up to the last non-zero digit: 1234500 is 1.2345 and shows four, 1500000 is
// 1.5 and is filled up to "1,50".
TEST(TextFormats, CreditAmountsShowAsManyDecimalsAsTheyNeed) {
  CCurrencyScope euro("EUR");
  struct Case {
    const char* name;
    // 64 bits are needed: the large case, 123456780 units, is 123456780000000 millionths and far
    // beyond 32 bits.
    int64_t millionths;
    std::string expected;
  } cases[] = {
      {"one and a half", 1500000, std::string(kEuro) + "1,50"},
      {"minus two and a half", -2500000, std::string(kEuro) + "-2,50"},
      {"a non-zero millionths digit", 1234567, std::string(kEuro) + "1,234567"},
      {"five decimals", 1234560, std::string(kEuro) + "1,23456"},
      {"four decimals", 1234500, std::string(kEuro) + "1,2345"},
      {"three decimals", 1234000, std::string(kEuro) + "1,234"},
      {"zero", 0, std::string(kEuro) + "0,00"},
      {"large", 123456780000000, std::string(kEuro) + "123456780,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatCreditAmount(c.millionths, Comma()), c.expected);
  }
  SLocaleFormat point;
  CCurrencyScope pound("GBP");
  // The literal is split after the pound sign because a hex escape takes in every hex digit that
  // follows; joined, the 1 of "1.50" would become part of the escape.
  EXPECT_EQ(FormatCreditAmount(1500000, point), "\xC2\xA3" "1.50");
  // The Swiss franc has no sign of its own here, so the code itself stands before the number.
  CCurrencyScope other("CHF");
  EXPECT_EQ(FormatCreditAmount(1500000, point), "CHF1.50");
}

// The amount is a decimal text, and it is rounded before it is laid out. So 999.996 at two
// decimals becomes 1000.00 and gains a grouping comma, and -0.001 becomes 0.00 and loses its
// minus.
TEST(TextFormats, CurrencyAmountsFollowTheLocalesOrder) {
  CCurrencyScope account("USD");
  SLocaleFormat us;
  struct Case {
    const char* name;
    // An empty code means the account's currency, which the scope above sets to USD.
    std::string code, amount;
    // With -1 the formatter picks the number of decimals itself, which gives two for both the
    // dollar and the euro cases.
    int decimals;
    SLocaleFormat locale;
    bool ok;
    std::string expected;
  } cases[] = {
      {"grouped, the account's currency", "", "1234567.891", -1, us, true, "$1,234,567.89"},
      {"rounded half away from zero", "USD", "-0.125", 2, us, true, "-$0.13"},
      {"a carry into a new digit", "USD", "999.996", 2, us, true, "$1,000.00"},
      {"a negative zero is no negative", "USD", "-0.001", 2, us, true, "$0.00"},
      {"no decimals", "USD", "12.5", 0, us, true, "$13"},
      {"the euro after the number", "EUR", "-1234.5", -1, Comma(), true, "-1.234,50 " + std::string(kEuro)},
      {"positive after the number", "EUR", "7", 2, Comma(), true, "7,00 " + std::string(kEuro)},
      {"another code is its own sign", "NOK", "5", 2, us, true, "NOK5.00"},
      {"no number", "USD", "abc", 2, us, false, "untouched"},
      {"two points", "USD", "1.2.3", 2, us, false, "untouched"},
      {"empty", "USD", "", 2, us, false, "untouched"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker rather than an empty text, so that the failing cases show that the output is left
    // alone when the amount is no number.
    std::string text = "untouched";
    EXPECT_EQ(FormatCurrency(c.code, c.amount, text, c.decimals, c.locale), c.ok);
    EXPECT_EQ(text, c.expected);
  }
  // Every negative order, and the leading zero left out.
  const char* const negatives[] = {"($0.50)", "-$0.50",  "$-0.50",  "$0.50-",  "(0.50$)", "-0.50$",
                                   "0.50-$",  "0.50$-",  "-0.50 $", "-$ 0.50", "0.50 $-", "$ 0.50-",
                                   "$ -0.50", "0.50- $", "($ 0.50)", "(0.50 $)"};
  // The index into the table is the order itself, 0 to 15, so the table must keep its sequence.
  // The other locale fields stay at their defaults, and "-0.5" is filled up to two decimals before
  // the sign and the currency are placed around it.
  for (uint32_t order = 0; order < 16; ++order) {
    SLocaleFormat locale;
    locale.negativeOrder = order;
    std::string text;
    ASSERT_TRUE(FormatCurrency("USD", "-0.5", text, 2, locale));
    EXPECT_EQ(text, negatives[order]) << order;
  }
  // Just the lone zero before the decimal point goes; the decimals are still filled up, so 0.5
  // becomes "$.50".
  SLocaleFormat noZero;
  noZero.leadingZero = false;
  std::string text;
  ASSERT_TRUE(FormatCurrency("USD", "0.5", text, 2, noZero));
  EXPECT_EQ(text, "$.50");
}

// A translator that knows two texts, 191 for today and 285 for Wednesday. For other ids it hands
// back the English text it was given.
std::string Translate(uint32_t id, const std::string& english) {
  if (id == 191) return "Heute";
  if (id == 285) return "Mittwoch";
  return english;
}

// The day is named "Today", "Yesterday" or by its weekday, followed by date and time. The case
// from 14 March 2023 shares day and month with today and still gets its weekday, so the year has
// to be compared too.
TEST(TextFormats, DatesAreNamedRelativeToToday) {
  // The fields are year, month, weekday, day, hour, minute, second and millisecond. The weekday
  // comes before the day and counts from Sunday as 0, so 4 is Thursday.
  const Platform::SSystemTime today{2024, 3, 4, 14, 12, 0, 0, 0};  // Thursday 14 March 2024
  struct Case {
    const char* name;
    // Most cases give 0 as the weekday, whatever the date is. 20 March 2024 is still expected as
    // "Wednesday", so the name has to be worked out from the date and not taken from that field.
    Platform::SSystemTime when;
    std::string expected;
  } cases[] = {
      {"today", {2024, 3, 4, 14, 12, 41, 29, 0}, "Today, 14-03-2024 12:41:29"},
      {"yesterday", {2024, 3, 3, 13, 23, 59, 59, 0}, "Yesterday, 13-03-2024 23:59:59"},
      {"earlier this month", {2024, 3, 0, 10, 8, 0, 0, 0}, "Sunday, 10-03-2024 08:00:00"},
      {"later this month", {2024, 3, 0, 20, 8, 0, 0, 0}, "Wednesday, 20-03-2024 08:00:00"},
      {"the last day of last month", {2024, 2, 0, 29, 9, 5, 1, 0}, "Thursday, 29-02-2024 09:05:01"},
      {"last year", {2023, 3, 0, 14, 0, 0, 0, 0}, "Tuesday, 14-03-2023 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatRelativeDateTime(c.when, today), c.expected);
  }
  // The translator is global. The checks up to its removal are EXPECTs, which go on after a
  // failure, so the reset to nullptr is still reached and later tests get English again.
  SetStringTranslator(&Translate);
  EXPECT_EQ(FormatRelativeDateTime(cases[0].when, today), "Heute, 14-03-2024 12:41:29");
  EXPECT_EQ(FormatRelativeDateTime(cases[3].when, today), "Mittwoch, 20-03-2024 08:00:00");
  SetStringTranslator(nullptr);
}

// The accepted length is 4 to 39 characters, tried at both edges. Two accented letters are four
// bytes but two characters, and they are reported as too short rather than as unsupported, so the
// length is counted in characters and checked before the signs.
TEST(TextFormats, NewPasswordsAreCheckedInOrder) {
  struct Case {
    const char* name;
    std::string password, confirmation;
    std::string error;  // empty: accepted
  } cases[] = {
      {"three characters", "abc", "abc", "The password is too short, it should be at least 4 characters."},
      {"four characters", "abcd", "abcd", ""},
      {"39 characters", std::string(39, 'a'), std::string(39, 'a'), ""},
      {"40 characters", std::string(40, 'a'), std::string(40, 'a'),
       "The password is too long, it should not exceed 39 characters."},
      {"typed differently", "abcd1", "abcd2", "The typed passwords differ, please retype the passwords"},
      {"every allowed sign", "Az09-_@.", "Az09-_@.", ""},
      {"a blank", "ab cd", "ab cd",
       "An unsupported character ' ' was used in the password, please choose a different password."},
      {"a character of two bytes", "pa\xC3\xA9ss", "pa\xC3\xA9ss",
       "An unsupported character '\xC3\xA9' was used in the password, please choose a different password."},
      {"the length counts characters", "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9",
       "The password is too short, it should be at least 4 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // The result must be true exactly when no error is expected, and the error text must then stay
    // empty.
    EXPECT_EQ(ValidateNewPassword(c.password, c.confirmation, error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

// The cases fix a narrow form: one @, no empty part between points, and a last part of letters
// that is longer than one. An underscore may stand before the @ but not after it, and a plus sign
// is refused.
TEST(TextFormats, EmailAddressesHaveTheirUsualForm) {
  struct Case {
    const char* address;
    bool valid;
  } cases[] = {
      {"anna@example.com", true},
      {"first.last_name-x@my-host.example.org", true},
      {"Anna.Smith@Example.COM", true},
      {"anna@example.c", false},
      {"anna@ex@ample.com", false},
      {"@example.com", false},
      {"anna@", false},
      {"anna..smith@example.com", false},
      {"anna@.com", false},
      {"anna@example.", false},
      {"anna@example", false},
      {"anna@example.c0m", false},
      {"an+na@example.com", false},
      {"anna@exa_mple.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidEmailAddress(c.address), c.valid) << c.address;
  }
}

TEST(TextFormats, WipedTextsAreEmptyAndZeroed) {
  std::string password = "a rather long secret password";
  // The address and the capacity are taken before the wipe, to look at the same buffer afterwards.
  // The text has 29 characters, more than the usual standard libraries keep inside the string
  // object, so the heap buffer is what gets tested.
  const char* storage = password.data();
  const size_t capacity = password.capacity();
  WipeString(password);
  EXPECT_TRUE(password.empty());
  // An unchanged address shows that the string still owns the buffer; had it been released, the
  // loop below would read freed memory.
  EXPECT_EQ(password.data(), storage);
  for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(storage[i], '\0') << i;
}

TEST(TextFormats, WideTextsBecomeUtf8) {
  EXPECT_EQ(WideToAnsi(u"abc"), "abc");
  EXPECT_EQ(WideToAnsi(u"\u20AC1"), "\xE2\x82\xAC" "1");
  // A character beyond U+FFFF is two UTF-16 units, which must be joined into one sequence of four
  // bytes.
  EXPECT_EQ(WideToAnsi(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // Half of a surrogate pair is no character and becomes U+FFFD, the bytes EF BF BD. The text
  // after it is kept.
  EXPECT_EQ(WideToAnsi(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(WideToAnsi(u"a\u20AC", 3), "a");  // the euro sign would not fit whole
  // One byte for the letter and three for the euro sign make exactly 4, so the limit counts bytes
  // and sets none aside for a terminator.
  EXPECT_EQ(WideToAnsi(u"a\u20AC", 4), "a\xE2\x82\xAC");
}

TEST(TextFormats, DateChoosersShowAndGiveDates) {
  const SDateChoices unset = DateChoices({}, 2024);
  // Index 0 of each list is the placeholder, so 31 days make 32 entries, and a day's or a month's
  // index is its own number.
  EXPECT_EQ(unset.days.size(), 32u);
  EXPECT_EQ(unset.days[0], "dd");
  EXPECT_EQ(unset.months[1], "January");
  EXPECT_EQ(unset.months[12], "December");
  EXPECT_EQ(unset.years.front(), "yyyy");
  // Years start with 1900 at index 1, so an index is the year minus 1899: 1975 is 76 and 2010 is
  // 111.
  EXPECT_EQ(unset.years[1], "1900");
  EXPECT_EQ(unset.years.back(), "2010");  // fourteen years before the current one
  EXPECT_EQ(unset.day + unset.month + unset.year, 0u);

  const SDateChoices set = DateChoices({1975, 6, 21}, 2024);
  EXPECT_EQ(set.days[set.day], "21");
  EXPECT_EQ(set.months[set.month], "June");
  EXPECT_EQ(set.years[set.year], "1975");
  // The parentheses are needed: the preprocessor would otherwise take the commas inside the braces
  // as separators of macro arguments.
  EXPECT_EQ(DateFromChoices(set.day, set.month, set.year), (SDate{1975, 6, 21}));

  // 2000 is divisible by 400 and so a leap year, unlike 1900 in the next check.
  EXPECT_EQ(DateFromChoices(29, 2, 2000 - 1899), (SDate{2000, 2, 29}));
  EXPECT_EQ(DateFromChoices(29, 2, 1900 - 1899), SDate{});  // 1900 was no leap year
  // Index 80 is 1979. April has 30 days, and a day that does not exist gives the empty date rather
  // than 1 May.
  EXPECT_EQ(DateFromChoices(31, 4, 80), SDate{});
  // A chooser left on its placeholder makes the whole date empty.
  EXPECT_EQ(DateFromChoices(0, 4, 80), SDate{});
}

}  // namespace
}  // namespace Zorv::App
