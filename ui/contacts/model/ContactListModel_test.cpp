// The contact list's rows: the tree and the flat search view, heights,
// search, both orders, the most-used group, keyboard order and scrolling.
#include "ui/contacts/model/ContactListModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ui/contacts/model/ContactListTestSupport.h"

namespace Zorv::Contacts::Test {
namespace {

using Lines = std::vector<std::string>;

struct SList {
  SList() {
    list.SetClientSize(300, 400);
    list.SetScrollBarWidth(16);
  }
  TItem* Contact(const std::string& name, int32_t kind = kContactUser, int32_t status = 2) {
    TItem* row = list.AddContact(name, kind, name, "", "", "", "");
    list.SetStatus(row, status);
    return row;
  }
  CRecordingView view;
  CContactListModel list{&view, [] { return int64_t{1000}; }};
};

TEST(ContactListModel, TreeTakesContactsIntoGroupsAsTheyArrive) {
  SList s;
  TItem* bert = s.Contact("bert");
  s.list.MoveToGroup(bert, 3);  // group 3 is not there yet: stays at the top
  s.Contact("anna");
  TItem* close = s.list.AddGroup(3, 7, "Close", true);  // its parent is not there yet either
  TItem* friends = s.list.AddGroup(0, 3, "Friends", true);
  ASSERT_NE(friends, nullptr);
  EXPECT_EQ(s.list.AddGroup(0, 3, "Again", true), nullptr);
  EXPECT_EQ(bert->parent, friends);
  EXPECT_EQ(close->parent, friends);
  s.list.SortItems(CContactListModel::kSortAlphabetical);
  EXPECT_EQ(Shown(s.list), (Lines{"Friends", "  Close", "  bert", "anna"}));
  EXPECT_EQ(s.list.FindGroup(7), close);
  EXPECT_EQ(s.list.FindContactItem("BERT", kContactUser), bert);
  EXPECT_EQ(s.list.FindContactItem("bert", kContactPhone), nullptr);

  // A collapsed group's rows are walked only when all rows are asked for,
  // with empty rectangles.
  s.list.CollapseItem(friends);
  EXPECT_EQ(Shown(s.list), (Lines{"Friends", "anna"}));
  EXPECT_EQ(Shown(s.list, false), (Lines{"Friends", "  Close", "  bert", "anna"}));
  EXPECT_TRUE(s.list.GetItemRect(bert).IsEmpty());
  CContactListModel::SWalk found;
  s.list.ForEachItem([&](const CContactListModel::SWalk& w) { return w.row == bert; }, false, false, &found);
  EXPECT_EQ(found.rect.Height(), 0);
  EXPECT_EQ(found.parent, friends);
  // The group has children: one line; anna follows it.
  EXPECT_EQ(s.list.GetItemRect(s.list.FindContactItem("anna", kContactUser)).top, kLineHeight);

  // The search view is the flat list of contacts, without groups.
  s.list.SetFilter("e");
  EXPECT_TRUE(s.list.IsFlatMode());
  EXPECT_EQ(Shown(s.list), (Lines{"bert"}));
  s.list.SetFilter("");
  EXPECT_EQ(Shown(s.list), (Lines{"Friends", "anna"}));
}

TEST(ContactListModel, MovingRows) {
  SList s;
  TItem* friends = s.list.AddGroup(0, 3, "Friends", true);
  TItem* inner = s.list.AddGroup(3, 4, "Inner", true);
  s.list.MoveToGroup(inner, 3);
  TItem* anna = s.Contact("anna");
  s.Contact("bert");
  EXPECT_TRUE(s.list.MoveToGroup(anna, 3));
  EXPECT_EQ(anna->parent, friends);
  EXPECT_EQ(friends->children.front().get(), anna);  // first child
  EXPECT_FALSE(s.list.MoveToGroup(anna, 3));          // already its group
  EXPECT_TRUE(s.list.MoveToGroup(anna, CContactListModel::kNoGroup));
  EXPECT_EQ(s.list.GetTree().front().get(), anna);  // first at the top
  // An id that names no group is the top level too (anna is there already).
  EXPECT_FALSE(s.list.MoveToGroup(anna, 99));
  // Id 0 is never the most-used group.
  s.list.EnsureMostUsedGroup();
  TItem* bert = s.list.FindContactItem("bert", kContactUser);
  EXPECT_FALSE(s.list.MoveToGroup(bert, 0));
  EXPECT_EQ(bert->parent, nullptr);
  // A group never goes below itself.
  EXPECT_FALSE(s.list.MoveToGroup(friends, 4));
  EXPECT_EQ(friends->parent, nullptr);
  EXPECT_EQ(inner->parent, friends);
  // Removing a group takes its rows, also out of the flat list and the indexes.
  s.list.MoveToGroup(bert, 4);
  s.list.RemoveGroup(3);
  EXPECT_EQ(s.list.FindGroup(4), nullptr);
  EXPECT_EQ(s.list.FindContactItem("bert", kContactUser), nullptr);
  EXPECT_EQ(s.list.GetFlatList().size(), 2u);  // anna and the most-used group
}

// A rename can make two rows of one contact: the first is found, and when
// it goes the other; a changed name or kind takes every such row along.
TEST(ContactListModel, TwoRowsOfOneContact) {
  SList s;
  TItem* anna = s.Contact("anna");
  TItem* other = s.Contact("other");
  s.list.SetUserName(other, "ANNA");
  EXPECT_EQ(s.list.FindContactItem("anna", kContactUser), anna);
  EXPECT_EQ(s.list.FindContactItem("other", kContactUser), nullptr);
  s.list.SetKind(anna, kContactPhone);
  EXPECT_EQ(s.list.FindContactItem("anna", kContactUser), other);
  EXPECT_EQ(s.list.FindContactItem("anna", kContactPhone), anna);
  s.list.SetKind(anna, kContactUser);
  EXPECT_EQ(s.list.FindContactItem("anna", kContactUser), other);
  s.list.RemoveItem(other);
  EXPECT_EQ(s.list.FindContactItem("anna", kContactUser), anna);
  s.list.RemoveItem(anna);
  EXPECT_EQ(s.list.FindContactItem("anna", kContactUser), nullptr);
}

TEST(ContactListModel, RowHeights) {
  struct Case {
    const char* name;
    int32_t rowKind;
    bool expanded;
    int numbers;
    bool hidden;
    int height;
  };
  const Case cases[] = {
      {"collapsed contact", kItemContact, false, 9, false, 18},
      {"expanded, no number", kItemContact, true, 0, false, 80},
      {"expanded, six numbers", kItemContact, true, 6, false, 80},
      {"expanded, seven numbers", kItemContact, true, 7, false, 100},
      {"expanded, eight numbers", kItemContact, true, 8, false, 100},
      {"expanded, nine numbers", kItemContact, true, 9, false, 120},
      {"expanded, ten numbers", kItemContact, true, 10, false, 120},
      {"hidden by the search", kItemContact, true, 3, true, 0},
      {"most-used entry, eight numbers", kItemMostUsedEntry, true, 8, false, 140},
      {"most-used entry, collapsed", kItemMostUsedEntry, false, 8, false, 18},
  };
  for (const Case& c : cases) {
    TItem row;
    row.kind = c.rowKind;
    row.expanded = c.expanded;
    row.visible = !c.hidden;
    row.AttachData(new TItemData(0));
    for (int i = 0; i < c.numbers; ++i) row.data->numbers[i] = "12345";
    EXPECT_EQ(row.GetHeight(), c.height) << c.name;
  }
  SList s;
  TItem* group = s.list.AddGroup(0, 1, "G", true);
  EXPECT_EQ(group->GetHeight(), 36);  // the second line invites a drop
  s.list.MoveToGroup(s.Contact("anna"), 1);
  EXPECT_EQ(group->GetHeight(), 18);
  TItem* mostUsed = s.list.EnsureMostUsedGroup();
  EXPECT_EQ(mostUsed->GetHeight(), 36);
  s.list.ShowMostUsed(false, 10);
  EXPECT_EQ(mostUsed->GetHeight(), 0);
  EXPECT_EQ(s.list.GetTotalHeight(), 18 + 18);
}

TEST(ContactListModel, SearchMatchesNamesAndNumbers) {
  SList s;
  s.list.AddGroup(0, 1, "Abba fans", true);
  s.list.EnsureMostUsedGroup();
  s.list.AddMostUsedEntry("+31 20 555", 0);
  TItem* anna = s.Contact("anna");
  s.list.SetDisplayName(anna, "ABel Anna");
  TItem* shop = s.Contact("shop", kContactPhone);
  s.list.SetNumber(shop, 4, "+3120555", 2);
  TItem* carl = s.Contact("Carl.AB");
  s.list.SetDisplayName(carl, "Carl");
  struct Case {
    const char* text;
    Lines shown;
  };
  const Case cases[] = {
      {"ab", {"ABel Anna", "Carl"}},  // display name whatever its case, or the user name
      {"AB", {"ABel Anna", "Carl"}},
      {"555", {"shop"}},              // a number
      {"zzz", {}},
      {"", {"Most used contacts", "  +31 20 555", "Abba fans", "shop", "ABel Anna", "Carl"}},  // phone contacts first
  };
  for (const Case& c : cases) {
    s.list.SetFilter(c.text);
    Lines shown = Shown(s.list);
    if (*c.text != '\0') std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(s.list.IsFlatMode(), *c.text != '\0') << c.text;
  }
  // The result line and the search box lower the list area.
  s.list.ShowSearchBox(true);
  s.list.SetFilter("ab");
  EXPECT_EQ(s.list.GetListRect().top, 45);
  s.view.Clear();
  s.list.ShowSearchBox(false);
  EXPECT_EQ(s.view.searchCleared, 1);
  EXPECT_EQ(s.list.GetSearchText(), "");
  EXPECT_FALSE(s.list.IsFlatMode());
  EXPECT_EQ(s.list.GetListRect().top, 0);
}

TEST(ContactListModel, BothOrders) {
  SList s;
  s.Contact("dora", kContactUser, 3);
  s.Contact("carl", kContactUser, 2);
  s.Contact("bert", kContactPhone, 2);
  s.Contact("anna", kContactUser, 2);
  s.Contact("eric", kContactUser, 4);
  s.list.AddGroup(0, 9, "Zoo", true);
  s.list.AddGroup(0, 8, "Apes", true);
  s.list.SortItems(CContactListModel::kSortAlphabetical);
  EXPECT_EQ(Names(s.list, s.list.GetTree()), (Lines{"Apes", "Zoo", "anna", "bert", "carl", "dora", "eric"}));
  s.list.SortItems(CContactListModel::kSortByStatus);
  EXPECT_EQ(Names(s.list, s.list.GetTree()), (Lines{"Apes", "Zoo", "bert", "dora", "eric", "anna", "carl"}));
  // A presence change moves that row alone.
  s.list.SetStatus(s.list.FindContactItem("carl", kContactUser), 8);
  s.list.SortItems(CContactListModel::kSortByStatus);
  EXPECT_EQ(Names(s.list, s.list.GetTree()), (Lines{"Apes", "Zoo", "bert", "carl", "dora", "eric", "anna"}));
  // Only the rows from its old to its new place were told to the view.
  EXPECT_EQ(s.view.moved.back(), (std::pair<const TItem*, const TItem*>{s.list.FindContactItem("carl", kContactUser),
                                                                          s.list.FindContactItem("anna", kContactUser)}));
  // Bytes above 127 follow all plain characters; only A-Z fold.
  s.Contact("\xc3\x84rger");
  s.Contact("Zed");
  s.list.SortItems(CContactListModel::kSortAlphabetical);
  EXPECT_EQ(Names(s.list, s.list.GetTree()),
            (Lines{"Apes", "Zoo", "anna", "bert", "carl", "dora", "eric", "Zed", "\xc3\x84rger"}));
}

// Whatever changes between two sorts, the order is the one a stable
// insertion sort of the previous order gives.
TEST(ContactListModel, SortsAreStableAfterAnyChanges) {
  std::mt19937 random(7);
  for (int mode : {0, 1}) {
    SList s;
    std::vector<TItem*> rows;
    for (int i = 0; i < 60; ++i) {
      TItem* row = s.Contact("u" + std::to_string(i), i % 5 == 0 ? kContactPhone : kContactUser, 2 + i % 3);
      s.list.SetDisplayName(row, std::string(1, static_cast<char>('a' + i % 4)));  // many equal names
      rows.push_back(row);
    }
    s.list.SortItems(mode);
    for (int round = 0; round < 200; ++round) {
      std::vector<TItem*> before;
      for (const auto& row : s.list.GetTree()) before.push_back(row.get());
      const int changes = round % 3 == 0 ? 3 : 1;
      for (int c = 0; c < changes; ++c) {
        TItem* row = rows[random() % rows.size()];
        if (random() % 2) {
          s.list.SetStatus(row, 2 + static_cast<int32_t>(random() % 3));
        } else {
          s.list.SetDisplayName(row, std::string(1, static_cast<char>('a' + random() % 4)));
        }
      }
      std::vector<TItem*> expected = before;
      for (size_t i = 1; i < expected.size(); ++i) {
        for (size_t j = i; j > 0 && s.list.CompareItems(expected[j - 1], expected[j]) > 0; --j) {
          std::swap(expected[j - 1], expected[j]);
        }
      }
      s.list.SortItems(mode);
      std::vector<TItem*> after;
      for (const auto& row : s.list.GetTree()) after.push_back(row.get());
      ASSERT_EQ(after, expected) << "mode " << mode << " round " << round;
    }
  }
}

TEST(ContactListModel, ExpandedGroupIds) {
  SList s;
  EXPECT_EQ(s.list.GetExpandedGroupIds(), ";");
  TItem* a = s.list.AddGroup(0, 3, "A", true);
  TItem* b = s.list.AddGroup(0, 17, "B", false);
  s.list.AddGroup(0, 5, "C", false);
  s.list.SortItems(0);
  s.list.ExpandItem(b, true, false);
  EXPECT_EQ(s.list.GetExpandedGroupIds(), ";3;17;");
  s.list.CollapseItem(a);
  s.list.EnsureMostUsedGroup();  // expanded, id 0, first
  EXPECT_EQ(s.list.GetExpandedGroupIds(), ";0;17;");
}

TEST(ContactListModel, MostUsedEntriesShareTheContactsData) {
  SList s;
  s.list.EnsureMostUsedGroup();
  TItem* anna = s.Contact("anna");
  TItem* entry = s.list.AddMostUsedEntry("anna", 1);
  s.list.UpdateMostUsedEntry(entry, "anna", 1, 100, 3, 200, 1, "anna", kContactUser);
  ASSERT_EQ(entry->data, anna->data);
  EXPECT_EQ(s.list.GetCallCount(anna), 3u);
  EXPECT_EQ(s.list.GetFirstName(entry), "anna");  // no name parts: the user name
  s.view.Clear();
  s.list.SetStatus(anna, 3);
  EXPECT_EQ(s.view.changed, (std::vector<const TItem*>{anna, entry}));
  // The contact goes; the entry keeps the record until it lets go.
  s.list.RemoveContact("anna", kContactUser);
  ASSERT_NE(entry->data, nullptr);
  EXPECT_EQ(entry->data->status, 3);
  EXPECT_EQ(entry->data->rows.size(), 1u);
  // Bound to no contact any more: a record of its own, the number as first number.
  s.list.UpdateMostUsedEntry(entry, "anna", 1, 100, 4, 200, 1, "", 0);
  EXPECT_EQ(entry->data->userName, "");
  EXPECT_EQ(s.list.GetNumber(entry, 0), "anna");
  EXPECT_EQ(s.list.GetUseCount(entry), 5u);

  // Found by text and kind, by user name, or as the same telephone number.
  TItem* number = s.list.AddMostUsedEntry("+31201234567", 0);
  s.list.UpdateMostUsedEntry(number, "+31201234567", 0, 1, 1, 1, 0, "", 0);
  EXPECT_EQ(s.list.FindMostUsedEntry("ANNA", 528, 1), entry);
  EXPECT_EQ(s.list.FindMostUsedEntry("anna", 528, 2), nullptr);
  EXPECT_EQ(s.list.FindMostUsedEntry("020 123 4567", 528, 0), number);
  s.list.RemoveMostUsedEntry("020 123 4567", 528, 0);
  EXPECT_EQ(s.list.FindMostUsedEntry("+31201234567", 528, 0), nullptr);
}

TEST(ContactListModel, MostUsedTrimming) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;  // of e0, e1, ... in the order they are added
    std::string removed;
  };
  // Each entry is added first in the group, so the scan meets e10 first.
  const Case cases[] = {
      {"the smallest count goes", {5, 4, 9, 3, 8, 7, 6, 2, 10, 11, 12}, "e7"},
      {"the first of equal smallest counts in the group", {5, 4, 1, 3, 1, 7, 6, 2, 10, 11, 12}, "e4"},
  };
  for (const Case& c : cases) {
    SList s;
    s.list.EnsureMostUsedGroup();
    s.list.ShowMostUsed(true, 10);
    std::vector<TItem*> entries;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      TItem* entry = s.list.AddMostUsedEntry("e" + std::to_string(i), 1);
      entries.push_back(entry);
      s.list.UpdateMostUsedEntry(entry, "e" + std::to_string(i), 1, 0, c.counts[i], 0, 0, "", 0);
    }
    const TItem* group = s.list.GetMostUsedGroup();
    ASSERT_EQ(group->children.size(), 10u) << c.name;
    bool gone = true;
    for (const auto& child : group->children) gone = gone && s.list.GetEntryText(child.get()) != c.removed;
    EXPECT_TRUE(gone) << c.name;
  }
  // An entry never used gives way as candidate to the one after it: it goes
  // only when it is the last one.
  SList s;
  s.list.EnsureMostUsedGroup();
  s.list.ShowMostUsed(true, 2);
  TItem* once = s.list.AddMostUsedEntry("once", 1);
  s.list.UpdateMostUsedEntry(once, "once", 1, 0, 1, 0, 0, "", 0);
  TItem* often = s.list.AddMostUsedEntry("often", 1);
  s.list.UpdateMostUsedEntry(often, "often", 1, 0, 9, 0, 0, "", 0);
  TItem* unused = s.list.AddMostUsedEntry("unused", 1);  // first in the group
  s.list.UpdateMostUsedEntry(unused, "unused", 1, 0, 0, 0, 0, "", 0);
  s.list.SortItems(1);
  EXPECT_EQ(Names(s.list, s.list.GetMostUsedGroup()->children), (Lines{"often", "unused"}));
}

