/*
 * Runs both stores against small sets of made-up contacts and groups and compares their answers
 * with values worked out by hand. Contact builds the records, KeyOrder reads the key order through
 * GetFirst and GetNext, and FirstByName uses the name search, which walks the record order. Steps
 * within a test build on each other: later expectations count on what earlier calls added, renamed
 * or removed, so a new step in the middle can change the results below it.
 */
#include "engine/contacts/ContactStore.h"

#include <gtest/gtest.h>

#include "engine/brand/EngineTestSupport.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

using R = CContactRecord;
constexpr int32_t kNetherlands = 528;

std::unique_ptr<R> Contact(const std::string& name, uint32_t kind, const std::string& display = {},
                           std::vector<std::string> numbers = {}) {
  auto record = std::make_unique<R>();
  record->userName = name;
  record->kind = kind;
  record->displayName = display;
  record->country = kNetherlands;
  // Fills the record's slots from index 0 without a bounds check, so the list must not be longer
  // than record->numbers. An empty string leaves its slot empty and moves the next number one slot
  // on.
  std::copy(numbers.begin(), numbers.end(), record->numbers.begin());
  return record;
}

// "name/kind" of every record in key order.
std::vector<std::string> KeyOrder(CContactStore& store) {
  std::vector<std::string> keys;
  R record;
  for (bool ok = store.GetFirst(record); ok; ok = store.GetNext(record)) {
    keys.push_back(record.userName + "/" + std::to_string(record.kind));
  }
  return keys;
}

// The record order, through the search by name (it walks in that order).
std::string FirstByName(CContactStore& store, const std::string& text) {
  R record;
  bool ambiguous = false;
  return store.FindContactByName(text, record, ambiguous) ? record.userName + (ambiguous ? " (ambiguous)" : "")
                                                          : "none";
}

TEST(ContactStore, KindRuleCaseAndKeyOrder) {
  CContactStore store;
  store.AddContact(Contact("anna", R::kKindPhone, "", {"0201234567"}));
  store.AddContact(Contact("anna", R::kKindUser, "Anna S."));
  store.AddContact(Contact("Bob", R::kKindUser));
  store.AddContact(Contact("ab", R::kKindAddressBook));
  store.AddContact(Contact("a", R::kKindUser));
  store.AddContact(Contact("Zed", R::kKindPhone));
  // This name tells which way the letters are folded: '[' is 91 and 'a' is 97, so folding to lower
  // case puts it first, while folding to upper case ('Z' is 90) would put it last.
  store.AddContact(Contact("[x]", R::kKindPhone));  // '[' lies between the upper- and lower-case letters

  // Names by their bytes with A-Z folded, shorter first, then the kind.
  EXPECT_EQ(KeyOrder(store), (std::vector<std::string>{"[x]/2", "a/1", "ab/3", "anna/1", "anna/2", "Bob/1", "Zed/2"}));

  R found;
  EXPECT_TRUE(store.FindContact("ANNA", 0, found));
  EXPECT_EQ(found.kind, R::kKindUser);  // kind 0: a user of the service first
  uint32_t kind = 0;
  EXPECT_TRUE(store.ContactExists("zed", kind));
  EXPECT_EQ(kind, R::kKindPhone);
  kind = 0;
  EXPECT_FALSE(store.ContactExists("ab", kind));  // address-book contacts only when asked for
  kind = R::kKindAddressBook;
  EXPECT_TRUE(store.ContactExists("AB", kind));

  // The same {name, kind} in other letters replaces the record in its place.
  EXPECT_EQ(FirstByName(store, "bob"), "Bob");
  // BOB takes Bob's place in the record order, still behind the user anna, and both now have the
  // display name Anna S., so the search for it finds anna first and is ambiguous.
  store.AddContact(Contact("BOB", R::kKindUser, "Anna S."));
  EXPECT_EQ(store.GetCount(), 7u);
  EXPECT_EQ(FirstByName(store, "anna s."), "anna (ambiguous)");  // the user anna, then BOB
  R bob;
  ASSERT_TRUE(store.FindContact("bob", 1, bob));
  EXPECT_EQ(bob.userName, "BOB");

  std::string text;
  kind = 0;
  EXPECT_TRUE(store.GetDisplayName("anna", kind, text));
  EXPECT_EQ(text, "Anna S.");
  kind = 2;
  EXPECT_TRUE(store.GetDisplayName("anna", kind, text));
  EXPECT_EQ(text, "anna");
  kind = 0;
  EXPECT_FALSE(store.GetDisplayName("nobody", kind, text));

  kind = 0;
  // Kind 0 removes the user alone; the telephone contact of the same name is what the next lookup
  // finds.
  EXPECT_TRUE(store.RemoveContact("Anna", kind));
  EXPECT_EQ(kind, R::kKindUser);
  kind = 0;
  EXPECT_TRUE(store.FindContact("anna", 0, found));
  EXPECT_EQ(found.kind, R::kKindPhone);
  store.RemoveAll();
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_FALSE(store.GetFirst(found));

  // The service's echo test is a user of the service even when not stored.
  CContactStore empty;
  // Starting from kind 2 shows that the kind is overwritten, not just filled in.
  kind = 2;
  EXPECT_TRUE(empty.GetDisplayName("ECHO123", kind, text));
  EXPECT_EQ(kind, R::kKindUser);
  EXPECT_EQ(text, "ECHO123");
}

