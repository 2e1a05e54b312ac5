// The contact list's window on Qt's offscreen platform: a long skinned
// list paints and scrolls, names from the server stay on their line, a drag
// that rests at the bottom scrolls and drops a contact on another group,
// the search box and the in-place editor work from the keyboard, and the
// icons answer clicks.
#include "ui/contacts/list/ContactListCtrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "ui/contacts/list/ContactListFonts.h"
#include "ui/contacts/model/ContactListTestSupport.h"
#include "ui/platform/DialogWindow.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/Font.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Contacts {
namespace {

using namespace Zorv::Ui;
using Lines = std::vector<std::string>;

// Slot i is registered as kOwnerBase + i, so the number of an arriving message can be checked
// against the slot in its payload.
constexpr uint32_t kOwnerBase = kAppMessage + 100;

// Supplies only the two row backgrounds. "bkcolor" is answered with false, which tells the list
// that the skin lacks it, and ImageSkin() keeps its null default, so no decoration images are
// drawn in these tests.
class CFixedSkin final : public IContactListSkin {
 public:
  // On false the caller's colour is left untouched, so the list must keep whatever it had before.
  bool GetColor(const std::string& attribute, ColorRef& color) override {
    if (attribute == "bkcolor1") color = Rgb(255, 255, 255);
    else if (attribute == "bkcolor2") color = Rgb(0xe2, 0xeb, 0xb8);
    else return false;
    return true;
  }
};

// A pane-like parent: the list fills it, and what the list tells its owner
// and parent is recorded.
class CHostDialog final : public CDialogWindow {
 public:
  // The window class is registered before the template is loaded because control 1407 is created
  // by that class name.
  CHostDialog() {
    CContactListCtrl::RegisterWindowClass();
    std::string error;
    EXPECT_TRUE(resources_.Load("host.zres",
                                "dialog 950 \"Contacts\" 0 0 200 260\n"
                                "  style popup\n"
                                "  control 1407 ContactListCtrl \"\" 0 0 200 260 tabstop\n"
                                "end\n",
                                &error))
        << error;
    UseTemplate(resources_.FindDialog(950));
  }
  // Must succeed before a test touches the list: until SubclassItem has bound it to control 1407,
  // the member has no window. False means that the dialog could not be created or the control not
  // bound.
  bool Open(int width, int height) {
    if (!Create()) return false;
    SetWindowSize(width, height);
    if (!list.SubclassItem(1407, GetId())) return false;
    // The template makes the control 200 by 260; resizing the dialog is not relied on to stretch
    // it, so the list is fitted to the requested size here.
    list.MoveWindow({0, 0, width, height});
    std::array<uint32_t, kOwnerSlots> numbers{};
    for (size_t i = 0; i < kOwnerSlots; ++i) numbers[i] = kOwnerBase + static_cast<uint32_t>(i);
    list.SetNotifyTarget(GetId(), numbers);
    CGdiImage small;
    EXPECT_TRUE(small.LoadFromResource(kSmallIconsPicture, "PNG"));
    list.SetSmallImageList(small);
    // Comes after MoveWindow because the control places skin images by its size at the time of the
    // call.
    list.LoadSkin(&skin_);
    Show(true);
    UiTest::ProcessEvents();
    return true;
  }
  // Copies of what arrived, in order of arrival. The row pointers inside the states belong to the
  // list's model and are not kept alive by these vectors.
  std::vector<SOwnerMessage> messages;
  std::vector<SContactListItemState> states;
  // Lets a test play the owner. It runs inside the message handler, after the message is recorded,
  // so it may change the model while the list is still sending.
  std::function<void(const SOwnerMessage&)> onMessage;
  CContactListCtrl list;

 protected:
  // The item-state message is recognised by its number and returns early; owner messages are
  // recognised by their payload type, and their number is then checked against the slot.
  intptr_t OnMessage(SAppMessage& message) override {
    if (message.message == kContactListItemStateMessage) {
      if (auto* state = message.Payload<SContactListItemState>()) states.push_back(*state);
      return 0;
    }
    if (auto* owner = message.Payload<SOwnerMessage>()) {
      EXPECT_EQ(message.message, kOwnerBase + static_cast<uint32_t>(owner->slot));
      messages.push_back(*owner);
      if (onMessage) onMessage(*owner);
    }
    return 0;
  }