TEST(ContactListModel, KeyboardOrderWrapsInTheTreeAndStopsInTheSearch) {
  SList s;
  TItem* g = s.list.AddGroup(0, 1, "G", true);
  TItem* a = s.Contact("a");
  TItem* b = s.Contact("b");
  s.list.MoveToGroup(a, 1);
  TItem* c = s.Contact("c");
  s.list.SortItems(0);  // G (a), b, c
  EXPECT_EQ(s.list.GetNextItem(nullptr, false), g);
  EXPECT_EQ(s.list.GetNextItem(g, false), a);
  EXPECT_EQ(s.list.GetNextItem(g, true), b);
  EXPECT_EQ(s.list.GetNextItem(a, false), b);
  EXPECT_EQ(s.list.GetNextItem(c, false), g);  // round to the top
  EXPECT_EQ(s.list.GetPrevItem(b, false), a);  // into the open group's last row
  EXPECT_EQ(s.list.GetPrevItem(a, false), g);
  EXPECT_EQ(s.list.GetPrevItem(g, false), nullptr);
  EXPECT_EQ(s.list.GetPrevItem(nullptr, false), c);
  // A most-used group the owner switched off is passed over.
  s.list.EnsureMostUsedGroup();
  s.list.ShowMostUsed(false, 10);
  EXPECT_EQ(s.list.GetNextItem(c, false), g);
  s.list.SetFilter("b");
  EXPECT_EQ(s.list.GetNextItem(nullptr, false), b);
  EXPECT_EQ(s.list.GetNextItem(b, false), nullptr);
  EXPECT_EQ(s.list.GetPrevItem(b, false), nullptr);
}

