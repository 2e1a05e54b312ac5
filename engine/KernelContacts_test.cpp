// The contacts and groups the server pushes, as the engine keeps them and
// tells the main window: single and list forms, presence changes, renames,
// moves, deletions and the error texts of refused changes.
#include <gtest/gtest.h>

#include "engine/KernelTestSupport.h"

namespace Zorv::Engine::Test {
namespace {

using M = CVoipSignalingMessageV2;

// Session 77 and the user name "anna" get past the filters at the top of CSMessage; with other
// values the message would be dropped before it reached the contact handlers. A negative result
// leaves the result element out altogether, while 0 and above mark it present, so pushed messages
// and replies can come from the same helper.
M FromServer(M::EMessageType type, int result = -1) {
  M message;
  message.SetPresent(M::ieHeaderV2);
  message.m_tHeader.messagetype = type;
  message.m_tHeader.sessionid = 77;
  message.m_tHeader.username = "anna";
  if (result >= 0) {
    message.SetPresent(M::ieResultV1);
    message.m_tResultV1.result = static_cast<uint16_t>(result);
  }
  return message;
}

// The display name is derived from the user name, so "bert" becomes "D bert" and a test can tell
// the stored display name from the key.
IEUserInfoV2 Info(const std::string& name, int status = 3) {
  IEUserInfoV2 info;
  info.type = static_cast<decltype(info.type)>(CContactRecord::kKindUser);
  info.username = name;
  info.displayname = "D " + name;
  info.status = static_cast<decltype(info.status)>(status);
  return info;
}

// Keeps the notice code and shares ownership of the payload, so pointers obtained through
// PayloadValue stay valid as long as the copy does, even after the bus has been emptied.
struct SPostCopy {
  uint32_t code = 0;
  std::shared_ptr<INotificationPayload> payload;
};

// A kernel put straight into the logged-on state, without a key exchange or logon. The session
// number must equal the one FromServer stamps.
struct SLoggedOn : SKernelBench {
  SLoggedOn() {
    EXPECT_TRUE(Init());
    kernel.SetStateForTest(LOGGED_ON);
    kernel.SetSessionId(77);
    // Discards whatever Init posted, so that the tests count just the notices of their own
    // messages.
    bus.Take();
  }
  // Takes the posts off the bus, so a second call returns what was posted since the first. Tests
  // rely on this to check one message at a time.
  std::vector<SPostCopy> Posts() {
    std::vector<SPostCopy> copies;
    for (auto& post : bus.Take()) copies.push_back({post.wParam, post.payload});
    return copies;
  }
  // A missing contact is reported with its name but does not stop the test; the caller then goes
  // on with a default record.
  CContactRecord Stored(const std::string& name, uint32_t kind = CContactRecord::kKindUser) {
    CContactRecord record;
    EXPECT_TRUE(kernel.GetContactStore().FindContact(name, kind, record)) << name;
    return record;
  }
};

TEST(KernelContacts, ListAndSingleFormsFillTheStore) {
  SLoggedOn bench;
  // With a stem of 40 characters the two names differ in the 41st, so a key cut to 40 characters
  // would merge them into one record.
  const std::string stem(40, 'x');
  M list = FromServer(M::mtContact);
  for (const std::string& name : {std::string("bert"), stem + "1", stem + "2"}) list.AddUserInfo(Info(name));
  bench.kernel.CSMessage(list);
  // Two names that agree in 40 characters are two contacts.
  EXPECT_EQ(bench.Stored(stem + "1").userName, stem + "1");
  // The second long name has its own record, so storing it did not overwrite the first.
  EXPECT_EQ(bench.Stored(stem + "2").userName, stem + "2");
  // The contact was stored as "bert"; finding it as "BERT" shows that the lookup ignores case.
  EXPECT_EQ(bench.Stored("BERT").displayName, "D bert");
  std::vector<std::string> received;
  for (const auto& post : bench.Posts()) {
    EXPECT_EQ(post.code, static_cast<uint32_t>(msgCONTACT_RECEIVED));
    const auto* key = PayloadValue<SContactKey>(post.payload.get());
    ASSERT_NE(key, nullptr);
    // The names are collected in posting order, because the comparison below also requires one
    // notice per list entry, in the order of the list.
    received.push_back(key->userName);
  }
  EXPECT_EQ(received, (std::vector<std::string>{"bert", stem + "1", stem + "2"}));

  // A single record wins over a list and brings its extras.
  M single = FromServer(M::mtContact);
  single.SetPresent(M::ieUserInfoV2);
  single.m_tUserInfoV2 = Info("carl");
  // The list entry is there to be ignored: carl comes from the single element, and dora must not
  // turn up in the store.
  single.AddUserInfo(Info("dora"));
  single.SetPresent(M::ieApprovalTextV1);
  single.m_tApprovalTextV1.Text = "hello";
  // This element has no value to fill in; its presence alone makes forwardingActive true.
  single.SetPresent(M::ieForwardingActiveV1);
  single.SetPresent(M::ieContactGroupNrV1);
  single.m_tContactGroupNrV1.GroupNr = 9;
  bench.kernel.CSMessage(single);
  const CContactRecord carl = bench.Stored("carl");
  EXPECT_EQ(carl.approvalText, "hello");
  EXPECT_TRUE(carl.forwardingActive);
  EXPECT_EQ(carl.groupNumber, 9u);
  CContactRecord none;
  EXPECT_FALSE(bench.kernel.GetContactStore().FindContact("dora", CContactRecord::kKindUser, none));
}

// The contact starts at status 2 and the server reports 3, so old and new values in the notice can
// be told apart.
TEST(KernelContacts, PresenceChangeOfAStoredUser) {
  SLoggedOn bench;
  M list = FromServer(M::mtContact);
  list.AddUserInfo(Info("bert", 2));
  bench.kernel.CSMessage(list);
  // Drops the notice of the contact's arrival, which would otherwise be counted with those of the
  // presence change.
  bench.bus.Take();

  M change = FromServer(M::mtContactStatusChange);
  change.SetPresent(M::ieUsernameV1);
  change.m_tUsernameV1.username = "bert";
  change.SetPresent(M::ieUserstatusV2);
  change.m_tUserstatusV2.status = static_cast<M::EUserStatus>(3);
  change.m_tUserstatusV2.silent = true;
  change.SetPresent(M::ieInboundCapabilitiesV1);
  change.m_tInboundCapabilitiesV1.bChat = true;
  change.SetPresent(M::ieConnectionMethodV1);
  change.m_tConnectionMethodV1.method = 2;
  change.SetPresent(M::ieDisplayPictureChecksumV1);
  // The stored contact has no checksum yet, so 1234 counts as a new picture and adds a notice of
  // its own ahead of the status notice.
  change.m_tDisplayPictureChecksumV1.Checksum = 1234;
  bench.kernel.CSMessage(change);
  auto posts = bench.Posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].code, static_cast<uint32_t>(msgCONTACT_DISPLAYPICTURE_CHANGE));
  EXPECT_EQ(posts[1].code, static_cast<uint32_t>(msgCONTACT_STATUS_CHANGE));
  const auto* record = PayloadValue<SContactStatusChange>(posts[1].payload.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->oldStatus, 2);
  EXPECT_EQ(record->newStatus, 3);
  EXPECT_TRUE(record->silent);
  // Just the chat capability was set in the message, so the peer-to-peer call flag has to stay
  // false even though capabilities are present.
  EXPECT_TRUE(record->capabilitiesPresent && record->chat && !record->p2pCall);
  EXPECT_TRUE(record->connectionMethodPresent);
  EXPECT_EQ(record->connectionMethod, 2);
  const CContactRecord bert = bench.Stored("bert");
  // The change must reach the store as well as the notice, since later lookups read the record.
  EXPECT_EQ(bert.presenceStatus, 3);
  EXPECT_TRUE(bert.hasPicture && bert.chatCapable && bert.capabilitiesKnown);

