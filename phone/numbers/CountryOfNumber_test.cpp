#include "phone/numbers/CountryOfNumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "phone/numbers/CountryTable.h"

namespace {

using PhoneNumbers::_Private::EPrefixTable;
using PhoneNumbers::_Private::GetPrefixEntries;
using PhoneNumbers::_Private::SPrefixEntry;

constexpr int32_t kNothing = -1;

struct Case {
  const char* number;
  int32_t detailed;  // kNothing: no entry
  int32_t coarse;
};

TEST(CountryOfNumber, FindsTheCountryOfLeadingDigits) {
  const Case cases[] = {
      {"33123456", 250, 250},
      {"33", 250, 250},
      {"1242", 44, 44},
      {"1212555123", 840, 840},
      {"1204555123", 124, 124},
      {"1604555123", 124, 840},
      {"1999555123", kNothing, 840},
      {"1", kNothing, 840},
      {"1849555123", 214, 840},
      {"7701123456", 398, 643},
      {"7703123456", kNothing, 643},
      {"7916123456", 643, 643},
      {"97222123456", 275, 376},
      {"97200123", kNothing, 376},
      {"97254123456", 376, 376},
      {"26226912", 175, 638},
      {"262123", kNothing, 638},
      {"67231", 574, 10},
      {"672101", 10, 10},
      {"6189162", 36, 166},
      {"6191621", 36, 166},
      {"61912", 36, 36},
      {"6167241", 36, 162},
      {"441624123456", 826, 833},
      {"2491234", 729, 736},
      {"2111234", kNothing, 728},
      {"6931234", kNothing, 612},
      {"6841234", 16, kNothing},
      {"16841234", 16, 16},
      {"4930123456", 276, 276},
      {"5991234", 530, 530},
      {"3906", 380, 380},
      {"", kNothing, kNothing},
      {"0049", kNothing, kNothing},
      {"2", kNothing, kNothing},
      // Only the leading digits count: anything after them is not read.
      {"49abc", 276, 276},
      {"4 9", kNothing, kNothing},
      {"+49", kNothing, kNothing},
  };
  for (const Case& c : cases) {
    for (const bool detailed : {true, false}) {
      int32_t country = 12345;  // stays as the caller set it when nothing matches
      const bool found = detailed ? FindCountryOfNumberDetailed(c.number, country) : FindCountryOfNumber(c.number, country);
      const int32_t expected = detailed ? c.detailed : c.coarse;
      EXPECT_EQ(found, expected != kNothing) << c.number << (detailed ? " detailed" : " coarse");
      EXPECT_EQ(country, expected != kNothing ? expected : 12345) << c.number << (detailed ? " detailed" : " coarse");
    }
  }
}

// Sorted by text, a prefix of another entry stands right before an entry
// it is a prefix of (everything between them begins with it too).
bool IsPrefixFree(std::vector<SPrefixEntry> entries, std::string& offender) {
  std::sort(entries.begin(), entries.end(), [](const SPrefixEntry& a, const SPrefixEntry& b) { return a.prefix < b.prefix; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].prefix.starts_with(entries[i - 1].prefix)) {
      offender = entries[i - 1].prefix + " / " + entries[i].prefix;
      return false;
    }
  }
  return true;
}

TEST(CountryOfNumber, TheTablesAsWritten) {
  const std::vector<SPrefixEntry> detailed = GetPrefixEntries(EPrefixTable::Detailed);
  const std::vector<SPrefixEntry> coarse = GetPrefixEntries(EPrefixTable::Coarse);
  EXPECT_EQ(detailed.size(), 820u);
  EXPECT_EQ(coarse.size(), 248u);
  std::string offender;
  EXPECT_TRUE(IsPrefixFree(detailed, offender)) << offender;
  EXPECT_FALSE(IsPrefixFree(coarse, offender));  // it nests: 1 and 1242, 7 ...

  for (const auto* table : {&detailed, &coarse}) {
    std::set<std::string> seen;
    for (const SPrefixEntry& entry : *table) {
      EXPECT_TRUE(seen.insert(entry.prefix).second) << "twice: " << entry.prefix;
      EXPECT_TRUE(entry.prefix.size() >= 1 && entry.prefix.size() <= 7) << entry.prefix;
      EXPECT_EQ(entry.prefix.find_first_not_of("0123456789"), std::string::npos) << entry.prefix;
      // Every key is one the country table names, with a two-letter code.
      EXPECT_TRUE(entry.country > 0 && IsValidCountryCode(entry.country)) << entry.prefix;
      EXPECT_NE(GetCountryAlpha2(entry.country), "??") << entry.prefix;
      // Each entry finds its own key: nothing longer or shorter takes it.
      int32_t country = 0;
      const bool found = table == &detailed ? FindCountryOfNumberDetailed(entry.prefix, country)
                                            : FindCountryOfNumber(entry.prefix, country);
      EXPECT_TRUE(found && country == entry.country) << entry.prefix;
    }
  }
  // Both begin with the same 198 calling codes.
  for (size_t i = 0; i < 198; ++i) {
    EXPECT_EQ(detailed[i].prefix, coarse[i].prefix) << i;
    EXPECT_EQ(detailed[i].country, coarse[i].country) << i;
  }
}

// Every number of up to four digits, and each entry's neighbours (one digit
// more, one less, the last one changed): the lookups agree with a plain scan
// of the entries (the one match in the detailed table, the longest in the
// coarse one).
TEST(CountryOfNumber, AgreesWithAScanOfTheEntries) {
  const std::vector<SPrefixEntry> detailed = GetPrefixEntries(EPrefixTable::Detailed);
  const std::vector<SPrefixEntry> coarse = GetPrefixEntries(EPrefixTable::Coarse);
  const auto scan = [](const std::vector<SPrefixEntry>& entries, const std::string& number) {
    int32_t best = 0;
    size_t length = 0;
    for (const SPrefixEntry& entry : entries) {
      if (number.starts_with(entry.prefix) && entry.prefix.size() > length) {
        best = entry.country;
        length = entry.prefix.size();
      }
    }
    return best;
  };
  std::set<std::string> numbers;
  for (int length = 1, count = 10; length <= 4; ++length, count *= 10) {
    for (int i = 0; i < count; ++i) {
      std::string number = std::to_string(i);
      numbers.insert(std::string(static_cast<size_t>(length) - number.size(), '0') + number);
    }
  }
  for (const auto* table : {&detailed, &coarse}) {
    for (const SPrefixEntry& entry : *table) {
      std::string changed = entry.prefix;
      changed.back() = static_cast<char>('0' + (changed.back() - '0' + 1) % 10);
      numbers.insert({entry.prefix + "0", entry.prefix.substr(0, entry.prefix.size() - 1), changed});
    }
  }
  for (const std::string& number : numbers) {
    int32_t d = 0, c = 0;
    FindCountryOfNumberDetailed(number, d);
    FindCountryOfNumber(number, c);
    ASSERT_EQ(d, scan(detailed, number)) << number;
    ASSERT_EQ(c, scan(coarse, number)) << number;
  }
}

}  // namespace
