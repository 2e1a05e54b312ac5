/*
 * Checks the functions that turn language, country, platform, protocol, phone number type and
 * codec numbers into text, above all that a number without a name gives a fallback text.
 */
#include "messaging/VoipCommonTypes.h"

#include <gtest/gtest.h>

#include "messaging/CodecNames.h"
#include "messaging/LegacyEnumTexts.h"

namespace {

// 'e' is 101 and 'n' is 110, so the packed code of "en" is 101 × 256 + 110 = 25966, which is
// 0x656E.
TEST(VoipCommonTypesTest, LanguageNamesComeFromLowerCasePackedCodes) {
  struct SCase {
    int32_t code;
    const char* name;
  } const cases[] = {
      {CVoipCommonTypes::PackLanguageCode('e', 'n'), "English"},
      {0x656E, "English"},
      {0x756B, "Ukrainian"},
      {0x7477, "Twi"},
      {0x6977, "Hebrew"},            // the older code of the list
      {0x686F, "(none)"},            // "ho" is not in the list
      {0x454E, "(none)"},            // upper case
      {0, "(none)"},
      {-0x656E, "(none)"},
  };
  for (const SCase& c : cases) EXPECT_EQ(GetLanguageNameFromIso639Code(c.code, "(none)"), c.name) << c.code;
  // A null default must come back as an empty string.
  EXPECT_EQ(GetLanguageNameFromIso639Code(1, nullptr), "");
  EXPECT_EQ(GetLanguageText(0x454E), "Unknown");
}

TEST(VoipCommonTypesTest, TextFunctionsNameEveryNumberAPeerMaySend) {
  EXPECT_EQ(GetPlatformText(0), "Unknown");
  EXPECT_EQ(GetPlatformText(16), "Unknown");
  EXPECT_EQ(GetPlatformText(7), "Calvanet-Mac");
  // The lowest 32-bit value must reach the fallback like any other unnamed number.
  EXPECT_EQ(GetConnectionProtocolText(INT32_MIN), "Unknown");
  EXPECT_EQ(GetCountryText(276), "Germany");
  EXPECT_EQ(GetCountryText(999), "Unknown");
  EXPECT_EQ(GetPhoneNumberTypeText(5), "Fax");
  EXPECT_EQ(GetPhoneNumberTypeText(6), "Unknown");
  EXPECT_EQ(UnknownEnumText(1), "Unknown");
  EXPECT_STREQ(Zorv::Codecs::GetCodecName(36), "G722.1");
  EXPECT_STREQ(Zorv::Codecs::GetCodecName(37), "Unknown");
  EXPECT_STREQ(Zorv::Codecs::GetCodecName(0xFFFFFFFFu), "Unknown");
}

}  // namespace