// Two names that agree in their first 40 characters are two contacts. (The
// index places a name by those 40; a second such name once landed on the
// first one's record and replaced it.)
TEST(ContactStore, NamesThatAgreeInTheirFirst40CharactersAreTwoContacts) {
  CContactStore store;
  // The names differ only from the 41st character on, or by being shorter, and are added in an
  // order other than the key order, so the list below shows real sorting: 39 letters, 40 letters,
  // then -home before -mobile.
  const std::string stem(40, 'x');
  store.AddContact(Contact(stem + "-mobile", R::kKindAddressBook, "", {}));
  store.AddContact(Contact(stem + "-home", R::kKindAddressBook, "", {}));
  store.AddContact(Contact(stem, R::kKindAddressBook, "", {}));
  store.AddContact(Contact(std::string(39, 'x'), R::kKindAddressBook, "", {}));
  EXPECT_EQ(store.GetCount(), 4u);
  EXPECT_EQ(KeyOrder(store),
            (std::vector<std::string>{std::string(39, 'x') + "/3", stem + "/3", stem + "-home/3", stem + "-mobile/3"}));
  R found;
  EXPECT_TRUE(store.FindContact(stem + "-MOBILE", R::kKindAddressBook, found));
  EXPECT_EQ(found.userName, stem + "-mobile");
  EXPECT_TRUE(store.FindContact(stem + "-home", R::kKindAddressBook, found));
  EXPECT_FALSE(store.FindContact(stem + "-work", R::kKindAddressBook, found));
  uint32_t kind = R::kKindAddressBook;
  // The neighbours that share the first 40 characters must outlive the removal.
  EXPECT_TRUE(store.RemoveContact(stem + "-home", kind));
  EXPECT_TRUE(store.FindContact(stem + "-mobile", R::kKindAddressBook, found));
  EXPECT_TRUE(store.FindContact(stem, R::kKindAddressBook, found));
  EXPECT_EQ(store.GetCount(), 3u);
}

TEST(ContactStore, UpdateRenamesMovesAndKeeps) {
  EngineTest::CDataFolderScope data;
  // The file has to be there before AddContact, which is the call that takes the checksum.
  ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(GetDisplayPictureFolder() + "/anna.png", "\x01\x02\x03"));
  CContactStore store;
  auto anna = Contact("anna", R::kKindUser, "Anna");
  // The groups 7 and, below, 5 differ from the group 1 that UpdateContact falls back on, so a kept
  // group can be told from a default one.
  anna->groupNumber = 7;
  store.AddContact(std::move(anna));
  auto phone = Contact("Dentist", R::kKindPhone, "", {"0301111111"});
  phone->groupNumber = 5;
  store.AddContact(std::move(phone));
  store.AddContact(Contact("zoe", R::kKindUser));
  R stored;
  ASSERT_TRUE(store.FindContact("anna", 1, stored));
  EXPECT_EQ(stored.localPictureChecksum, 6u);  // 1 + 2 + 3

  // A user of the service keeps its name: the record's own name is updated.
  R changed = stored;
  changed.displayName = "Anna Smith";
  // The group and checksum given here are ones the update must not take over; the stored 7 and 6
  // have to win.
  changed.groupNumber = 1;
  changed.localPictureChecksum = 0;
  changed.voipInNumber = "+31851234567";
  // A wrong old name doesn't matter for a user, since UpdateContact overwrites it with the
  // record's own name.
  std::string oldName = "someone else";
  uint32_t kind = 0;
  store.UpdateContact(oldName, kind, changed);
  EXPECT_EQ(oldName, "anna");
  EXPECT_EQ(kind, R::kKindUser);
  ASSERT_TRUE(store.FindContact("anna", 1, stored));
  EXPECT_EQ(stored.displayName, "Anna Smith");
  EXPECT_EQ(stored.groupNumber, 7u);           // kept
  EXPECT_EQ(stored.localPictureChecksum, 6u);  // kept: found under the first kind tried
  EXPECT_FALSE(store.FindContact("someone else", 0, stored));
  std::string name;
  bool ambiguous = false;
  EXPECT_TRUE(store.FindContactByNumber("085 1234567", kNetherlands, name, kind, ambiguous, false));
  EXPECT_EQ(name, "Anna Smith");

  // A telephone contact renamed moves to its new name, with its group, to the end.
  R renamed;
  renamed.userName = "Dr. Jones";
  renamed.kind = R::kKindPhone;
  renamed.numbers[0] = "0302222222";
  // The old name is matched without regard to case; the new one differs in its letters, which is
  // what sends the call down the renaming path.
  oldName = "DENTIST";
  kind = 0;
  store.UpdateContact(oldName, kind, renamed);
  EXPECT_EQ(kind, R::kKindPhone);
  EXPECT_FALSE(store.FindContact("Dentist", 2, stored));
  ASSERT_TRUE(store.FindContact("dr. jones", 2, stored));
  EXPECT_EQ(stored.groupNumber, 5u);
  EXPECT_EQ(store.GetCount(), 3u);
  R last;
  ambiguous = false;
  EXPECT_TRUE(store.FindContactByNumber("0302222222", kNetherlands, name, kind, ambiguous, true));
  EXPECT_EQ(name, "Dr. Jones");

  // Nothing stored under the old name: nothing changes.
  oldName = "nobody";
  kind = 2;
  R stranger;
  // The two names are equal apart from case, so the update takes the copying path, which adds
  // nothing when no record is stored. A name that really differed would be added in group 1.
  stranger.userName = "NOBODY";
  stranger.kind = 2;
  store.UpdateContact(oldName, kind, stranger);
  EXPECT_EQ(store.GetCount(), 3u);

  // The picture's checksum again after the file changed.
  ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(GetDisplayPictureFolder() + "/anna.png", "\x05"));
  // The new file's only byte is 5. The stored sum stays 6 until this call, and the file is found
  // from the stored spelling anna although ANNA is asked for.
  store.RefreshLocalPictureChecksum("ANNA");
  ASSERT_TRUE(store.FindContact("anna", 1, stored));
  EXPECT_EQ(stored.localPictureChecksum, 5u);
}

