/*
 * Exercises the session service by playing its clients inside the test process: accounts are
 * loaded, a client does its key exchange and its logon, and only then do its requests get answers.
 * Replies to a client's own message come back from its Send, while messages meant for another
 * client go through the sender callback and are deciphered with that client's Open. The script
 * alters how the service behaves during a test, and the accounts, counters and faults read back
 * show what it has kept. Cases within one table share a session, so later rows build on the state
 * that earlier ones left. The last test leaves sessions aside and checks the text format of the
 * account file.
 */
#include "tools/connserver/ServiceSessions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include "messaging/UserServerMessageNG.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServerCrypto.h"
#include "tools/connserver/ServiceAccounts.h"
#include "tools/connserver/ServiceTestClient.h"
#include "vtp/requests/ConnectionServerMessage.h"

namespace Zorv::ConnServer {
namespace {

using M = CVoipSignalingMessageV2;

// The fixture for the session tests. Anna comes first and Bert second, and the tests rely on that
// order when they read Accounts()[0] or change accounts[1]. Bert has neither groups nor contacts,
// so Anna holding Bert is one-sided, which the approval test uses.
std::vector<SServiceAccount> TwoAccounts() {
  SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "secret";
  anna.displayName = "Anna Berg";
  anna.email = "anna@example.org";
  anna.balance = 1250;
  anna.country = 528;
  anna.city = "Haarlem";
  anna.gender = 2;
  anna.age = 30;
  anna.language = "nl";
  // The number comes first and the parent second: group 1 is at the top with parent 0, and group 2
  // lies under group 1. The contact group element in the messages has these two the other way
  // round.
  anna.groups = {{1, 0, "Friends"}, {2, 1, "Close friends"}};
  // Only bert is in a group. Carl and the shop have an empty group set, so the logon sends them
  // together in one list, apart from bert.
  anna.contacts = {{"bert", 1, GroupSetOf(1), "Bert", ""}, {"carl", 1, 0, "Carl", ""}, {"shop", 2, 0, "Shop", "31201234567"}};
  SServiceAccount bert;
  bert.userName = "bert";
  bert.password = "hunter2";
  bert.displayName = "Bert";
  return {anna, bert};
}

using CPlayedClient = CServiceTestClient;

// The ordinary session: key exchange, logon with the account pushed after
// it, a heartbeat, a request with a query id, the logoff; every answer
// enciphered and carrying the session number and the user name.
TEST(ServiceSessions, KeyExchangeLogonContactsHeartbeatLogoff) {
  CServiceSessions service;
  service.SetAccounts(TwoAccounts());
  CPlayedClient anna(service, 1, "anna");
  ASSERT_TRUE(anna.KeyExchange());

  // The times on both sides of the logon bracket the moment at which the service wrote its own.
  // Both ends are compared inclusively because these times count whole seconds and all three may
  // be equal.
  const std::time_t before = std::time(nullptr);
  const auto logon = anna.Logon("secret");
  const std::time_t after = std::time(nullptr);
  // The checks below index up to logon[3], so a shorter answer must stop the test here. The
  // balance is looked up with back(), which leaves room for further messages between the contacts
  // and the end.
  ASSERT_GE(logon.size(), 4u);
  EXPECT_EQ(logon[0].m_tHeader.messagetype, M::mtLogonResponse);
  EXPECT_EQ(logon[0].m_tResultV1.result, 1);
  EXPECT_EQ(logon[0].m_tUserInfoV2.displayname, "Anna Berg");
  EXPECT_EQ(logon[1].m_tHeader.messagetype, M::mtContactGroup);
  ASSERT_EQ(logon[1].m_lstContactGroupV1.size(), 2u);
  EXPECT_EQ(logon[1].m_lstContactGroupV1[1].Groupname, "Close friends");
  // Root carries the parent: "Close friends" is group 2 under group 1.
  EXPECT_EQ(logon[1].m_lstContactGroupV1[1].Root, 1);
  EXPECT_EQ(logon[2].m_tHeader.messagetype, M::mtContact);  // bert, in group 1
  EXPECT_EQ(logon[2].m_tUserInfoV2.username, "bert");
  EXPECT_EQ(logon[2].m_tContactGroupNrV1.GroupNr, GroupSetOf(1));  // the contact's group set
  EXPECT_EQ(logon[3].m_lstUserInfoV2.size(), 2u);  // carl and the shop, without a group
  EXPECT_EQ(logon.back().m_tHeader.messagetype, M::mtBalance);
  EXPECT_EQ(logon.back().m_tBalanceV4.balance, 1250);
  // The balance tells the service's local date and time.
  ASSERT_TRUE(logon.back().IsPresent(M::ieDateTimeV1));
  const SLegacyDateTime& told = logon.back().m_tDateTimeV1.datetime;
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so a told year of 2000 and month of 3 become
  // 100 and 2.
  local.tm_year = told.year - 1900;
  local.tm_mon = told.month - 1;
  local.tm_mday = told.day;
  local.tm_hour = told.hour;
  local.tm_min = told.minute;
  local.tm_sec = told.second;
  // A negative value lets mktime work out whether daylight saving time applies. With 0 the result
  // could be an hour off in summer and miss the bracket.
  local.tm_isdst = -1;
  const std::time_t serviceTime = std::mktime(&local);
  EXPECT_GE(serviceTime, before);
  EXPECT_LE(serviceTime, after);
  for (const M& reply : logon) {
    EXPECT_EQ(reply.m_tHeader.sessionid, anna.Session());
    EXPECT_EQ(reply.m_tHeader.username, "anna");
  }
  // The account was logged on as "anna"; finding it as "ANNA" shows that the lookup ignores case.
  EXPECT_TRUE(service.IsLoggedOn("ANNA"));

  M heartbeat;
  heartbeat.m_tHeader.messagetype = M::mtHeartbeat;
  // Changes a copy of the current script and hands it back, so that the other settings stay as
  // they were. It has to be set before the heartbeat is sent, as the reply takes its interval from
  // it.
  auto script = service.Script();
  script.heartbeatSeconds = 20;
  service.SetScript(script);
  const auto beat = anna.Send(heartbeat);
  ASSERT_EQ(beat.size(), 1u);
  EXPECT_EQ(beat[0].m_tHeader.messagetype, M::mtHeartbeatResponse);
  EXPECT_EQ(beat[0].m_tHeartbeatIntervalV1.interval.value, 20u);

  M group;
  group.m_tHeader.messagetype = M::mtAddContactGroup;
  group.SetPresent(M::ieQueryIdV1);
  group.m_tQueryIdV1.queryid = 77;
  group.SetPresent(M::ieContactGroupV1);
  group.m_tContactGroupV1.Groupname = "Work";
  const auto added = anna.Send(group);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].m_tHeader.messagetype, M::mtAddContactGroupResponse);
  EXPECT_EQ(added[0].m_tQueryIdV1.queryid, 77u);
  // The request gives a name but no number, so the service must choose one. Zero would not do,
  // since as a parent it means that a group has none.
  EXPECT_NE(added[0].m_tContactGroupV1.Group, 0);

