// What keys and the mouse do to the contact list: type-ahead, arrow keys,
// clicks with Ctrl and Shift, clicks on icons and numbers, dragging with
// its drop marks, hover expansion and automatic scrolling. Rows are placed
// by the list's walk; icon and number rectangles are set as a paint would.
#include "ui/contacts/model/ContactListInput.h"

#include <gtest/gtest.h>

#include "ui/contacts/model/ContactListTestSupport.h"

namespace Zorv::Contacts::Test {
namespace {

using Lines = std::vector<std::string>;

struct SBench {
  SBench() {
    list.SetClientSize(300, 400);
    input.SetOwnerSlots(CContactListInput::AllSlots());
    input.SetTypeAheadTimeout(750);
  }
  TItem* Contact(const std::string& name, int32_t group = -1) {
    TItem* row = list.AddContact(name, kContactUser, name, "", "", "", "");
    if (group >= 0) list.MoveToGroup(row, group);
    list.SortItems(CContactListModel::kSortAlphabetical);
    return row;
  }
  TItem* Group(int32_t id, const std::string& name, bool expanded = true) {
    TItem* row = list.AddGroup(0, id, name, expanded);
    list.SortItems(CContactListModel::kSortAlphabetical);
    return row;
  }
  SListPoint At(const TItem* row) const {
    const SListRect r = list.GetItemRect(row);
    return {r.left + 40, r.top + 9};
  }
  Lines Selected() const {
    Lines names;
    for (TItem* row = list.GetFirstSelected(); row != nullptr; row = list.GetNextSelected(row)) {
      names.push_back(list.GetDisplayName(row));
    }
    return names;
  }
  std::string Current() const { return list.GetDisplayName(list.GetCurrentItem()); }
  void Click(const TItem* row, uint32_t modifiers = 0) {
    input.LeftButtonDown(At(row), modifiers);
    input.LeftButtonUp(At(row), modifiers);
  }

