/*
 * Checks the country table and the dialling plans from outside, through the public functions
 * alone. One test counts what a wide sweep of keys finds, others check chosen keys and texts
 * against expected answers, and the last compares the two-letter codes with the ISO list installed
 * on the system. The counts show that no row is missing or extra, and the single cases show that
 * the rows hold the right content. The ISO comparison needs Debian's iso-codes data and fails
 * without it.
 */
#include "phone/numbers/CountryTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <cctype>
#include <sstream>

#include "phone/numbers/DiallingPlan.h"

namespace {

// Every key worth asking about: the table's range and well beyond it.
std::vector<int32_t> KeysToTry() {
  // The extremes would overflow or read out of bounds if a lookup computed with the key before
  // checking its range.
  std::vector<int32_t> keys = {INT32_MIN, INT32_MIN + 1, -100000, 100000, INT32_MAX};
  // No key may occur twice in the list, because the test below counts hits and compares exact
  // totals.
  for (int32_t key = -1100; key <= 1100; ++key) keys.push_back(key);
  return keys;
}

TEST(CountryTable, HoldsEveryRowOfEachTable) {
  int names = 0, codes = 0, plans = 0, found = 0, negative = 0;
  for (const int32_t key : KeysToTry()) {
    if (IsValidCountryCode(key)) {
      ++names;
      if (key < 0) ++negative;
      EXPECT_NE(GetCountryName(key, ""), "") << key;
    }
    if (GetCountryAlpha2(key) != "??") ++codes;
    std::string international, trunk, callingCode;
    if (GetDiallingPlan(key, international, trunk, callingCode) != kNoDiallingPlan) ++plans;
    if (key != 0 && FindCountryByName(GetCountryAlpha2(key)) == key) ++found;
  }
  // The 251 country keys and the five labels.
  EXPECT_EQ(names, 256);
  EXPECT_EQ(negative, 5);
  EXPECT_EQ(codes, 251);
  // Four of the 251 keys have no plan: 531, 534, 535 and 736.
  EXPECT_EQ(plans, 247);
  // Five of the 251 do not come back to themselves: 531, 534, 535 and 728 are not in the name
  // lookup, and the code of 736, "sd", leads to 729.
  EXPECT_EQ(found, 246);
  // The key sets nest: every code and plan belongs to a named key.
  for (const int32_t key : KeysToTry()) {
    std::string international, trunk, callingCode;
    if (GetCountryAlpha2(key) != "??" || GetDiallingPlan(key, international, trunk, callingCode) != kNoDiallingPlan) {
      // Requiring key > 0 also proves that no label has a code or a plan.
      EXPECT_TRUE(IsValidCountryCode(key) && key > 0) << key;
    }
  }
}

TEST(CountryTable, NamesAndCodesOfSingleKeys) {
  struct Case {
    int32_t key;
    const char* name;  // with the default "<none>"
    const char* alpha2;
    bool valid;
  };
  // The keys without a name are chosen at the edges: 895 follows the last row, -15 lies just below
  // the lowest key, -11 and 1 are gaps between rows, and 999 is the end of the listed range.
  const Case cases[] = {
      {4, "Afghanistan", "af", true},
      {276, "Germany", "de", true},
      {826, "United Kingdom", "gb", true},
      {840, "United States", "us", true},
      {203, "Czech Republic", "cz", true},
      {384, "Cote DIvoire", "ci", true},
      {248, "Aland Islands", "ax", true},
      {530, "Netherlands Antilles", "an", true},
      {729, "Sudan", "sd", true},
      {736, "Sudan", "sd", true},
      {663, "Saint Martin (French Part)", "mf", true},
      {894, "Zambia", "zm", true},
      {-14, "ARM-AC like carrier", "??", true},
      {-13, "Vpn", "??", true},
      {-12, "SMS Spammers", "??", true},
      {-10, "Fraud", "??", true},
      {-6, "Fuckers", "??", true},
      {0, "<none>", "??", false},
      {895, "<none>", "??", false},
      {-15, "<none>", "??", false},
      {-11, "<none>", "??", false},
      {1, "<none>", "??", false},
      {999, "<none>", "??", false},
      {INT32_MIN, "<none>", "??", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCountryName(c.key, "<none>"), c.name) << c.key;
    EXPECT_EQ(GetCountryAlpha2(c.key), c.alpha2) << c.key;
    EXPECT_EQ(IsValidCountryCode(c.key), c.valid) << c.key;
  }
  // An empty default comes back as it is, and a key that has a name ignores the default.
  EXPECT_EQ(GetCountryName(0, ""), "");
  EXPECT_EQ(GetCountryName(-13, ""), "Vpn");
}

TEST(CountryTable, NameLookup) {
  struct Case {
    const char* text;
    int32_t key;
  };
  // "Sudan" and "SD" must give 729 and never 736, the second key with the same name and code. The
  // blanks around "Germany" show that the whole text has to match.
  const Case cases[] = {
      {"Germany", 276},
      {"germany", 276},
      {"GERMANY", 276},
      {"DE", 276},
      {"de", 276},
      {"Sudan", 729},
      {"sUDAN", 729},
      {"SD", 729},
      {"Saint Martin", 663},
      {"an", 530},
      {"Netherlands Antilles", 530},
      {"Cote DIvoire", 384},
      // Not found: empty, blanks, names the lookup does not hold.
      {"", 0},
      {" Germany", 0},
      {"Germany ", 0},
      {"ss", 0},
      {"South Sudan", 0},
      {"Saint Martin (French Part)", 0},
      {"Curacao", 0},
      {"Sint Maarten (Dutch Part)", 0},
      {"Bonaire, Sint Eustatius and Saba", 0},
      {"cw", 0},
      {"Fuckers", 0},
      {"Vpn", 0},
      {"Unknown", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindCountryByName(c.text), c.key) << '"' << c.text << '"';
}

TEST(CountryTable, DiallingPlans) {
  struct Case {
    int32_t country;
    const char* international;
    const char* trunk;
    const char* callingCode;
    // Listed separately because it does not follow from the trunk text: 380 has an empty trunk and
    // counts as with trunk, while 428 has "8" and counts as without.
    int kind;
  };
  // Keys without a plan still get the texts "00" and "0" with an empty calling code, so only the
  // returned kind tells them apart from real plans.
  const Case cases[] = {
      {840, "011", "1", "1", kDiallingPlanWithTrunk},
      {380, "00", "", "39", kDiallingPlanWithTrunk},
      {428, "00", "8", "371", kDiallingPlanNoTrunk},
      {729, "00", "0", "249", kDiallingPlanWithTrunk},
      {728, "00", "0", "249", kDiallingPlanWithTrunk},
      {239, "810", "8", "995", kDiallingPlanWithTrunk},
      {16, "011", "1", "1684", kDiallingPlanWithTrunk},
      {581, "00", "0", "1", kDiallingPlanWithTrunk},
      {583, "011", "1", "691", kDiallingPlanWithTrunk},
      {132, "0", "", "238", kDiallingPlanNoTrunk},
      {876, "19", "", "681", kDiallingPlanNoTrunk},
      {184, "00", "00", "682", kDiallingPlanWithTrunk},
      {894, "00", "0", "260", kDiallingPlanWithTrunk},
      {531, "00", "0", "", kNoDiallingPlan},
      {736, "00", "0", "", kNoDiallingPlan},
      {0, "00", "0", "", kNoDiallingPlan},
      {-14, "00", "0", "", kNoDiallingPlan},
      {895, "00", "0", "", kNoDiallingPlan},
      {100000, "00", "0", "", kNoDiallingPlan},
  };
  for (const Case& c : cases) {
    // Outputs that hold text already are overwritten, never left in place.
    std::string international = "x", trunk = "y", callingCode = "earlier";
    EXPECT_EQ(GetDiallingPlan(c.country, international, trunk, callingCode), c.kind) << c.country;
    EXPECT_EQ(international, c.international) << c.country;
    EXPECT_EQ(trunk, c.trunk) << c.country;
    EXPECT_EQ(callingCode, c.callingCode) << c.country;
  }
}

// The text of a field "name": "text" within one JSON object; empty when absent.
std::string FieldOf(const std::string& object, const std::string& name) {
  // The quotes are part of the search, so a longer field name that merely ends in `name` does not
  // match.
  const std::string key = "\"" + name + "\"";
  size_t at = object.find(key);
  if (at == std::string::npos) return {};
  // Looks for the colon first and then for the quote that opens the value. In "alpha_2": "AF" the
  // colon is at 9 and the opening quote at 11. If there is no colon, the search starts at npos and
  // finds nothing.
  at = object.find('"', object.find(':', at + key.size()));
  const size_t end = at == std::string::npos ? at : object.find('"', at + 1);
  // With the quotes at 11 and 14 this takes 14 - 11 - 1 = 2 characters from 12 on, "AF".
  return end == std::string::npos ? std::string() : object.substr(at + 1, end - at - 1);
}

// Debian's ISO 3166-1 data: numeric code to alpha-2, lower case. Its
// entries are flat objects, one per country.
std::map<int32_t, std::string> ReadIsoCodes() {
  // If the file cannot be opened, the text stays empty and so does the map; the test then fails on
  // the size of the map.
  std::ifstream file("/usr/share/iso-codes/json/iso_3166-1.json");
  std::stringstream text;
  text << file.rdbuf();
  const std::string json = text.str();
  std::map<int32_t, std::string> codes;
  // Starts at 1 to skip the brace of the outer object, which would otherwise be taken for the
  // first country. Ending each object at the next closing brace works because the entries are
  // flat.
  for (size_t open = json.find('{', 1); open != std::string::npos; open = json.find('{', open + 1)) {
    const size_t close = json.find('}', open);
    if (close == std::string::npos) break;
    const std::string object = json.substr(open, close - open);
    std::string code = FieldOf(object, "alpha_2");
    const std::string numeric = FieldOf(object, "numeric");
    // Passes over objects that lack either field, for which FieldOf returns an empty text.
    if (code.size() != 2 || numeric.size() != 3) continue;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // std::stoi reads base 10, so the leading zeros do no harm: "004" becomes key 4.
    codes[std::stoi(numeric)] = code;
  }
  return codes;
}

TEST(CountryTable, TwoLetterCodesAgreeWithIsoCodes) {
  const std::map<int32_t, std::string> iso = ReadIsoCodes();
  // Stops the test here, with the path in the message, when the list was not read or has another
  // size.
  ASSERT_EQ(iso.size(), 249u) << "Debian's iso-codes (/usr/share/iso-codes/json/iso_3166-1.json)";
  int compared = 0;
  for (const auto& [key, code] : iso) {
    EXPECT_EQ(GetCountryAlpha2(key), code) << key;
    ++compared;
  }
  EXPECT_EQ(compared, 249);
  // The two keys the standard no longer holds.
  EXPECT_EQ(iso.count(530), 0u);
  // Together with 530 this accounts for the difference between the table's 251 codes and the 249
  // of the standard.
  EXPECT_EQ(iso.count(736), 0u);
}

}  // namespace