 private:
  CResourceSet resources_;
  CFixedSkin skin_;
};

QWidget* ListWidget(CHostDialog& host) { return WidgetOf(host.list.GetId()); }

// Aims at the middle of the row's first line, not of the whole row, because an open row is taller.
// With 18-pixel lines, a row from 36 to 100 gives (36 + 54) / 2 = 45. The point is good only until
// the list scrolls or a row changes height, so compute it just before use.
QPoint Center(CContactListCtrl& list, const TItem* row, int x = 60) {
  const SListRect r = list.Model().GetItemRect(row);
  return {x, (r.top + std::min(r.bottom, r.top + kLineHeight)) / 2};
}

// Groups, contacts of every kind and presence, a few with details.
void Fill(CContactListModel& m, int contacts) {
  const char* groups[] = {"Family", "Friends", "Work", "Sports club"};
  // Ids run from 1 to 4, matching the 1 + i % 4 used below to pick a group.
  for (int g = 0; g < 4; ++g) m.AddGroup(0, g + 1, groups[g], g != 3);
  const char* first[] = {"Anna", "Bert", "Carla", "Dirk", "Eva", "Frank", "Greta", "Hans", "Ilse", "Jan"};
  const char* last[] = {"Berg", "de Vries", "Jansen", "Bakker", "Visser", "Smit", "Meijer", "Mulder"};
  for (int i = 0; i < contacts; ++i) {
    // The test for 9 comes first, so contact 0, which divides by both, is a phone contact.
    // Contacts 23 and 46 come from the address book. Later lookups need the same kind as well as
    // the name.
    const int32_t kind = i % 9 == 0 ? kContactPhone : (i % 23 == 0 ? kContactAddressBook : kContactUser);
    const std::string user = "user" + std::to_string(i);
    TItem* row = m.AddContact(user, kind, user, "", "", "", "");
    // First and last names repeat after 80 contacts, so the index keeps each name distinct: 3
    // gives "Dirk Berg 3" and 83 gives "Dirk Berg 83".
    m.SetDisplayName(row, std::string(first[i % 10]) + " " + last[(i / 10) % 8] + " " + std::to_string(i));
    // The first matching divisor wins: user 21 gets 3, although it also divides by 7, user 14 gets
    // 4, user 22 gets 101 and user 1 gets 2. Contacts that are not users get 1.
    m.SetStatus(row, kind == kContactUser ? (i % 3 == 0 ? 3 : i % 7 == 0 ? 4 : i % 11 == 0 ? 101 : 2) : 1);
    m.SetReachFlags(row, i % 2 == 0, i % 3 == 0, true);
    m.SetCanChat(row, kind == kContactUser && i % 2 == 0);
    if (i % 4 == 0) m.SetNumber(row, 0, "+3161234" + std::to_string(1000 + i), 3);
    if (i % 5 == 0) m.SetNumber(row, 1, "+3120555" + std::to_string(1000 + i), 2);
    if (i % 13 == 0) m.SetSpeedDialText(row, std::to_string(i % 10));
    if (i % 17 == 0) m.SetMobileMarker(row, true);
    // Every sixth contact, starting with 5, is left out of the groups, so the list also has rows
    // outside them.
    if (i % 6 != 5) m.MoveToGroup(row, 1 + i % 4);
  }
  m.EnsureMostUsedGroup();
  for (int i = 0; i < 3; ++i) {
    const std::string user = "user" + std::to_string(i * 3 + 3);  // users of the service
    TItem* entry = m.AddMostUsedEntry(user, kContactUser);
    m.UpdateMostUsedEntry(entry, user, kContactUser, 1700000000, 5 - i, 1700000000, i, user, kContactUser);
  }
  // Sorting comes last because the order depends on the statuses set above.
  m.SortItems(CContactListModel::kSortByStatus);
}

// Rows, group names and numbers in the desktop's icon-title font: plain,
// heavy, and plain underlined.
TEST(ContactListCtrl, WritesInTheIconTitleFont) {
  // Qt needs its application object before fonts or widgets are used, so each test starts with
  // this call.
  UiTest::Application();
  struct Case {
    EContactListFont which;
    int weight;
    bool underline;
  };
  for (const Case& c : {Case{EContactListFont::kNormal, kFontWeightNormal, false},
                        Case{EContactListFont::kBold, 800, false},
                        Case{EContactListFont::kUnderline, kFontWeightNormal, true}}) {
    // The three cases share these checks, so the case number is appended to tell which font
    // failed.
    const SFontAttributes font = FontAttributesOf(ContactListFont(c.which));
    EXPECT_EQ("DejaVu Sans", font.face) << static_cast<int>(c.which);
    EXPECT_EQ(-11, font.height) << static_cast<int>(c.which);
    EXPECT_EQ(c.weight, font.weight) << static_cast<int>(c.which);
    EXPECT_EQ(c.underline, font.underline) << static_cast<int>(c.which);
  }
}

TEST(ContactListCtrl, TwoHundredContactsPaintAndScroll) {
  UiTest::Application();
  CHostDialog host;
  ASSERT_TRUE(host.Open(420, 420));  // the main window's pane
  CContactListModel& m = host.list.Model();
  Fill(m, 200);
  // A contact with its details open, as a click would leave it.
  TItem* open = m.FindContactItem("user0", kContactPhone);
  ASSERT_NE(open, nullptr);
  m.SetNumber(open, 2, "+31 20 1234567", 5);
  m.SelectItem(open, true);
  m.SetFocusItem(open);
  m.ExpandItem(open, false, true);
  // Lets the queued window events run, so that the scroll bar and the picture reflect the filled
  // model.
  UiTest::ProcessEvents();
  EXPECT_TRUE(m.IsScrollBarVisible());
  // The model's decision and the real child window are checked separately, since one could change
  // without the other.
  EXPECT_TRUE(IsWindowVisible(host.list.GetScrollBar()));
  UiTest::WritePng(host.TopWidget(), "contact-list-200");
  // Kept as the baseline: the picture after paging must differ from it, which shows that the
  // window was repainted and not only the position changed.
  const QImage top = ListWidget(host)->grab().toImage();

  // Page down twice with the keys, then to the end with the scroll bar.
  host.list.SetFocus();
  QTest::keyClick(ListWidget(host), Qt::Key_PageDown);
  QTest::keyClick(ListWidget(host), Qt::Key_PageDown);
  UiTest::ProcessEvents();
  // Holds only because 200 contacts are far longer than three pages; a short list would stop at
  // its maximum position first.
  EXPECT_EQ(m.GetScrollPos(), 2 * m.GetPageSize());
  const QImage paged = ListWidget(host)->grab().toImage();
  EXPECT_NE(paged, top);
  UiTest::WritePng(host.TopWidget(), "contact-list-200-scrolled");
  QTest::keyClick(ListWidget(host), Qt::Key_End);
  UiTest::ProcessEvents();
  EXPECT_EQ(m.GetScrollPos(), m.GetScrollMaxPosition());
  // The last row sits at the bottom of the list, and a click there hits it.
  TItem* last = nullptr;
  // Returning false keeps the walk going, so each visit overwrites the pointer and the last row
  // visited remains.
  m.ForEachItem([&](const CContactListModel::SWalk& w) { last = w.row; return false; }, true, false);
  const SListRect lastRect = m.GetItemRect(last);
  // At the maximum position the last row ends exactly at the list's lower edge, with neither a gap
  // below it nor a part cut off.
  EXPECT_EQ(lastRect.bottom, m.GetListRect().bottom);
  QTest::mouseClick(ListWidget(host), Qt::LeftButton, {}, Center(host.list, last));
  EXPECT_TRUE(last->selected);
  QTest::keyClick(ListWidget(host), Qt::Key_Home);
  EXPECT_EQ(m.GetScrollPos(), 0);
}

TEST(ContactListCtrl, NamesFromTheServerStayOnTheirLine) {
  UiTest::Application();
  CHostDialog host;
  ASSERT_TRUE(host.Open(320, 240));
  CContactListModel& m = host.list.Model();
  // Each name strains the layout in its own way: extreme length, right-to-left text, stacked
  // combining marks, emoji, control characters with a line break, and bytes that are not valid
  // UTF-8.
  const std::string names[] = {
      "A" + std::string(10240, 'w'),
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d (Hebrew)",
      "Zoe\xcc\x81\xcc\x81\xcc\x81 combining",
      "\xf0\x9f\x98\x80\xf0\x9f\x8e\x89 Emoji friend",
      std::string("Ctrl\x01\x02\x1b[31m\r\nchars"),
      "Bad \xff\xfe UTF-8",
  };
  int n = 0;
  for (const std::string& name : names) {
    TItem* row = m.AddContact("odd" + std::to_string(n++), kContactUser, name, "", "", "", "");
    m.SetStatus(row, 3);
    // The chat icon and the number give the row content besides its name, so the name has to share
    // the line.
    m.SetCanChat(row, true);
    m.SetNumber(row, 0, "+316" + std::to_string(n), 3);
  }
  m.SortItems(CContactListModel::kSortAlphabetical);
  UiTest::ProcessEvents();
  UiTest::WritePng(host.TopWidget(), "contact-list-odd-names");
  // Every row keeps its 18 pixels and its icons stay at the right edge.
  for (const auto& row : m.GetTree()) {
    EXPECT_EQ(m.GetItemRect(row.get()).Height(), kLineHeight);
    EXPECT_EQ(row->chatIconRect.right - row->chatIconRect.left, 17);
    // The name's box must end where the chat icon begins or before it, so even the name of 10241
    // characters cannot run under the icon.
    EXPECT_LE(row->nameRect.right, row->chatIconRect.left);
  }
}

TEST(ContactListCtrl, DragRestingAtTheBottomScrollsAndDropsOnAGroup) {
  UiTest::Application();
  CHostDialog host;
  ASSERT_TRUE(host.Open(300, 300));
  CContactListModel& m = host.list.Model();
  m.AddGroup(0, 1, "Friends", true);
  m.AddGroup(0, 2, "Work", true);
  // Numbers 10 to 39 all have two digits, so alphabetical order is also numeric order. At 18
  // pixels a row the thirty friends need 540 pixels, more than the 300-pixel window, which leaves
  // Work out of view at first.
  for (int i = 0; i < 30; ++i) {
    TItem* row = m.AddContact("f" + std::to_string(10 + i), kContactUser, "Friend " + std::to_string(10 + i), "", "",
                              "", "");
    m.MoveToGroup(row, 1);
  }
  TItem* colleague = m.AddContact("w1", kContactUser, "Colleague", "", "", "", "");
  m.MoveToGroup(colleague, 2);
  m.SortItems(CContactListModel::kSortAlphabetical);
  // The owner moves the row when the drop comes, as the engine's answer would.
  host.onMessage = [&](const SOwnerMessage& message) {
    if (message.slot == EOwnerSlot::kContactDropped) m.MoveToGroup(m.FindContactItem(message.userName, message.kind), message.targetGroupId);
  };
  UiTest::ProcessEvents();
  TItem* dragged = m.FindContactItem("f10", kContactUser);
  QWidget* widget = ListWidget(host);
  const QPoint start = Center(host.list, dragged);
  QTest::mousePress(widget, Qt::LeftButton, {}, start);
  // A press alone does not start a drag; the pointer must move first, and 6 pixels are enough.
  QTest::mouseMove(widget, start + QPoint(0, 6));
  ASSERT_TRUE(host.list.Input().IsDragging());
  // Rest in the bottom zone until Work comes into view.
  const QPoint bottom(60, m.GetListRect().bottom - 8);
  QTest::mouseMove(widget, bottom);
  // No further mouse move is sent, so the scrolling has to continue by itself while the pointer
  // rests; WaitFor gives it time to reach the end.
  ASSERT_TRUE(UiTest::WaitFor([&] { return m.GetScrollPos() == m.GetScrollMaxPosition(); }));
  // Guards the wait above: in a list that cannot scroll, position and maximum would both be 0 and
  // the wait would succeed at once.
  EXPECT_GT(m.GetScrollPos(), 0);
  // Measured only now, because scrolling has moved the group's row.
  const QPoint work = Center(host.list, m.FindGroup(2));
  QTest::mouseMove(widget, work);
  EXPECT_TRUE(m.FindGroup(2)->dropTarget);
  EXPECT_TRUE(host.list.Input().IsDropAllowed());
  UiTest::WritePng(host.TopWidget(), "contact-list-drag");
  QTest::mouseRelease(widget, Qt::LeftButton, {}, work);
  EXPECT_FALSE(host.list.Input().IsDragging());
  // No events are run between the release and these checks, so the drop message must be delivered
  // during the release itself.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].userName, "f10");
  EXPECT_EQ(host.messages[0].targetGroupId, 2);
  // The handler above moved the row; the same item object now has the other group as its parent,
  // so the pointer taken before the drag still holds.
  EXPECT_EQ(dragged->parent, m.FindGroup(2));
}

TEST(ContactListCtrl, SearchBoxAndKeys) {
  UiTest::Application();
  CHostDialog host;
  ASSERT_TRUE(host.Open(300, 300));
  CContactListModel& m = host.list.Model();
  // Among 40 contacts, numbers 9, 19, 29 and 39 have the first name Jan, so the search below has
  // results.
  Fill(m, 40);
  host.list.ShowSearchBox(true);
  UiTest::ProcessEvents();
  const WindowId search = host.list.GetSearchEdit();
  ASSERT_TRUE(IsWindowVisible(search));
  // Typing in the list starts a search.
  host.list.SetFocus();
  // Only the first letter goes to the list, the rest to the edit. Getting "Jan" proves that the J
  // was handed over and left unselected; had it been selected, "an" would have replaced it.
  QTest::keyClicks(ListWidget(host), "J");
  QTest::keyClicks(WidgetOf(search), "an");
  EXPECT_EQ(GetWindowTextOf(search), "Jan");
  EXPECT_TRUE(m.IsFlatMode());
  // The model keeps the search text in lower case, while the edit shows it as typed.
  EXPECT_EQ(m.GetSearchText(), "jan");
  UiTest::ProcessEvents();
  UiTest::WritePng(host.TopWidget(), "contact-list-search");
  // Down from the search edit into the results, Escape clears the search.
  QTest::keyClick(WidgetOf(search), Qt::Key_Down);
  ASSERT_NE(m.GetCurrentItem(), nullptr);
  EXPECT_EQ(m.GetCurrentItem(), m.GetNextItem(nullptr, false));  // the first result
  EXPECT_TRUE(m.GetCurrentItem()->expanded);
  // Escape is sent to the list, not to the edit, so clearing has to reach both the edit's text and
  // the model's flat mode.
  QTest::keyClick(ListWidget(host), Qt::Key_Escape);
  EXPECT_EQ(GetWindowTextOf(search), "");
  EXPECT_FALSE(m.IsFlatMode());
}

TEST(ContactListCtrl, NamesEditedInPlace) {
  UiTest::Application();
  CHostDialog host;
  ASSERT_TRUE(host.Open(300, 300));
  CContactListModel& m = host.list.Model();
  TItem* shop = m.AddContact("shop", kContactPhone, "Shop", "Ann", "", "Berg", "ACME");
  TItem* group = m.AddGroup(0, 5, "Friends", true);
  m.SortItems(0);
  UiTest::ProcessEvents();
  m.SelectItem(shop, true);
  host.list.SetFocus();
  QTest::keyClick(ListWidget(host), Qt::Key_F2);
  const WindowId values = host.list.GetValuesEditor();
  ASSERT_TRUE(IsWindowVisible(values));
  // The line number identifies the field, so the empty second name still takes up a line of its
  // own.
  EXPECT_EQ(GetWindowTextOf(values), "Ann\r\n\r\nBerg\r\nACME");
  UiTest::ProcessEvents();
  UiTest::WritePng(host.TopWidget(), "contact-list-editing");
  QWidget* editor = WidgetOf(values);
  // Enter walks the lines: line 2 is selected and replaced, then on to the last.
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "M");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(IsWindowVisible(values));
  QTest::keyClick(editor, Qt::Key_Return);  // on the company line: done
  EXPECT_FALSE(IsWindowVisible(values));
  // A single message for the whole edit: the Returns that only moved between lines sent nothing,
  // and the text carries all four lines, including the unchanged ones.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].slot, EOwnerSlot::kContactEdited);
  EXPECT_EQ(host.messages[0].text, "Ann\r\nM\r\nBerg\r\nACME");
  // A group's name; Escape sends nothing.
  m.SelectItem(group, true);
  host.list.BeginEdit();
  ASSERT_TRUE(IsWindowVisible(host.list.GetGroupEditor()));
  QTest::keyClick(WidgetOf(host.list.GetGroupEditor()), Qt::Key_Escape);
  EXPECT_EQ(host.messages.size(), 1u);
  host.list.BeginEdit();
  // The old name must be selected when the editor opens, since the typed text replaces "Friends"
  // instead of being added to it.
  QTest::keyClicks(WidgetOf(host.list.GetGroupEditor()), "Best friends");
  QTest::keyClick(WidgetOf(host.list.GetGroupEditor()), Qt::Key_Return);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[1].slot, EOwnerSlot::kGroupEdited);
  EXPECT_EQ(host.messages[1].groupId, 5);
  EXPECT_EQ(host.messages[1].text, "Best friends");
}