  M logoff;
  logoff.m_tHeader.messagetype = M::mtLogoff;
  const auto off = anna.Send(logoff);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].m_tHeader.messagetype, M::mtLogoffResponse);
  EXPECT_FALSE(service.IsLoggedOn("anna"));
  // Faults collects what the service objected to, so an empty list says that the whole exchange
  // went through without a complaint, including parts with no check of their own.
  EXPECT_TRUE(service.Faults().empty());
}

// Covers refused logons, a second logon that displaces the first, messages pushed on demand and
// the silent script. Client numbers 1, 2 and 3 tell the connections apart, although all of them
// use the name "anna".
TEST(ServiceSessions, RefusalsAndTheSecondPlace) {
  CServiceSessions service;
  service.SetAccounts(TwoAccounts());
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pushed;
  // Keeps each pushed message with the number of the client it is for, still enciphered. Only the
  // client with that number can open it, as each has its own key exchange.
  service.SetSender([&](uint64_t client, const std::vector<uint8_t>& bytes) {
    pushed.emplace_back(client, bytes);
    return true;
  });
  CPlayedClient first(service, 1, "anna");
  ASSERT_TRUE(first.KeyExchange());
  // A wrong password is answered and leaves the account logged off, but the key exchange stays
  // valid: the same client logs on below without repeating it.
  const auto wrong = first.Logon("guess");
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_NE(wrong[0].m_tResultV1.result, 1);
  EXPECT_FALSE(service.IsLoggedOn("anna"));
  ASSERT_EQ(first.Logon("secret")[0].m_tResultV1.result, 1);

  // Enciphered bytes before any key exchange are nobody's.
  CPlayedClient stranger(service, 3, "anna");
  M early;
  early.m_tHeader.messagetype = M::mtLogon;
  EXPECT_TRUE(stranger.Send(early).empty());

  CPlayedClient second(service, 2, "anna");
  ASSERT_TRUE(second.KeyExchange());
  // Two sessions of one user have different numbers, which is how the notice below can be seen to
  // belong to the first.
  EXPECT_NE(second.Session(), first.Session());
  ASSERT_EQ(second.Logon("secret")[0].m_tResultV1.result, 1);
  // Exactly one push is expected: the notice to client 1. The second client's own logon answer
  // came back from Logon and does not pass through the sender.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].first, 1u);
  const auto notice = first.Open({pushed[0].second});
  EXPECT_EQ(notice[0].m_tHeader.messagetype, M::mtLoggedOnAtAnotherPlace);
  EXPECT_EQ(notice[0].m_tHeader.sessionid, first.Session());

  // Emptied so that the indexes below start at 0 again. The account now belongs to the second
  // place, so pushes by user name must go to client 2.
  pushed.clear();
  EXPECT_TRUE(service.PushSwitchToVtp("anna"));
  EXPECT_TRUE(service.PushError("anna"));
  // A name that is not logged on is refused and pushes nothing, which is why two messages are
  // counted below and not three.
  EXPECT_FALSE(service.PushError("nobody"));
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0].first, 2u);
  EXPECT_EQ(second.Open({pushed[0].second})[0].m_tHeader.messagetype, M::mtSwitchToVtp);
  EXPECT_EQ(second.Open({pushed[1].second})[0].m_tHeader.messagetype, M::mtError);

  pushed.clear();
  EXPECT_TRUE(service.PushUndecodable("anna"));
  ASSERT_EQ(pushed.size(), 1u);
  // Open leaves out a message it cannot decode and counts it instead. The count of exactly 1 also
  // shows that everything this client received earlier was decodable.
  EXPECT_TRUE(second.Open({pushed[0].second}).empty());
  EXPECT_EQ(second.Undecodable(), 1);

  auto script = service.Script();
  // A silent service still takes in and counts what it receives; it only withholds the answer. The
  // count tells this apart from a message that never arrived.
  script.silent = true;
  service.SetScript(script);
  M heartbeat;
  heartbeat.m_tHeader.messagetype = M::mtHeartbeat;
  EXPECT_TRUE(second.Send(heartbeat).empty());
  EXPECT_EQ(service.Count(M::mtHeartbeat), 1);
}

