/*
 * Runs CSortClass against an in-memory list, both through whole sorts and through direct calls of
 * Compare and the name-position functions. CFakeList plays the list control: it hands out texts,
 * images and item data, and orders its rows by what the sorter's callback answers. Sorters that
 * sort live in an inner block, because a row's data is the lent sort record until the destructor
 * has put the row's own value back. ComparisonDetails compares hand-made items instead, and the
 * progress test adds a recorder and an abort event.
 */
#include "framework/util/SortClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Zorv::Ng {
namespace {

// A list whose item sort is a stable sort with the given comparison, like a
// list control's.
class CFakeList : public ISortableList {
 public:
  struct SRow {
    std::string text;
    int image = 0;
    uintptr_t data = 0;
  };
  explicit CFakeList(std::vector<SRow> rows) : rows_(std::move(rows)) {}

  int GetItemCount() override { return int(rows_.size()); }
  // Any column but 1 gives the same text for all rows, so a sorter that read the wrong column
  // would find them all equal and show up as an unchanged order.
  std::string GetItemText(int row, int column) override { return column == 1 ? rows_[size_t(row)].text : "other"; }
  int GetItemImage(int row) override { return rows_[size_t(row)].image; }
  uintptr_t GetItemData(int row) override { return rows_[size_t(row)].data; }
  void SetItemData(int row, uintptr_t data) override { rows_[size_t(row)].data = data; }
  void SortItems(CompareFunction compare, uintptr_t context) override {
    // Whole rows move, so the lent data travels with its text and image. Only a negative answer
    // counts as "before": two rows that answer 1 both ways round, as equal real numbers do when
    // ascending, count as equal here and keep their order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const SRow& a, const SRow& b) { return compare(a.data, b.data, context) < 0; });
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const SRow& row : rows_) texts.push_back(row.text);
    return texts;
  }
  std::vector<SRow> rows_;
};

std::vector<std::string> Sorted(std::vector<std::string> texts, int kind, bool ascending = true) {
  std::vector<CFakeList::SRow> rows;
  for (size_t i = 0; i < texts.size(); ++i) rows.push_back({texts[i], 0, 1000 + i});
  CFakeList list(rows);
  {
    CSortClass sorter(list, 1);
    sorter.Sort(ascending, kind);
  }
  return list.Texts();
}

using Texts = std::vector<std::string>;

TEST(SortClassTest, ContactListsSortByTextThenImageAndGetTheirDataBack) {
  CFakeList list({{"bob", 2, 11}, {"Alice", 0, 12}, {"BOB", 1, 13}, {"carol", 0, 14}});
  {
    CSortClass sorter(list, 1);
    // The rows' own data are 11 to 14, so a value above 100 must have been put there by the
    // sorter.
    for (const auto& row : list.rows_) EXPECT_GT(row.data, 100u) << "sort record lent";
    // "bob" and "BOB" are equal as text, so image 1 goes before image 2. The descending sort below
    // reuses the same records and reverses the tie-break too, which puts "bob" first.
    sorter.Sort(true, CSortClass::kTextThenImage);
    EXPECT_EQ(list.Texts(), (Texts{"Alice", "BOB", "bob", "carol"}));
    sorter.Sort(false, CSortClass::kTextThenImage);
    EXPECT_EQ(list.Texts(), (Texts{"carol", "bob", "BOB", "Alice"}));
  }
  // Each row has its own item data again, wherever it moved.
  for (const auto& row : list.rows_) {
    EXPECT_EQ(row.data, row.text == "bob" ? 11u : row.text == "Alice" ? 12u : row.text == "BOB" ? 13u : 14u);
  }
}