  bench.kernel.CSMessage(change);  // the same checksum again: no picture notice
  posts = bench.Posts();
  ASSERT_EQ(posts.size(), 1u);
  // The status is 3 before and after this repeat, yet the status notice is still posted; the
  // checksum comparison silences the picture notice alone.
  EXPECT_EQ(posts[0].code, static_cast<uint32_t>(msgCONTACT_STATUS_CHANGE));

  // A presence change for a name that is not stored creates no contact and posts nothing.
  change.m_tUsernameV1.username = "stranger";
  bench.kernel.CSMessage(change);
  EXPECT_TRUE(bench.Posts().empty());
}

TEST(KernelContacts, RenameMoveAndDelete) {
  SLoggedOn bench;
  M list = FromServer(M::mtContact);
  list.AddUserInfo(Info("bert"));
  bench.kernel.CSMessage(list);
  bench.bus.Take();

  M rename = FromServer(M::mtChangeDisplayNameResponse, 1);
  rename.SetPresent(M::ieUsernameV1);
  rename.m_tUsernameV1.username = "bert";
  rename.SetPresent(M::ieDisplayNameV1);
  rename.m_tDisplayNameV1.DisplayName = "Bertie";
  rename.SetPresent(M::ieContactTypeV1);
  // The type is part of finding the contact: names are looked up together with a kind, and this
  // value has to lead to the user record stored above.
  rename.m_tContactTypeV1.eContactType = static_cast<decltype(rename.m_tContactTypeV1.eContactType)>(1);
  bench.kernel.CSMessage(rename);
  EXPECT_EQ(bench.Stored("bert").displayName, "Bertie");

  M move = FromServer(M::mtMoveContactResponse, 1);
  move.SetPresent(M::ieUsernameV1);
  move.m_tUsernameV1.username = "bert";
  move.SetPresent(M::ieContactTypeV1);
  move.m_tContactTypeV1 = rename.m_tContactTypeV1;
  move.SetPresent(M::ieContactGroupNrV1);
  move.m_tContactGroupNrV1.GroupNr = 44;
  bench.kernel.CSMessage(move);
  EXPECT_EQ(bench.Stored("bert").groupNumber, 44u);
  move.m_tUsernameV1.username = "nobody";  // nothing to move: no notice
  bench.kernel.CSMessage(move);

  M removed = FromServer(M::mtDeleteContactResponse, 1);
  // Unlike the rename and the move, the deletion names its contact through a full user record
  // instead of separate name and type elements.
  removed.SetPresent(M::ieUserInfoV2);
  removed.m_tUserInfoV2 = Info("bert");
  bench.kernel.CSMessage(removed);
  CContactRecord none;
  EXPECT_FALSE(bench.kernel.GetContactStore().FindContact("bert", CContactRecord::kKindUser, none));
  std::vector<uint32_t> codes;
  for (const auto& post : bench.Posts()) codes.push_back(post.code);
  // One list covers the whole sequence. A notice for the move of "nobody" would show up as a
  // second msgCONTACT_GROUP_CHANGE.
  EXPECT_EQ(codes, (std::vector<uint32_t>{msgCONTACT_NAME_CHANGE, msgCONTACT_GROUP_CHANGE, msgCONTACT_DELETED}));
}