// One request brings two messages in a fixed order, the answer and then a queued delivery report.
// The client confirms the report by its message id.
TEST(ServiceSessions, SmsIsAnsweredThenReportedAndTheReportConfirmed) {
  CServiceSessions service;
  service.SetAccounts(TwoAccounts());
  CPlayedClient anna(service, 1, "anna");
  ASSERT_TRUE(anna.KeyExchange());
  anna.Logon("secret");
  M sms;
  sms.m_tHeader.messagetype = M::mtSmsRequest;
  sms.SetPresent(M::ieGuidV1);
  // The text is the client's own mark for this message. It comes back in the answer and again in
  // the report, which ties both to the request.
  sms.m_tGuidV1.Text = "{0A1B}";
  sms.SetPresent(M::ieDestinationV1);
  sms.m_tDestinationV1.sDestination = "31201234567";
  const auto answers = anna.Send(sms);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].m_tHeader.messagetype, M::mtSmsResponse);
  EXPECT_EQ(answers[0].m_tResultV1.result, 1);
  EXPECT_EQ(answers[0].m_tGuidV1.Text, "{0A1B}");
  ASSERT_EQ(answers[1].m_tHeader.messagetype, M::mtQueuedMessage);
  EXPECT_EQ(answers[1].m_tQueuedMessageV2.message, "{0A1B}");
  // The report is XML carried as raw bytes, so it is copied into a string before it can be
  // searched.
  const std::string xml(answers[1].m_tBinaryDataV1.Data.begin(), answers[1].m_tBinaryDataV1.Data.end());
  EXPECT_NE(xml.find("<smsdc-notify><notification>"), std::string::npos);
  EXPECT_NE(xml.find("<Status>8</Status>"), std::string::npos);

  M ack;
  ack.m_tHeader.messagetype = M::mtQueuedMessageDelivered;
  ack.SetPresent(M::ieResultV1);
  ack.m_tResultV1.result = 1;
  ack.SetPresent(M::ieQueuedMessageV2);
  // The confirmation must repeat the id the service gave the report. It gets no reply, so the only
  // trace of it is the id in Acknowledged.
  ack.m_tQueuedMessageV2.messageId = answers[1].m_tQueuedMessageV2.messageId;
  EXPECT_TRUE(anna.Send(ack).empty());
  EXPECT_EQ(service.Acknowledged(), std::vector<uint32_t>{answers[1].m_tQueuedMessageV2.messageId});
}

// Each request of a logged-on client gets its reply type, decodable as a
// client decodes what it receives (its mandatory elements there), with the
// request's query id.
TEST(ServiceSessions, RequestsGetTheirRepliesWithTheQueryId) {
  // One row is one request: fill adds the elements that belong to it, while the loop below sets
  // the message type and the query id. The result is the code expected in the reply, 1 for a
  // request that was carried out.
  struct Case {
    const char* name;
    M::EMessageType request;
    std::function<void(M&)> fill;
    M::EMessageType reply;
    uint16_t result;
  };
  auto user = [](M& m, const std::string& name) {
    m.SetPresent(M::ieUsernameV1);
    m.m_tUsernameV1.username = name;
  };
  auto info = [](M& m, const std::string& name) {
    m.SetPresent(M::ieUserInfoV2);
    m.m_tUserInfoV2.username = name;
    m.m_tUserInfoV2.type = static_cast<LegacyEnums::EContactType>(1);
  };
  // A group's whole record, its parent too: a modification moves the group
  // to the parent it names.
  auto group = [](M& m, uint16_t number, const std::string& name, uint16_t parent = 0) {
    m.SetPresent(M::ieContactGroupV1);
    // Here the parent is first and the number second. The call group(m, 2, "Best friends", 1)
    // sends {1, 2, "Best friends"}; with the parent left out, the rename would also move group 2
    // to the top.
    m.m_tContactGroupV1 = {parent, number, name};
  };
  // The rows run in this order on one account and later ones depend on earlier ones. The password
  // is still "secret" when the wrong old one is tried and is "new" after the next row. Deleting
  // group 1 is refused with 38, so both groups are there at the end.
  const Case cases[] = {
      {"add a contact", M::mtAddContact, [&](M& m) { user(m, "bert"); }, M::mtAddContactResponse, 1},
      {"modify a contact", M::mtModifyContact, [&](M& m) { user(m, "bert"); info(m, "bert"); },
       M::mtModifyContactResponse, 1},
      {"move a contact", M::mtMoveContact,
       [&](M& m) {
         user(m, "bert");
         m.SetPresent(M::ieContactTypeV1);
         m.m_tContactTypeV1.eContactType = static_cast<LegacyEnums::EContactType>(1);
         m.SetPresent(M::ieContactGroupNrV1);
         m.m_tContactGroupNrV1.GroupNr = 2;
       },
       M::mtMoveContactResponse, 1},
      {"rename a contact", M::mtChangeDisplayName,
       [&](M& m) {
         user(m, "bert");
         m.SetPresent(M::ieDisplayNameV1);
         m.m_tDisplayNameV1.DisplayName = "Bertie";
         m.SetPresent(M::ieContactTypeV1);
         m.m_tContactTypeV1.eContactType = static_cast<LegacyEnums::EContactType>(1);
       },
       M::mtChangeDisplayNameResponse, 1},
      {"delete a contact", M::mtDeleteContact, [&](M& m) { user(m, "carl"); info(m, "carl"); },
       M::mtDeleteContactResponse, 1},
      {"rename a group", M::mtModifyContactGroup, [&](M& m) { group(m, 2, "Best friends", 1); },
       M::mtModifyContactGroupResponse, 1},
      {"delete a group that holds a contact", M::mtDeleteContactGroup, [&](M& m) { group(m, 1, "Friends"); },
       M::mtDeleteContactGroupResponse, 38},
      {"change the status", M::mtChangeStatus,
       [](M& m) {
         m.SetPresent(M::ieUserstatusV2);
         m.m_tUserstatusV2.status = static_cast<LegacyEnums::EUserStatus>(6);
       },
       M::mtChangeStatusResponse, 1},
      {"change the profile", M::mtChangeProfile, [&](M& m) { info(m, "anna"); }, M::mtChangeProfileResponse, 1},
      {"change the password with a wrong old one", M::mtChangePassword,
       [](M& m) {
         m.SetPresent(M::iePasswordV1);
         m.m_tPasswordV1.password = "wrong";
         m.SetPresent(M::ieOldPasswordV1);
         // Differs from the real password only in the case of its last letter, so passwords,
         // unlike user names, must be compared exactly.
         m.m_tOldPasswordV1.password = "secreT";
       },
       M::mtChangePasswordResponse, 9},
      {"change the password", M::mtChangePassword,
       [](M& m) {
         m.SetPresent(M::iePasswordV1);
         m.m_tPasswordV1.password = "new";
         m.SetPresent(M::ieOldPasswordV1);
         m.m_tOldPasswordV1.password = "secret";
       },
       M::mtChangePasswordResponse, 1},
      {"change the e-mail address", M::mtChangeEmailAddress,
       [](M& m) {
         m.SetPresent(M::ieEmailAddressV1);
         m.m_tEmailAddressV1.emailaddress = "anna@example.net";
       },
       M::mtChangeEmailAddressResponse, 1},
      {"search", M::mtSearch,
       [](M& m) {
         m.SetPresent(M::ieSearchInfoV2);
         // Nobody matches this, so the search has a single closing reply. A search that found
         // someone would send at least one reply more and break the loop's expectation of exactly
         // one.
         m.m_tSearchInfoV2.searchstring = "nobody";
       },
       M::mtSearchResponse, 1},
      {"statistics", M::mtStatsRequest, [](M&) {}, M::mtStats, 1},
      {"charge information", M::mtChargeInfoRequest, [](M&) {}, M::mtChargeInfoResponse, 1},
  };
  CServiceSessions service;
  service.SetAccounts(TwoAccounts());
  CPlayedClient anna(service, 1, "anna");
  ASSERT_TRUE(anna.KeyExchange());
  // at(0) throws on an empty answer and so fails the test, where operator[] would read past the
  // end.
  ASSERT_EQ(anna.Logon("secret").at(0).m_tResultV1.result, 1);
  // Raised before each use, so the fifteen rows carry 101 to 115. As no two share an id, a reply
  // that repeated an earlier request's id would be noticed.
  uint32_t queryId = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M request;
    request.m_tHeader.messagetype = c.request;
    c.fill(request);
    request.SetPresent(M::ieQueryIdV1);
    request.m_tQueryIdV1.queryid = ++queryId;
    const auto replies = anna.Send(request);
    // Replies that cannot be decoded are missing from the list, hence the count in the message.
    // The assertion ends the whole test and not just this row, since the rows after it rely on
    // this one.
    ASSERT_EQ(replies.size(), 1u) << "undecodable: " << anna.Undecodable();
    EXPECT_EQ(replies[0].m_tHeader.messagetype, c.reply);
    EXPECT_EQ(replies[0].m_tResultV1.result, c.result);
    EXPECT_EQ(replies[0].m_tQueryIdV1.queryid, queryId);
    EXPECT_EQ(replies[0].m_tHeader.sessionid, anna.Session());
  }
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(service.Faults().empty()) << service.Faults().front();
  const auto accounts = service.Accounts();
  EXPECT_EQ(accounts[0].password, "new");
  EXPECT_EQ(accounts[0].email, "anna@example.net");
  ASSERT_EQ(accounts[0].groups.size(), 2u);
  EXPECT_EQ(accounts[0].groups[1].name, "Best friends");
  EXPECT_EQ(accounts[0].groups[1].parent, 1);
  EXPECT_EQ(accounts[0].contacts.back().userName, "bert");  // added; carl deleted
  // Three contacts at the start, one more by adding bert, one less by deleting carl: 3 + 1 - 1 =
  // 3. The added entry stands at the end, beside the one the fixture already had.
  EXPECT_EQ(accounts[0].contacts.size(), 3u);
}