  CRecordingView view;
  CContactListModel list{&view};
  CRecordingTimers timers;
  CContactListInput input{list, timers};
};

TEST(ContactListInput, TypeAheadCyclesThroughOneLetterAndNarrowsWithMore) {
  SBench b;
  for (const char* name : {"anna", "Ben", "bert", "bob", "bax", "carl"}) b.Contact(name);
  // anna, bax, Ben, bert, bob, carl
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(b.input.TypeAhead("b"));
    seen.push_back(b.Current());
  }
  EXPECT_EQ(seen, (Lines{"bax", "Ben", "bert", "bob", "bax"}));
  EXPECT_EQ(b.input.GetTypeAheadText(), "b");
  EXPECT_EQ(b.timers.running.at(CContactListInput::kTypeAheadTimer), 750u);
  b.input.TypeAhead("o");  // "bo": the first after the current one
  EXPECT_EQ(b.Current(), "bob");
  b.input.Timer(CContactListInput::kTypeAheadTimer);
  EXPECT_EQ(b.input.GetTypeAheadText(), "");
  EXPECT_FALSE(b.timers.Running(CContactListInput::kTypeAheadTimer));
  b.input.TypeAhead("B");
  b.input.TypeAhead("e");  // "Be" after bob: round to Ben
  EXPECT_EQ(b.Current(), "Ben");
  b.input.TypeAhead("z");  // "Bez": nothing matches, nothing changes
  EXPECT_EQ(b.Current(), "Ben");
}

TEST(ContactListInput, UpAndDown) {
  SBench b;
  TItem* g = b.Group(1, "G");
  TItem* a = b.Contact("a", 1);
  b.Contact("b");
  TItem* c = b.Contact("c");
  auto key = [&](bool down) { return b.input.UpDown(down, false); };
  key(true);
  EXPECT_EQ(b.Current(), "G");
  EXPECT_TRUE(g->expanded);  // a group keeps its state
  key(true);
  EXPECT_EQ(b.Current(), "a");
  EXPECT_TRUE(a->expanded);  // a contact opens its details
  key(true);
  key(true);
  EXPECT_EQ(b.Current(), "c");
  EXPECT_FALSE(a->expanded);
  key(true);  // round to the top
  EXPECT_EQ(b.Current(), "G");
  EXPECT_TRUE(c->expanded);  // a group row leaves the open contact as it is
  const CContactListInput::SKeyResult top = key(false);  // nothing above the first row
  EXPECT_EQ(b.list.GetSelectedCount(), 0);
  EXPECT_EQ(b.list.GetFocusedItem(), nullptr);
  EXPECT_FALSE(top.focusSearchEdit);

  // The search view: from the search edit into the list and back at its end.
  b.list.ShowSearchBox(true);
  b.list.SetFilter("b");
  CContactListInput::SKeyResult r = b.input.UpDown(true, true);
  EXPECT_TRUE(r.focusList);
  EXPECT_EQ(b.Current(), "b");
  r = key(true);
  EXPECT_TRUE(r.focusSearchEdit);
  EXPECT_EQ(b.list.GetSelectedCount(), 0);
  b.input.UpDown(true, true);
  r = key(false);
  EXPECT_TRUE(r.focusSearchEdit);
}

TEST(ContactListInput, CtrlClicksStayInOneGroup) {
  SBench b;
  b.Group(1, "A");
  b.Group(2, "B");
  TItem* a1 = b.Contact("a1", 1);
  TItem* a2 = b.Contact("a2", 1);
  TItem* b1 = b.Contact("b1", 2);
  b.Click(a1);
  b.Click(a2, kInputControl);
  EXPECT_EQ(b.Selected(), (Lines{"a1", "a2"}));
  EXPECT_EQ(b.input.LeftButtonDown(b.At(b1), kInputControl), CContactListInput::EPress::kRefused);
  EXPECT_EQ(b.Selected(), (Lines{"a1", "a2"}));
  EXPECT_EQ(b.input.LeftButtonDown({10, 390}, kInputControl), CContactListInput::EPress::kRefused);  // empty: the top
  b.Click(a1, kInputControl);  // off again
  EXPECT_EQ(b.Selected(), (Lines{"a2"}));
  EXPECT_EQ(b.list.GetFocusedItem(), a1);
}

TEST(ContactListInput, ShiftClicksSelectRanges) {
  struct Case {
    const char* name;
    int focused;  // -1: none
    int clicked;
    Lines selected;
  };
  const Case cases[] = {
      {"from the focused row to the clicked one", 1, 3, {"r1", "r2", "r3"}},
      {"backwards", 3, 1, {"r1", "r2", "r3"}},
      {"no focused row: from the first", -1, 2, {"r0", "r1", "r2"}},
      {"the focused row itself: to the last", 2, 2, {"r2", "r3", "r4"}},
      {"a focused row of another list: to the last", 5, 3, {"r3", "r4"}},
  };
  for (const Case& c : cases) {
    SBench b;
    b.Group(1, "G");
    std::vector<TItem*> rows;
    for (int i = 0; i < 5; ++i) rows.push_back(b.Contact("r" + std::to_string(i), 1));
    rows.push_back(b.Contact("top"));
    b.list.ClearSelection();
    if (c.focused >= 0) b.list.SetFocusItem(rows[c.focused]);
    b.input.LeftButtonDown(b.At(rows[c.clicked]), kInputShift);
    EXPECT_EQ(b.Selected(), c.selected) << c.name;
    EXPECT_EQ(b.list.GetFocusedItem(), rows[c.clicked]) << c.name;
  }
}

TEST(ContactListInput, ClicksOnRows) {
  SBench b;
  TItem* g = b.Group(1, "G");
  TItem* a = b.Contact("a", 1);
  TItem* c = b.Contact("c");
  // With two rows selected a group header opens and closes, the selection stays.
  b.Click(a);
  b.Click(c, kInputControl);
  b.input.LeftButtonDown({5, 0}, 0);  // on a header
  b.list.SelectItem(c, false);
  b.input.LeftButtonDown(b.At(g), 0);
  EXPECT_FALSE(g->expanded);
  // Empty space clears the selection and closes the contacts.
  b.list.ExpandItem(c, false, true);
  b.input.LeftButtonDown({10, 390}, 0);
  EXPECT_EQ(b.list.GetSelectedCount(), 0);
  EXPECT_FALSE(c->expanded);
  // A release on a row's first line opens and closes it.
  c->headerRect = b.list.GetItemRect(c);
  b.Click(c);
  EXPECT_TRUE(c->expanded);
  EXPECT_EQ(b.Selected(), (Lines{"c"}));
  // The right button selects and opens a contact.
  b.list.ExpandItem(g, true, false);
  b.input.RightButtonDown(b.At(a));
  EXPECT_EQ(b.Selected(), (Lines{"a"}));
  EXPECT_TRUE(a->expanded);
  EXPECT_FALSE(c->expanded);
}

TEST(ContactListInput, IconsAndNumbersGoToTheOwner) {
  SBench b;
  TItem* row = b.Contact("anna");
  b.list.SetNumber(row, 3, "+31201234567", 2);
  b.list.ExpandItem(row, false, true);
  const SListRect r = b.list.GetItemRect(row);
  row->headerRect = {r.left, r.top, r.right, r.top + 18};
  row->smsIconRect = {250, r.top, 268, r.top + 18};
  row->chatIconRect = {233, r.top, 250, r.top + 18};
  row->Detail().numbers[3] = {100, r.top + 22, 180, r.top + 36};
  row->Detail().callIcons[3] = {70, r.top + 22, 86, r.top + 36};
  struct Case {
    const char* name;
    SListPoint point;
    std::optional<EOwnerSlot> slot;
    const char* number;
  };
  const Case cases[] = {
      {"envelope", {255, r.top + 5}, EOwnerSlot::kSmsIcon, ""},
      {"chat", {240, r.top + 5}, EOwnerSlot::kChatIcon, ""},
      {"number text", {120, r.top + 25}, EOwnerSlot::kNumberText, "+31201234567"},
      {"call button", {75, r.top + 25}, EOwnerSlot::kCallIcon, "+31201234567"},
      {"elsewhere in the details", {200, r.top + 60}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    b.input.LeftButtonDown(c.point, 0);
    const std::optional<SOwnerMessage> m = b.input.LeftButtonUp(c.point, 0);
    ASSERT_EQ(m.has_value(), c.slot.has_value()) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->slot, *c.slot) << c.name;
    EXPECT_EQ(m->userName, "anna") << c.name;
    EXPECT_EQ(m->kind, kContactUser) << c.name;
    EXPECT_EQ(m->number, c.number) << c.name;
  }
  // Pressed on the icon, released elsewhere on the row: an ordinary click.
  b.input.LeftButtonDown({255, r.top + 5}, 0);
  EXPECT_FALSE(b.input.LeftButtonUp({150, r.top + 5}, 0).has_value());
  EXPECT_EQ(b.list.GetDisplayName(b.list.GetCurrentItem()), "anna");
  // With the owner's SMS message switched off the icon is only the row.
  auto slots = CContactListInput::AllSlots();
  slots[static_cast<size_t>(EOwnerSlot::kSmsIcon)] = false;
  b.input.SetOwnerSlots(slots);
  b.input.LeftButtonDown({255, r.top + 5}, 0);
  EXPECT_FALSE(b.input.LeftButtonUp({255, r.top + 5}, 0).has_value());
  EXPECT_TRUE(b.input.DoubleClick({255, r.top + 5}) == false);  // the chat message still goes: ignored
  b.input.SetOwnerSlots({});
  EXPECT_TRUE(b.input.DoubleClick({255, r.top + 5}));
  // The hand over what takes a click, unless that row is being edited.
  b.input.SetOwnerSlots(CContactListInput::AllSlots());
  EXPECT_EQ(b.input.CursorAt({120, r.top + 25}, {}, false), EListCursor::kHand);
  EXPECT_EQ(b.input.CursorAt({200, r.top + 60}, {}, false), EListCursor::kDefault);
  row->editing = true;
  EXPECT_EQ(b.input.CursorAt({120, r.top + 25}, {}, true), EListCursor::kDefault);
  EXPECT_EQ(b.input.CursorAt({120, r.top + 25}, {100, r.top, 200, r.top + 40}, true), EListCursor::kArrow);
}

struct SDragBench : SBench {
  SDragBench() {
    groupA = Group(1, "A");
    groupB = Group(2, "B");
    a1 = Contact("a1", 1);
    a2 = Contact("a2", 1);
    b1 = Contact("b1", 2);
    top = Contact("top");
  }
  // Presses on the row (selecting it) and moves 5 pixels: the drag begins.
  void StartDrag(TItem* row) {
    Click(row);
    input.LeftButtonDown(At(row), 0);
    SListPoint p = At(row);
    p.y += 5;
    ASSERT_TRUE(input.MouseMove(p, true));
  }
  Lines Marked() const {
    Lines marked;
    for (const std::string& line : Shown(list, false)) {
      const TItem* row = nullptr;
      list.ForEachItem(
          [&](const CContactListModel::SWalk& w) {
            if (list.GetDisplayName(w.row) == line.substr(line.find_first_not_of(' '))) row = w.row;
            return row != nullptr;
          },
          false, false);
      if (row != nullptr && row->dropTarget) marked.push_back(list.GetDisplayName(row));
    }
    return marked;
  }
  TItem* groupA;
  TItem* groupB;
  TItem* a1;
  TItem* a2;
  TItem* b1;
  TItem* top;
};

TEST(ContactListInput, DragMarksOnlyOtherGroups) {
  SDragBench b;
  b.StartDrag(b.a1);
  EXPECT_TRUE(b.input.IsDragging());
  b.input.MouseMove(b.At(b.a2), true);  // its own group: nothing
  EXPECT_EQ(b.Marked(), Lines{});
  EXPECT_FALSE(b.input.IsDropAllowed());
  EXPECT_EQ(b.input.DragCursor(), EListCursor::kNoDrop);
  b.input.MouseMove(b.At(b.b1), true);  // group B: its header and rows
  EXPECT_EQ(b.Marked(), (Lines{"B", "b1"}));
  EXPECT_EQ(b.input.DragCursor(), EListCursor::kDrag);
  EXPECT_EQ(b.input.DragCursorText(), "a1");
  EXPECT_FALSE(b.timers.Running(CContactListInput::kHoverExpandTimer));
  b.input.MouseMove(b.At(b.groupB), true);  // the header: the group opens after a while
  EXPECT_TRUE(b.groupB->hot);
  EXPECT_EQ(b.timers.running.at(CContactListInput::kHoverExpandTimer), 1500u);
  const std::vector<SOwnerMessage> drop = b.input.Drop(b.At(b.b1));
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0].slot, EOwnerSlot::kContactDropped);
  EXPECT_EQ(drop[0].userName, "a1");
  EXPECT_EQ(drop[0].targetGroupId, 2);
  EXPECT_FALSE(b.input.IsDragging());
  EXPECT_EQ(b.Marked(), Lines{});
}

