// The contact and account messages as they leave through CKernel::Send,
// decoded again: each builder's message type and exactly its elements; the
// operations' conditions (logged on), their effects on the stores and the
// account window, and the requests whose answers go back to a window.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/KernelTestSupport.h"
#include "engine/brand/EngineTestSupport.h"
#include "platform/File.h"

namespace Zorv::Engine::Test {
namespace {

using M = CVoipSignalingMessageV2;

// What Send adds to every message.
const std::set<int> kSendElements = {M::ieHeaderV2, M::ieAppInfo, M::ieLanguageV1};
// The six name parts that go with a contact in user-information form.
const std::set<int> kNameParts = {M::ieFirstNameV1, M::ieMiddleNameV1, M::ieLastNameV1,
                                  M::ieCompanyV1,   M::ieZipcodeV1,    M::ieAreacodeV1};

// Builds the full expected set from a builder's own elements, what Send adds, and an optional
// group. Elements({}) thus yields three elements, and a user added with a query id yields six.
std::set<int> Elements(std::set<int> elements, const std::set<int>& more = {}) {
  elements.insert(kSendElements.begin(), kSendElements.end());
  elements.insert(more.begin(), more.end());
  return elements;
}

// The elements of a decoded message, without the older versions the encoder
// writes beside newer ones unless they were asked for.
std::set<int> Present(const M& message, const std::set<int>& expected) {
  // An older version is skipped only when the case did not ask for it. The status case expects the
  // second version, so the first is ignored; the e-mail address case names the first version
  // itself, so there it counts.
  static const std::set<int> derived = {M::ieUserstatusV1,  M::ieEmailAddressV1,  M::ieEmailAddressV2,
                                        M::ieSearchInfoV1,  M::ieQueuedMessageV1, M::ieClientStatsV1};
  std::set<int> present;
  // Walks through all possible elements, not just the expected ones, so that an element nobody
  // asked for shows up in the comparison.
  for (int element = 0; element < M::kElementCount; ++element) {
    if (!message.IsPresent(static_cast<M::EIE>(element))) continue;
    if (derived.count(element) != 0 && expected.count(element) == 0) continue;
    present.insert(element);
  }
  return present;
}

// A kernel that counts as logged on without a logon exchange: state and session id are set
// directly. The replies built further down carry the same session id, 77.
struct SLoggedOn : SKernelBench {
  SLoggedOn() {
    EXPECT_TRUE(Init());
    kernel.SetStateForTest(LOGGED_ON);
    kernel.SetSessionId(77);
  }
  // Decodes the newest recorded message, so the tests check what a receiver would read and not the
  // sender's object. At least one message must have been recorded.
  M Last() const { return p2p.messages.back().Decoded(); }
};

// Group number 7 is what the tests later expect to find as GroupNr in the message.
CContactRecord User(const std::string& name) {
  CContactRecord contact;
  contact.kind = CContactRecord::kKindUser;
  contact.userName = name;
  contact.groupNumber = 7;
  return contact;
}

// Starts from User, so it has a user name and group 7 too; then the kind is switched and a first
// name and a number are added. This lets the same name be used for lookups of either kind.
CContactRecord Phone(const std::string& name) {
  CContactRecord contact = User(name);
  contact.kind = CContactRecord::kKindPhone;
  contact.firstName = "Carl";
  contact.numbers[0] = "+3120555";
  return contact;
}

// Number and parent differ on purpose of the check: with 12 and 3, a mix-up of Group and Root in
// the message would be noticed.
CContactGroupRecord Group() {
  CContactGroupRecord group;
  group.groupNumber = 12;
  group.parentGroupNumber = 3;
  group.name = "Friends";
  return group;
}

TEST(KernelBuilders, MessageTypeAndElementsOfEachBuilder) {
  // The records used by several cases live outside the table, because the lambdas capture them by
  // reference and run only in the loop below.
  CContactRecord approving = User("bert");
  approving.approvalText = "It's me";
  CContactRecord profile = User("anna");
  IESearchInfoV2 search2;
  search2.searchstring = "bert";
  IESearchInfoV3 search3;
  search3.searchstring = "bert";
  IEMailRequestV1 mail;
  mail.Username = "anna";
  mail.Email = "friend@example.org";
  // One row of the table: the call to make, and the message type and element set it must produce.
  // The name appears in the output when a check fails.
  struct Case {
    const char* name;
    std::function<void(CKernel&)> build;
    uint32_t type;
    std::set<int> elements;
  };
  // Some rows come in pairs to pin down a condition, such as an add with and without query id or
  // approval text. Adding a telephone contact brings the name parts, deleting one does not. The
  // profile row goes through ChangeProfile, since its builder only fills a message and does not
  // send it.
  const Case cases[] = {
      {"add a user", [&](CKernel& k) { k.SendAddContactMessage(User("bert"), 5); }, M::mtAddContact,
       Elements({M::ieUsernameV1, M::ieQueryIdV1, M::ieContactGroupNrV1})},
      {"add a user with approval text and no query id", [&](CKernel& k) { k.SendAddContactMessage(approving, 0); },
       M::mtAddContact, Elements({M::ieUsernameV1, M::ieContactGroupNrV1, M::ieApprovalTextV1})},
      {"add a telephone contact", [&](CKernel& k) { k.SendAddContactMessage(Phone("carl"), 5); }, M::mtAddContact,
       Elements({M::ieUserInfoV2, M::ieQueryIdV1, M::ieContactGroupNrV1}, kNameParts)},
      {"delete a contact", [&](CKernel& k) { k.SendDeleteContactMessage(Phone("carl")); }, M::mtDeleteContact,
       Elements({M::ieUsernameV1, M::ieUserInfoV2})},
      {"approve", [&](CKernel& k) { k.SendApproveContactMessage(User("bert")); }, M::mtApproveContact,
       Elements({M::ieUsernameV1})},
      {"add a group", [&](CKernel& k) { k.SendAddContactGroupMessage(Group(), 9); }, M::mtAddContactGroup,
       Elements({M::ieQueryIdV1, M::ieContactGroupV1})},
      {"delete a group", [&](CKernel& k) { k.SendDeleteContactGroupMessage(Group()); }, M::mtDeleteContactGroup,
       Elements({M::ieContactGroupV1})},
      {"modify a group", [&](CKernel& k) { k.SendModifyContactGroupMessage(0, Group()); }, M::mtModifyContactGroup,
       Elements({M::ieContactGroupV1})},
      {"modify a contact", [&](CKernel& k) { k.SendModifyContactMessage("carl", Phone("carl2")); },
       M::mtModifyContact,
       Elements({M::ieUsernameV1, M::ieUserInfoV2, M::ieContactGroupNrV1, M::iePhoneNrInfoV1}, kNameParts)},
      {"move a contact", [&](CKernel& k) { k.SendMoveContactMessage(User("bert")); }, M::mtMoveContact,
       Elements({M::ieUsernameV1, M::ieContactGroupNrV1, M::ieContactTypeV1})},
      {"rename", [&](CKernel& k) { k.SendRenameContactMessage("bert", "Bertie", 1); }, M::mtChangeDisplayName,
       Elements({M::ieUsernameV1, M::ieDisplayNameV1, M::ieContactTypeV1})},
      {"search", [&](CKernel& k) { k.SendSearchMessage(search2, 4); }, M::mtSearch,
       Elements({M::ieSearchInfoV2, M::ieQueryIdV1})},
      {"search with flags", [&](CKernel& k) { k.SendSearchMessage(search3, 4); }, M::mtSearch,
       Elements({M::ieSearchInfoV3, M::ieQueryIdV1})},
      {"status", [&](CKernel& k) { k.SendChangeStatusMessage(4); }, M::mtChangeStatus,
       Elements({M::ieUserstatusV2})},
      {"profile", [&](CKernel& k) { k.ChangeProfile(profile); }, M::mtChangeProfile,
       Elements({M::ieUserInfoV2, M::ieForwardInfoV1}, kNameParts)},
      {"password", [&](CKernel& k) { k.SendPasswordChangeMessage("new", "old"); }, M::mtChangePassword,
       Elements({M::iePasswordV1, M::ieOldPasswordV1, M::ieMacAddressV1, M::iePrivateAddressV1})},
      {"e-mail address", [&](CKernel& k) { k.SendEmailAddressChangeMessage("a@example.org"); },
       M::mtChangeEmailAddress, Elements({M::ieEmailAddressV1, M::ieMacAddressV1, M::iePrivateAddressV1})},
      {"mail request", [&](CKernel& k) { k.SendMailRequest(mail); }, M::mtMailRequest,
       Elements({M::ieMailRequestV1})},
      {"statistics request", [&](CKernel& k) { k.SendUSStatsRequest(); }, M::mtStatsRequest, Elements({})},
      {"bonus query", [&](CKernel& k) { k.SendBonusQueryMessage(); }, M::mtBonusQuery, Elements({})},
      {"test", [&](CKernel& k) { k.SendTestMessage(); }, M::mtTest, Elements({})},
      {"display picture", [&](CKernel& k) { k.SendChangeDisplayPictureMessage(0xfeedbeef); },
       M::mtChangeDisplayPicture, Elements({M::ieDisplayPictureChecksumV1})},
      {"queued message delivered", [&](CKernel& k) { k.SendQueuedMessageResponse(31); },
       M::mtQueuedMessageDelivered, Elements({M::ieResultV1, M::ieQueuedMessageV2})},
      {"client error", [&](CKernel& k) { k.SendClientErrorMessage(); }, M::mtError, Elements({M::ieResultV1})},
      {"heartbeat statistics", [&](CKernel& k) { k.SendStatsMessage(25000); }, M::mtStats,
       Elements({M::ieHeartbeatIntervalV1})},
      {"user information", [&](CKernel& k) { k.SendGetUserInfoMessage("bert", 40, 2); }, M::mtUserProfileRequest,
       Elements({M::ieUsernameV1, M::ieWindowMsgV1})},
      {"usage statistics", [&](CKernel& k) { k.SendStatsMessage(SUsageCounters{}); }, M::mtStats,
       Elements({M::ieProcessVersionV1, M::ieQoxInfoV1, M::ieClientStatsV2})},
      {"contact-change statistics", [&](CKernel& k) { k.SendStatsMessage(IEAutoModifyContactStatsV1{}); },
       M::mtStats, Elements({M::ieQoxInfoV1, M::ieAutoModifyContactStatsV1})},
      {"queued message", [&](CKernel& k) { k.SendQueuedMessage("call me", 1, {}); }, M::mtQueuedMessage,
       Elements({M::ieQueuedMessageV2, M::ieBinaryDataV1})},
      {"queued message without text", [&](CKernel& k) { k.SendQueuedMessage("", 1, {}); }, M::mtQueuedMessage,
       Elements({M::ieQueuedMessageV2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh kernel for each row, so that the count below can demand exactly one message and no
    // row depends on an earlier one.
    SLoggedOn bench;
    c.build(bench.kernel);
    // ASSERT and not EXPECT, because Last() may not be called when nothing was sent.
    ASSERT_EQ(bench.p2p.messages.size(), 1u);
    const M sent = bench.Last();
    EXPECT_EQ(static_cast<uint32_t>(sent.m_tHeader.messagetype), c.type);
    // Comparing whole sets catches both a missing element and a surplus one. The expected set is
    // also passed in, so that Present knows which older versions to keep.
    EXPECT_EQ(Present(sent, c.elements), c.elements);
  }
}

// Complements the table above, which checks only which elements are present, by checking their
// contents. All messages go through one kernel, and Last() picks the newest each time.
TEST(KernelBuilders, ValuesTheServerReads) {
  SLoggedOn bench;
  CContactRecord approving = User("bert");
  approving.approvalText = "It's me";
  bench.kernel.SendAddContactMessage(approving, 5);
  M sent = bench.Last();
  EXPECT_EQ(sent.m_tUsernameV1.username, "bert");
  EXPECT_EQ(sent.m_tQueryIdV1.queryid, 5u);
  EXPECT_EQ(sent.m_tContactGroupNrV1.GroupNr, 7);
  EXPECT_EQ(sent.m_tApprovalTextV1.Text, "It's me");

  // A telephone contact is used here, so the type must come from the record and cannot be a fixed
  // value for users.
  bench.kernel.SendMoveContactMessage(Phone("carl"));
  sent = bench.Last();
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tContactTypeV1.eContactType), CContactRecord::kKindPhone);

  bench.kernel.SendAddContactGroupMessage(Group(), 9);
  sent = bench.Last();
  EXPECT_EQ(sent.m_tContactGroupV1.Root, 3);
  EXPECT_EQ(sent.m_tContactGroupV1.Group, 12);
  EXPECT_EQ(sent.m_tContactGroupV1.Groupname, "Friends");

  bench.kernel.SendChangeStatusMessage(6);
  EXPECT_EQ(static_cast<int>(bench.Last().m_tUserstatusV2.status), 6);
  EXPECT_FALSE(bench.Last().m_tUserstatusV2.silent);

  // The two passwords differ, so a swap of the new and the current one would show in the two
  // checks below.
  bench.kernel.SendPasswordChangeMessage("n3w", "0ld");
  sent = bench.Last();
  EXPECT_EQ(sent.m_tPasswordV1.password, "n3w");
  EXPECT_EQ(sent.m_tOldPasswordV1.password, "0ld");
  EXPECT_EQ(sent.m_tPrivateAddressV1.address.port, 0u);

  CContactRecord profile = User("someone");
  // The test does not set any of the forwardEnabled flags, so the one that arrives switched on was
  // set by ChangeProfile.
  profile.forwardCondition = 2;
  profile.forwardAlternatives = {"+311", "+312", "+313"};
  bench.kernel.ChangeProfile(profile);
  sent = bench.Last();
  EXPECT_EQ(profile.kind, CContactRecord::kKindUser);
  EXPECT_EQ(static_cast<int>(sent.m_tForwardInfoV1.Condition), 2);
  EXPECT_TRUE(sent.m_tForwardInfoV1.Alternative1.enabled);  // the first is always on
  EXPECT_FALSE(sent.m_tForwardInfoV1.Alternative2.enabled);
  // The third number arrives although its alternative is not enabled.
  EXPECT_EQ(sent.m_tForwardInfoV1.Alternative3.number, "+313");

  bench.kernel.SendQueuedMessageResponse(31);
  sent = bench.Last();
  EXPECT_EQ(sent.m_tResultV1.result, 1);
  EXPECT_EQ(sent.m_tQueuedMessageV2.messageId, 31u);
}

TEST(KernelBuilders, UsageStatisticsCarryEveryCounterAndTheTime) {
  SLoggedOn bench;
  bench.host.line = CCommandLine("plovik");
  SUsageCounters counters;
  // Ten different values, 1 to 10, in the order in which they are read back below. Two counters
  // exchanged on the way would change the sequence.
  counters.starts = 1;
  counters.manStops = 2;
  counters.crashes = 3;
  counters.autoStops = 4;
  counters.logonOk = 5;
  counters.logonFail = 6;
  counters.startPstn = 7;
  counters.startP2P = 8;
  counters.connPstn = 9;
  counters.connP2P = 10;
  bench.kernel.SendStatsMessage(counters);
  M sent = bench.Last();
  const IEClientStatsV2& stats = sent.m_tClientStatsV2;
  EXPECT_EQ((std::vector<uint32_t>{stats.uiStarts, stats.uiManStops, stats.uiCrashes, stats.uiAutoStops,
                                   stats.uiLogonOk, stats.uiLogonFail, stats.uiStartPSTN, stats.uiStartP2P,
                                   stats.uiConnPSTN, stats.uiConnP2P}),
            (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The test supplies no ping figures, and these fields go out as zero.
  EXPECT_EQ(stats.uiPingAvgWan0, 0u);
  EXPECT_EQ(stats.uiPingBestWan2, 0u);
  // The sender fills in the time itself, so the test can only give a lower limit for the year.
  EXPECT_GE(stats.Date.year, 2024);
  EXPECT_EQ(sent.m_tProcessVersionV1.major, 3u);
  EXPECT_EQ(sent.m_tQoxInfoV1.customer, 0u);

  // An unreadable version leaves only the version out.
  bench.host.versionReadable = false;
  bench.kernel.SendStatsMessage(counters);
  sent = bench.Last();
  EXPECT_FALSE(sent.IsPresent(M::ieProcessVersionV1));
  EXPECT_TRUE(sent.IsPresent(M::ieClientStatsV2));

  // The type of the argument selects another overload, which sends the choice made about a contact
  // change. DoNotAskAgain is not set here and has to arrive as false.
  IEAutoModifyContactStatsV1 choice;
  choice.Action = 2;
  choice.NumberAdded = true;
  bench.kernel.SendStatsMessage(choice);
  sent = bench.Last();
  EXPECT_EQ(sent.m_tAutoModifyContactStatsV1.Action, 2u);
  EXPECT_TRUE(sent.m_tAutoModifyContactStatsV1.NumberAdded);
  EXPECT_FALSE(sent.m_tAutoModifyContactStatsV1.DoNotAskAgain);
}

TEST(KernelBuilders, QueuedMessageKeepsItsWholeTextBesideTheElement) {
  SLoggedOn bench;
  // 300 characters are more than a one-byte length can count (255), so a text cut to such a limit
  // would fail the comparison at the end.
  const std::string text(300, 'x');
  SLegacyDateTime created;
  created.year = 2026;
  created.month = 12;
  created.day = 14;
  bench.kernel.SendQueuedMessage(text, 3, created);
  const M sent = bench.Last();
  EXPECT_EQ(sent.m_tQueuedMessageV2.sender, "Calvanet");
  // The client does not number its own queued message: the id goes out as 0.
  EXPECT_EQ(sent.m_tQueuedMessageV2.messageId, 0u);
  EXPECT_EQ(sent.m_tQueuedMessageV2.creationdate, created);
  EXPECT_EQ(static_cast<uint32_t>(sent.m_tQueuedMessageV2.messagetype), 3u);
  // The data holds exactly the bytes of the text, 300 of them, with no terminating zero.
  EXPECT_EQ(sent.m_tBinaryDataV1.Data, std::vector<uint8_t>(text.begin(), text.end()));
}

// Each recipient gets the stored contacts once, named as its destination;
// contacts the store does not hold are left out.
TEST(KernelBuilders, SendContactGoesToEachRecipientWithTheStoredContacts) {
  SLoggedOn bench;
  // One user and two telephone contacts: that gives a single record of one form and a list of the
  // other, so both ways of decoding are covered.
  bench.kernel.GetContactStore().AddContact(std::make_unique<CContactRecord>(User("bert")));
  bench.kernel.GetContactStore().AddContact(std::make_unique<CContactRecord>(Phone("carl")));
  bench.kernel.GetContactStore().AddContact(std::make_unique<CContactRecord>(Phone("cleo")));
  // The empty recipient is skipped, so three entries give two messages. "nobody" is not in the
  // store and is missing from both, without holding up the others.
  bench.kernel.SendSendContactMessage({"dora", "", "emil"}, {"bert", "carl", "nobody", "cleo"});
  ASSERT_EQ(bench.p2p.messages.size(), 2u);
  const char* recipients[] = {"dora", "emil"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(recipients[i]);
    const M sent = bench.p2p.messages[i].Decoded();
    EXPECT_EQ(static_cast<uint32_t>(sent.m_tHeader.messagetype), M::mtSendContact);
    EXPECT_EQ(sent.m_tHeader.username, "anna");
    EXPECT_EQ(sent.m_tDestinationV1.sDestination, recipients[i]);
    // One record decodes into the element, two or more into its list.
    EXPECT_TRUE(sent.m_lstUserInfoV2.empty());
    // The user comes in the user information and the telephone contacts in the list of user names,
    // in the order in which they were asked for.
    EXPECT_EQ(sent.m_tUserInfoV2.username, "bert");
    ASSERT_EQ(sent.m_lstUsernameV1.size(), 2u);
    EXPECT_EQ(sent.m_lstUsernameV1[0].username, "carl");
    EXPECT_EQ(sent.m_lstUsernameV1[1].username, "cleo");
  }
  // When none of the names is stored there is nothing to pass on and no message is sent, so the
  // count stays at two.
  bench.kernel.SendSendContactMessage({"dora"}, {"nobody"});
  EXPECT_EQ(bench.p2p.messages.size(), 2u);
}

TEST(KernelAccount, WelcomeGreetingIsFoundAndMovedFromItsOlderPlace) {
  EngineTest::CDataFolderScope data;
  SLoggedOn bench;
  // Chosen for characters that need replacing in a file name: the star becomes @ and the slash
  // %2F, while the dots stay. "anna*x/.." therefore gives "anna@x%2F..", and with ".wav" behind it
  // the name has three dots in a row.
  bench.credentials.user = "anna*x/..";
  const std::string folder = data.AppData();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/Welcome_anna@x%2F...wav";
  // Without a recording, this form of the call returns an empty string and not the place where one
  // would be.
  EXPECT_EQ(bench.kernel.GetCustomWelcomeMessageFile(), "");
  // Where a recording goes, before there is one.
  std::string where;
  // The form with an output parameter fills in the path even when it returns false, so a caller
  // can use it to decide where to record.
  EXPECT_FALSE(bench.kernel.GetCustomWelcomeMessageFile(where));
  EXPECT_EQ(where, path);

  // The older place has no separator between folder and file name, so the file lies beside the
  // data folder and its name begins with the folder's.
  ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(folder + "Welcome_anna@x%2F...wav", "RIFF"));
  // Asking for the file is what moves it: the call returns the new path, and the old file is gone
  // afterwards.
  EXPECT_EQ(bench.kernel.GetCustomWelcomeMessageFile(), path);
  EXPECT_FALSE(Zorv::Platform::FileExists(folder + "Welcome_anna@x%2F...wav"));
  std::string bytes;
  // The contents are read from the new path, to show that the file was moved whole and not just
  // created anew.
  ASSERT_TRUE(Zorv::Platform::ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes, "RIFF");

  where.clear();
  EXPECT_TRUE(bench.kernel.GetCustomWelcomeMessageFile(where));
  EXPECT_EQ(where, path);

  // One state below logged on is enough to get nothing. The output stays empty too, unlike the
  // case above where only the recording was missing.
  bench.kernel.SetStateForTest(LOGGED_ON - 1);
  EXPECT_EQ(bench.kernel.GetCustomWelcomeMessageFile(), "");
  where.clear();
  EXPECT_FALSE(bench.kernel.GetCustomWelcomeMessageFile(where));
  EXPECT_EQ(where, "");
}

TEST(KernelAccount, NothingLeavesUnlessLoggedOn) {
  SLoggedOn bench;
  // Replaces the state that SLoggedOn set, so the kernel is initialised and has a session id but
  // is still in the middle of logging on.
  bench.kernel.SetStateForTest(LOGGING_ON);
  CContactRecord contact = User("bert");
  uint16_t id = 0;
  EXPECT_FALSE(bench.kernel.ChangePassword(30, 1, "new", "old"));
  EXPECT_FALSE(bench.kernel.ChangeEmailAddress(30, 1, "a@example.org"));
  EXPECT_FALSE(bench.kernel.MailRequest(30, 1, IEMailRequestV1()));
  EXPECT_FALSE(bench.kernel.ApproveContact(contact));
  EXPECT_FALSE(bench.kernel.MoveContact(contact));
  EXPECT_FALSE(bench.kernel.ModifyContact("bert", contact));
  EXPECT_FALSE(bench.kernel.ChangeStatus(3));
  EXPECT_FALSE(bench.kernel.ChangeProfile(contact));
  // This call and the three after it have no state check of their own in the kernel's operation;
  // the false comes from StartRequest.
  EXPECT_FALSE(bench.kernel.AddContact(30, 1, id, contact));
  EXPECT_FALSE(bench.kernel.AddContactGroup(30, 1, id, Group()));
  EXPECT_FALSE(bench.kernel.SearchContact(30, 1, id, IESearchInfoV2()));
  EXPECT_FALSE(bench.kernel.RequestChargeInfo(30, 1, id, 1, 528, "anna", "+3120", false, 0));
  // One check at the end covers all the calls above: none of them left a message, even one that
  // would have returned false after sending.
  EXPECT_TRUE(bench.p2p.messages.empty());
}

TEST(KernelAccount, DeleteAndApproveWorkOnTheStoredContact) {
  SLoggedOn bench;
  auto phone = std::make_unique<CContactRecord>(Phone("carl"));
  bench.kernel.GetContactStore().AddContact(std::move(phone));
  auto waiting = std::make_unique<CContactRecord>(User("bert"));
  waiting->presenceStatus = 101;  // should be approved
  bench.kernel.GetContactStore().AddContact(std::move(waiting));

  // Kind 0 finds the telephone contact; the store keeps it until the answer.
  EXPECT_TRUE(bench.kernel.DeleteContact("carl", CContactRecord::kKindUnknown));
  ASSERT_EQ(bench.p2p.messages.size(), 1u);
  // The message carries type 2, the telephone kind of the stored record, although the call named
  // the kind as unknown.
  EXPECT_EQ(bench.Last().m_tUserInfoV2.type, static_cast<decltype(bench.Last().m_tUserInfoV2.type)>(2));
  CContactRecord found;
  EXPECT_TRUE(bench.kernel.GetContactStore().FindContact("carl", CContactRecord::kKindPhone, found));
  // An unknown name returns false, and the message count below shows that nothing was sent for it.
  EXPECT_FALSE(bench.kernel.DeleteContact("nobody", CContactRecord::kKindUnknown));
  EXPECT_EQ(bench.p2p.messages.size(), 1u);

  // Only a name is given, in capitals and without a kind. The store finds "bert" regardless of
  // case, and the kind it found is written back into this record.
  CContactRecord approve;
  approve.userName = "BERT";
  EXPECT_TRUE(bench.kernel.ApproveContact(approve));
  EXPECT_EQ(approve.kind, CContactRecord::kKindUser);
  ASSERT_TRUE(bench.kernel.GetContactStore().FindContact("bert", CContactRecord::kKindUser, found));
  // The status moved from 101 to 2 (offline) with the call itself; no answer from the server has
  // been fed in.
  EXPECT_EQ(found.presenceStatus, 2);
  EXPECT_EQ(bench.Last().m_tHeader.messagetype, M::mtApproveContact);

  auto group = std::make_unique<CContactGroupRecord>(Group());
  bench.kernel.GetContactGroupStore().AddGroup(std::move(group));
  EXPECT_FALSE(bench.kernel.DeleteContactGroup(99));
  // Only the number is given, so the name checked on the next line must have come from the stored
  // group.
  EXPECT_TRUE(bench.kernel.DeleteContactGroup(12));
  EXPECT_EQ(bench.Last().m_tContactGroupV1.Groupname, "Friends");
  // The group is still stored after the request, just as the deleted contact was above.
  EXPECT_EQ(bench.kernel.GetContactGroupStore().GetCount(), 1u);
}

// Answers of the account operations reach the account window only while
// their kind is awaited; a password change answered elsewhere logs off.
TEST(KernelAccount, AccountWindowHearsOnlyAwaitedAnswers) {
  SLoggedOn bench;
  constexpr WindowId kDialog = 50;
  bench.bus.AddWindow(kDialog);
  // Feeds one successful reply of the given type to the kernel and returns how often the dialog
  // was told about it. Session id and user name match the bench, so the reply belongs to the
  // current session.
  auto answer = [&](M::EMessageType type) {
    M reply;
    reply.SetPresent(M::ieHeaderV2);
    reply.m_tHeader.messagetype = type;
    reply.m_tHeader.sessionid = 77;
    reply.m_tHeader.username = "anna";
    reply.SetPresent(M::ieResultV1);
    reply.m_tResultV1.result = 1;
    // Empties the bus first, so that posts from earlier steps are not counted with this reply.
    bench.bus.Take();
    bench.kernel.CSMessage(reply);
    int copies = 0;
    // Other windows may get posts as well; only those with this window and message number count,
    // each adding 1.
    for (const auto& post : bench.bus.Take()) copies += post.window == kDialog && post.message == 600;
    return copies;
  };
  EXPECT_TRUE(bench.kernel.MailRequest(kDialog, 600, IEMailRequestV1()));
  EXPECT_EQ(answer(M::mtMailRequestResponse), 1);
  // The dialog is still the account window, but no e-mail address change is awaited, so it hears
  // nothing.
  EXPECT_EQ(answer(M::mtChangeEmailAddressResponse), 0);
  // After cancelling, a reply of the same type as the one delivered above no longer reaches the
  // dialog.
  bench.kernel.CancelMailRequest();
  EXPECT_EQ(answer(M::mtMailRequestResponse), 0);
  EXPECT_TRUE(bench.kernel.ChangeEmailAddress(kDialog, 600, "b@example.org"));
  EXPECT_EQ(answer(M::mtChangeEmailAddressResponse), 1);
  EXPECT_TRUE(bench.kernel.ChangePassword(kDialog, 600, "n3w", "0ld"));
  EXPECT_EQ(answer(M::mtChangePasswordResponse), 1);
  // The password change was awaited, so its answer goes to the dialog and the session goes on.
  // This is the counterpart to the second kernel below.
  EXPECT_EQ(bench.kernel.GetConnectionState(), LOGGED_ON);

  SLoggedOn other;  // no change was asked for here
  M reply;
  reply.SetPresent(M::ieHeaderV2);
  reply.m_tHeader.messagetype = M::mtChangePasswordResponse;
  reply.m_tHeader.sessionid = 77;
  reply.m_tHeader.username = "anna";
  other.kernel.CSMessage(reply);
  // Checks only that the kernel has left the logged-on state, not which state it is in now.
  EXPECT_NE(other.kernel.GetConnectionState(), LOGGED_ON);
}

TEST(KernelAccount, RequestsTakeQueryIdsAndChargeInfoNamesTheCallBack) {
  SLoggedOn bench;
  bench.bus.AddWindow(30);
  uint16_t id = 0;
  ASSERT_TRUE(bench.kernel.AddContact(30, 1, id, User("bert")));
  // The builder was given query id 0, so the id in the message was written by StartRequest. It has
  // to equal the id handed to the caller, or the answer could not be matched.
  EXPECT_EQ(bench.Last().m_tQueryIdV1.queryid, id);
  EXPECT_EQ(bench.Last().m_tHeader.messagetype, M::mtAddContact);
  EXPECT_TRUE(bench.kernel.IsRequestPending(id));
  CContactRecord none;
  EXPECT_FALSE(bench.kernel.GetContactStore().FindContact("bert", 1, none));  // added only by the answer

  // Moves the counter to its last value to test the wrap. That id is still used, and the next one
  // is 1 and not 0, because 0 stands for "no query id" in the builders.
  bench.kernel.SetNextQueryIdForTest(CKernel::kLastQueryId);
  ASSERT_TRUE(bench.kernel.SearchContact(30, 1, id, IESearchInfoV3()));
  EXPECT_EQ(id, CKernel::kLastQueryId);
  EXPECT_TRUE(bench.Last().IsPresent(M::ieSearchInfoV3));
  EXPECT_EQ(bench.kernel.GetNextQueryId(), 1);

  // The same request twice, differing only in the session type. The call-back element may
  // therefore depend on nothing else: it is absent for 1 and present for 4.
  for (uint32_t sessionType : {1u, 4u}) {
    ASSERT_TRUE(bench.kernel.RequestChargeInfo(30, 1, id, sessionType, 528, "anna", "+3120555", true, 900));
    const M sent = bench.Last();
    EXPECT_EQ(sent.m_tHeader.messagetype, M::mtChargeInfoRequest);
    EXPECT_EQ(sent.IsPresent(M::ieClickToCallTypeV1), sessionType == 4);
    if (sessionType == 4) {
      EXPECT_EQ(static_cast<int>(sent.m_tClickToCallTypeV1.eClickToCallType), 2);
    }
    EXPECT_TRUE(sent.IsPresent(M::ieDestinationIsContactV1));
    EXPECT_EQ(sent.m_tSourceV3.sSource, "anna");
    EXPECT_EQ(sent.m_tSourceV3.Country, 528);
    // The destination goes out as a telephone party (2), although the request says that it is a
    // contact.
    EXPECT_EQ(static_cast<int>(sent.m_tDestinationV1.eType), 2);
    EXPECT_EQ(sent.m_tDestinationV1.sDestination, "+3120555");
    // The caller's 900 milliseconds reach the request timer unchanged.
    EXPECT_EQ(bench.timers.lastRequestMs, 900u);
  }
}

}  // namespace
}  // namespace Zorv::Engine::Test