TEST(ContactListCtrl, ClicksOnIconsAndRows) {
  UiTest::Application();
  CHostDialog host;
  ASSERT_TRUE(host.Open(300, 200));
  CContactListModel& m = host.list.Model();
  TItem* anna = m.AddContact("anna", kContactUser, "Anna", "", "", "", "");
  m.SetNumber(anna, 0, "+31612345678", 3);
  m.SetCanChat(anna, true);
  TItem* bert = m.AddContact("bert", kContactUser, "Bert", "", "", "", "");
  m.SortItems(0);
  UiTest::ProcessEvents();
  QWidget* widget = ListWidget(host);
  // Height 9 is the middle of the first 18-pixel line, which works because Anna sorts first and
  // the list is not scrolled. The icon's place is read after events have run, once the row has
  // been laid out.
  const QPoint sms((anna->smsIconRect.left + anna->smsIconRect.right) / 2, 9);
  QTest::mouseClick(widget, Qt::LeftButton, {}, sms);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].slot, EOwnerSlot::kSmsIcon);
  // A click on the first line opens the details; the number answers then.
  QTest::mouseClick(widget, Qt::LeftButton, {}, Center(host.list, anna));
  ASSERT_TRUE(anna->expanded);
  // The number's rectangle exists only after the opened row has been laid out, so events must run
  // before it is read; the check that follows also keeps a null detail from being dereferenced.
  UiTest::ProcessEvents();
  ASSERT_TRUE(anna->detail);
  const SListRect number = anna->detail->numbers[0];
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(number.left + 5, number.top + 5));
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[1].slot, EOwnerSlot::kNumberText);
  EXPECT_EQ(host.messages[1].number, "+31612345678");
  UiTest::WritePng(host.TopWidget(), "contact-list-details");
  // Ctrl adds to the selection; the parent hears each change.
  host.states.clear();
  QTest::mouseClick(widget, Qt::LeftButton, Qt::ControlModifier, Center(host.list, bert));
  EXPECT_TRUE(bert->selected && anna->selected);
  ASSERT_FALSE(host.states.empty());
  EXPECT_EQ(host.states.back().row, bert);
  EXPECT_EQ(host.states.back().state, EItemState::kSelected);
}

}  // namespace
}  // namespace Zorv::Contacts
