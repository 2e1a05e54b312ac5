/*
 * Checks the string helpers by calling them on small inputs and comparing whole results. The
 * table-driven tests name each row through SCOPED_TRACE, so a failure tells which row broke.
 * Between them they fix the edge rules callers depend on: whether an output argument is appended
 * to or overwritten, what empty input gives, and how bytes that are not UTF-8 are converted.
 */
#include "framework/util/StringHelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Zorv::Ng {
namespace {

using Strings = std::vector<std::string>;

TEST(StringHelpersTest, SplitAndJoinRoundTrip) {
  struct Case {
    const char* name;
    Strings input;
    const char* separator;
    Strings split;
  } const cases[] = {
      {"empty piece kept", {"a;b;;c"}, ";", {"a", "b", "", "c"}},
      {"every element split in place", {"x,y", "z", "1,2,3"}, ",", {"x", "y", "z", "1", "2", "3"}},
      {"separator at both ends", {";a;"}, ";", {"", "a", ""}},
      {"longer separator", {"a<>b<>c"}, "<>", {"a", "b", "c"}},
      {"no separator present", {"abc"}, ";", {"abc"}},
      {"empty separator splits nothing", {"abc"}, "", {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SplitStrings changes its argument, so the const table row is copied first.
    Strings array = c.input;
    SplitStrings(array, c.separator);
    EXPECT_EQ(array, c.split);
  }

  // SplitString appends, so "first" survives, while JoinStrings below replaces the "old" it finds.
  // Joining an empty list also clears the previous result.
  Strings array{"first"};
  SplitString("a;b;;c", ";", array);
  EXPECT_EQ(array, (Strings{"first", "a", "b", "", "c"}));
  std::string joined = "old";
  JoinStrings({"a", "b", "", "c"}, ";", joined);
  EXPECT_EQ(joined, "a;b;;c");
  JoinStrings({}, ";", joined);
  EXPECT_EQ(joined, "");
}

TEST(StringHelpersTest, IsAllDigits) {
  // Empty text counts as all digits, so a caller that needs a number must test for emptiness
  // itself.
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits("-1"));
  EXPECT_FALSE(IsAllDigits(" 1"));
}

TEST(StringHelpersTest, LegacyTextBecomesUtf8AndUtf8StaysAsItIs) {
  // Text that is not valid UTF-8 is converted as a whole from code page 1252. In the last row the
  // lone lead byte C3 has no continuation byte, so it is read as the character U+00C3 and comes
  // out as C3 83.
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    std::string utf8;
  } cases[] = {
      {"plain ASCII", "skin", true, "skin"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC", true, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"Latin-1 half of code page 1252", "caf\xE9", false, "caf\xC3\xA9"},
      {"code page 1252 between 0x80 and 0x9F", "\x80\x99", false, "\xE2\x82\xAC\xE2\x84\xA2"},
      {"UTF-8 cut short", "caf\xC3", false, "caf\xC3\x83"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    EXPECT_EQ(LegacyTextToUtf8(c.text), c.utf8);
  }
}

TEST(StringHelpersTest, RandomLettersStayInTheirRangeAndAvoidTheExcluded) {
  std::set<char> seen;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    // The 0 in the excluded set is no letter, so it removes nothing from the range; that is why 85
    // subtracts five and not six.
    ASSERT_TRUE(RandomLetters(text, 20, "AaIlO0"));
    ASSERT_EQ(text.size(), 20u);
    for (char c : text) {
      ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'y')) << int(c);
      ASSERT_EQ(std::string("AaIlO").find(c), std::string::npos) << c;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 51u - 5u);  // 26 + 25 letters, five excluded; all show up in 4000 draws

  std::string text = "old";
  std::string everything;
  // Runs through the punctuation between 'Z' and 'a' too, which does no harm: what matters is that
  // no permitted letter is left. Three letters then cannot be drawn and the old text is cleared,
  // yet a request for zero letters still succeeds.
  for (char c = 'A'; c <= 'y'; ++c) everything += c;
  EXPECT_FALSE(RandomLetters(text, 3, everything));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(RandomLetters(text, 0, everything));
}

}  // namespace
}  // namespace Zorv::Ng
