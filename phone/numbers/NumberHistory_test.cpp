#include "phone/numbers/NumberHistory.h"

#include <gtest/gtest.h>

#include "phone/numbers/ProfileTestSupport.h"

namespace {

std::vector<std::string> Numbers(std::initializer_list<const char*> numbers) { return {numbers.begin(), numbers.end()}; }

TEST(NumberHistory, KeepsTheNewestTenAndSavesEachChange) {
  PhoneNumbers::Testing::CMemoryProfile profile("\\");
  CNumberHistory history(&profile);
  history.Load("Dial", "N");
  for (int i = 1; i <= 12; ++i) history.Add("+3120" + std::to_string(i));
  ASSERT_EQ(history.GetEntries().size(), 10u);
  EXPECT_EQ(history.GetEntries().front(), "+312012");
  EXPECT_EQ(history.GetEntries().back(), "+31203");
  EXPECT_EQ(profile.values["Dial\\Count"], "10");
  EXPECT_EQ(profile.values["Dial\\N00"], "+312012");
  EXPECT_EQ(profile.values["Dial\\N09"], "+31203");
  EXPECT_EQ(profile.values.count("Dial\\N10"), 0u);

  // Again: on top, not twice. A number that merely begins like an entry is
  // another number.
  history.Add("+31205");
  EXPECT_EQ(history.GetEntries().size(), 10u);
  EXPECT_EQ(history.GetEntries()[0], "+31205");
  EXPECT_EQ(history.GetEntries()[1], "+312012");
  history.Add("+3120");
  EXPECT_EQ(history.GetEntries()[0], "+3120");
  EXPECT_EQ(history.GetEntries()[1], "+31205");

  const int writes = profile.writes;
  history.Add("");  // ignored
  EXPECT_EQ(profile.writes, writes);

  // Cleared, then one number: Count 1; the older values stay but are not read.
  history.Clear();
  EXPECT_TRUE(history.GetEntries().empty());
  EXPECT_EQ(profile.values["Dial\\Count"], "10");  // clearing writes nothing
  history.Add("0049");
  EXPECT_EQ(profile.values["Dial\\Count"], "1");
  EXPECT_EQ(profile.values["Dial\\N00"], "0049");
  EXPECT_EQ(profile.values["Dial\\N01"], "+31205");
  CNumberHistory reread(&profile);
  reread.Load("Dial", "N");
  EXPECT_EQ(reread.GetEntries(), Numbers({"0049"}));

  // Removed: gone and saved; a text it does not hold writes nothing.
  history.Add("0031");
  history.Remove("0049");
  EXPECT_EQ(history.GetEntries(), Numbers({"0031"}));
  EXPECT_EQ(profile.values["Dial\\Count"], "1");
  EXPECT_EQ(profile.values["Dial\\N00"], "0031");
  const int before = profile.writes;
  history.Remove("0049");
  EXPECT_EQ(profile.writes, before);
}

TEST(NumberHistory, LoadSkipsRepeatsAndKeepsWhatIsHeld) {
  PhoneNumbers::Testing::CMemoryProfile profile("\\");
  profile.values = {{"H\\Count", "5"}, {"H\\P00", "1"}, {"H\\P01", "2"}, {"H\\P02", "1"}, {"H\\P03", "3"}};
  CNumberHistory history(&profile);
  history.Add("9");  // before any section: in memory only
  EXPECT_EQ(profile.writes, 0);
  history.Load("H", "P");
  // P04 is missing and reads as an empty entry.
  EXPECT_EQ(history.GetEntries(), Numbers({"9", "1", "2", "3", ""}));
}

TEST(NumberHistory, WithoutASectionOrProfileNothingIsWritten) {
  PhoneNumbers::Testing::CMemoryProfile profile("\\");
  CNumberHistory history(&profile);
  history.Load("", "P");
  history.Add("1");
  history.Save();
  EXPECT_EQ(profile.writes, 0);
  CNumberHistory memoryOnly(nullptr);
  memoryOnly.Load("S", "P");
  memoryOnly.Add("1");
  EXPECT_EQ(memoryOnly.GetEntries(), Numbers({"1"}));
}

TEST(NumberHistory, ADamagedCountIsNotFollowedFar) {
  PhoneNumbers::Testing::CMemoryProfile profile("\\");
  profile.values = {{"H\\Count", "2147483647"}, {"H\\P00", "1"}, {"H\\P99", "99"}, {"H\\P100", "100"}};
  CNumberHistory history(&profile);
  history.Load("H", "P");
  // The hundred two-digit names at most: 1, the empty entries once, and 99.
  EXPECT_EQ(history.GetEntries(), Numbers({"1", "", "99"}));
  profile.values["H\\Count"] = "-5";
  CNumberHistory negative(&profile);
  negative.Load("H", "P");
  EXPECT_TRUE(negative.GetEntries().empty());
}

}  // namespace