TEST(KernelContacts, GroupsArriveChangeAndGo) {
  SLoggedOn bench;
  M groups = FromServer(M::mtContactGroup);
  for (uint16_t id : {2, 3}) {
    IEContactGroupV1 entry;
    entry.Group = id;
    entry.Root = 1;
    entry.Groupname = "G" + std::to_string(id);
    groups.m_lstContactGroupV1.push_back(entry);
  }
  // Pushing into the list directly does not mark it present, so the flag is set by hand; without
  // it the handler would have no reason to look at the entries.
  groups.SetPresent(M::ieContactGroupV1List);
  bench.kernel.CSMessage(groups);
  EXPECT_EQ(bench.kernel.GetContactGroupStore().GetCount(), 2u);

  M modify = FromServer(M::mtModifyContactGroupResponse, 1);
  modify.SetPresent(M::ieContactGroupV1);
  // The initialiser gives root, group and name in that order: group 3 below root 1 is renamed from
  // "G3" to "Work".
  modify.m_tContactGroupV1 = {1, 3, "Work"};
  bench.kernel.CSMessage(modify);
  std::string name;
  EXPECT_TRUE(bench.kernel.GetContactGroupStore().GetGroupName(3, name));
  EXPECT_EQ(name, "Work");

  M remove = FromServer(M::mtDeleteContactGroupResponse, 1);
  remove.SetPresent(M::ieContactGroupV1);
  remove.m_tContactGroupV1 = {1, 2, "G2"};
  bench.kernel.CSMessage(remove);
  // Two groups arrived and group 2 is deleted, which leaves the renamed group 3.
  EXPECT_EQ(bench.kernel.GetContactGroupStore().GetCount(), 1u);
  std::vector<uint32_t> codes;
  for (const auto& post : bench.Posts()) codes.push_back(post.code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{msgCONTACTGROUP_RECEIVED, msgCONTACTGROUP_RECEIVED, msgCONTACTGROUP_CHANGE,
                                          msgCONTACTGROUP_DELETED}));
}