// The user server's own-number requests, relayed in a connection-server
// session: one request in its envelope, and the user server's answer.
struct SPhoneAnswer {
  // Tells silence from a refusal, since success is false in both. Check it before relying on the
  // other fields.
  bool answered = false;
  bool success = false;
  std::string description;
  std::string number;
};
// Sends one request wrapped in three layers and unwraps the answer the same way. The user server
// message is the payload of a connection server message, which is the binary data of a session
// start. The answer is sought in the session end message; if none arrives or a layer fails to
// decode, the result keeps its defaults with answered false.
SPhoneAnswer SendPhoneNumberRequest(CServiceTestClient& client, bool add, const std::string& user,
                                    const std::string& number, int32_t type = 3) {
  CUserServerMessageNG inner;
  inner.m_cMessageType.eType.Set(add ? CUserServerMessageNG::IEMessageType::kAddPhoneNumber
                                     : CUserServerMessageNG::IEMessageType::kDeletePhoneNumber);
  inner.m_cMessageType.SetPresent(true);
  inner.m_cUserName.sUserName.Set(user);
  inner.m_cUserName.SetPresent(true);
  inner.m_cPhoneNumber.sPhoneNumber.Set(number);
  inner.m_cPhoneNumber.SetPresent(true);
  // Only an addition states the kind of number. A deletion names just the number, so the type
  // argument has no effect there.
  if (add) {
    inner.m_cPhoneNumberType.eType.Set(static_cast<CUserServerMessageNG::EPhoneNrType>(type));
    inner.m_cPhoneNumberType.SetPresent(true);
  }
  inner.SetEncodeOffset(0);
  // Each layer has to be encoded before the next one is filled, because the outer layer takes the
  // finished bytes and their length.
  inner.Encode();
  CConnectionServerMessage envelope;
  envelope.m_cMessageType.eValue.Set(CConnectionServerMessage::IEMessageType::kRelayToUserServer);
  envelope.m_cMessageType.SetPresent(true);
  envelope.m_cPayload.bData.Set(inner.GetEncodedData(), inner.GetEncodedLength(), true);
  envelope.m_cPayload.SetPresent(true);
  envelope.SetEncodeOffset(0);
  envelope.Encode();
  M start;
  start.Clear();
  start.m_tHeader.messagetype = M::mtConnectionServerSessionStart;
  start.SetPresent(M::ieQueryIdV1);
  start.m_tQueryIdV1.queryid = 77;
  start.SetPresent(M::ieBinaryDataV1);
  start.m_tBinaryDataV1.Set(envelope.GetEncodedData(), envelope.GetEncodedLength());
  SPhoneAnswer answer;
  for (const M& reply : client.Send(start)) {
    if (reply.m_tHeader.messagetype != M::mtConnectionServerSessionEnd) continue;
    EXPECT_EQ(reply.m_tQueryIdV1.queryid, 77u);
    CConnectionServerMessage outer;
    const auto& bytes = reply.m_tBinaryDataV1.Data;
    // The payload is looked at only after the envelope has decoded. Anything unreadable is skipped
    // and so shows up in the caller as a missing answer.
    if (!outer.Decode(bytes.data(), static_cast<uint32_t>(bytes.size())) || !outer.m_cPayload.IsPresent()) continue;
    CUserServerMessageNG result;
    if (!result.DecodeByteArray(outer.m_cPayload.bData)) continue;
    answer.answered = true;
    answer.success = result.m_cResult.bSuccess.Get();
    answer.description = result.m_cResult.sDescription.Get();
    // The number stays empty when the answer names none, so a caller comparing it with the
    // requested number notices the omission.
    if (result.m_cPhoneNumber.IsPresent()) answer.number = result.m_cPhoneNumber.sPhoneNumber.Get();
  }
  return answer;
}

