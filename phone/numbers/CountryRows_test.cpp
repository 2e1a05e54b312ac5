#include "phone/numbers/CountryRows.h"

#include <gtest/gtest.h>

#include <set>

#include "phone/numbers/CountryFlag.h"
#include "platform/Text.h"

namespace {

TEST(CountryRows, TheListsOfTheCountryControls) {
  const std::vector<SCountryRow> combo = MakeCountryRows(ECountryRows::WithCallingCode, nullptr);
  const std::vector<SCountryRow> prefix = MakeCountryRows(ECountryRows::AllNamed, nullptr);
  ASSERT_EQ(combo.size(), 247u);
  ASSERT_EQ(prefix.size(), 251u);
  EXPECT_EQ(combo.front().name, "Afghanistan");
  EXPECT_EQ(combo.back().name, "Zimbabwe");

  for (const auto* rows : {&combo, &prefix}) {
    std::set<int32_t> keys;
    for (size_t i = 0; i < rows->size(); ++i) {
      const SCountryRow& row = (*rows)[i];
      EXPECT_TRUE(row.hasRecord && row.hasFlag) << row.name;  // every code of the table is two letters
      EXPECT_GT(row.country, 0) << row.name;                   // no label, no first item
      EXPECT_TRUE(keys.insert(row.country).second) << row.name;
      if (i > 0) {
        EXPECT_LE(Zorv::Platform::CompareNoCase((*rows)[i - 1].name, row.name), 0) << row.name;
      }
    }
  }
  // Only the prefix combo lists the countries without a calling code.
  for (const int32_t key : {531, 534, 535, 736}) {
    EXPECT_EQ(FindCountryRow(combo, key), -1) << key;
    const int index = FindCountryRow(prefix, key);
    ASSERT_GE(index, 0) << key;
    EXPECT_EQ(prefix[static_cast<size_t>(index)].callingCode, "") << key;
  }
  // The two Sudans keep key order between them.
  EXPECT_EQ(FindCountryRow(prefix, 736), FindCountryRow(prefix, 729) + 1);
}

TEST(CountryRows, ARowCarriesKeyNameCallingCodeAndFlag) {
  const std::vector<SCountryRow> rows = MakeCountryRows(ECountryRows::WithCallingCode, nullptr);
  const int germany = FindCountryRow(rows, 276);
  ASSERT_GE(germany, 0);
  const SCountryRow& row = rows[static_cast<size_t>(germany)];
  EXPECT_EQ(row.name, "Germany");
  EXPECT_EQ(row.callingCode, "49");
  EXPECT_EQ(row.flag, (SFlagCell{3, 4, 48, 44, 16, 11}));
  EXPECT_EQ(GetRowCountry(rows, germany), 276);
  EXPECT_EQ(GetRowCountry(rows, -1), 0);  // no selection
  EXPECT_EQ(GetRowCountry(rows, static_cast<int>(rows.size())), 0);
  // Saint Barthelemy's cell is one the sprite leaves empty: the row still
  // has it, and the control draws it as it is.
  const int barthelemy = FindCountryRow(rows, 652);
  ASSERT_GE(barthelemy, 0);
  EXPECT_EQ(rows[static_cast<size_t>(barthelemy)].flag, (SFlagCell{1, 11, 16, 121, 16, 11}));
  EXPECT_EQ(rows[static_cast<size_t>(FindCountryRow(rows, 894))].flag, (SFlagCell{25, 12, 400, 132, 16, 11}));
}

TEST(CountryRows, TheFirstItemSortsByItsText) {
  for (const std::string first : {"", "<All countries>"}) {
    const std::vector<SCountryRow> rows = MakeCountryRows(ECountryRows::WithCallingCode, &first);
    ASSERT_EQ(rows.size(), 248u);
    EXPECT_EQ(rows[0].name, first);
    EXPECT_TRUE(rows[0].hasRecord);
    EXPECT_FALSE(rows[0].hasFlag);
    EXPECT_EQ(rows[0].callingCode, "");
    EXPECT_EQ(FindCountryRow(rows, 0), 0);  // key 0 selects it
    EXPECT_EQ(GetRowCountry(rows, 0), 0);
  }
  const std::string last = "~ last";
  const std::vector<SCountryRow> rows = MakeCountryRows(ECountryRows::WithCallingCode, &last);
  EXPECT_EQ(rows.back().name, last);
}

TEST(FlagSprite, CellsByTwoLowerCaseLetters) {
  SFlagCell cell;
  ASSERT_TRUE(GetFlagCell("de", cell));
  EXPECT_EQ(cell, (SFlagCell{3, 4, 48, 44, 16, 11}));
  ASSERT_TRUE(GetFlagCell("zz", cell));
  EXPECT_EQ(cell, (SFlagCell{25, 25, 400, 275, 16, 11}));
  ASSERT_TRUE(GetFlagCell("aa", cell));
  EXPECT_EQ(cell, (SFlagCell{0, 0, 0, 0, 16, 11}));
  // The labels' 27th column and row lie beyond every cell a code reaches.
  EXPECT_EQ(kFlagSpriteWidth, 432);
  EXPECT_EQ(kFlagSpriteHeight, 297);
  for (const char* code : {"??", "", "d", "DE", "De", "deu", "d1", "{a", "`a"}) EXPECT_FALSE(GetFlagCell(code, cell)) << code;
}

TEST(CountryFlag, ShowsAKeyAndItsCell) {
  CCountryFlag flag;
  SFlagCell cell;
  EXPECT_EQ(flag.GetCountry(), 0);
  EXPECT_FALSE(flag.GetCell(cell));        // no picture until a country is set
  EXPECT_FALSE(flag.SetCountry(0));        // 0 is what it shows already
  EXPECT_FALSE(flag.GetCell(cell));
  EXPECT_TRUE(flag.SetCountry(276));
  EXPECT_FALSE(flag.SetCountry(276));      // the same key: no repaint
  ASSERT_TRUE(flag.GetCell(cell));
  EXPECT_EQ(cell, (SFlagCell{3, 4, 48, 44, 16, 11}));
  for (const int32_t unknown : {999, 0, -14}) {  // no code: the question mark
    EXPECT_TRUE(flag.SetCountry(unknown)) << unknown;
    ASSERT_TRUE(flag.GetCell(cell));
    EXPECT_EQ(cell, (SFlagCell{25, 25, 400, 275, 16, 11})) << unknown;
  }
  EXPECT_EQ(flag.GetCountry(), -14);
}

}  // namespace
