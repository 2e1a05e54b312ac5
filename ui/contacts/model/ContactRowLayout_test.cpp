// Where the parts of a row go when it is drawn.
#include "ui/contacts/model/ContactRowLayout.h"

#include <gtest/gtest.h>

namespace Zorv::Contacts {
namespace {

// Widths follow from the length alone, 7 a character for normal text and 8 for numbers, so the
// expected rectangles can be worked out by hand.
class CFixedWidth final : public ITextMeasure {
 public:
  int NormalWidth(const std::string& text) override { return 7 * static_cast<int>(text.size()); }
  SListPoint NumberSize(const std::string& text) override { return {8 * static_cast<int>(text.size()), 14}; }
};

TEST(ContactRowLayout, NumbersInTwoColumns) {
  CContactListModel list;
  TItem* row = list.AddContact("anna", kContactUser, "Anna", "", "", "", "");
  // Slots 0, 3 and 7 leave gaps, so the test tells the packed drawing order from the slot order.
  list.SetNumber(row, 0, "111", 2);
  list.SetNumber(row, 3, "222", -1);
  list.SetNumber(row, 7, "333", 3);
  list.ExpandItem(row, false, true);
  CFixedWidth measure;
  // The bottom of 0 is ignored; the height of 80 comes from the expanded row. The detail area
  // starts at 100 + 18 + 2 = 120 and ends at 180 - 2 = 178.
  const SRowLayout layout = LayoutRow(list, row, {0, 100, 304, 0}, 0, measure, {});
  EXPECT_EQ(layout.row, (SListRect{0, 100, 304, 180}));
  EXPECT_EQ(layout.detail, (SListRect{2, 120, 302, 178}));
  EXPECT_EQ(layout.picture, (SListRect{10, 124, 58, 172}));  // a user of the service
  ASSERT_EQ(layout.numberCount, 3);
  // Columns of a third of the detail width, rows 19 apart.
  EXPECT_EQ(layout.numbers[0].text, (SListRect{100, 122, 124, 136}));
  EXPECT_EQ(layout.numbers[1].text, (SListRect{200, 122, 224, 136}));
  // The third number wraps to the first column: y is 120 + 2 + 19 = 141.
  EXPECT_EQ(layout.numbers[2].text, (SListRect{100, 141, 124, 155}));
  EXPECT_EQ(layout.numbers[0].callIcon, (SListRect{70, 122, 86, 136}));
  EXPECT_EQ(layout.numbers[0].typeIcon, (SListRect{86, 122, 100, 136}));
  EXPECT_TRUE(layout.numbers[1].typeIcon.IsEmpty());  // no type
  StoreRects(*row, layout);
  // Goes through all the slots, so a rectangle stored under the drawing index instead of the slot
  // would show up.
  for (int slot = 0; slot < kNumberSlots; ++slot) {
    const bool drawn = slot == 0 || slot == 3 || slot == 7;
    EXPECT_EQ(row->detail->numbers[slot].IsEmpty(), !drawn) << slot;
    EXPECT_EQ(row->detail->callIcons[slot].IsEmpty(), !drawn) << slot;
  }
  EXPECT_EQ(row->detail->numbers[7], layout.numbers[2].text);
  // Awaiting approval: no numbers.
  list.SetStatus(row, kStatusAwaitingApproval);
  // The row is still expanded and keeps its three numbers; the status alone hides them.
  EXPECT_EQ(LayoutRow(list, row, {0, 100, 304, 0}, 0, measure, {}).numberCount, 0);
}

TEST(ContactRowLayout, TheFirstLineFromTheRight) {
  CContactListModel list;
  TItem* row = list.AddContact("anna", kContactUser, "Anna", "", "", "", "");
  CFixedWidth measure;
  SRowLayout plain = LayoutRow(list, row, {0, 0, 300, 0}, 20, measure, {});
  EXPECT_EQ(plain.statusBox, (SListRect{22, 0, 38, 18}));
  // The left edge is the indent 20 plus 28, the right edge 300 less the margin of 2.
  EXPECT_EQ(plain.name, (SListRect{48, 1, 298, 17}));
  EXPECT_EQ(plain.editorArea, (SListRect{48, 1, 298, 44}));
  EXPECT_TRUE(plain.smsIcon.IsEmpty());
  list.SetSpeedDialText(row, "12");
  list.SetHasMobile(row, true);
  list.SetCanChat(row, true);
  list.SetMobileMarker(row, true);
  const SRowLayout full = LayoutRow(list, row, {0, 0, 300, 0}, 20, measure, {});
  // From 298 leftwards: the text "12" takes 14, its marker 16, the SMS icon 18 and a contact's
  // chat icon 17, which leaves the name's right edge at 233.
  EXPECT_EQ(full.speedDialText, (SListRect{284, 1, 298, 17}));
  EXPECT_EQ(full.speedDialMarker, (SListRect{268, 1, 284, 17}));
  EXPECT_EQ(full.smsIcon, (SListRect{250, 1, 268, 17}));
  EXPECT_EQ(full.chatIcon, (SListRect{233, 1, 250, 17}));
  EXPECT_EQ(full.name.right, 233);
  EXPECT_EQ(full.mobileMarker.left, 20 + 2 + 16 + 1);
  StoreRects(*row, full);
  EXPECT_EQ(row->smsIconRect, full.smsIcon);
  EXPECT_EQ(row->headerRect, (SListRect{0, 0, 300, 18}));
}

TEST(ContactRowLayout, Groups) {
  CContactListModel list;
  TItem* group = list.AddGroup(0, 1, "Friends", true);
  CFixedWidth measure;
  SRowLayout empty = LayoutRow(list, group, {0, 0, 300, 0}, 0, measure, {});
  EXPECT_EQ(empty.groupText, "Friends");
  // Only a group without children has a second line; it fills the row's lower half, from 18 to 36.
  EXPECT_EQ(empty.secondLine, (SListRect{22, 18, 300, 36}));
  for (int i = 0; i < 5; ++i) {
    TItem* row = list.AddContact("c" + std::to_string(i), kContactUser, "c", "", "", "", "");
    // Two contacts get status 3 and three get status 2; the count expected below takes only the
    // first two as online.
    list.SetStatus(row, i < 2 ? 3 : 2);
    list.MoveToGroup(row, 1);
  }
  // The indent is now 20, so the name starts at 20 + 22 = 42 and the expander at 20 + 2 = 22.
  SRowLayout full = LayoutRow(list, group, {0, 0, 300, 0}, 20, measure, {});
  EXPECT_EQ(full.groupText, "Friends ( 2 / 5 )");
  EXPECT_TRUE(full.secondLine.IsEmpty());
  EXPECT_EQ(full.name, (SListRect{42, 1, 298, 17}));
  EXPECT_EQ(full.expander.left, 22);
}

TEST(ContactRowLayout, ShownTextKeepsOneTidyLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // The split literal before "c" keeps that letter out of the hex escape. Each control character
  // gives its own blank: "\r\n" becomes two, while the two bytes C2 85 are one character and
  // become one. A bad byte gives one U+FFFD, so the three bytes of the surrogate give three.
  const Case cases[] = {
      {"plain", "Anna", "Anna"},
      {"control characters become blanks", std::string("a\r\nb\x1b" "[1m\x7f\xc2\x85" "c"), "a  b [1m  c"},
      {"right to left, combining and emoji stay", "\xd7\xa9\xd7\x9c e\xcc\x81 \xf0\x9f\x98\x80",
       "\xd7\xa9\xd7\x9c e\xcc\x81 \xf0\x9f\x98\x80"},
      {"bytes that are no UTF-8", "a\xff\xc3", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"a surrogate written as UTF-8", "\xed\xa0\x80x", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownText(c.text), c.shown) << c.name;
  // Long texts are cut at a character, never inside one.
  std::string emoji;
  // 12000 bytes of four-byte characters, far over the default limit.
  for (int i = 0; i < 3000; ++i) emoji += "\xf0\x9f\x98\x80";
  const std::string cut = ShownText(emoji);
  // 512 is a multiple of 4, so 128 whole characters fill the limit exactly.
  EXPECT_EQ(cut.size(), 512u);
  EXPECT_EQ(ShownText(std::string(10240, 'x'), 100).size(), 100u);
  // A second character would need 8 bytes, so only one fits in 6.
  EXPECT_EQ(ShownText(emoji, 6).size(), 4u);
}

}  // namespace
}  // namespace Zorv::Contacts