// Adding and deleting own numbers changes the account, which the next
// logon's profile carries; what cannot be done is refused with a text.
TEST(ServiceSessions, OwnNumbersAreAddedAndDeletedAndComeWithTheNextLogon) {
  CServiceSessions service;
  service.SetAccounts(TwoAccounts());
  CPlayedClient anna(service, 1, "anna");
  ASSERT_TRUE(anna.KeyExchange());
  ASSERT_FALSE(anna.Logon("secret").empty());
  // The rows share one account, and the held numbers add up: two after the first two rows,
  // unchanged by the three refusals, one after the mobile number is deleted, five after the next
  // four. The last row is refused because five is the most an account holds.
  struct Case {
    const char* name;
    bool add;
    const char* user;
    const char* number;
    bool success;
  } cases[] = {
      {"a mobile number", true, "anna", "+31612345678", true},
      {"a home number", true, "anna", "+31205550100", true},
      {"the same number again", true, "anna", "+31612345678", false},
      {"for another account", true, "bert", "+4930123456", false},
      {"deleting one not held", false, "anna", "+4930123456", false},
      {"deleting the mobile number", false, "anna", "+31612345678", true},
      {"four more", true, "anna", "+31201", true},
      {"", true, "anna", "+31202", true},
      {"", true, "anna", "+31203", true},
      {"", true, "anna", "+31204", true},
      {"a sixth", true, "anna", "+31209", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SPhoneAnswer answer = SendPhoneNumberRequest(anna, c.add, c.user, c.number);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.success, c.success) << answer.description;
    // A description comes with a refusal and only with a refusal.
    EXPECT_EQ(answer.description.empty(), c.success);
    EXPECT_EQ(answer.number, c.number);  // a deletion's answer names the number
  }
  // Refused requests are recorded too, so there is one entry for each row. Entry 1 is the home
  // number, whose type 3 is the default argument of the sending function.
  EXPECT_EQ(service.PhoneNumberRequests().size(), std::size(cases));
  EXPECT_EQ(service.PhoneNumberRequests()[1].type, 3);

  // A new logon is needed to see the numbers, as the profile comes with the logon answer. It also
  // takes the account over from the first client, so the requests further down go through this
  // one.
  CPlayedClient again(service, 2, "anna");
  ASSERT_TRUE(again.KeyExchange());
  const auto logon = again.Logon("secret");
  ASSERT_FALSE(logon.empty());
  const IEUserInfoV2& own = logon[0].m_tUserInfoV2;
  // The home number is first because the mobile number before it was deleted; the others follow in
  // the order in which they were added.
  const char* expected[] = {"+31205550100", "+31201", "+31202", "+31203", "+31204"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(own.phonenr[i], expected[i]) << i;

  // Scripted: every such request refused with the script's text, or silence.
  CServiceSessions::SScript script;
  // This script starts from the defaults, not from the one in force, so only the handling of phone
  // numbers differs from them.
  script.phoneNumbers = CServiceSessions::SScript::EPhoneNumbers::kRefuse;
  service.SetScript(script);
  SPhoneAnswer refused = SendPhoneNumberRequest(again, false, "anna", "+31201");
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.description, script.phoneNumberRefusal);
  script.phoneNumbers = CServiceSessions::SScript::EPhoneNumbers::kSilent;
  service.SetScript(script);
  EXPECT_FALSE(SendPhoneNumberRequest(again, false, "anna", "+31201").answered);
  // Both scripted requests asked to delete "+31201". Neither the refusal nor the silence may have
  // touched the account, so all five numbers remain.
  EXPECT_EQ(service.Accounts()[0].phoneNumbers.size(), 5u);
}

