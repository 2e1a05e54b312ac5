// The contacts pane's context menus, cut from the program's own menu
// resource (app/res/main-window.zres, menu 138) for each kind of row and
// selection: what stays, what is grey, which item is the default, and the
// texts the contact's numbers and home page give.
#include "ui/contacts/model/ContactMenus.h"

#include <gtest/gtest.h>

#include "engine/contacts/ContactRecord.h"
#include "support/testpaths/TestPaths.h"
#include "ui/contacts/model/ContactListItem.h"
#include "ui/platform/Resources.h"

namespace Zorv::Contacts {
namespace {

namespace M = ContactMenu;
using Lines = std::vector<std::string>;

// Gives a fresh copy of one sub-menu on each call, so a test can trim it freely, while the
// resource file is loaded on the first call only.
SMenu SubMenu(int position) {
  static const Ui::CResourceSet resources = [] {
    Ui::CResourceSet set;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // has to return the set.
    EXPECT_TRUE(set.LoadFile(ZORV_SOURCE_DIR + "/app/res/main-window.zres", &error)) << error;
    return set;
  }();
  const Ui::SMenuTemplate* menu = resources.FindMenu(M::kResource);
  EXPECT_NE(menu, nullptr);
  // The EXPECT above doesn't stop the function, so a null menu must be caught here before its
  // items are read. A position out of range gives an empty menu too.
  if (menu == nullptr || menu->items.size() <= static_cast<size_t>(position)) return {};
  return SMenu{MenuNodesFrom(menu->items[position].items, Ui::kMenuItemGrayed)};
}

// Sets just name, kind and status; numbers, home page and capabilities keep the record's defaults
// until a test fills them in.
CContactRecord User(int32_t status) {
  CContactRecord c;
  c.userName = "bert";
  c.kind = CContactRecord::kKindUser;
  c.presenceStatus = status;
  return c;
}

// The items every one-row menu of a known contact ends with.
const Lines kEditing = {"-", "33121 Rename Contact...", "32779 Modify Contact...", "32777 Add Contact...",
                        "32778 Delete Contact...", "32962 Set Speed-Dial...", "-", "[View]", "  32922 Profile..."};

// Lets a case spell out only the lines before and after the shared kEditing block.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Reaches each result of ChooseContextMenu, and tries the address-book kind on both row types for
// which it counts.
TEST(ContactMenus, ARightClickChoosesTheMenuByTheRow) {
  const struct {
    const char* name;
    int32_t rowType, dataKind;
    EContextMenu expected;
  } cases[] = {
      {"no row", -1, 0, EContextMenu::kContact},
      {"a user of the service", kItemContact, kContactUser, EContextMenu::kContact},
      {"a most-used entry", kItemMostUsedEntry, 0, EContextMenu::kContact},
      {"a group", kItemGroup, 0, EContextMenu::kGroup},
      {"the most-used group", kItemMostUsedGroup, 0, EContextMenu::kMostUsedGroup},
      {"an address-book contact", kItemContact, kContactAddressBook, EContextMenu::kImportedContact},
      {"an address-book most-used entry", kItemMostUsedEntry, kContactAddressBook, EContextMenu::kImportedContact},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseContextMenu(c.rowType, c.dataKind), c.expected) << c.name;
}

// Compares the whole text of each trimmed menu, so a stray separator or a lost default fails a
// case just as a wrong command does.
TEST(ContactMenus, TheContactMenuKeepsWhatAppliesToTheSelection) {
  // Fills each part of the call popup: computer to computer is the default, `voipInNumber` gets
  // its "+" from the trimming, and slot 2 gives 32793 + 2 = 32795. As a number is kept, the
  // separator above it stays.
  CContactRecord online = User(CContactRecord::kStatusOnline);
  online.capabilitiesKnown = true;
  online.p2pCallCapable = online.pstnCallCapable = online.chatCapable = true;
  online.numbers[2] = "+4799999";  // slot 2 is a mobile number by default
  online.voipInNumber = "3112345";
  online.homePage = "example.org/bert";

  // Chat capable, yet its case expects no Chat: reachSummary is false there, which removes the
  // item before the capability is looked at. With nothing to dial, the call popup goes as well.
  CContactRecord offline = User(CContactRecord::kStatusOffline);
  offline.capabilitiesKnown = true;
  offline.chatCapable = true;

  // Only slot 0 is filled, so the popup loses its leading separator and 32793 becomes its default.
  // Used with and without forceChat, to show Chat offered and greyed.
  CContactRecord reachable = User(CContactRecord::kStatusOffline);
  reachable.capabilitiesKnown = true;
  reachable.chatCapable = reachable.pstnCallCapable = true;
  reachable.numbers[0] = "+4711111";

  // Its number also stands in slot 2, which keeps the SMS item enabled, while the kind takes away
  // Chat and Send Contacts. It serves a contact row and a most-used entry.
  CContactRecord phone;
  phone.userName = "+4799999";
  phone.kind = CContactRecord::kKindPhone;
  phone.presenceStatus = CContactRecord::kStatusOffline;
  phone.numbers[2] = "+4799999";

  CContactRecord test = User(CContactRecord::kStatusOnline);
  // In capitals, while the code compares with lower case, so this also shows that case is ignored.
  test.userName = "HENN002";

  // The two pending records differ in status alone. This one keeps the web page on top with the
  // separator below it; the other loses the page, and then the separator that came to the top.
  CContactRecord asked = User(CContactRecord::kStatusShouldBeApproved);
  asked.homePage = "example.org/x";
  CContactRecord waiting = User(CContactRecord::kStatusWaitingForApproval);
  waiting.homePage = "example.org/x";

  // Has no numbers, so the SMS item of the three-row case is grey rather than gone.
  CContactRecord noMobile = User(CContactRecord::kStatusOnline);

  struct Case {
    const char* name;
    // Filled by position in the cases: selected count, row type, use count, reach summary,
    // contact, forceChat, historyExists. Values left off keep their defaults, so {0, -1} has no
    // contact and no history.
    SContactMenuState state;
    Lines expected;
  };
  // Expected lines are in the notation of Describe. The last three cases have no contact: a use
  // count of 2 leaves the remove command enabled, 0 greys it, and a plain contact row is left with
  // Call Contact alone.
  const Case cases[] = {
      {"nothing selected: add a contact or a group", {0, -1}, {"32777 Add Contact...", "-", "33147 Create New Group..."}},
      {"several rows, the current with a mobile number",
       {2, kItemContact, 0, true, &online},
       {"33110 Send an SMS message...", "-", "32777 Add Contact...", "32778 Delete contacts...", "-",
        "32935 Send Contacts...", "33183 Send as vCard...", "-", "33147 Create New Group..."}},
      {"several rows, the current without a mobile number",
       {3, kItemContact, 0, true, &noMobile},
       {"~33110 Send an SMS message...", "-", "32777 Add Contact...", "32778 Delete contacts...", "-",
        "32935 Send Contacts...", "33183 Send as vCard...", "-", "33147 Create New Group..."}},
      {"an online user: computer to computer first, numbers named by type, the web page named",
       {1, kItemContact, 0, true, &online, false, true},
       Join({{"*[Call This Contact]", "  *32956 Computer to computer", "  32939 Voip:\t+3112345", "  -",
              "  32795 Mobile:\t+4799999", "33110 Send an SMS message...", "32953 Chat...",
              "32831 Visit Webpage... [example.org/bert]"},
             kEditing,
             {"  33115 Message History...", "32935 Send Contacts...", "-", "33147 Create New Group..."}})},
      {"an offline user with nothing to call: no calls at all, no history yet",
       {1, kItemContact, 0, false, &offline, false, false},
       Join({{"~33110 Send an SMS message..."},
             kEditing,
             {"  ~33115 Message History...", "32935 Send Contacts...", "-", "33147 Create New Group..."}})},
      {"an offline user with a number: chat greyed",
       {1, kItemContact, 0, true, &reachable, false, true},
       Join({{"*[Call This Contact]", "  *32793 Home:\t+4711111", "~33110 Send an SMS message...", "~32953 Chat..."},
             kEditing,
             {"  33115 Message History...", "32935 Send Contacts...", "-", "33147 Create New Group..."}})},
      {"an offline user with a number, started with forcechat: chat offered",
       {1, kItemContact, 0, true, &reachable, true, true},
       Join({{"*[Call This Contact]", "  *32793 Home:\t+4711111", "~33110 Send an SMS message...", "32953 Chat..."},
             kEditing,
             {"  33115 Message History...", "32935 Send Contacts...", "-", "33147 Create New Group..."}})},
      {"a phone contact: no chat, no contacts to send",
       {1, kItemContact, 0, true, &phone, false, true},
       Join({{"*[Call This Contact]", "  *32795 Mobile:\t+4799999", "33110 Send an SMS message..."},
             kEditing,
             {"  33115 Message History...", "-", "33147 Create New Group..."}})},
      {"the test contact: called by name, no chat",
       {1, kItemContact, 0, true, &test, false, true},
       Join({{"*[Call This Contact]", "  *32956 Computer to computer", "~33110 Send an SMS message..."},
             kEditing,
             {"  33115 Message History...", "-", "33147 Create New Group..."}})},
      {"a request awaiting the user's answer: the web page, no calls, chat or SMS",
       {1, kItemContact, 0, false, &asked, false, false},
       {"32831 Visit Webpage... [example.org/x]", "-", "33121 Rename Contact...", "32777 Add Contact...",
        "32778 Delete Contact...", "-", "[View]", "  32922 Profile...", "  ~33115 Message History...", "-",
        "33147 Create New Group..."}},
      {"a request awaiting the contact's answer: no web page either",
       {1, kItemContact, 0, false, &waiting, false, true},
       {"33121 Rename Contact...", "32777 Add Contact...", "32778 Delete Contact...", "-", "[View]",
        "  32922 Profile...", "  33115 Message History...", "-", "33147 Create New Group..."}},
      {"a most-used entry of a contact",
       {1, kItemMostUsedEntry, 4, true, &phone, false, true},
       {"*[Call This Contact]", "  *32795 Mobile:\t+4799999", "33110 Send an SMS message...", "-",
        "33121 Rename Contact...", "32779 Modify Contact...", "32962 Set Speed-Dial...",
        "33174 Remove from 'most used list'", "-", "[View]", "  32922 Profile...", "  33115 Message History..."}},
      {"a most-used entry that is no contact", {1, kItemMostUsedEntry, 2, false, nullptr},
       {"32780 Call Contact", "33174 Remove from 'most used list'"}},
      {"a most-used entry never used", {1, kItemMostUsedEntry, 0, false, nullptr},
       {"32780 Call Contact", "~33174 Remove from 'most used list'"}},
      {"a contact row the store lacks", {1, kItemContact, 0, true, nullptr}, {"32780 Call Contact"}},
  };
  for (const Case& c : cases) {
    // Trimming changes the menu in place, so each case starts from its own copy.
    SMenu menu = SubMenu(M::kContactsPosition);
    // Ends the test when the resource couldn't be read, instead of failing case after case on an
    // empty menu.
    ASSERT_FALSE(menu.items.empty());
    TrimContactMenu(menu, c.state);
    EXPECT_EQ(menu.Describe(), c.expected) << c.name;
  }
}

TEST(ContactMenus, GroupMenusAndTheImportedContactsMenu) {
  SMenu groups = SubMenu(M::kGroupsPosition);
  TrimGroupMenu(groups);
  EXPECT_EQ(groups.Describe(), (Lines{"33151 Add Contact...", "-", "33152 Rename Group...", "33146 Delete Group", "-",
                                      "33145 Create Subgroup..."}));
  EXPECT_EQ(SubMenu(M::kMostUsedGroupPosition).Describe(), (Lines{"33168 Clear List"}));

  // Can be const and shared by both cases, as BuildImportedContactMenu works on a copy.
  const SMenu contacts = SubMenu(M::kContactsPosition);
  // Slot and id go together: slot 1 gives 32794 and slot 7 gives 32793 + 7 = 32800. With all slots
  // empty there is neither a default nor a separator at the top.
  const struct {
    const char* name;
    std::array<std::string, M::kNumberSlots> numbers;
    Lines expected;
  } cases[] = {
      {"numbers in slots 1 and 7: each its own item, the first the default",
       {"", "+311", "", "", "", "", "", "+317", "", ""},
       {"*32794 +311", "32800 +317", "-", "32962 Set Speed-Dial...", "-", "32777 Add Contact...",
        "32935 Send Contacts...", "-", "33147 Create New Group..."}},
      {"no numbers",
       {},
       {"32962 Set Speed-Dial...", "-", "32777 Add Contact...", "32935 Send Contacts...", "-",
        "33147 Create New Group..."}},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildImportedContactMenu(c.numbers, contacts).Describe(), c.expected) << c.name;
}

}  // namespace
}  // namespace Zorv::Contacts