// The rows whose marks change are repainted one by one; past a page of
// them the list is repainted once (the view walks the list for each row).
TEST(ContactListInput, DragMarksRepaintTheirRowsOrTheListOnce) {
  SDragBench b;
  b.StartDrag(b.a1);
  b.view.Clear();
  b.input.MouseMove(b.At(b.b1), true);
  EXPECT_EQ(b.view.changed, (std::vector<const TItem*>{b.groupB, b.b1}));
  EXPECT_EQ(b.view.invalidated, 0);

  SDragBench many;
  for (size_t i = 0; i < CContactListModel::kManyChangedRows; ++i) many.Contact("t" + std::to_string(i));
  many.StartDrag(many.a1);
  many.view.Clear();
  many.input.MouseMove({10, 390}, true);  // below the rows: every top-level row is marked
  EXPECT_TRUE(many.input.IsDropAllowed());
  EXPECT_TRUE(many.view.changed.empty());
  EXPECT_EQ(many.view.invalidated, 1);
}

TEST(ContactListInput, DropsOnTheTopLevel) {
  SDragBench b;
  // Out of a group onto empty space: every top-level row marked, target 0.
  b.StartDrag(b.a2);
  b.input.MouseMove({10, 380}, true);
  EXPECT_EQ(b.Marked(), (Lines{"A", "B", "top"}));
  std::vector<SOwnerMessage> drop = b.input.Drop({10, 380});
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0].targetGroupId, 0);
  // A top-level contact over the top level: nowhere to go.
  b.StartDrag(b.top);
  b.input.MouseMove({10, 380}, true);
  EXPECT_EQ(b.Marked(), Lines{});
  EXPECT_TRUE(b.input.Drop({10, 380}).empty());
  // Two contacts and a group dragged onto group B: one message each, in order.
  b.Click(b.a1);
  b.list.SelectItem(b.a2, false);
  b.input.LeftButtonDown(b.At(b.a1), 0);
  b.input.MouseMove({b.At(b.a1).x + 3, b.At(b.a1).y}, true);  // the drag starts over a1
  b.input.MouseMove(b.At(b.b1), true);
  drop = b.input.Drop(b.At(b.b1));
  ASSERT_EQ(drop.size(), 2u);
  EXPECT_EQ(drop[1].userName, "a2");
  EXPECT_EQ(b.input.DragCursorText(), "Multiple items");
  // A dropped group names itself.
  b.Click(b.groupA);
  b.input.LeftButtonDown(b.At(b.groupA), 0);
  b.input.MouseMove({b.At(b.groupA).x, b.At(b.groupA).y + 3}, true);
  b.input.MouseMove(b.At(b.b1), true);
  drop = b.input.Drop(b.At(b.b1));
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0].slot, EOwnerSlot::kGroupDropped);
  EXPECT_EQ(drop[0].groupId, 1);
  EXPECT_EQ(drop[0].targetGroupId, 2);
  // Outside the list the drop is cancelled.
  b.StartDrag(b.a1);
  b.input.MouseMove(b.At(b.b1), true);
  EXPECT_TRUE(b.input.Drop({10, 500}).empty());
}