// The directory search: each criterion narrows the users found; the users
// come a few to a reply and a reply without users ends the search; the
// service's input rules refuse a search; a limit tells that there were more.
TEST(ServiceSessions, SearchFindsByEachCriterionInBatchesAndEndsWithAnEmptyReply) {
  std::vector<SServiceAccount> accounts = TwoAccounts();
  accounts[0].country = 528;
  accounts[0].city = "Haarlem";
  accounts[0].state = "Noord-Holland";
  accounts[0].gender = 2;
  accounts[0].age = 30;
  accounts[1].country = 276;
  accounts[1].city = "Berlin";
  accounts[1].gender = 1;
  accounts[1].age = 52;
  // Shares country and gender with Anna but is younger, and writes the city in lower case. That
  // lets the rows show both a narrowing criterion and a comparison that ignores case.
  SServiceAccount cleo;
  cleo.userName = "cleo";
  cleo.displayName = "Cleo Vos";
  cleo.email = "cleo@example.org";
  cleo.country = 528;
  cleo.city = "haarlem";
  cleo.gender = 2;
  cleo.age = 25;
  accounts.push_back(cleo);
  // The number of replies follows from the others: the users found, divided by the batch and
  // rounded up, plus the closing reply. Two users at one to a reply take 2 + 1 = 3, two at ten to
  // a reply take 1 + 1 = 2, and none takes just the closing one.
  struct Case {
    const char* name;
    std::function<void(IESearchInfoV2&)> fill;
    uint32_t batch;
    // Zero sets no limit. With a limit of 2, three users of age 1 or over give the first two, and
    // error code 1 on the closing reply says that more matched.
    uint32_t limit;
    // 1 means that the search was carried out, even if it found nobody; 2 means that its input was
    // refused.
    uint16_t result;
    std::vector<std::string> found;  // in the order sent
    size_t replies;                  // with the final one
    uint32_t errorCode;
  };
  // "BER" finds Anna through her full name, Anna Berg, and Bert through his login. Mail addresses
  // match only as a whole: "example.org" is part of two of them and still finds nobody. A maximum
  // age of -1 leaves the range open at the top, and on its own it does not count as a criterion.
  const Case cases[] = {
      {"a part of a login or full name, any case", [](IESearchInfoV2& s) { s.searchstring = "BER"; }, 10, 0, 1,
       {"anna", "bert"}, 2, 0},
      {"the whole e-mail address", [](IESearchInfoV2& s) { s.searchstring = "Cleo@Example.org"; }, 10, 0, 1,
       {"cleo"}, 2, 0},
      {"a part of an e-mail address finds nobody", [](IESearchInfoV2& s) { s.searchstring = "example.org"; }, 10,
       0, 1, {}, 1, 0},
      {"the country", [](IESearchInfoV2& s) { s.country = 528; }, 10, 0, 1, {"anna", "cleo"}, 2, 0},
      {"the state", [](IESearchInfoV2& s) { s.state = "noord-holland"; }, 10, 0, 1, {"anna"}, 2, 0},
      {"the city, any case", [](IESearchInfoV2& s) { s.city = "Haarlem"; }, 10, 0, 1, {"anna", "cleo"}, 2, 0},
      {"the gender narrows the country",
       [](IESearchInfoV2& s) {
         // Bert is the only user in this country and his gender is 1, so adding the other gender
         // leaves nobody. If the criteria were alternatives, all three users would be found.
         s.country = 276;
         s.gender = LegacyEnums::genFemale;
       },
       10, 0, 1, {}, 1, 0},
      {"an age range",
       [](IESearchInfoV2& s) {
         // Anna, 30, is inside the range and Cleo, 25, is below it, though both match the country.
         s.country = 528;
         s.minage = 28;
         s.maxage = 32;
       },
       10, 0, 1, {"anna"}, 2, 0},
      {"50 and over", [](IESearchInfoV2& s) { s.minage = 50; s.maxage = -1; }, 10, 0, 1, {"bert"}, 2, 0},
      {"one user to a reply", [](IESearchInfoV2& s) { s.country = 528; }, 1, 0, 1, {"anna", "cleo"}, 3, 0},
      {"a limit tells that there were more", [](IESearchInfoV2& s) { s.minage = 1; s.maxage = -1; }, 10, 2, 1,
       {"anna", "bert"}, 2, 1},
      {"no criterion is refused", [](IESearchInfoV2& s) { s.maxage = -1; }, 10, 0, 2, {}, 1, 0},
      {"a one-letter city is refused", [](IESearchInfoV2& s) { s.city = "H"; }, 10, 0, 2, {}, 1, 0},
      {"a name with a quote is refused", [](IESearchInfoV2& s) { s.searchstring = "o'neil"; }, 10, 0, 2, {}, 1, 0},
  };
  CServiceSessions service;
  service.SetAccounts(accounts);
  CPlayedClient anna(service, 1, "anna");
  ASSERT_TRUE(anna.KeyExchange());
  ASSERT_EQ(anna.Logon("secret").at(0).m_tResultV1.result, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script for each row keeps the batch and limit of the row before from carrying over.
    CServiceSessions::SScript script;
    script.searchBatch = c.batch;
    script.searchLimit = c.limit;
    service.SetScript(script);
    M request;
    request.m_tHeader.messagetype = M::mtSearch;
    request.SetPresent(M::ieSearchInfoV2);
    c.fill(request.m_tSearchInfoV2);
    request.SetPresent(M::ieQueryIdV1);
    request.m_tQueryIdV1.queryid = 7;
    const auto replies = anna.Send(request);
    ASSERT_EQ(replies.size(), c.replies) << "undecodable: " << anna.Undecodable();
    std::vector<std::string> found;
    // Goes through all replies but the last, which must be without users and is checked separately
    // below. Writing i + 1 < size() avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < replies.size(); ++i) {
      EXPECT_EQ(replies[i].m_tResultV1.result, 1);
      EXPECT_EQ(replies[i].m_tQueryIdV1.queryid, 7u);
      // One user travels as a single element, more as a list.
      if (replies[i].IsPresent(M::ieUserInfoV2List)) {
        for (const auto& user : replies[i].m_lstUserInfoV2) found.push_back(user.username);
      } else if (replies[i].IsPresent(M::ieUserInfoV2)) {
        found.push_back(replies[i].m_tUserInfoV2.username);
      }
    }
    EXPECT_EQ(found, c.found);
    const M& last = replies.back();
    EXPECT_EQ(last.m_tHeader.messagetype, M::mtSearchResponse);
    // A refused search has only this reply, so this is where its result 2 appears. For a limited
    // search it is the error code here, not the result, that differs from a complete one.
    EXPECT_EQ(last.m_tResultV1.result, c.result);
    EXPECT_EQ(last.m_tResultV1.errorcode, c.errorCode);
    EXPECT_FALSE(last.IsPresent(M::ieUserInfoV2List) || last.IsPresent(M::ieUserInfoV2));
    EXPECT_EQ(last.m_tQueryIdV1.queryid, 7u);
  }
  EXPECT_TRUE(service.Faults().empty()) << service.Faults().front();
}

