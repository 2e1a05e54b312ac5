// The in-place name editor: the text it opens with, and how Tab and Enter
// (with and without Shift) move between its lines.
#include "ui/contacts/model/ContactNameEditor.h"

#include <gtest/gtest.h>

namespace Zorv::Contacts {
namespace {

TEST(ContactNameEditor, OpensWithTheNamePartsOneALine) {
  CContactListModel list;
  TItem* phone = list.AddContact("shop", kContactPhone, "shop", "Ann", "M", "Berg", "ACME");
  EXPECT_EQ(ContactEditorText(list, phone), "Ann\r\nM\r\nBerg\r\nACME");
  TItem* user = list.AddContact("anna", kContactUser, "anna", "", "", "", "");
  // A user has three lines, so both breaks stay even though the middle and last name are empty.
  EXPECT_EQ(ContactEditorText(list, user), "anna\r\n\r\n");  // no name: the user name
  EXPECT_EQ(ContactEditorLabels(kContactPhone), "First name:\r\nMiddle name:\r\nLast name:\r\nCompany:");
  EXPECT_EQ(ContactEditorLabels(kContactUser), "First name:\r\nMiddle name:\r\nLast name:");
}

TEST(ContactNameEditor, LineNavigation) {
  using M = SLineMove;
  struct Case {
    const char* name;
    const char* text;
    int32_t kind;
    size_t caret;
    bool shift;
    M::EAction action;
    size_t from, to;
  };
  // "Ann\r\nM\r\nBerg\r\nACME": lines start at 0, 5, 8 and 14.
  const char* four = "Ann\r\nM\r\nBerg\r\nACME";
  const char* three = "Ann\r\n\r\nBerg";
  const Case cases[] = {
      {"line 1 to line 2", four, kContactPhone, 0, false, M::kSelect, 5, 6},
      {"end of line 1 to line 2", four, kContactPhone, 3, false, M::kSelect, 5, 6},
      {"line 2 to line 3", four, kContactPhone, 5, false, M::kSelect, 8, 12},
      {"line 3 to the company", four, kContactPhone, 10, false, M::kSelect, 14, 18},
      {"the company line ends the editing", four, kContactPhone, 16, false, M::kPassOn, 0, 0},
      {"inside a line break: nothing", four, kContactPhone, 13, false, M::kNothing, 0, 0},
      {"back from line 1 ends the editing", four, kContactPhone, 1, true, M::kPassOn, 0, 0},
      {"back from line 2", four, kContactPhone, 6, true, M::kSelect, 0, 3},
      {"back from line 3", four, kContactPhone, 9, true, M::kSelect, 5, 6},
      {"back from the company", four, kContactPhone, 18, true, M::kSelect, 8, 12},
      {"three lines: the last ends the editing", three, kContactUser, 7, false, M::kPassOn, 0, 0},
      {"three lines: empty line 2 to line 3", three, kContactUser, 5, false, M::kSelect, 7, 11},
      {"three lines: back to the empty line 2", three, kContactUser, 9, true, M::kSelect, 5, 5},
  };
  for (const Case& c : cases) {
    const SLineMove move = NavigateNameLines(c.text, c.kind, c.caret, c.shift);
    EXPECT_EQ(move.action, c.action) << c.name;
    // Cases that select nothing expect 0 and 0, the defaults of SLineMove, so the range is checked
    // for kPassOn and kNothing too.
    EXPECT_EQ(move.from, c.from) << c.name;
    EXPECT_EQ(move.to, c.to) << c.name;
  }
}

TEST(ContactNameEditor, KeysThatWouldJoinLines) {
  // Offsets: "Ann" ends at 3, the empty line sits at 5, and "Berg" runs from 7 to the end of the
  // text at 11.
  const std::string text = "Ann\r\n\r\nBerg";
  EXPECT_FALSE(IsLineAtCaretEmpty(text, 0));
  EXPECT_TRUE(IsLineAtCaretEmpty(text, 5));
  EXPECT_FALSE(IsLineAtCaretEmpty(text, 7));
  EXPECT_FALSE(IsLineAtCaretEmpty(text, 11));
  // An empty text counts as one empty line.
  EXPECT_TRUE(IsLineAtCaretEmpty("", 0));
  EXPECT_TRUE(ShiftRightCrossesLine(text, 3, 0));   // at the end of line 1
  EXPECT_FALSE(ShiftRightCrossesLine(text, 7, 2));  // within "Berg"
  EXPECT_TRUE(ShiftLeftCrossesLine(text, 7, 2));    // "\r\n" two before "Be"
  // The two bytes before the selection start at 9 are "Be", so a step to the left meets no break.
  EXPECT_FALSE(ShiftLeftCrossesLine(text, 9, 2));
}

}  // namespace
}  // namespace Zorv::Contacts
