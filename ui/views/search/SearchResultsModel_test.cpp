// The results' rows: the texts of each column, the order rows join in and
// the order a header click gives, each column both ways.
#include "ui/views/search/SearchResultsModel.h"

#include <gtest/gtest.h>

namespace Zorv::Views {
namespace {

using Texts = std::array<std::string, CSearchResultsModel::kColumns>;

// Leaves the name parts and the company empty, so a record from here shows its display name unless
// the test fills them in afterwards.
CContactRecord Found(const std::string& user, const std::string& display, int32_t country, const std::string& city,
                     int32_t language) {
  CContactRecord contact;
  contact.kind = CContactRecord::kKindUser;
  contact.userName = user;
  contact.displayName = display;
  contact.country = country;
  contact.city = city;
  contact.SetLanguage(language);
  return contact;
}

// Packs the letters as LanguageName unpacks them, the first in the high byte: n and l give 0x6E6C,
// which is 28268.
constexpr int32_t Code(char a, char b) { return (a << 8) | b; }

// Covers each branch of ColumnTexts. The named record has both name parts and a display name, so
// the expected "Cleo Vos" proves which wins; the test-call case has a country, city and language
// that must all stay hidden.
TEST(SearchResultsModel, ColumnTexts) {
  struct Case {
    const char* name;
    CContactRecord contact;
    Texts texts;
  };
  CContactRecord named = Found("cleo", "Cleo", 528, "Haarlem", Code('n', 'l'));
  named.firstName = "Cleo";
  named.lastName = "Vos";
  CContactRecord company = Found("shop", "Shop", 0, "", 0);
  company.company = "Bakery";
  const Case cases[] = {
      {"the display name without name parts", Found("bert", "Bert B", 276, "Berlin", Code('d', 'e')),
       {"bert", "Bert B", "Germany", "Berlin", "German"}},
      {"the name parts before the display name", named, {"cleo", "Cleo Vos", "Netherlands", "Haarlem", "Dutch"}},
      {"only a company", company, {"shop", "Bakery", "", "", ""}},
      {"a country and a language without a name", Found("dirk", "Dirk", 999, "X", Code('q', 'q')),
       {"dirk", "Dirk", "", "X", ""}},
      {"an upper-case language code has no name", Found("eva", "Eva", 0, "", Code('N', 'L')), {"eva", "Eva", "", "", ""}},
      {"the test-call account shows its name only", Found("Echo123", "Echo", 528, "Haarlem", Code('n', 'l')),
       {"Echo123", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CSearchResultsModel::ColumnTexts(c.contact), c.texts);
  }
}

// All clicks act on one model, so each expected order also depends on the click before it.
// Mixed-case names and cities check the folding: by plain bytes "utrecht" would come after
// "Zwolle".
TEST(SearchResultsModel, RowsJoinByNameAndHeaderClicksSortEachColumnBothWays) {
  CSearchResultsModel rows;
  // The expected index is the one at the time of joining: carl lands at 1 between Anna and dora,
  // then bert takes 1 and pushes carl to 2.
  const struct {
    CContactRecord contact;
    int at;
  } added[] = {{Found("dora", "Dora", 528, "utrecht", 0), 0},
               {Found("Anna", "Anna", 276, "Zwolle", 0), 0},
               {Found("carl", "Carl", 40, "Amsterdam", 0), 1},
               {Found("bert", "Bert", 528, "Berlin", 0), 1}};
  for (const auto& a : added) EXPECT_EQ(rows.Add(std::make_unique<CContactRecord>(a.contact)), a.at);
  auto column = [&](int c) {
    std::vector<std::string> texts;
    for (int row = 0; row < rows.Count(); ++row) texts.push_back(rows.Text(row, c));
    return texts;
  };
  EXPECT_EQ(column(0), (std::vector<std::string>{"Anna", "bert", "carl", "dora"}));
  EXPECT_EQ(rows.SortColumn(), -1);
  struct Click {
    int column;
    bool ascending;
    std::vector<std::string> users;  // the rows' order after the click
  };
  // The last three clicks check stability. Bert and dora share country 528, so they stay in that
  // order ascending and descending alike. Column 4 is empty in every row, so sorting by it must
  // leave the preceding order untouched.
  const Click clicks[] = {
      {0, true, {"Anna", "bert", "carl", "dora"}},  {0, false, {"dora", "carl", "bert", "Anna"}},
      {3, true, {"carl", "bert", "dora", "Anna"}},  {3, false, {"Anna", "dora", "bert", "carl"}},
      {1, true, {"Anna", "bert", "carl", "dora"}},  {2, true, {"carl", "Anna", "bert", "dora"}},
      {2, false, {"bert", "dora", "Anna", "carl"}}, {4, true, {"bert", "dora", "Anna", "carl"}},
  };
  // The trace names only the column, so two failing clicks on the same column are told apart by
  // the expected direction.
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.column);
    rows.SortByColumn(click.column);
    EXPECT_EQ(rows.SortColumn(), click.column);
    EXPECT_EQ(rows.Ascending(), click.ascending);
    EXPECT_EQ(column(0), click.users);
    // Each row keeps its record.
    for (int row = 0; row < rows.Count(); ++row) EXPECT_EQ(rows.Contact(row).userName, rows.Text(row, 0));
  }
  // A row found later joins by name, whatever column is sorted.
  EXPECT_EQ(rows.Add(std::make_unique<CContactRecord>(Found("aaron", "Aaron", 0, "", 0))), 0);
  rows.Clear();
  EXPECT_EQ(rows.Count(), 0);
}

}  // namespace
}  // namespace Zorv::Views