TEST(ContactListModel, ScrollRangeAndMoves) {
  SList s;
  for (int i = 0; i < 30; ++i) s.Contact("c" + std::to_string(i));  // 540 pixels in 400
  EXPECT_TRUE(s.list.IsScrollBarVisible());
  EXPECT_EQ(s.list.GetScrollMaximum(), 539);
  EXPECT_EQ(s.list.GetScrollMaxPosition(), 140);  // the last page stays full
  EXPECT_EQ(s.list.GetListRect().right, 300 - 16);
  using E = CContactListModel::EScroll;
  EXPECT_EQ(s.list.Scroll(E::kLineUp), 0);
  EXPECT_EQ(s.list.Scroll(E::kLineDown), 18);
  EXPECT_EQ(s.list.Scroll(E::kPageDown), 122);  // not beyond the last page
  EXPECT_EQ(s.list.Scroll(E::kLineDown), 0);
  EXPECT_EQ(s.list.Scroll(E::kTop), -140);
  EXPECT_EQ(s.list.Scroll(E::kBottom), 140);
  EXPECT_EQ(s.list.Scroll(E::kThumb, 50), -90);
  // Rows keep their place under the scroll position, and hit tests follow.
  TItem* first = s.list.GetTree()[0].get();
  EXPECT_EQ(s.list.GetItemRect(first).top, -50);
  EXPECT_EQ(s.list.HitTest({10, 0}), s.list.GetTree()[2].get());
  EXPECT_EQ(s.list.HitTest({290, 10}), nullptr);  // the scroll bar
  s.list.EnsureVisible(first);
  EXPECT_EQ(s.list.GetScrollPos(), 0);
  s.list.EnsureVisible(s.list.GetTree()[29].get());
  EXPECT_EQ(s.list.GetScrollPos(), 140);
  // No more than a page and a pixel: no scroll bar, position 0.
  SList few;
  for (int i = 0; i < 22; ++i) few.Contact("c" + std::to_string(i));  // 396 pixels
  EXPECT_FALSE(few.list.IsScrollBarVisible());
  EXPECT_EQ(few.list.GetScrollMaximum(), 0);
}