TEST(ContactListInput, HoverExpansionAndAutomaticScrolling) {
  SBench b;
  TItem* closed = b.Group(1, "closed", false);
  b.Contact("inside", 1);
  for (int i = 0; i < 40; ++i) b.Contact("c" + std::to_string(10 + i));
  TItem* first = b.list.FindContactItem("c10", kContactUser);
  b.Click(first);
  b.input.LeftButtonDown(b.At(first), 0);
  b.input.MouseMove(b.At(closed), true);
  ASSERT_TRUE(b.input.IsDragging());
  b.input.Timer(CContactListInput::kHoverExpandTimer);
  EXPECT_TRUE(closed->expanded);
  // Resting at the bottom scrolls a line per tick until the end.
  b.input.MouseMove({10, 395}, true);
  ASSERT_TRUE(b.timers.Running(CContactListInput::kAutoScrollTimer));
  EXPECT_EQ(b.input.DragCursor(), EListCursor::kScrollDown);
  b.input.Timer(CContactListInput::kAutoScrollTimer);
  EXPECT_EQ(b.list.GetScrollPos(), 18);
  for (int i = 0; i < 100 && b.timers.Running(CContactListInput::kAutoScrollTimer); ++i) {
    b.input.Timer(CContactListInput::kAutoScrollTimer);
  }
  EXPECT_EQ(b.list.GetScrollPos(), b.list.GetScrollMaxPosition());
  EXPECT_FALSE(b.timers.Running(CContactListInput::kAutoScrollTimer));
  // And at the top back up; leaving the zone stops it.
  b.input.MouseMove({10, 5}, true);
  EXPECT_TRUE(b.timers.Running(CContactListInput::kAutoScrollTimer));
  b.input.Timer(CContactListInput::kAutoScrollTimer);
  EXPECT_EQ(b.list.GetScrollPos(), b.list.GetScrollMaxPosition() - 18);
  b.input.MouseMove({10, 200}, true);
  EXPECT_FALSE(b.timers.Running(CContactListInput::kAutoScrollTimer));
  // A drop that ends while the timer still ticks stops it.
  b.input.MouseMove({10, 5}, true);
  b.input.Drop({10, 5});
  EXPECT_FALSE(b.timers.Running(CContactListInput::kAutoScrollTimer));
}

}  // namespace
}  // namespace Zorv::Contacts::Test