// Adding another user of the service asks that user's approval: the
// request reaches the owner at once when logged on, else with each logon
// until answered; an approval tells both sides the other's presence, a
// deletion leaves the requester waiting; neither side hears the other's
// status changes while a request waits; a user the owner holds already is
// not asked again.
TEST(ServiceSessions, AddingAUserAsksItsApprovalUntilTheOwnerAnswers) {
  CServiceSessions service;
  std::vector<SServiceAccount> accounts = TwoAccounts();
  for (const char* name : {"cleo", "dora"}) {
    SServiceAccount other;
    other.userName = name;
    other.password = "pw";
    other.displayName = std::string(name) == "cleo" ? "Cleo Vos" : "Dora";
    accounts.push_back(other);
  }
  service.SetAccounts(accounts);
  // Several clients are connected at once, so the pushes are kept by client number. The numbers
  // are those given to the clients' constructors below.
  std::map<uint64_t, std::vector<std::vector<uint8_t>>> pushed;
  service.SetSender([&](uint64_t client, const std::vector<uint8_t>& bytes) {
    pushed[client].push_back(bytes);
    return true;
  });
  // Opens what has been pushed to a client since the last look and empties its queue, so that the
  // next call sees only what is new. The id must be the number the client was made with, or it
  // would be given messages enciphered for another.
  auto take = [&](CPlayedClient& client, uint64_t id) {
    auto opened = client.Open(pushed[id]);
    pushed[id].clear();
    return opened;
  };
  // Returns the user as the adding side sees it, since its status tells whether approval is
  // pending. An empty text leaves the approval element out altogether instead of sending an empty
  // one.
  auto add = [](CPlayedClient& client, const std::string& name, const std::string& text) {
    M m;
    m.m_tHeader.messagetype = M::mtAddContact;
    m.SetPresent(M::ieUsernameV1);
    m.m_tUsernameV1.username = name;
    m.SetPresent(M::ieContactGroupNrV1);
    if (!text.empty()) {
      m.SetPresent(M::ieApprovalTextV1);
      m.m_tApprovalTextV1.Text = text;
    }
    const auto replies = client.Send(m);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? IEUserInfoV2{} : replies[0].m_tUserInfoV2;
  };
  // A request naming a user.
  auto about = [](CPlayedClient& client, M::EMessageType type, const std::string& user) {
    M m;
    m.m_tHeader.messagetype = type;
    m.SetPresent(M::ieUsernameV1);
    m.m_tUsernameV1.username = user;
    return client.Send(m);
  };
  // Reads the contact afresh from the service on each call, so a check sees the present state and
  // not an earlier copy. Both returns spell out the optional's type because the lambda's return
  // type is deduced and they must agree.
  auto contactOf = [&](const std::string& owner, const std::string& user) {
    for (const auto& account : service.Accounts()) {
      if (account.userName != owner) continue;
      for (const auto& c : account.contacts) {
        if (c.userName == user) return std::optional<SServiceContact>(c);
      }
    }
    return std::optional<SServiceContact>();
  };
  // The requests a logon brings: user name, status, text.
  auto requestsAtLogon = [](const std::vector<M>& logon) {
    std::vector<std::tuple<std::string, int, std::string>> found;
    for (const M& m : logon) {
      if (m.m_tHeader.messagetype != M::mtContact || !m.IsPresent(M::ieUserInfoV2)) continue;
      if (m.m_tUserInfoV2.status != 101) continue;
      found.emplace_back(m.m_tUserInfoV2.username, m.m_tUserInfoV2.status,
                         m.IsPresent(M::ieApprovalTextV1) ? m.m_tApprovalTextV1.Text : "");
    }
    return found;
  };

  CPlayedClient anna(service, 1, "anna");
  ASSERT_TRUE(anna.KeyExchange());
  ASSERT_FALSE(anna.Logon("secret").empty());
  CPlayedClient cleo(service, 2, "cleo");
  ASSERT_TRUE(cleo.KeyExchange());
  ASSERT_FALSE(cleo.Logon("pw").empty());

  // Cleo adds Anna, who is logged on: the request comes at once.
  const IEUserInfoV2 added = add(cleo, "anna", "Hello Anna, it is Cleo");
  EXPECT_EQ(added.username, "anna");
  // The two sides see one pending request under different numbers: 100 for the one who asked, 101
  // for the one who is to answer.
  EXPECT_EQ(added.status, 100) << "waiting for Anna";
  auto atAnna = take(anna, 1);
  ASSERT_EQ(atAnna.size(), 1u);
  EXPECT_EQ(atAnna[0].m_tHeader.messagetype, M::mtContact);
  EXPECT_EQ(atAnna[0].m_tUserInfoV2.username, "cleo");
  EXPECT_EQ(atAnna[0].m_tUserInfoV2.displayname, "Cleo Vos");
  EXPECT_EQ(atAnna[0].m_tUserInfoV2.status, 101);
  EXPECT_EQ(atAnna[0].m_tApprovalTextV1.Text, "Hello Anna, it is Cleo");
  EXPECT_EQ(atAnna[0].m_tHeader.sessionid, anna.Session());

  // While the request waits, neither hears the other's status.
  M away;
  away.m_tHeader.messagetype = M::mtChangeStatus;
  away.SetPresent(M::ieUserstatusV2);
  away.m_tUserstatusV2.status = static_cast<LegacyEnums::EUserStatus>(4);
  // Both changes are themselves answered, so the empty queues below mean that the news was held
  // back and not that the change failed.
  ASSERT_EQ(cleo.Send(away).size(), 1u);
  ASSERT_EQ(anna.Send(away).size(), 1u);
  EXPECT_TRUE(take(anna, 1).empty());
  EXPECT_TRUE(take(cleo, 2).empty());

  // Unanswered ("later"), the request comes again with the next logon.
  CPlayedClient annaAgain(service, 3, "anna");
  ASSERT_TRUE(annaAgain.KeyExchange());
  using Request = std::tuple<std::string, int, std::string>;
  EXPECT_EQ(requestsAtLogon(annaAgain.Logon("secret")),
            (std::vector<Request>{{"cleo", 101, "Hello Anna, it is Cleo"}}));
  // Anna's new logon displaced client 1, which is told so by a push. Clearing everything leaves
  // only what the approval causes.
  pushed.clear();

  // Approved: each hears the other's presence, and both lists hold an
  // ordinary contact.
  EXPECT_TRUE(about(annaAgain, M::mtApproveContact, "cleo").empty()) << "no answer of its own";
  const auto atCleo = take(cleo, 2);
  ASSERT_EQ(atCleo.size(), 1u);
  EXPECT_EQ(atCleo[0].m_tHeader.messagetype, M::mtContactStatusChange);
  EXPECT_EQ(atCleo[0].m_tUsernameV1.username, "anna");
  EXPECT_EQ(atCleo[0].m_tUserstatusV2.status, 3);
  atAnna = take(annaAgain, 3);
  ASSERT_EQ(atAnna.size(), 1u);
  EXPECT_EQ(atAnna[0].m_tUsernameV1.username, "cleo");
  EXPECT_EQ(atAnna[0].m_tUserstatusV2.status, 3);
  ASSERT_TRUE(contactOf("anna", "cleo").has_value());
  // The pending state is kept twice: requestsApproval and the text in the owner's contact,
  // awaitsApproval in the requester's. An approval has to clear both.
  EXPECT_FALSE(contactOf("anna", "cleo")->requestsApproval);
  EXPECT_TRUE(contactOf("anna", "cleo")->approvalText.empty());
  ASSERT_TRUE(contactOf("cleo", "anna").has_value());
  EXPECT_FALSE(contactOf("cleo", "anna")->awaitsApproval);
  // Approving again, or a name that asked nothing, changes nothing.
  EXPECT_TRUE(about(annaAgain, M::mtApproveContact, "cleo").empty());
  // Dora has an account but has asked for nothing yet, so approving her must not create a contact
  // or a push.
  EXPECT_TRUE(about(annaAgain, M::mtApproveContact, "dora").empty());
  EXPECT_TRUE(take(cleo, 2).empty());
  EXPECT_TRUE(take(annaAgain, 3).empty());
  // From now on each hears the other's status.
  ASSERT_EQ(cleo.Send(away).size(), 1u);
  atAnna = take(annaAgain, 3);
  ASSERT_EQ(atAnna.size(), 1u);
  EXPECT_EQ(atAnna[0].m_tHeader.messagetype, M::mtContactStatusChange);

  // Dora asks while Anna is logged off: the request waits for the logon;
  // deleted, it is gone and Dora still waits.
  M logoff;
  logoff.m_tHeader.messagetype = M::mtLogoff;
  ASSERT_EQ(annaAgain.Send(logoff).size(), 1u);
  CPlayedClient dora(service, 4, "dora");
  ASSERT_TRUE(dora.KeyExchange());
  ASSERT_FALSE(dora.Logon("pw").empty());
  EXPECT_EQ(add(dora, "anna", "").status, 100);
  // Client 3 was Anna's last connection and has logged off, so the request may not be sent there.
  // It is kept and comes with her next logon.
  EXPECT_TRUE(pushed[3].empty());
  CPlayedClient annaThird(service, 5, "anna");
  ASSERT_TRUE(annaThird.KeyExchange());
  EXPECT_EQ(requestsAtLogon(annaThird.Logon("secret")), (std::vector<Request>{{"dora", 101, ""}}));
  // A refusal is an ordinary contact deletion and, unlike an approval, it is answered. It removes
  // the request from Anna's side only: Dora is not told and her contact goes on waiting.
  M refuse;
  refuse.m_tHeader.messagetype = M::mtDeleteContact;
  refuse.SetPresent(M::ieUsernameV1);
  refuse.m_tUsernameV1.username = "dora";
  refuse.SetPresent(M::ieUserInfoV2);  // as the client sends it
  refuse.m_tUserInfoV2.username = "dora";
  refuse.m_tUserInfoV2.type = static_cast<LegacyEnums::EContactType>(1);
  ASSERT_EQ(annaThird.Send(refuse).size(), 1u);
  EXPECT_FALSE(contactOf("anna", "dora").has_value());
  ASSERT_TRUE(contactOf("dora", "anna").has_value());
  EXPECT_TRUE(contactOf("dora", "anna")->awaitsApproval);
  CPlayedClient annaFourth(service, 6, "anna");
  ASSERT_TRUE(annaFourth.KeyExchange());
  // The deleted request must not return, though Dora's contact still awaits approval. What a logon
  // brings therefore depends on the owner's list and not on the requester's.
  EXPECT_TRUE(requestsAtLogon(annaFourth.Logon("secret")).empty());

  // Bert, whom Anna holds already, is not asked for again: his contact
  // shows Anna's presence at once.
  pushed.clear();
  CPlayedClient bert(service, 7, "bert");
  ASSERT_TRUE(bert.KeyExchange());
  ASSERT_FALSE(bert.Logon("hunter2").empty());
  // Status 3 in place of 100: the fixture gives Anna the contact bert, which already counts as her
  // consent. The empty queue below shows that neither Bert's logon nor his request sent her
  // anything.
  EXPECT_EQ(add(bert, "anna", "").status, 3);
  EXPECT_TRUE(take(annaFourth, 6).empty());
  EXPECT_TRUE(service.Faults().empty()) << ::testing::PrintToString(service.Faults());
}

