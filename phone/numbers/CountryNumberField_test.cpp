#include "phone/numbers/CountryNumberField.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kGermany = 276;
constexpr int32_t kNetherlands = 528;
constexpr int32_t kUnitedStates = 840;
constexpr int32_t kRussia = 643;

// The user types the text one character at a time, as the field reports it.
std::vector<int32_t> TypeAndWatchTheFlag(CCountryNumberField& field, const std::string& text, int32_t ownCountry) {
  std::vector<int32_t> shown;
  for (size_t i = 1; i <= text.size(); ++i) {
    field.OnNumberChanged(text.substr(0, i), ownCountry);
    shown.push_back(field.GetFlag().GetCountry());
  }
  return shown;
}

TEST(CountryNumberField, TheFlagFollowsAnInternationalNumber) {
  CCountryNumberField field;
  EXPECT_EQ(field.SetCountry(kNetherlands), "+31");
  const std::vector<int32_t> shown = TypeAndWatchTheFlag(field, "+49 301 234 567", kNetherlands);
  EXPECT_EQ(shown[0], kNetherlands);  // "+"
  EXPECT_EQ(shown[1], kNetherlands);  // "+4"
  for (size_t i = 2; i < shown.size(); ++i) EXPECT_EQ(shown[i], kGermany) << i;  // from "+49"
  EXPECT_EQ(field.GetDefaultCountry(), kNetherlands);
}

TEST(CountryNumberField, TheOwnCountrysInternationalPrefix) {
  struct Case {
    const char* name;
    int32_t ownCountry;
    const char* text;
    int32_t shown;
  };
  const Case cases[] = {
      {"00 at home in the Netherlands", kNetherlands, "0049 301 234 567", kGermany},
      {"a national number", kNetherlands, "030 123 456", kNetherlands},
      {"blanks before the plus", kNetherlands, "  +49 30", kGermany},
      {"011 in the United States", kUnitedStates, "011 44 207 946 000", 826},
      {"00 is no prefix in the United States", kUnitedStates, "0044 207", kNetherlands},
      {"810 in Russia", kRussia, "810 49 301 234 567", kGermany},
      {"00 without an own country", 0, "0049 30", kGermany},
      {"more zeros after the prefix", kNetherlands, "00049 30", kGermany},
      {"digits that match nothing", kNetherlands, "+1 999 555", kNetherlands},
      {"the empty text", kNetherlands, "", kNetherlands},
  };
  for (const Case& c : cases) {
    CCountryNumberField field;
    field.SetCountry(kNetherlands);
    field.OnNumberChanged(c.text, c.ownCountry);
    EXPECT_EQ(field.GetFlag().GetCountry(), c.shown) << c.name;
    EXPECT_EQ(FindCountryOfTypedNumber(c.text, c.ownCountry), c.shown == kNetherlands ? 0 : c.shown) << c.name;
  }
}

TEST(CountryNumberField, PickingACountryWritesItsCallingCode) {
  CCountryNumberField field;
  field.SetCountry(kNetherlands);
  // The flag's list chose Guernsey: the field gets +44, which the detailed
  // table gives to the United Kingdom, while Guernsey stays the default.
  EXPECT_TRUE(field.GetFlag().SetCountry(831));
  const std::string text = field.OnCountryPicked();
  EXPECT_EQ(text, "+44");
  EXPECT_EQ(field.GetDefaultCountry(), 831);
  EXPECT_TRUE(field.OnNumberChanged(text, kNetherlands));
  EXPECT_EQ(field.GetFlag().GetCountry(), 826);
  // A national number now shows the default again.
  field.OnNumberChanged("07911", kNetherlands);
  EXPECT_EQ(field.GetFlag().GetCountry(), 831);

  // +1 alone matches no entry: the flag stays at the United States.
  field.GetFlag().SetCountry(kUnitedStates);
  EXPECT_EQ(field.OnCountryPicked(), "+1");
  EXPECT_FALSE(field.OnNumberChanged("+1", kNetherlands));
  EXPECT_EQ(field.GetFlag().GetCountry(), kUnitedStates);

  EXPECT_EQ(field.SetCountry(531), "+");  // no plan
  EXPECT_EQ(GetCallingCodeText(16), "+1684");
}

TEST(CountryNumberField, GetNumberNormalisesUnlessShiftIsHeld) {
  CCountryNumberField field;
  field.SetCountry(kGermany);
  field.OnNumberChanged("030 123 456", kGermany);
  EXPECT_EQ(field.GetNumber("030 123 456", false), "+4930 123 456");
  EXPECT_EQ(field.GetNumber("030 123 456", true), "030 123 456");
  EXPECT_EQ(field.GetNumber("+31 20-1234567", false), "+31 20-1234567");
  EXPECT_EQ(field.GetNumber("0031 20 1234567", false), "+31 20 1234567");
  // Text that will not normalise comes back as typed.
  EXPECT_EQ(field.GetNumber("+4", false), "+4");
  EXPECT_EQ(field.GetNumber("", false), "");
  // The flag's country rules, not the default one.
  field.OnNumberChanged("+31", kGermany);
  EXPECT_EQ(field.GetNumber("020 1234567", false), "+3120 1234567");
}

}  // namespace
