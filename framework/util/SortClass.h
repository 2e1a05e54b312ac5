// Sorting the rows of a report-style list by the text of one column.
//
// CSortClass compares the column's texts as numbers, plain text, dates,
// week-day or month names, ranges and a few other kinds (EKind). While it
// lives it lends each row a sort record as the row's item data, so the
// list's own item sort can hand the comparison both rows' texts; its
// destructor gives every row its own item data back. The contact-import
// and contact-search lists create one, sort, and let it go:
//
//   {
//     CSortClass sorter(list, column);
//     sorter.Sort(ascending, CSortClass::kTextThenImage);
//   }  // rows have their own item data again
//
// The list itself (ISortableList) belongs to the user interface. A sorter
// is used on the list's own thread; it reads the abort event, which any
// thread may set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"

namespace Zorv::Ng {

// The list control as the sorter uses it. SortItems sorts the rows with
// `compare` (negative: the row with item data `first` goes before the one
// with `second`), passing `context` through, as the list's own item sort
// does.
class ISortableList {
 public:
  using CompareFunction = int (*)(uintptr_t first, uintptr_t second, uintptr_t context);

  virtual ~ISortableList() = default;
  virtual int GetItemCount() = 0;
  virtual std::string GetItemText(int row, int column) = 0;
  virtual int GetItemImage(int row) = 0;
  virtual uintptr_t GetItemData(int row) = 0;
  virtual void SetItemData(int row, uintptr_t data) = 0;
  virtual void SortItems(CompareFunction compare, uintptr_t context) = 0;
};

// Told of the sort's progress: each time a comparison reaches a row index
// higher than any before, with the message and send flag the sorter was
// built with (the window sends or posts the message with that index).
class ISortProgress {
 public:
  virtual ~ISortProgress() = default;
  virtual void OnSortProgress(uint32_t message, int rowIndex, bool send) = 0;
};

class CSortClass {
 public:
  enum EKind : int {
    kInteger = 1,           // the numbers at the start of the texts
    kText = 2,              // without regard to case
    kDate = 3,              // date and time texts; unreadable ones compare equal
    kReal = 4,              // decimal numbers; equal ones compare as greater
    kWeekDay = 5,           // "sunday", "sun", "monday", ...
    kMonth = 6,             // "january" ... "december"
    kRange = 7,             // "2-5" by both numbers; plain texts first
    kTwoPart = 8,           // last two characters, then first two
    kTextThenImage = 9,     // kText, then the image index
    kIntegerThenImage = 10, // kInteger, then the image index
    kInteger64 = 11,        // 64-bit numbers
    kItemData = 12,         // the rows' own item data
    kDateTime = 13,         // "dd.mm.yyyy hh:mm:ss" or "dd.mm.yyyy"
  };

  // One row while the sorter lives.
  struct SSortItem {
    uintptr_t itemData = 0;  // the row's own
    std::string text;        // of the sorted column
    int image = 0;
    int row = 0;             // index at construction
  };

  // Reads every row's text of `column` and lends it a sort record.
  // `progress` (with a non-zero message) hears of the sort's progress; a set
  // `abort` event makes every further comparison answer 0.
  CSortClass(ISortableList& list, int column, ISortProgress* progress = nullptr, uint32_t progressMessage = 0,
             bool sendProgress = false, Platform::CEvent* abort = nullptr);
  virtual ~CSortClass();
  CSortClass(const CSortClass&) = delete;
  CSortClass& operator=(const CSortClass&) = delete;

  // Sorts the list by the column, as `kind` (EKind) compares.
  void Sort(bool ascending, int kind);

  // The comparison of two rows, sign reversed when not ascending; reports
  // progress as a side effect. -1, 0 or 1 (kItemData and the image
  // tie-breaks too: a difference could overflow).
  int Compare(const SSortItem& first, const SSortItem& second, bool ascending, int kind);

  // A text's place in the name tables: index + 1, or the table's size when
  // it is not a name. "october" counts as "oktober".
  static int WeekDayPosition(std::string_view text);
  static int MonthPosition(std::string_view text);

 private:
  struct SSortContext;
  static int CompareCallback(uintptr_t first, uintptr_t second, uintptr_t context);
  int CompareTexts(const SSortItem& first, const SSortItem& second, int kind) const;

  ISortableList& list_;
  std::vector<SSortItem> items_;
  ISortProgress* const progress_;
  const uint32_t progressMessage_;
  const bool sendProgress_;
  Platform::CEvent* const abort_;
  int highestReported_ = 0;
};

}  // namespace Zorv::Ng
