/*
 * Checks the country name lookup by counting the codes that have a name and by comparing chosen
 * codes, gaps and extreme values.
 */
#include "messaging/CountryNames.h"

#include <gtest/gtest.h>

namespace {

TEST(CountryNamesTest, EveryCodeOfTheListHasItsNameAndNoOtherCodeHasOne) {
  int named = 0;
  // The loop runs past both ends of the three-digit codes, so a name wrongly given to -1 or 1000
  // would raise the count.
  for (int32_t code = -20; code <= 1000; ++code) {
    if (GetCountryName(code, "") != "") ++named;
  }
  // The standard's 249 codes, Netherlands Antilles (530) and a second Sudan
  // (736).
  EXPECT_EQ(named, 251);
  struct SCase {
    int32_t code;
    const char* name;
  } const cases[] = {
      {4, "Afghanistan"},         {203, "Czech Republic"}, {248, "Aland Islands"},  {384, "Cote DIvoire"},
      {530, "Netherlands Antilles"}, {736, "Sudan"},       {729, "Sudan"},          {894, "Zambia"},
      {0, "?"},                   {-6, "?"},               {895, "?"},              {INT32_MAX, "?"},
  };
  for (const SCase& c : cases) EXPECT_EQ(GetCountryName(c.code, "?"), c.name) << c.code;
  // Code 1 has no name, and a null default then gives an empty string.
  EXPECT_EQ(GetCountryName(1, nullptr), "");
}

}  // namespace