TEST(ServiceAccounts, FileRoundTripAndErrors) {
  // A writable array, not a pointer to a literal, because mkdtemp puts the folder's real name over
  // the six X's.
  char folder[] = "/tmp/accountsXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/accounts";
  std::string error;
  ASSERT_TRUE(WriteServiceAccounts(path, TwoAccounts(), &error)) << error;
  std::vector<SServiceAccount> read;
  ASSERT_TRUE(ReadServiceAccounts(path, read, &error)) << error;
  ASSERT_EQ(read.size(), 2u);
  // The accounts are compared through their text form, which covers every field that the format
  // writes without listing them one by one.
  EXPECT_EQ(FormatServiceAccounts(read), FormatServiceAccounts(TwoAccounts()));
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  } cases[] = {
      {"value before an account", "user=x\n", "line 1"},
      {"unknown key", "[account]\nuser=x\ncolour=red\n", "line 3"},
      {"contact of an unknown kind", "[account]\nuser=x\ncontact=y,5,0,Y\n", "line 3"},
      {"group without a name", "[account]\nuser=x\ngroup=1,0\n", "line 3"},
      {"account without user", "[account]\npassword=p\n", "without user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a filled list so that a failed parse can be seen to leave it alone; with an
    // empty one, a list wrongly cleared would look the same.
    std::vector<SServiceAccount> accounts = TwoAccounts();
    EXPECT_FALSE(ParseServiceAccounts(c.text, accounts, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(accounts.size(), 2u);  // nothing half-read
  }
  EXPECT_FALSE(ReadServiceAccounts(path + ".missing", read, &error));
  // The file goes first, since rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace Zorv::ConnServer