TEST(ContactStore, SearchesByNumberAndByName) {
  struct Case {
    const char* name;
    const char* number;
    bool found;
    const char* owner;
    uint32_t kind;
    bool ambiguous;
  };
  CContactStore store;
  store.AddContact(Contact("ann", R::kKindUser, "Ann", {"", "+31612345678"}));
  store.AddContact(Contact("020 5555555", R::kKindPhone, "", {"020 5555555"}));
  auto ben = Contact("ben", R::kKindUser, "");
  ben->voipInNumber = "+31612345678";  // also Ann's mobile number
  // Makes ben share this number with cas, through a different list and not in its first slot.
  ben->furtherNumbers[2] = "0204444444";
  store.AddContact(std::move(ben));
  store.AddContact(Contact("cas", R::kKindUser, "Cas", {"0204444444"}));
  store.AddAddressBookContact("Dora", {"0201111111", "0627272727"}, {2, 4});
  store.AddAddressBookContact("Dora too", {"06 27272727"}, {4});

  const Case cases[] = {
      {"voip-in number after a number match", "06 12345678", true, "ben", 1, false},
      {"a number", "+31 20 5555555", true, "020 5555555", 2, false},
      {"two owners", "020 4444444", true, "", 0, true},
      {"address-book contacts", "0201111111", true, "Dora", 3, false},
      {"two address-book owners", "+31627272727", true, "", 0, true},
      {"nobody's", "0209999999", false, "", 0, false},
      {"not a number", "12a4", false, "", 0, false},
  };
  for (const Case& c : cases) {
    std::string name = "unset";
    uint32_t kind = 99;
    // The outputs start with values that can't be right, so a search that failed to set kind or
    // ambiguous would be noticed.
    bool ambiguous = !c.ambiguous;
    EXPECT_EQ(store.FindContactByNumber(c.number, kNetherlands, name, kind, ambiguous, false), c.found) << c.name;
    // The name is compared only on success, because a failed search leaves it as it was.
    if (c.found) {
      EXPECT_EQ(name, c.owner) << c.name;
    }
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(ambiguous, c.ambiguous) << c.name;
  }

  // The voip-in owner wins also when it comes first.
  CContactStore first;
  auto owner = Contact("ben", R::kKindUser, "Ben");
  owner->voipInNumber = "+31612345678";
  first.AddContact(std::move(owner));
  first.AddContact(Contact("ann", R::kKindUser, "Ann", {"+31612345678"}));
  std::string name;
  uint32_t kind = 0;
  bool ambiguous = true;
  // ann's equal number isn't reached, as the walk ends at ben's voip-in number. The last argument
  // asks for the user name, hence ben and not Ben.
  EXPECT_TRUE(first.FindContactByNumber("0612345678", kNetherlands, name, kind, ambiguous, true));
  EXPECT_EQ(name, "ben");
  EXPECT_FALSE(ambiguous);

  // CAS matches both names of one record, which counts as one match and isn't ambiguous.
  EXPECT_EQ(FirstByName(store, "CAS"), "cas");
  EXPECT_EQ(FirstByName(store, "nobody"), "none");

  R dora;
  ASSERT_TRUE(store.FindContact("Dora", R::kKindAddressBook, dora));
  EXPECT_EQ(dora.extraNumberTypes, (std::vector<uint32_t>{1, 3}));
  store.RemoveAddressBookContact("dora");
  EXPECT_FALSE(store.FindContact("Dora", R::kKindAddressBook, dora));
}

