// The contact commands on a list and stores of the test's own, the main
// window and the engine recorded: what each kind of contact is called as,
// the double click, an imported contact's numbers, deleting after the
// question, the new group's name and its answer, speed-dial keys taken from
// the contact that held them, the add-contact dialog's group, the SMS
// recipients, the home pages that may open.
#include "ui/contacts/model/ContactCommands.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/model/ContactCommandsTestSupport.h"
#include "ui/contacts/model/ContactListTestSupport.h"
#include "ui/contacts/model/SpeedDialList.h"

namespace Zorv::Contacts {
namespace {

using Lines = std::vector<std::string>;

// Accepts every request and changes neither a store nor the list, just as the real engine reports
// changes later. A test that needs the outcome, such as a new group's row, has to add it itself.
// Its log is separate from the host's; SRig::Take joins the two.
class CRecordingRequests final : public IContactCommandRequests {
 public:
  bool IsLoggedOn() override { return loggedOn; }
  bool DeleteContact(const std::string& userName, uint32_t kind) override {
    log.push_back("delete " + userName + " " + std::to_string(kind));
    return true;
  }
  bool DeleteContactGroup(int32_t groupId) override {
    log.push_back("delete group " + std::to_string(groupId));
    return true;
  }
  // Each request gets the same id, 77, so a matching answer must be passed to OnAddGroupResult
  // with 77 and any other id plays a foreign answer.
  bool AddContactGroup(const CContactGroupRecord& group, uint16_t& queryId) override {
    log.push_back("add group " + group.name + " in " + std::to_string(group.parentGroupNumber));
    queryId = 77;
    return true;
  }
  void StopRequest(uint16_t queryId) override { log.push_back("stop " + std::to_string(queryId)); }
  bool loggedOn = true;
  Lines log;
};

// One complete set of stores, list, recorders and commands, with nothing shared between rigs. A
// contact has to be in both the store and the list, because the commands find the row in the list
// and the record behind it in the store.
struct SRig {
  SRig() { list.SetClientSize(300, 600); }

  // Ownership of the record moves into the store, so it is looked up again to return the stored
  // one. Tests change that record through the reference and the commands see it. The list row gets
  // only name and kind here: a status or number set on the record does not reach the row by
  // itself.
  CContactRecord& Add(const std::string& name, uint32_t kind, int32_t status = CContactRecord::kStatusOffline) {
    auto record = std::make_unique<CContactRecord>();
    record->userName = name;
    record->kind = kind;
    record->presenceStatus = status;
    contacts.AddContact(std::move(record));
    list.AddContact(name, static_cast<int32_t>(kind), name, name, "", "", "");
    return *contacts.GetStoredContact(name, kind);
  }
  TItem* Row(const std::string& name, int32_t kind) { return list.FindContactItem(name, kind); }
  // Clears the old selection first, so exactly the given rows end up selected; the commands then
  // work on the first selected shown row.
  void Select(std::initializer_list<TItem*> rows) {
    list.ClearSelection();
    for (TItem* row : rows) list.SelectItem(row, false);
  }
  // Request lines come before host lines whatever the real order was: a delete confirmed by a
  // question reads "delete bert 1" and then "box Are you sure...". Both logs are emptied, so the
  // next call shows only what happened since.
  Lines Take() {
    Lines all = requests.log;
    all.insert(all.end(), host.log.begin(), host.log.end());
    requests.log.clear();
    host.log.clear();
    return all;
  }

