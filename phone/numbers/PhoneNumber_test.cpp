/*
 * Runs tables of typed text through the phone-number functions and compares results with exact
 * strings, then does the same for the country list. NormalizePhoneNumber edits its string in place
 * and reports success, so its loops check both the flag and the text left behind. Country keys
 * choose the dialling rules, and the same text can give different digits under different keys.
 * Validity is tested apart from normalizing because the two disagree on purpose: stray bytes are
 * dropped by one and refused by the other. The tests share only the constants and the case struct,
 * so they can run in any order.
 */
#include "phone/numbers/PhoneNumber.h"

#include <gtest/gtest.h>

#include "phone/numbers/CountryList.h"

namespace {

// These keys are not calling codes. 528 goes with calling code 31 and 724 with 34, as the expected
// strings below show.
constexpr int32_t kNetherlands = 528;
constexpr int32_t kItaly = 380;
constexpr int32_t kSpain = 724;
constexpr int32_t kRussia = 643;
constexpr int32_t kUnitedStates = 840;
constexpr int32_t kBahrain = 48;
constexpr int32_t kGreece = 300;
constexpr int32_t kUnitedKingdom = 826;
constexpr int32_t kNoPlan = 531;  // a country with a name but no plan
// A null pointer rather than an empty string, so that a failing row is recognised by comparing
// pointers and never by content.
const char* const kFails = nullptr;

// `keepSeparators` comes last and has a default, so a row names it only when it wants true. The
// struct stores bare pointers: text built at run time must outlive the table.
struct NormalizeCase {
  const char* name;
  int32_t country;
  const char* typed;
  const char* expected;  // kFails: false and the number unchanged
  bool keepSeparators = false;
};

TEST(PhoneNumber, NormalizeGivesTheInternationalDigits) {
  // With a national prefix the calling code is put in its place: for 528, "020 123 4567" loses its
  // 0 and gains 31. Without one the digits pass as international, so "20 123 4567" gets no 31.
  // Under 643 the prefix 810 has to be tried before the trunk prefix 8, or "810 49..." would turn
  // into a national number. Minimum lengths differ by form: "+49" and "+0049" need two digits
  // after the prefix, while "0031" fails and "00312" passes for a country with a plan. Without a
  // plan two digits after 00 are enough.
  const NormalizeCase cases[] = {
      {"national with trunk prefix", kNetherlands, "020 123 4567", "31201234567"},
      {"with plus", kNetherlands, "+31 20 123 4567", "31201234567"},
      {"with international prefix", kNetherlands, "0031 20 123 4567", "31201234567"},
      {"plus before the international prefix", kNetherlands, "+0031 20 123 4567", "31201234567"},
      {"plus and a single zero", kNetherlands, "+031 20 123 4567", kFails},
      {"no prefix is international", kNetherlands, "20 123 4567", "201234567"},
      {"Italy keeps its zero", kItaly, "06 1234 5678", "390612345678"},
      {"calling code first", kSpain, "34 912 345 678", "34912345678"},
      {"no trunk prefix", kSpain, "912 345 678", "34912345678"},
      {"a habitual zero is dropped", kSpain, "0912 345 678", "34912345678"},
      {"Greece drops it too", kGreece, "0210 1234567", "302101234567"},
      {"and Portugal", 620, "0212 345 678", "351212345678"},
      {"calling code alone", kSpain, "34", "34"},
      {"trunk prefix 8", kRussia, "8 495 123-45-67", "74951234567"},
      {"international prefix 810", kRussia, "810 49 30 1234567", "49301234567"},
      {"North American trunk prefix", kUnitedStates, "1 (212) 555-1234", "12125551234"},
      {"North American without prefix", kUnitedStates, "(212) 555-1234", "2125551234"},
      {"plan without trunk rule", kBahrain, "017 123 456", "97317123456"},
      {"plan without trunk rule, international", kBahrain, "17 123 456", "17123456"},
      {"no plan, international prefix", kNoPlan, "0049 30 1234567", "49301234567"},
      {"no plan, national", kNoPlan, "030 1234567", kFails},
      {"lone plus", kNetherlands, "+", kFails},
      {"plus and one digit", kNetherlands, "+4", kFails},
      {"plus and two digits", kNetherlands, "+49", "49"},
      {"+00 and one more", kNetherlands, "+004", kFails},
      {"+0049", kNetherlands, "+0049", "49"},
      {"+000049", kNetherlands, "+000049", kFails},
      {"+049", kNetherlands, "+049", kFails},
      {"too little after the international prefix", kNetherlands, "0031", kFails},
      {"just enough after the international prefix", kNetherlands, "00312", "312"},
      {"no plan: too little after 00", kNoPlan, "001", kFails},
      {"no plan: enough after 00", kNoPlan, "0012", "12"},
      {"nothing left", kNetherlands, " ( ) ", kFails},
      {"separators kept", kNetherlands, "020-1234567", "3120-1234567", true},
      {"en dash kept as a separator", kNetherlands,
       "020\xE2\x80\x93"
       "1234567",
       "3120\xE2\x80\x93"
       "1234567",
       true},
      {"en dash dropped with the separators", kNetherlands,
       "020\xE2\x80\x93"
       "1234567",
       "31201234567"},
  };
  // Each round starts from a fresh copy of the typed text, because the call overwrites its
  // argument.
  for (const NormalizeCase& c : cases) {
    std::string number = c.typed;
    const bool ok = NormalizePhoneNumber(number, c.country, c.keepSeparators);
    EXPECT_EQ(ok, c.expected != kFails) << c.name;
    // On failure the string has to equal what was typed. This catches a version that strips
    // separators first and only then finds the number too short.
    EXPECT_EQ(number, c.expected != kFails ? c.expected : c.typed) << c.name;
  }
}

// The eight countries whose numbers may begin with their own calling code
// keep such a number as it is, even the calling code alone.
TEST(PhoneNumber, TheCallingCodeMayComeFirst) {
  // For key 724 the rows become "34" and "34123456". Neither may gain a second 34 in front.
  const struct {
    int32_t country;
    const char* callingCode;
  } countries[] = {{180, "243"}, {196, "357"}, {203, "420"}, {233, "372"},
                   {300, "30"},  {574, "672"}, {620, "351"}, {724, "34"}};
  for (const auto& c : countries) {
    for (const std::string& typed : {std::string(c.callingCode), std::string(c.callingCode) + "123456"}) {
      std::string number = typed;
      EXPECT_TRUE(NormalizePhoneNumber(number, c.country, false)) << c.country << " " << typed;
      EXPECT_EQ(number, typed) << c.country;
    }
  }
  // Elsewhere the same text passes as a number written in international form.
  std::string germany = "49";
  EXPECT_TRUE(NormalizePhoneNumber(germany, 276, false));
  EXPECT_EQ(germany, "49");
}

TEST(PhoneNumber, ValidityAndSameness) {
  struct Case {
    const char* name;
    const char* number;
    bool emptyAllowed;
    bool valid;
  };
  // The flag for empty text matters only when nothing but blanks was typed. "(0) 12" passes since
  // its digits are 012, whereas "0000" is refused although it is longer: a digit other than zero
  // is needed.
  const Case cases[] = {
      {"empty, allowed", "", true, true},
      {"empty, refused", "", false, false},
      {"blanks only, allowed", "   ", true, true},
      {"blanks only, refused", "   ", false, false},
      {"a letter", "12a4", false, false},
      {"plus inside", "1+2", false, false},
      {"one digit", "+1", false, false},
      {"zeros only", "0000", false, false},
      {"bracketed zero", "(0) 12", false, true},
      {"national", " 020 123 4567 ", false, true},
      {"a byte above 0x7f",
       "020\x96"
       "1234",
       false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidPhoneNumber(c.number, kNetherlands, c.emptyAllowed), c.valid) << c.name;

  // The two spellings match because both normalize to 31201234567. Spaces, dashes and the kind of
  // prefix play no part.
  EXPECT_TRUE(IsSamePhoneNumber("020 123 4567", "+31 20 1234567", kNetherlands));
  EXPECT_TRUE(IsSamePhoneNumber("0031201234567", "+31-20-1234567", kNetherlands));
  // Text that yields no number equals nothing, not even an identical text. Two empty fields are
  // therefore not the same number.
  EXPECT_FALSE(IsSamePhoneNumber("", "", kNetherlands));
  EXPECT_FALSE(IsSamePhoneNumber("020 123 4567", "020 123 4568", kNetherlands));
  EXPECT_FALSE(IsSamePhoneNumber("020 123 4567", "12a4", kNetherlands));

  // The matcher answers as IsSamePhoneNumber does, pair by pair.
  const char* const numbers[] = {
      "",          "020 123 4567",   "+31 20 1234567", "0031-20-1234567", "12a4", "020 123 4568",
      "201234567", "+0031201234567", "+031201234567"};
  // Nine texts give 81 ordered pairs, including each text with itself. The matcher is built once
  // for `a` and reused for nine comparisons, so an answer that depended on an earlier call would
  // show here.
  for (const char* a : numbers) {
    const CPhoneNumberMatcher matcher(a, kNetherlands);
    for (const char* b : numbers)
      EXPECT_EQ(matcher.Matches(b), IsSamePhoneNumber(a, b, kNetherlands)) << a << " / " << b;
  }
}

TEST(PhoneNumber, StrippingAndTheTrunkAfterTheCallingCode) {
  std::string digits, separated;
  // With the last argument false the leading plus goes. `separated` loses its outer blanks but
  // keeps the inner separators, and the bracketed zero stays in both results.
  StripPhoneNumber(" +44 (0)20 7946 ", &digits, &separated, false);
  EXPECT_EQ(digits,
            "44020"
            "7946");
  EXPECT_EQ(separated, "44 (0)20 7946");
  // The plus and both zeros go, leaving 49301234. A null second output is accepted when only the
  // digits are wanted.
  StripPhoneNumber("+0049 30 1234", &digits, nullptr, false);
  EXPECT_EQ(digits, "49301234");
  // No country is passed, so the leading zero is simply dropped and no calling code takes its
  // place.
  StripPhoneNumber("030 1234", &digits, nullptr, false);
  EXPECT_EQ(digits, "301234");
  // With true the plus survives in both outputs, while the outer blanks are still trimmed.
  StripPhoneNumber(" +49-30 ", &digits, &separated, true);
  EXPECT_EQ(digits, "+4930");
  EXPECT_EQ(separated, "+49-30");

  // The seven ASCII separators and no other byte (the en dash is three).
  const std::string separators = "\t ()-./";
  // The counter is an int because a char cannot reach 256, and the loop would never end.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // Byte 0 is tested too. std::string::find does not match the terminator, so it counts as no
    // separator, where strchr would have found it.
    EXPECT_EQ(IsPhoneNumberSeparator(c), separators.find(c) != std::string::npos) << byte;
  }

  // The zero is removed only directly after the country's own calling code: 44 then 0 becomes 44
  // then 2, with the spaces kept. The next text starts with 33, so its zero stays.
  std::string joined = "44020 7946 000";
  RemoveTrunkAfterCallingCode(joined, kUnitedKingdom);
  EXPECT_EQ(joined, "4420 7946 000");
  std::string other = "33020 7946";
  RemoveTrunkAfterCallingCode(other, kUnitedKingdom);
  EXPECT_EQ(other, "33020 7946");
  std::string bahrain = "973017";
  RemoveTrunkAfterCallingCode(bahrain, kBahrain);  // a plan without the trunk rule: untouched
  EXPECT_EQ(bahrain, "973017");
}

// What a user pastes or a file holds: overlong numbers, letters, control
// characters, other scripts' digits and broken UTF-8. A digit is '0' to '9'
// only: everything else is dropped by the cleaning and refused by the check.
TEST(PhoneNumber, BadInputIsCleanedOrRefused) {
  // There is no upper length limit: a thousand nines come back whole. They start with no prefix of
  // the country and so pass as international.
  const std::string nines(1000, '9');
  const std::string letters(1000, 'x');
  // Literals such as "\x96" "1234567" are split because a hex escape swallows every hex digit that
  // follows it.
  const NormalizeCase cases[] = {
      {"a thousand digits", kNetherlands, nines.c_str(), nines.c_str()},
      {"a thousand letters", kNetherlands, letters.c_str(), kFails},
      {"control characters dropped", kNetherlands, "\x01\x02 020 123 4567\x7f", "31201234567"},
      {"control characters, separators kept", kNetherlands, "\x01 020 123\x1b 4567\x7f", "3120 123 4567", true},
      {"fullwidth digits", kNetherlands, "\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x92", kFails},
      {"Arabic-Indic digits", kNetherlands, "\xD9\xA0\xD9\xA2\xD9\xA0\xD9\xA1", kFails},
      {"Devanagari digits after a plus", kNetherlands, "+\xE0\xA5\xAA\xE0\xA5\xAF", kFails},
      // Other digits drop out between ASCII ones; the check refuses such a text.
      {"fullwidth digits among ASCII ones", kNetherlands, "+49 \xEF\xBC\x93 1234", "491234"},
      {"broken UTF-8", kNetherlands, "\xFF\xFE" "0201234567\xC3", "31201234567"},
      {"a lone 0x96 is no separator", kNetherlands, "020\x96" "1234567", "31201234567", true},
      // The en dash is one character where lengths count: "+" and a dash is
      // too short, as "+-" is.
      {"plus and an en dash", kNetherlands, "+\xE2\x80\x93", kFails, true},
      {"plus and a dash", kNetherlands, "+-", kFails, true},
      {"plus, en dash and a digit", kNetherlands, "+\xE2\x80\x93" "4", "\xE2\x80\x93" "4", true},
  };
  for (const NormalizeCase& c : cases) {
    std::string number = c.typed;
    const bool ok = NormalizePhoneNumber(number, c.country, c.keepSeparators);
    EXPECT_EQ(ok, c.expected != kFails) << c.name;
    EXPECT_EQ(number, c.expected != kFails ? c.expected : c.typed) << c.name;
  }
  // Several of these texts normalize successfully above: "+49", a fullwidth 3 and "1234" give
  // 491234. A caller who must notice dropped characters has to ask IsValidPhoneNumber about the
  // text as typed, before normalizing it.
  const char* const refused[] = {
      "\x01" "0201234567",
      "020 123 4567\x7f",
      "\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91",
      "+49 \xEF\xBC\x93 1234",
      "020\x96" "1234",
      "\xFF" "0201234567",
  };
  // Empty text is allowed here, which shows that the permission does not extend to text with
  // refused bytes.
  for (const char* number : refused) EXPECT_FALSE(IsValidPhoneNumber(number, kNetherlands, true)) << number;
  // The length 11 keeps the zero byte inside the string: three digits, the zero and seven digits.
  // Without it the text would end at "020". The literal is split since "\01" and "2" would
  // otherwise join into one octal escape.
  EXPECT_FALSE(IsValidPhoneNumber(std::string("020\0" "1234567", 11), kNetherlands, false));
  EXPECT_TRUE(IsValidPhoneNumber("020\xE2\x80\x93" "1234567", kNetherlands, false));
  EXPECT_TRUE(IsValidPhoneNumber(nines, kNetherlands, false));
  EXPECT_FALSE(IsValidPhoneNumber(letters, kNetherlands, true));
  std::string digits;
  StripPhoneNumber("\x01+\xEF\xBC\x94 49\t", &digits, nullptr, true);
  EXPECT_EQ(digits, "49");  // the '+' is not in first place once the \x01 is gone
}

// The list keeps duplicates and the order of adding, but Equals ignores that order.
TEST(CountryList, OrderDuplicatesAndEquality) {
  CCountryList a, b;
  for (const int32_t key : {56, 276, 56}) a.Add(key);
  for (const int32_t key : {276, 56, 56}) b.Add(key);
  EXPECT_EQ(a.GetCount(), 3u);
  EXPECT_EQ(a.GetAt(1), 276);
  EXPECT_TRUE(a.Find(56));
  EXPECT_FALSE(a.Find(40));
  EXPECT_TRUE(a.Equals(b));
  b.RemoveAll();
  // Both keys of `a`, 56 and 276, occur in this list and both lists hold three entries. Only the
  // 40 tells them apart, so a check that looks up the keys of `a` in `b` alone would wrongly pass.
  for (const int32_t key : {276, 56, 40}) b.Add(key);
  EXPECT_FALSE(a.Equals(b));
  // Assign replaces the old content: index 2 held 56 before and holds 40 now.
  a.Assign(b);
  EXPECT_EQ(a.GetAt(2), 40);
  EXPECT_TRUE(a.Equals(b));
}

}  // namespace