TEST(KernelContacts, TextsOfRefusedChanges) {
  struct Case {
    const char* name;
    M::EMessageType type;
    int result;
    const char* info;
    const char* text;  // nullptr: no popup
  };
  // The general texts append the number and, if there is one, the info in brackets: 9 with "busy"
  // gives "Error 9 (busy)", while 5 without info gives "Error 5 " with its trailing space. The
  // same number can mean different things per message type: 2 is an existing name for modify, but
  // falls to the general text for move.
  const Case cases[] = {
      {"modify: name exists", M::mtModifyContactResponse, 2, "", "Unable to modify the contact, the name already exists."},
      {"modify: name invalid", M::mtModifyContactResponse, 8, "", "Unable to modify the contact, the name is invalid."},
      {"modify: other", M::mtModifyContactResponse, 9, "busy", "Unable to modify this contact.\r\nError 9 (busy)"},
      {"rename: other without info", M::mtChangeDisplayNameResponse, 5, "", "Unable to modify this contact.\r\nError 5 "},
      {"move: result 2 is no special case", M::mtMoveContactResponse, 2, "", "Unable to modify this contact.\r\nError 2 "},
      {"group: name invalid", M::mtModifyContactGroupResponse, 35, "", "Unable to modify the group, the name is invalid."},
      {"group: too deep", M::mtModifyContactGroupResponse, 37, "",
       "You have reached the maximum group depth.\r\nNo more subgroups can be added to this group."},
      {"group: other", M::mtModifyContactGroupResponse, 4, "x", "Unable to modify this group.\r\nError 4 (x)"},
      {"delete group: not empty", M::mtDeleteContactGroupResponse, 38, "",
       "The selected group is not empty.\r\nMove / delete all subitems in order to delete this group."},
      {"delete group: other", M::mtDeleteContactGroupResponse, 4, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new kernel per case keeps notices and state of one refusal out of the next.
    SLoggedOn bench;
    // The message carries no contact or group, so the text has to follow from type, result and
    // info alone.
    M message = FromServer(c.type, c.result);
    message.m_tResultV1.info = c.info;
    bench.kernel.CSMessage(message);
    const auto posts = bench.Posts();
    if (c.text == nullptr) {
      EXPECT_TRUE(posts.empty());
      continue;
    }
    // Checked before posts[0] is read; a failure here ends the whole test, not just this case.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, static_cast<uint32_t>(msgPopupMessage));
    EXPECT_EQ(*PayloadValue<std::string>(posts[0].payload.get()), c.text);
  }
}

}  // namespace
}  // namespace Zorv::Engine::Test