// Names from the server are only bytes to the list: none breaks the order,
// the search or the indexes.
TEST(ContactListModel, OddNamesFromTheServer) {
  SList s;
  const std::string names[] = {
      std::string(10240, 'x'),
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",  // Hebrew, right to left
      "e\xcc\x81\xcc\x81\xcc\x81",         // combining accents
      "\xf0\x9f\x98\x80 smile",            // emoji
      std::string("nul\0name", 8),
      "\x01\x02\x1b[31mred\r\n",
      "\xff\xfe not UTF-8",
  };
  for (const std::string& name : names) {
    TItem* row = s.Contact(name);
    ASSERT_EQ(s.list.FindContactItem(name, kContactUser), row);
  }
  s.list.SortItems(0);
  for (size_t i = 1; i < s.list.GetTree().size(); ++i) {
    EXPECT_LE(s.list.CompareItems(s.list.GetTree()[i - 1].get(), s.list.GetTree()[i].get()), 0);
  }
  s.list.SetFilter("smile");
  EXPECT_EQ(Shown(s.list), (Lines{"\xf0\x9f\x98\x80 smile"}));
  s.list.SetFilter(std::string(5000, 'X'));
  EXPECT_EQ(Shown(s.list), (Lines{std::string(10240, 'x')}));
}