  CContactStore contacts;
  CContactGroupStore groups;
  CMostUsedContacts mostUsed;
  Test::CRecordingView view;
  CContactListModel list{&view};
  CRecordingRequests requests;
  Test::CRecordingCommandsHost host;
  CSpeedDialList speedDial;
  // Must stay the last member: it is built from the list, the recorders and the speed-dial list,
  // which have to be constructed before it and outlive it.
  CContactCommands commands{list, {&contacts, &groups, &mostUsed, nullptr}, requests, host, &speedDial};
};

TEST(ContactCommands, EachKindOfContactIsCalledAsItCanBeReached) {
  struct Case {
    const char* name;
    std::function<void(CContactRecord&)> set;
    uint32_t kind;
    bool direct;
    Lines expected;
  };
  // bert starts online in every case, so an empty setter means an online contact with no numbers.
  // The number after the setter is the contact's kind (1 a user, 2 a phone contact), not the dial
  // kind in the expected line.
  const Case cases[] = {
      {"an online user by name", [](CContactRecord&) {}, 1, false, {"dial 1 bert"}},
      {"an online user reached over SIP (status 8)",
       [](CContactRecord& c) { c.presenceStatus = CContactRecord::kStatusOnlineSip; }, 1, false, {"dial 3 bert"}},
      {"the engine's connection method SIP decides",
       [](CContactRecord& c) {
         // The status stays plain online, so only the known connection method can turn this call
         // into "dial 3".
         c.connectionMethodKnown = true;
         c.connectionMethod = 3;
       },
       1, false, {"dial 3 bert"}},
      {"another connection method: an ordinary call",
       [](CContactRecord& c) {
         // The reverse of the case before: the status alone would give "dial 3", but a known
         // connection method outranks it and the call goes out as "dial 1".
         c.connectionMethodKnown = true;
         c.connectionMethod = 1;
         c.presenceStatus = CContactRecord::kStatusOnlineSip;
       },
       1, false, {"dial 1 bert"}},
      {"an offline user with a number: the number",
       [](CContactRecord& c) {
         // Slot 0 stays empty, so the search has to pass over empty slots to find +4711111 in slot
         // 1.
         c.presenceStatus = CContactRecord::kStatusOffline;
         c.numbers[1] = "+4711111";
       },
       1, false, {"dial 2 +4711111"}},
      {"an offline user with nothing to dial: told why",
       [](CContactRecord& c) { c.presenceStatus = CContactRecord::kStatusOffline; }, 1, false,
       {"box bert is not online and has no valid numbers in his/her profile that can be dialed.\r\nPlease contact "
        "this user later when he/she is online."}},
      {"phone-to-phone to a user: the first of the five numbers",
       [](CContactRecord& c) {
         // Both number lists are filled to show which one counts: slot 3 of `numbers` is dialled
         // and the further number is ignored, even though the user is online.
         c.furtherNumbers[0] = "+4700000";
         c.numbers[3] = "+4733333";
       },
       1, true, {"dial 2 +4733333 direct"}},
      {"phone-to-phone to a user without numbers: nothing", [](CContactRecord&) {}, 1, true, {}},
      {"a phone contact: its number, phone-to-phone as asked",
       [](CContactRecord& c) { c.numbers[0] = "+4722222"; }, 2, true, {"dial 2 +4722222 direct"}},
  };
  for (const Case& c : cases) {
    // A new rig for each case keeps one case's status, method and numbers out of the next.
    SRig rig;
    CContactRecord& bert = rig.Add("bert", c.kind, CContactRecord::kStatusOnline);
    c.set(bert);
    rig.commands.CallContact(bert, c.direct);
    EXPECT_EQ(rig.Take(), c.expected) << c.name;
  }
  SRig rig;  // the test contact is always called by its name, in capitals
  // Offline and without numbers, any other user would get the "is not online" box; this name is
  // dialled all the same.
  CContactRecord& test = rig.Add("henn002", 1, CContactRecord::kStatusOffline);
  rig.commands.CallContact(test, false);
  EXPECT_EQ(rig.Take(), (Lines{"dial 1 HENN002"}));
}

TEST(ContactCommands, MenuCommandsAndClicksReachTheirTargets) {
  SRig rig;
  CContactRecord& bert = rig.Add("bert", 1, CContactRecord::kStatusOnline);
  // The menu numbers its slots through both lists: `numbers` fills 0 to 4 and `furtherNumbers`
  // follows from 5. So kNumber0 + 2 dials this number, and kNumber0 + 6 dials furtherNumbers[1],
  // as 5 + 1 = 6.
  bert.numbers[2] = "+4799999";
  bert.furtherNumbers[1] = "+4798888";
  // Stored without a plus sign; the command adds it, giving "dial 2 +3112345".
  bert.voipInNumber = "3112345";
  bert.homePage = "example.org/bert";
  CContactRecord& shop = rig.Add("shop", 2);
  shop.numbers[0] = "+4722222";
  shop.numbers[2] = "+4723333";
  shop.numbers[4] = "+4724444";
  // Slot 4 counts for SMS once its type says mobile, and slot 2 counts without a type being set
  // here, while slot 0 does not. That makes the "choose of 2", and the recording host picks the
  // last, +4724444.
  shop.numberTypes[4] = CContactRecord::kNumberMobile;
  // Add gives the row no numbers, so slot 0 is filled by hand to match the record.
  rig.list.SetNumber(rig.Row("shop", 2), 0, "+4722222", 1);
  namespace M = ContactMenu;
  const struct {
    const char* name;
    const char* row;
    int32_t kind;
    std::function<void()> act;
    Lines expected;
  } cases[] = {
      {"call this contact: computer to computer", "bert", 1, [&] { rig.commands.Run(M::kComputerToComputer); },
       {"dial 1 bert"}},
      {"call the VoipIn number", "bert", 1, [&] { rig.commands.Run(M::kVoipIn); }, {"dial 2 +3112345"}},
      {"call number 2", "bert", 1, [&] { rig.commands.Run(M::kNumber0 + 2); }, {"dial 2 +4799999"}},
      {"call further number 1", "bert", 1, [&] { rig.commands.Run(M::kNumber0 + 6); }, {"dial 2 +4798888"}},
      {"call contact", "bert", 1, [&] { rig.commands.Run(M::kCallContact); }, {"dial 1 bert"}},
      {"double click on a user", "bert", 1, [&] { rig.commands.OnDoubleClick(); }, {"dial 1 bert"}},
      {"double click on a phone contact: its first number", "shop", 2, [&] { rig.commands.OnDoubleClick(); },
       {"dial 2 +4722222"}},
      {"a number clicked", "bert", 1, [&] { rig.commands.OnNumberClick("+4799999", false); }, {"dial 2 +4799999"}},
      {"a call icon clicked: phone-to-phone", "bert", 1, [&] { rig.commands.OnNumberClick("+4799999", true); },
       {"dial 2 +4799999 direct"}},
      {"chat", "bert", 1, [&] { rig.commands.Run(M::kChat); }, {"chat bert"}},
      {"the chat icon", "bert", 1, [&] { rig.commands.OnChatIcon("bert"); }, {"chat bert"}},
      {"the SMS icon with one mobile number", "bert", 1, [&] { rig.commands.OnSmsIcon("bert", 1); },
       {"sms +4799999 to bert 1"}},
      {"the SMS icon with several: the user chooses", "shop", 2, [&] { rig.commands.OnSmsIcon("shop", 2); },
       {"choose of 2", "sms +4724444 to shop 2"}},
      {"profile", "bert", 1, [&] { rig.commands.Run(M::kViewProfile); }, {"profile bert"}},
      {"message history", "bert", 1, [&] { rig.commands.Run(M::kMessageHistory); }, {"history bert"}},
      {"send contacts", "bert", 1, [&] { rig.commands.Run(M::kSendContacts); }, {"send contacts bert"}},
      {"the home page with its scheme", "bert", 1, [&] { rig.commands.Run(M::kVisitWebPage); },
       {"open http://example.org/bert"}},
      {"modify", "bert", 1, [&] { rig.commands.Run(M::kModifyContact); }, {"modify bert"}},
      {"rename", "bert", 1, [&] { rig.commands.Run(M::kRenameContact); }, {"edit"}},
      {"rename group on a contact: nothing", "bert", 1, [&] { rig.commands.Run(M::kRenameGroup); }, {}},
      {"a business card by SMS", "bert", 1, [&] { rig.commands.Run(M::kSendAsVcard); },
       {"vcard to +4755555: bert  example.org/bert"}},
      {"add contact outside any group: group 0", "bert", 1, [&] { rig.commands.Run(M::kAddContact); },
       {"add contact in 1"}},
  };
  // All cases share one rig, so each selects its own row and Take empties the logs before the
  // next. In "add contact in 1" the 1 is a bit mask, not a group id: group 0 is bit 0, 1 << 0 = 1.
  for (const auto& c : cases) {
    rig.Select({rig.Row(c.row, c.kind)});
    c.act();
    EXPECT_EQ(rig.Take(), c.expected) << c.name;
  }
  // Logged off, the command answers with a box and the modify dialog must not open, so the box is
  // the only line.
  rig.requests.loggedOn = false;
  rig.Select({rig.Row("bert", 1)});
  rig.commands.Run(M::kModifyContact);
  EXPECT_EQ(rig.Take(), (Lines{"box The client is not logged on"}));
  // Several selected: one SMS to every mobile number.
  rig.Select({rig.Row("bert", 1), rig.Row("shop", 2)});
  // No chooser opens for several contacts: shop gives its first mobile number, +4723333 from slot
  // 2, where the SMS icon asked. Numbers and names are joined in the same order, so they pair up.
  rig.commands.Run(M::kSendSms);
  EXPECT_EQ(rig.Take(), (Lines{"sms +4799999;+4723333 to bert;shop 2"}));
}

TEST(ContactCommands, DeletingAsksFirstAndNoCancels) {
  SRig rig;
  rig.Add("bert", 1);
  rig.Add("shop", 2);
  // The group is added to the list only; its deletion needs no more than the id held by the row.
  rig.list.AddGroup(0, 3, "Friends", true);
  rig.Select({rig.Row("bert", 1)});
  // With No, the question is the only line: no request may reach the engine.
  rig.host.answer = ContactBox::kAnswerNo;
  rig.commands.Run(ContactMenu::kDeleteContact);
  EXPECT_EQ(rig.Take(), (Lines{"box Are you sure you want to delete the selected contact?"}));
  rig.host.answer = 6;
  // The selection outlives the refused delete, so the Delete key works on bert again and, after
  // Yes, reports true.
  EXPECT_TRUE(rig.commands.DeleteSelection());
  EXPECT_EQ(rig.Take(), (Lines{"delete bert 1", "box Are you sure you want to delete the selected contact?"}));
  // Two rows give one question, in the plural, but one request for each contact with its own kind.
  rig.Select({rig.Row("bert", 1), rig.Row("shop", 2)});
  rig.commands.Run(ContactMenu::kDeleteContact);
  EXPECT_EQ(rig.Take(), (Lines{"delete bert 1", "delete shop 2",
                               "box Are you sure you want to delete the selected contacts?"}));
  // The same entry point follows the type of the selected row: here it asks about a group and
  // sends a group request.
  rig.Select({rig.list.FindGroup(3)});
  EXPECT_TRUE(rig.commands.DeleteSelection());
  EXPECT_EQ(rig.Take(), (Lines{"delete group 3", "box Are you sure you want to delete the selected group?"}));
  rig.list.ClearSelection();
  EXPECT_FALSE(rig.commands.DeleteSelection());
}

TEST(ContactCommands, ANewGroupTakesTheNextFreeNameAndItsAnswerOpensTheEditor) {
  SRig rig;
  // Adds the group to both places: NewGroupName reads the siblings' names from the store, while
  // selecting and editing need the row in the list.
  const auto group = [&](int32_t id, int32_t parent, const std::string& name) {
    auto record = std::make_unique<CContactGroupRecord>();
    record->groupNumber = id;
    record->parentGroupNumber = parent;
    record->name = name;
    rig.groups.AddGroup(std::move(record));
    rig.list.AddGroup(parent, id, name, false);
  };
  group(1, 0, "Friends");
  EXPECT_EQ(CContactCommands::NewGroupName(rig.groups, 0), "New group");
  // Names are compared without regard to case, so "new GROUP" blocks "New group" and the next try,
  // "New group (1)", is free. Once that is taken too, the result is "New group (2)".
  group(2, 0, "new GROUP");
  EXPECT_EQ(CContactCommands::NewGroupName(rig.groups, 0), "New group (1)");
  EXPECT_EQ(CContactCommands::NewGroupName(rig.groups, 1), "New group");  // another parent
  group(3, 0, "New group (1)");
  EXPECT_EQ(CContactCommands::NewGroupName(rig.groups, 0), "New group (2)");

  // Below the current row's group.
  rig.Select({rig.list.FindGroup(1)});
  // Group 1 has no subgroups yet, so the plain name is free there although it is taken at the top
  // level.
  rig.commands.Run(ContactMenu::kCreateSubgroup);
  EXPECT_EQ(rig.Take(), (Lines{"add group New group in 1"}));
  EXPECT_EQ(rig.commands.PendingGroupQuery(), 77);

  // The service's answer for another query is not this one's.
  CVoipSignalingMessageV2 answer;
  // Result 1 is the success answer, and Group names the new group whose row will be edited.
  answer.m_tResultV1.result = 1;
  answer.m_tContactGroupV1.Group = 4;
  // Id 12 does not match the pending 77, so the answer is dropped without a line and the query
  // stays pending for the real one below.
  rig.commands.OnAddGroupResult(12, 0, &answer);
  EXPECT_EQ(rig.Take(), Lines{});
  // The row must exist before the matching answer arrives, because the handler selects and focuses
  // group 4 and then starts the editor on the current row.
  group(4, 1, "New group");  // the engine reported the group
  rig.commands.OnAddGroupResult(77, 0, &answer);
  EXPECT_EQ(rig.Take(), (Lines{"stop 77", "edit"}));
  EXPECT_TRUE(rig.list.IsSelected(rig.list.FindGroup(4)));
  EXPECT_EQ(rig.list.GetSelectedCount(), 1);
  EXPECT_EQ(rig.list.GetFocusedItem(), rig.list.FindGroup(4));

  const struct {
    uint32_t kind;
    uint16_t result;
    const char* told;
  } answers[] = {
      {1, 0, "Unable to add group"},
      {0, 4, "Sorry, there was an error on the server, please try again later."},
      {0, 7, "You are not logged on, please (re)logon."},
      {0, 35, "Invalid group name specified"},
      {0, 36, "You have reached/exceeded the maximum number of groups."},
      {0, 37, "You have reached the maximum group depth.\r\nNo more subgroups can be added to this group."},
  };
  // An answer ends the pending query, so every round sends a new request first. Each round logs
  // three lines, "add group ...", "stop 77" and the box, which is last because Take puts host
  // lines after requests. A kind other than 0 is a time-out and comes with a null answer, so its
  // result value plays no part.
  for (const auto& a : answers) {
    rig.commands.Run(ContactMenu::kCreateGroup);
    answer.m_tResultV1.result = a.result;
    rig.commands.OnAddGroupResult(77, a.kind, a.kind == 0 ? &answer : nullptr);
    const Lines log = rig.Take();
    ASSERT_EQ(log.size(), 3u) << a.told;
    EXPECT_EQ(log.back(), std::string("box ") + a.told);
  }
}

TEST(ContactCommands, ASpeedDialKeyIsTakenFromTheContactThatHeldIt) {
  SRig rig;
  rig.Add("bert", 1);
  rig.Add("shop", 2);
  // The key is stored in the speed-dial list and shown as text on the row; both are set up here so
  // the test can see both being cleared for shop.
  ASSERT_TRUE(rig.speedDial.Add("shop", 2, "5", false));
  rig.list.SetSpeedDialText(rig.Row("shop", 2), "5");

  rig.Select({rig.Row("bert", 1)});
  rig.host.typedKey = "5";
  rig.commands.Run(ContactMenu::kSetSpeedDial);
  EXPECT_EQ(rig.Take(), (Lines{"speed dial bert (bert) was ''"}));
  EXPECT_EQ(rig.speedDial.GetKeyForContact("bert", 1), "5");
  EXPECT_EQ(rig.speedDial.GetKeyForContact("shop", 2), "");
  // The row texts change at once, without waiting for an engine report: the key appears at bert
  // and disappears from shop.
  EXPECT_EQ(rig.Row("bert", 1)->data->speedDialText, "5");
  EXPECT_EQ(rig.Row("shop", 2)->data->speedDialText, "");

  rig.host.typedKey = "";  // an empty key removes bert's
  // bert is still selected, and the dialog now starts with '5', which shows that the first run
  // stored the key.
  rig.commands.Run(ContactMenu::kSetSpeedDial);
  EXPECT_EQ(rig.Take(), (Lines{"speed dial bert (bert) was '5'"}));
  EXPECT_EQ(rig.speedDial.GetKeyForContact("bert", 1), "");
  EXPECT_EQ(rig.Row("bert", 1)->data->speedDialText, "");
}

TEST(ContactCommands, AnImportedContactsMenuCallsTheNumbersItShows) {
  SRig rig;
  // Only the second and fourth numbers are filled; the empty ones must not become menu entries.
  rig.contacts.AddAddressBookContact("Olga", {"", "+4711111", "", "+4733333"}, {2, 3, 4, 2});
  TItem* olga = rig.list.AddContact("Olga", kContactAddressBook, "Olga", "Olga", "", "", "");
  rig.list.SetNumber(olga, 1, "+4711111", 1);
  // The fourth address-book number sits in row slot 7, not 3, so the menu commands have to follow
  // the row's slots rather than the position in the address book.
  rig.list.SetNumber(olga, 7, "+4733333", 1);
  rig.Select({olga});
  SMenu contacts;
  for (int id : {ContactMenu::kSetSpeedDial, ContactMenu::kAddContact, ContactMenu::kSendContacts,
                 ContactMenu::kCreateGroup}) {
    SMenuNode item;
    item.id = id;
    item.text = std::to_string(id);
    contacts.items.push_back(item);
  }
  SMenu menu;
  // Has to run before the number commands: it keeps the imported contact's numbers by slot, and
  // the calls below read them from there.
  ASSERT_TRUE(rig.commands.PrepareMenu(contacts, {}, {}, menu));
  EXPECT_EQ(menu.Describe().front(), "*32794 +4711111");
  // Calling slot 7 before slot 1 shows that the slot picks the number, not the order in the menu.
  rig.commands.Run(ContactMenu::kNumber0 + 7);
  rig.commands.Run(ContactMenu::kNumber0 + 1);
  EXPECT_EQ(rig.Take(), (Lines{"dial 2 +4733333", "dial 2 +4711111"}));
}

TEST(ContactCommands, OnlyWebPagesOpenFromAContactsHomePage) {
  const struct {
    const char* page;
    const char* opened;
  } cases[] = {
      {"example.org/bert", "http://example.org/bert"},
      {"  https://example.org ", "https://example.org"},
      {"HTTP://example.org", "HTTP://example.org"},
      {"example.org:8080/x", ""},  // reads as a scheme: refused rather than guessed
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"callto:bert", ""},
      {"http:example.org", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CContactCommands::HomePageUrl(c.page), c.opened) << c.page;
}

}  // namespace
}  // namespace Zorv::Contacts