TEST(SortClassTest, EachKindOrdersItsTexts) {
  struct Case {
    const char* name;
    // A plain int rather than EKind, so that the last case can pass 99 without a cast.
    int kind;
    Texts input;
    // Texts without a number count as 0: "abc" lands between " -3" and "2". Texts with equal keys
    // keep their input order, as "october" and "Oktober" do. In the two-part case "zzAA" precedes
    // "abXY" because "AA" is compared with "XY" before the first characters matter.
    Texts sorted;
  } const cases[] = {
      {"integers, leading blanks and signs", CSortClass::kInteger, {"10", " -3", "+7x", "abc", "2"},
       {" -3", "abc", "2", "+7x", "10"}},
      {"integers far apart do not overflow", CSortClass::kInteger, {"2147483647", "-2147483648", "0"},
       {"-2147483648", "0", "2147483647"}},
      {"text without case", CSortClass::kText, {"b", "A", "c", "a2"}, {"A", "a2", "b", "c"}},
      {"dates in several forms", CSortClass::kDate, {"2024-03-02", "01.03.2024 13:00", "03/01/2024 12:59:59"},
       {"03/01/2024 12:59:59", "01.03.2024 13:00", "2024-03-02"}},
      {"real numbers", CSortClass::kReal, {"2.5", "-1e3", "10", "x"}, {"-1e3", "x", "2.5", "10"}},
      {"week days, full before short, unknown last", CSortClass::kWeekDay,
       {"tue", "holiday", "Mon", "sun", "sunday"}, {"sunday", "sun", "Mon", "tue", "holiday"}},
      {"months in both spellings of october", CSortClass::kMonth, {"December", "october", "March", "Oktober"},
       {"March", "october", "Oktober", "December"}},
      {"ranges after plain texts", CSortClass::kRange, {"10-3", "2-5", "plain", "10-1"},
       {"plain", "2-5", "10-1", "10-3"}},
      {"two-part key: last two, then first two", CSortClass::kTwoPart, {"abXY", "zzAA", "q"}, {"zzAA", "q", "abXY"}},
      {"64-bit numbers", CSortClass::kInteger64, {"9000000000", "-9000000000", "5"},
       {"-9000000000", "5", "9000000000"}},
      {"date and time, minutes and seconds from their places", CSortClass::kDateTime,
       {"01.03.2024 10:15:00", "01.03.2024 10:09:59", "01.03.2024", "28.02.2024 23:59:59"},
       {"28.02.2024 23:59:59", "01.03.2024", "01.03.2024 10:09:59", "01.03.2024 10:15:00"}},
      {"unknown kind keeps the order", 99, {"b", "a", "c"}, {"b", "a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sorted(c.input, c.kind), c.sorted);
  }
}

TEST(SortClassTest, ComparisonDetails) {
  CFakeList list({});
  CSortClass sorter(list, 1);
  auto item = [](const char* text, int image = 0, uintptr_t data = 0) {
    // The values follow the member order of SSortItem: item data, text, image, row. Image and data
    // default to 0, so a check that sets neither depends on the texts alone.
    return CSortClass::SSortItem{data, text, image, 0};
  };
  // Equal real numbers (and equal dates) never compare as equal.
  EXPECT_EQ(sorter.Compare(item("2.0"), item("2"), true, CSortClass::kReal), 1);
  // The same pair swapped still answers 1, so callers can't take the answer for one order and
  // negate it to get the other.
  EXPECT_EQ(sorter.Compare(item("2"), item("2.0"), true, CSortClass::kReal), 1);
  EXPECT_EQ(sorter.Compare(item("2024-01-01"), item("2024-01-01"), true, CSortClass::kDate), 1);
  // Unreadable dates compare equal.
  EXPECT_EQ(sorter.Compare(item("2024-02-30"), item("2024-01-01"), true, CSortClass::kDate), 0);
  // One unreadable side is enough for 0, whether the text has the form of a date but names no real
  // day (30 February) or is no date at all.
  EXPECT_EQ(sorter.Compare(item("soon"), item("2024-01-01"), true, CSortClass::kDate), 0);
  // Numbers equal: the image index decides.
  EXPECT_EQ(sorter.Compare(item("7", 3), item("007", 1), true, CSortClass::kIntegerThenImage), 1);
  EXPECT_EQ(sorter.Compare(item("7", 3), item("007", 1), false, CSortClass::kIntegerThenImage), -1);
  // Plain range texts compare with regard to case.
  EXPECT_EQ(sorter.Compare(item("B"), item("a"), true, CSortClass::kRange), -1);
  // Item data far apart: the sign is right.
  EXPECT_EQ(sorter.Compare(item("", 0, ~uintptr_t(0)), item("", 0, 1), true, CSortClass::kItemData), 1);

  EXPECT_EQ(CSortClass::MonthPosition("OKTOBER"), 10);
  EXPECT_EQ(CSortClass::MonthPosition("october"), 10);
  // Not a name, so the answer is the size of the month table, 12.
  EXPECT_EQ(CSortClass::MonthPosition("smarch"), 12);
  EXPECT_EQ(CSortClass::WeekDayPosition("Sunday"), 1);
  // Each day has a full and a short entry, so the four days before Thursday fill positions 1 to 8.
  // The 14 entries also give the answer for "someday".
  EXPECT_EQ(CSortClass::WeekDayPosition("thursday"), 9);
  EXPECT_EQ(CSortClass::WeekDayPosition("someday"), 14);
}

class CRecordingProgress : public ISortProgress {
 public:
  // Checks the message and flag on each call and keeps the row indices in the order they arrive.
  void OnSortProgress(uint32_t message, int rowIndex, bool send) override {
    EXPECT_EQ(message, 0x8123u);
    EXPECT_TRUE(send);
    reported.push_back(rowIndex);
  }
  std::vector<int> reported;
};

TEST(SortClassTest, ProgressRisesAndAnAbortStopsComparing) {
  std::vector<CFakeList::SRow> rows;
  // 37 and 50 share no factor, so the texts are the numbers 0 to 49, each once, in scrambled
  // order: row 1 gets "37", row 2 gets "24".
  for (int i = 0; i < 50; ++i) rows.push_back({std::to_string((i * 37) % 50), 0, uintptr_t(i)});
  CFakeList list(rows);
  CRecordingProgress progress;
  Platform::CEvent abort(Platform::CEvent::EReset::Manual);
  {
    CSortClass sorter(list, 1, &progress, 0x8123, true, &abort);
    sorter.Sort(true, CSortClass::kInteger);
    ASSERT_FALSE(progress.reported.empty());
    EXPECT_TRUE(std::is_sorted(progress.reported.begin(), progress.reported.end()));
    // is_sorted alone would let an index repeat. Together the two checks demand strictly rising
    // indices, since a row is reported only when it is higher than those before.
    EXPECT_EQ(std::adjacent_find(progress.reported.begin(), progress.reported.end()), progress.reported.end());
    EXPECT_EQ(list.Texts().front(), "0");

    // Aborted: every comparison is 0, so the stable sort leaves the order.
    const Texts before = list.Texts();
    abort.Set();
    // The list is in ascending order now, so a descending sort whose comparisons still worked
    // would visibly reorder it.
    sorter.Sort(false, CSortClass::kInteger);
    EXPECT_EQ(list.Texts(), before);
    EXPECT_TRUE(abort.IsSet()) << "the abort event is read, not consumed";
  }
  // Turns the text back into the row's first index: "37" gives 37 * 23 = 851, which is 1 modulo
  // 50. The own data must come back after an aborted sort as well.
  for (const auto& row : list.rows_) EXPECT_EQ(row.data, uintptr_t((std::stoi(row.text) * 23) % 50));  // 23 * 37 = 1 (mod 50)
}

}  // namespace
}  // namespace Zorv::Ng