TEST(ContactStore, StatusCountsAndTheOfflineNotice) {
  Zorv::Platform::CFakeClock clock;
  // Declared after the clock, the override is destroyed first and doesn't outlive it.
  Zorv::Platform::CClockOverride useClock(clock);
  CContactStore store;
  const std::pair<const char*, int32_t> users[] = {{"u0", 0}, {"u1", 1},     {"u2", 2},    {"u3", 3},
                                                   {"u7", 7}, {"u100", 100}, {"u101", 101}};
  for (const auto& [name, status] : users) {
    auto record = Contact(name, R::kKindUser);
    record->presenceStatus = status;
    store.AddContact(std::move(record));
  }
  auto phone = Contact("p", R::kKindPhone);
  // A telephone contact's status plays no part: the contact is included in the first count and
  // left out of the online users.
  phone->presenceStatus = 101;
  store.AddContact(std::move(phone));
  EXPECT_EQ(store.CountContacts(), 7u);     // all but the user awaiting approval
  EXPECT_EQ(store.CountOnlineUsers(), 3u);  // statuses 0, 1 and 3

  uint32_t kind = 0;
  EXPECT_TRUE(store.SetStatus("u3", kind, 2));
  EXPECT_EQ(store.CountOnlineUsers(), 2u);
  EXPECT_TRUE(store.IsOfflineLongerThan5Minutes("u3", kind));  // never went offline
  EXPECT_TRUE(store.MarkWentOffline("u3", kind));
  // The clock advances in milliseconds. 300 seconds are exactly the limit, which isn't yet longer
  // than 5 minutes; one second more makes it 301.
  clock.Advance(300 * 1000);
  EXPECT_FALSE(store.IsOfflineLongerThan5Minutes("u3", kind));
  clock.Advance(1000);
  EXPECT_TRUE(store.IsOfflineLongerThan5Minutes("u3", kind));
  kind = 0;
  EXPECT_FALSE(store.MarkWentOffline("nobody", kind));
}

TEST(ContactGroupStore, GroupsByNumber) {
  CContactGroupStore groups;
  IEContactGroupV1 element;
  element.Group = 3;
  element.Root = 1;
  element.Groupname = "Friends";
  auto friends = std::make_unique<CContactGroupRecord>();
  friends->FromContactGroupElement(element);
  groups.AddGroup(std::move(friends));
  auto family = std::make_unique<CContactGroupRecord>();
  family->groupNumber = 70000;  // cut to 16 bits on the wire
  family->name = "Family";
  groups.AddGroup(std::move(family));

  std::string name;
  EXPECT_TRUE(groups.GetGroupName(3, name));
  EXPECT_EQ(name, "Friends");
  CContactGroupRecord changed;
  changed.groupNumber = 3;
  changed.parentGroupNumber = 1;
  changed.name = "Close friends";
  groups.ModifyGroup(4, changed);  // not the record's own number: nothing
  EXPECT_TRUE(groups.GetGroupName(3, name));
  EXPECT_EQ(name, "Friends");
  groups.ModifyGroup(3, changed);
  CContactGroupRecord found;
  EXPECT_TRUE(groups.FindGroup(3, found));
  EXPECT_EQ(found, changed);
  IEContactGroupV1 out;
  // The store keeps the full 70000; only the element gets the cut number, 70000 - 65536 = 4464.
  ASSERT_TRUE(groups.FindGroup(70000, found));
  found.ToContactGroupElement(out);
  EXPECT_EQ(out.Group, 70000 % 65536);
  EXPECT_EQ(out.Groupname, "Family");

  auto replacement = std::make_unique<CContactGroupRecord>();
  // Adding under number 3 again replaces the group, so the count stays at 2.
  replacement->groupNumber = 3;
  replacement->name = "Renamed";
  groups.AddGroup(std::move(replacement));
  EXPECT_EQ(groups.GetCount(), 2u);
  EXPECT_TRUE(groups.GetGroupName(3, name));
  EXPECT_EQ(name, "Renamed");
  groups.RemoveGroup(3);
  EXPECT_FALSE(groups.FindGroup(3, found));
  groups.RemoveAll();
  EXPECT_EQ(groups.GetCount(), 0u);
}

}  // namespace
