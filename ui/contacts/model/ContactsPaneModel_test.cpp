// The contacts pane's logic on the engine's real stores, with the requests
// and the main window recorded: how contacts, groups and most-used
// destinations become rows, and how renames and drops become requests.
#include "ui/contacts/model/ContactsPaneModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "ui/contacts/model/ContactListTestSupport.h"
#include "ui/contacts/model/SpeedDialList.h"

namespace Zorv::Contacts::Test {
namespace {

using Lines = std::vector<std::string>;

// Keeps every request in order and answers true without changing a store or the list. Tests can
// thus check that a rename or drop by itself leaves the rows as they were.
class CRecordingRequests final : public IContactRequests {
 public:
  // One shape for all three requests; `what` tells which fields were filled. A group request
  // leaves the contact empty, and contact requests leave the group empty.
  struct SRequest {
    std::string what;
    std::string userName;
    CContactRecord contact;
    int32_t groupId = 0;
    CContactGroupRecord group;
  };
  bool ModifyContact(const std::string& userName, const CContactRecord& contact) override {
    requests.push_back({"modify", userName, contact, 0, {}});
    return true;
  }
  bool MoveContact(const CContactRecord& contact) override {
    // A move has no separate name argument, so the recorded name is the contact's own.
    requests.push_back({"move", contact.userName, contact, 0, {}});
    return true;
  }
  bool ModifyContactGroup(int32_t groupId, const CContactGroupRecord& group) override {
    requests.push_back({"group", "", {}, groupId, group});
    return true;
  }
  std::vector<SRequest> requests;
};

// Plays the main window and the settings with plain fields that tests set and read directly.
class CRecordingHost final : public IContactsPaneHost {
 public:
  void SetDialText(const std::string& text) override { dialText = text; }
  void ClearDialText() override { dialText.clear(); }
  bool IsControlInterfaceOn() override { return controlInterface; }
  // Records the dial text as it is at this moment, so a notification sent before the text was set
  // would show the old one.
  void NotifyDialText() override { notes.push_back("dial " + dialText); }
  void NotifyGroup(const std::string& note) override { notes.push_back(note); }
  void ShowContactInProfile(const CContactRecord& contact) override { profile = contact.userName; }
  void RequestChangedDisplayPicture(const std::string& userName) override { pictures.push_back(userName); }
  bool IsOtherWindowInForeground() override { return true; }
  int32_t GetSortSetting() override { return sortSetting; }
  int32_t GetCountryKey() override { return 528; }
  // Asks the speed-dial list when a test has supplied one. Otherwise "anna" has key 7 and everyone
  // else none.
  std::string GetSpeedDialKey(const std::string& userName, uint32_t kind) override {
    if (speedDial != nullptr) return speedDial->GetKeyForContact(userName, kind);
    return userName == "anna" ? "7" : "";
  }
  std::string GetExpandedGroups() override { return expandedGroups; }
  void SetExpandedGroups(const std::string& groups) override { expandedGroups = groups; }

  std::string dialText;
  bool controlInterface = false;
  std::vector<std::string> notes;
  std::string profile;
  std::vector<std::string> pictures;
  // Sorting by status is the default here; tests that want the alphabetical order set 2.
  int32_t sortSetting = 1;
  std::string expandedGroups = ";";
  CSpeedDialList* speedDial = nullptr;
};

// A complete pane on empty stores. Filling a store does not touch the list: a test adds a record
// first and then calls the pane's update, as the engine's handler would.
struct SPane {
  SPane() { list.SetClientSize(300, 400); }

  // Returns the stored record itself, so a test can change it afterwards and have the next update
  // see the change. The reference is no longer valid once the store is emptied.
  CContactRecord& Add(const std::string& name, uint32_t kind = CContactRecord::kKindUser) {
    auto record = std::make_unique<CContactRecord>();
    record->userName = name;
    record->kind = kind;
    // Status 2 is one that sorts behind status 3, which the tests of the order rely on.
    record->presenceStatus = 2;
    contacts.AddContact(std::move(record));
    return *contacts.GetStoredContact(name, kind);
  }
  void Group(int32_t id, int32_t parent, const std::string& name) {
    auto group = std::make_unique<CContactGroupRecord>();
    group->groupNumber = id;
    group->parentGroupNumber = parent;
    group->name = name;
    groups.AddGroup(std::move(group));
  }
  TItem* Row(const std::string& name, int32_t kind = kContactUser) { return list.FindContactItem(name, kind); }
  std::string Display(const std::string& name, int32_t kind = kContactUser) {
    return list.GetDisplayName(Row(name, kind));
  }