TEST(ContactListModel, SelectionFocusAndExpansionTellTheParent) {
  SList s;
  TItem* g = s.list.AddGroup(0, 1, "G", true);
  TItem* a = s.Contact("a");
  TItem* b = s.Contact("b");
  s.list.SelectItem(a, true);
  s.list.SelectItem(b, false);
  EXPECT_EQ(s.list.GetSelectedCount(), 2);
  s.list.ExpandItem(a, false, true);
  s.list.ExpandItem(b, false, true);  // one contact shows its details
  EXPECT_FALSE(a->expanded);
  s.list.ExpandItem(g, false, true);  // a group is not a contact
  s.view.Clear();
  s.list.SetFocusItem(a);
  EXPECT_EQ(s.list.GetFocusedItem(), a);
  s.list.ClearSelection();
  EXPECT_EQ(s.list.GetSelectedCount(), 0);
  EXPECT_EQ(s.list.GetFocusedItem(), nullptr);
  ASSERT_EQ(s.view.states.size(), 2u);
  EXPECT_EQ(s.view.states[0].state, EItemState::kDeselected);
  // A removed selected row leaves the count.
  s.list.SelectItem(a, true);
  s.list.RemoveItem(a);
  EXPECT_EQ(s.list.GetSelectedCount(), 0);
  EXPECT_EQ(s.list.GetFirstSelected(), nullptr);
  s.list.RemoveAll();
  EXPECT_EQ(s.view.editingCancelled, 1);
  EXPECT_EQ(s.list.CountRows(), 0u);
}

}  // namespace
}  // namespace Zorv::Contacts::Test