  CContactStore contacts;
  CContactGroupStore groups;
  CMostUsedContacts mostUsed;
  CRecordingRequests requests;
  CRecordingHost host;
  CRecordingView view;
  CContactListModel list{&view};
  // Declared last because it takes the addresses of the stores and references to the list and the
  // host. Members are built in the order of declaration and destroyed in reverse, so the pane goes
  // first.
  CContactsPaneModel pane{list, {&contacts, &groups, &mostUsed, &requests}, host};
};

// A row keeps a copy of its key's text, so loading keys changes no row until the refresh. The
// phone contact is there to show that the kind takes part in the lookup.
TEST(ContactsPaneModel, RowsShowTheSpeedDialKeysLoadedAfterThem) {
  SPane s;
  CSpeedDialList keys;  // no user loaded: kept in memory only
  s.host.speedDial = &keys;
  s.Add("bert");
  s.Add("+4712345", CContactRecord::kKindPhone);
  s.pane.UpdateContact(nullptr, "bert", CContactRecord::kKindUser, nullptr);
  s.pane.UpdateContact(nullptr, "+4712345", CContactRecord::kKindPhone, nullptr);
  ASSERT_NE(s.Row("bert"), nullptr);
  ASSERT_NE(s.Row("+4712345", kContactPhone), nullptr);
  // The key list is still empty, so the row starts without a text and the "5" further down can
  // come from the refresh alone.
  EXPECT_EQ(s.Row("bert")->data->speedDialText, "");

  ASSERT_TRUE(keys.Add("bert", CContactRecord::kKindUser, "5", false));
  ASSERT_TRUE(keys.Add("+4712345", CContactRecord::kKindPhone, "12", false));
  s.pane.RefreshSpeedDialTexts();
  EXPECT_EQ(s.Row("bert")->data->speedDialText, "5");
  EXPECT_EQ(s.Row("+4712345", kContactPhone)->data->speedDialText, "12");

  // After one key is removed, the refresh must empty that row's text and leave the other contact's
  // key alone.
  keys.RemoveContact("bert", CContactRecord::kKindUser);
  s.pane.RefreshSpeedDialTexts();
  EXPECT_EQ(s.Row("bert")->data->speedDialText, "");
  EXPECT_EQ(s.Row("+4712345", kContactPhone)->data->speedDialText, "12");
}

// Checks the names a new row gets, and that a second update of the same contact finds that row
// again.
TEST(ContactsPaneModel, ContactsBecomeRowsWithTheirNames) {
  struct Case {
    const char* name;
    uint32_t kind;
    std::string first, middle, last, company, displayName;
    std::string shown, firstName;
  };
  const Case cases[] = {
      {"no name parts: the user name shown, the display name to edit", 1, "", "", "", "", "Anna B", "anna", "Anna B"},
      {"first and last name", 1, "Ann", "", "Berg", "", "Anna B", "Ann Berg", "Ann"},
      {"all four", 2, "Ann", "M", "Berg", "ACME", "", "Ann M Berg (ACME)", "Ann"},
      {"the company alone", 2, "", "", "", "ACME", "", "ACME", ""},
  };
  for (const Case& c : cases) {
    // A new pane for every case, because each case adds a contact of the same name.
    SPane s;
    CContactRecord& record = s.Add("anna", c.kind);
    record.firstName = c.first;
    record.middleName = c.middle;
    record.lastName = c.last;
    record.company = c.company;
    record.displayName = c.displayName;
    bool added = false;
    s.pane.UpdateContact(nullptr, "anna", c.kind, &added);
    EXPECT_TRUE(added) << c.name;
    TItem* row = s.Row("anna", static_cast<int32_t>(c.kind));
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(s.list.GetDisplayName(row), c.shown) << c.name;
    EXPECT_EQ(s.list.GetFirstName(row), c.firstName) << c.name;
    // The company is copied to the row for phone contacts, kind 2; a user's row is expected to
    // have none.
    EXPECT_EQ(s.list.GetCompany(row), c.kind == 2 ? c.company : "") << c.name;
    // The same call again must report no new row, and the flat list must still hold exactly one.
    s.pane.UpdateContact(nullptr, "anna", c.kind, &added);
    EXPECT_FALSE(added) << c.name;
    EXPECT_EQ(s.list.GetFlatList().size(), 1u) << c.name;
  }
}

// Follows the record's fields into the row for an ordinary user, then shows how few of them are
// taken over for the test contact.
TEST(ContactsPaneModel, WhatARowShowsOfItsContact) {
  SPane s;
  CContactRecord& anna = s.Add("anna");
  anna.numbers = {"+31612345678", "", "+31201234567", "", ""};
  // Stored types, not the list's: 3, 1 and 5 here become 3, 2 and 1 in the row. The mobile type
  // has the same number on both sides, so the home and fax checks are the ones that prove the
  // translation.
  anna.numberTypes = {3, 2, 1, 4, 5};
  anna.furtherNumbers[1] = "+31301234567";
  anna.furtherNumberTypes[1] = 5;
  anna.presenceStatus = 4;
  anna.chatCapable = true;
  anna.forwardingActive = true;
  s.pane.UpdateContact(nullptr, "anna", 1, nullptr);
  TItem* row = s.Row("anna");
  EXPECT_EQ(s.list.GetNumber(row, 0), "+31612345678");
  EXPECT_EQ(row->data->numberTypes[0], 3);  // mobile
  EXPECT_EQ(row->data->numberTypes[2], 2);  // home
  // Further number 1 follows the five slots of the first array, so its place in the row is 5 + 1 =
  // 6.
  EXPECT_EQ(s.list.GetNumber(row, 6), "+31301234567");
  EXPECT_EQ(row->data->numberTypes[6], 1);  // fax
  EXPECT_TRUE(row->data->hasMobile);
  EXPECT_TRUE(row->data->hasCallableNumber);
  EXPECT_EQ(row->data->speedDialText, "7");
  EXPECT_EQ(row->data->status, 4);
  EXPECT_TRUE(s.list.GetReachSummary(row));
  EXPECT_TRUE(row->data->canChat);
  EXPECT_TRUE(row->data->mobileMarker);

  // The service's test account keeps only its presence and reach.
  CContactRecord& test = s.Add("HENN002");
  // A name and a number that must not turn up in the row, while the status set below must.
  test.firstName = "Test";
  test.numbers[0] = "123";
  test.presenceStatus = 3;
  s.pane.UpdateContact(nullptr, "HENN002", 1, nullptr);
  // Looked up in lower case although it was added in upper case.
  TItem* testRow = s.Row("henn002");
  EXPECT_EQ(s.list.GetDisplayName(testRow), "HENN002");
  EXPECT_EQ(s.list.GetFirstName(testRow), "HENN002");
  EXPECT_FALSE(s.list.HasNumber(testRow));
  EXPECT_EQ(testRow->data->status, 3);
  // The update writes to the number field only if its row is the sole one selected, so the row is
  // selected before the second update.
  s.list.SelectItem(testRow, true);  // the one selected row: its update fills the number field
  s.pane.UpdateContact(nullptr, "HENN002", 1, nullptr);
  EXPECT_EQ(s.host.dialText, "HENN002");
}

// Takes one list through a rename, new and unknown contacts, and changes of order. Each part
// builds on the rows left by the one before.
TEST(ContactsPaneModel, RenamesGroupsAndOrder) {
  SPane s;
  s.Group(1, 0, "Friends");
  s.Group(2, 0, "Work");
  s.pane.UpdateGroup(1, nullptr);
  s.pane.UpdateGroup(2, nullptr);
  // The set is binary 110, so groups 1 and 2 both hold the contact and the row belongs in group 1.
  s.Add("old").groupNumber = (1u << 1) | (1u << 2);  // several groups: the lowest
  s.pane.UpdateContact(nullptr, "old", 1, nullptr);
  EXPECT_EQ(s.list.GetGroupId(s.Row("old")->parent), 1);
  // Renamed by the service: the row follows its new name.
  s.contacts.RemoveAll();
  s.Add("new").groupNumber = 0;  // an empty set keeps the place
  const std::string oldName = "old";
  bool added = true;
  // `added` starts as true, so the check also proves that the call resets it. The row found under
  // "old" is relabelled and stays in group 1, since the new record's empty set moves nothing.
  s.pane.UpdateContact(&oldName, "new", 1, &added);
  EXPECT_FALSE(added);
  EXPECT_EQ(s.Row("old"), nullptr);
  ASSERT_NE(s.Row("new"), nullptr);
  EXPECT_EQ(s.list.GetGroupId(s.Row("new")->parent), 1);
  // No row under the old name: a new row.
  s.Add("newer");
  // The old name has no row, so neither lookup finds one and the contact is added as new.
  const std::string gone = "gone";
  s.pane.UpdateContact(&gone, "newer", 1, &added);
  EXPECT_TRUE(added);
  // What the store does not know is not shown.
  s.pane.UpdateContact(nullptr, "stranger", 1, &added);
  EXPECT_FALSE(added);
  EXPECT_EQ(s.Row("stranger"), nullptr);

  // A presence change re-sorts: online before offline.
  s.Add("bert").presenceStatus = 2;
  s.Add("carl").presenceStatus = 2;
  s.pane.UpdateContact(nullptr, "bert", 1, nullptr);
  s.pane.UpdateContact(nullptr, "carl", 1, nullptr);
  // The groups come first, then the contacts of equal status by name. "new" is missing from these
  // names because it lies inside "Friends" and just the top level is compared.
  EXPECT_EQ(Names(s.list, s.list.GetTree()), (Lines{"Friends", "Work", "bert", "carl", "newer"}));
  uint32_t kind = 1;
  // Changes the store alone; the row moves up when RefreshContact copies the new status and sorts.
  s.contacts.SetStatus("newer", kind, 3);
  s.pane.RefreshContact("newer", 1);
  EXPECT_EQ(Names(s.list, s.list.GetTree()), (Lines{"Friends", "Work", "newer", "bert", "carl"}));
  // Nothing of the record changed (its picture file did): its row is drawn again all the same.
  s.view.Clear();
  s.pane.RefreshContact("carl", 1);
  // The view was cleared just before, so a notice for this row can come only from the refresh.
  EXPECT_NE(std::find(s.view.changed.begin(), s.view.changed.end(), s.Row("carl")), s.view.changed.end());
  // With the alphabetical setting the better status no longer counts, and "newer" goes back behind
  // "carl".
  s.host.sortSetting = 2;
  s.pane.SortList();
  EXPECT_EQ(Names(s.list, s.list.GetTree()), (Lines{"Friends", "Work", "bert", "carl", "newer"}));
}

// Covers the way from the saved text to the rows and back again: groups open as the text says, and
// opening or closing one writes the text anew.
TEST(ContactsPaneModel, GroupsOpenAsTheSettingsSay) {
  SPane s;
  // Names groups 3 and 17, so group 5 has to start closed.
  s.host.expandedGroups = ";3;17;";
  s.Group(3, 0, "Three");
  s.Group(5, 3, "Five");
  s.Group(17, 0, "Seventeen");
  s.pane.UpdateGroup(5, nullptr);  // before its parent: at the top for now
  s.pane.UpdateGroup(3, nullptr);
  s.pane.UpdateGroup(17, nullptr);
  EXPECT_TRUE(s.list.FindGroup(3)->expanded);
  EXPECT_FALSE(s.list.FindGroup(5)->expanded);
  EXPECT_TRUE(s.list.FindGroup(17)->expanded);
  // Group 5 was added while its parent had no row, and yet it must end up below group 3 once that
  // arrives.
  EXPECT_EQ(s.list.FindGroup(5)->parent, s.list.FindGroup(3));
  // Every opening and closing rewrites the text.
  s.list.SetView(nullptr);
  // Passes item-state changes to the pane, as the list's window would, and ignores the other
  // notices. Without it the expansions and selections below would never reach the pane.
  struct SForward final : IContactListView {
    explicit SForward(CContactsPaneModel& p) : pane(p) {}
    void RowChanged(const TItem&) override {}
    void InvalidateAll() override {}
    void RowsMoved(const TItem&, const TItem&) override {}
    void LayoutChanged() override {}
    void Scrolled(int) override {}
    void ItemStateChanged(TItem& row, EItemState state) override { pane.OnItemStateChanged(row, state); }
    void SearchTextCleared() override {}
    void CancelEditing() override {}
    CContactsPaneModel& pane;
  } forward{s.pane};
  // Connected after the groups are built, so adding them open does not count as something the user
  // did.
  s.list.SetView(&forward);
  s.host.controlInterface = true;
  s.list.ExpandItem(s.list.FindGroup(5), true, false);
  // "Seventeen" sorts before "Three", and "Five" follows its parent, which gives 17, 3, 5 rather
  // than the order of the ids.
  EXPECT_EQ(s.host.expandedGroups, ";17;3;5;");  // in the order shown
  s.list.CollapseItem(s.list.FindGroup(3));
  // Closing group 3 takes out its own id only. Group 5 stays in the text although it is hidden
  // now, so it is open again when its parent is.
  EXPECT_EQ(s.host.expandedGroups, ";17;5;");
  EXPECT_EQ(s.host.notes, (Lines{"5 OPENED", "3 CLOSED"}));
  // A renamed group shows its new name.
  s.groups.ModifyGroup(17, CContactGroupRecord{17, 0, "Renamed"});
  // Changing the store leaves the row's name alone; this call brings it over.
  s.pane.UpdateGroup(17, nullptr);
  EXPECT_EQ(s.list.GetDisplayName(s.list.FindGroup(17)), "Renamed");
  // Selecting a group empties the number field; a contact fills it.
  s.host.dialText = "x";
  // The field held "x" before, so an empty text proves that selecting the group cleared it.
  s.list.SelectItem(s.list.FindGroup(17), true);
  EXPECT_EQ(s.host.dialText, "");
  CContactRecord& anna = s.Add("anna");
  anna.numbers[0] = "+31201234567";
  s.pane.UpdateContact(nullptr, "anna", 1, nullptr);
  s.list.SelectItem(s.Row("anna"), true);
  EXPECT_EQ(s.host.dialText, "+31201234567");
  EXPECT_EQ(s.host.profile, "anna");
  // Opening the contact's row asks for the picture; the selection above had not done so, as the
  // list holds a single request.
  s.list.ExpandItem(s.Row("anna"), false, true);
  EXPECT_EQ(s.host.pictures, Lines{"anna"});
}

// The contact starts as Old / Name / Co in every case, and the edit text holds one name part per
// line, with an empty line for the middle name.
TEST(ContactsPaneModel, NameEditsBecomeModifyRequests) {
  struct Case {
    const char* name;
    uint32_t kind;
    const char* text;
    bool sent;
    std::string first, middle, last, company, userName;
  };
  const Case cases[] = {
      {"a telephone contact renamed", 2, "Ann\r\n\r\nBerg\r\nACME", true, "Ann", "", "Berg", "ACME",
       "Ann Berg ACME"},
      {"a telephone contact's parts all emptied", 2, "\r\n\r\n\r\n", false, "", "", "", "", ""},
      {"a telephone contact unchanged", 2, "Old\r\n\r\nName\r\nCo", false, "", "", "", "", ""},
      {"a user renamed, the company emptied", 1, "Ann\r\nM\r\nBerg", true, "Ann", "M", "Berg", "", "shop"},
      {"a user with the same three names", 1, "Old\r\n\r\nName", false, "", "", "", "", ""},
      {"line breaks taken out: the first line", 1, "Ann Berg", true, "Ann Berg", "", "", "", "shop"},
  };
  for (const Case& c : cases) {
    SPane s;
    CContactRecord& record = s.Add("shop", c.kind);
    record.firstName = "Old";
    record.lastName = "Name";
    record.company = "Co";
    SOwnerMessage edit;
    edit.slot = EOwnerSlot::kContactEdited;
    edit.userName = "shop";
    edit.kind = static_cast<int32_t>(c.kind);
    edit.text = c.text;
    s.pane.OnOwnerMessage(edit);
    // An assertion rather than an expectation, because the code below reads the first request and
    // must not run when there is none.
    ASSERT_EQ(s.requests.requests.size(), c.sent ? 1u : 0u) << c.name;
    if (!c.sent) continue;
    const auto& sent = s.requests.requests[0];
    EXPECT_EQ(sent.what, "modify") << c.name;
    EXPECT_EQ(sent.userName, "shop") << c.name;  // the name it is known under now
    EXPECT_EQ(sent.contact.firstName, c.first) << c.name;
    EXPECT_EQ(sent.contact.middleName, c.middle) << c.name;
    EXPECT_EQ(sent.contact.lastName, c.last) << c.name;
    EXPECT_EQ(sent.contact.company, c.company) << c.name;
    EXPECT_EQ(sent.contact.userName, c.userName) << c.name;
  }
}

// Mixes requests that must go out with ones that must be held back, so the totals show that the
// refused ones left no trace.
TEST(ContactsPaneModel, DropsAndGroupEditsBecomeRequests) {
  SPane s;
  s.Add("anna").groupNumber = 1;
  s.Group(3, 0, "Three");
  s.Group(4, 3, "Four");
  s.pane.UpdateGroup(3, nullptr);
  s.pane.UpdateGroup(4, nullptr);
  SOwnerMessage drop;
  drop.slot = EOwnerSlot::kContactDropped;
  drop.userName = "anna";
  drop.kind = 1;
  // Group 4 becomes the set 1 << 4 = 16, which replaces the former set 1.
  drop.targetGroupId = 4;
  s.pane.OnOwnerMessage(drop);
  drop.targetGroupId = 64;  // beyond a group set: refused
  s.pane.OnOwnerMessage(drop);
  // The target is a good one this time, so it is the unknown contact that stops the request.
  drop.userName = "nobody";
  drop.targetGroupId = 3;
  s.pane.OnOwnerMessage(drop);
  ASSERT_EQ(s.requests.requests.size(), 1u);
  EXPECT_EQ(s.requests.requests[0].what, "move");
  EXPECT_EQ(s.requests.requests[0].contact.groupNumber, uint64_t{1} << 4);

  SOwnerMessage group;
  group.slot = EOwnerSlot::kGroupDropped;
  group.groupId = 3;
  group.targetGroupId = 4;  // below itself: refused
  s.pane.OnOwnerMessage(group);
  // Group 4 leaves group 3 for the top level, target 0. None of its own groups lies on that way,
  // so the request is sent.
  group.groupId = 4;
  group.targetGroupId = 0;
  s.pane.OnOwnerMessage(group);
  SOwnerMessage rename;
  rename.slot = EOwnerSlot::kGroupEdited;
  rename.groupId = 3;
  rename.text = "Three";  // unchanged
  s.pane.OnOwnerMessage(rename);
  rename.text = "Drei";
  s.pane.OnOwnerMessage(rename);
  // Three in all: the contact's move, group 4's new parent and group 3's new name. The drop below
  // itself and the unchanged name add nothing.
  ASSERT_EQ(s.requests.requests.size(), 3u);
  EXPECT_EQ(s.requests.requests[1].groupId, 4);
  EXPECT_EQ(s.requests.requests[1].group.parentGroupNumber, 0);
  EXPECT_EQ(s.requests.requests[2].group.name, "Drei");
  // The list changes only when the engine reports back.
  EXPECT_EQ(s.list.GetDisplayName(s.list.FindGroup(3)), "Three");
}

// Four destinations go in and two entries come out, since one number belongs to a contact and one
// name belongs to nobody.
TEST(ContactsPaneModel, MostUsedDestinations) {
  SPane s;
  CContactRecord& anna = s.Add("anna");
  anna.numbers[0] = "+31201234567";
  anna.presenceStatus = 3;
  s.pane.UpdateContact(nullptr, "anna", 1, nullptr);
  // Counts go into the store first; the pane reads the totals when UpdateMostUsed is called for a
  // destination.
  s.mostUsed.CountCall("anna", 528, 1);
  s.mostUsed.CountCall("anna", 528, 1);
  s.mostUsed.CountCall("+31301234567", 528, 0);
  s.mostUsed.CountSms("020 123 4567", 528, 0);  // anna's number
  s.mostUsed.CountCall("gone", 528, 1);         // a user no contact holds
  s.pane.PrepareMostUsed(true, 10);
  bool added = false;
  for (const auto& [text, kind] : std::vector<std::pair<std::string, uint32_t>>{
           {"anna", 1}, {"+31301234567", 0}, {"020 123 4567", 0}, {"gone", 1}}) {
    // The name comes before the number, so the entry for "anna" exists when her number is resolved
    // to her, and the two join. "gone" has a user's kind but no contact, so it gets no row.
    s.pane.UpdateMostUsed(text, kind, &added);
  }
  const TItem* group = s.list.GetMostUsedGroup();
  ASSERT_NE(group, nullptr);
  // anna's call and her number's SMS are one entry on anna's data.
  EXPECT_EQ(Names(s.list, group->children), (Lines{"anna", "+31301234567"}));
  const TItem* entry = group->children[0].get();
  // The entry shares the contact row's data object instead of holding a copy, so a change to the
  // contact shows in both places.
  EXPECT_EQ(entry->data, s.Row("anna")->data);
  // The store has no count for this text, so no row is added.
  s.pane.UpdateMostUsed("unknown", 0, &added);
  EXPECT_FALSE(added);
  // Switched off, the group and its entries are hidden.
  s.pane.PrepareMostUsed(false, 10);
  // Hiding the group leaves the contact's own row in place.
  EXPECT_EQ(Shown(s.list), (Lines{"anna"}));
}

}  // namespace
}  // namespace Zorv::Contacts::Test
