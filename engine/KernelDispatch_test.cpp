// What the engine makes of the messages the server and the peers send: the
// UI codes and state changes of each server message, the session and
// user-name filters, the key exchange, the windows of user-information
// answers, the routing by slot and call id to calls and click-to-calls,
// undecodable messages, and the two request tables with their time-outs.
#include <gtest/gtest.h>

#include <functional>

#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "messaging/VerificationServerV2Message.h"

namespace Zorv::Engine::Test {
namespace {

using M = CVoipSignalingMessageV2;

constexpr uint32_t kSession = 77;

// A message of the server to the logged-on user in the current session.
M FromServer(M::EMessageType type, int result = -1) {
  M message;
  message.SetPresent(M::ieHeaderV2);
  message.m_tHeader.messagetype = type;
  message.m_tHeader.sessionid = kSession;
  message.m_tHeader.username = "anna";
  if (result >= 0) {
    message.SetPresent(M::ieResultV1);
    message.m_tResultV1.result = static_cast<uint16_t>(result);
  }
  return message;
}

struct SLoggedOn : SKernelBench {
  SLoggedOn() {
    EXPECT_TRUE(Init());
    kernel.SetStateForTest(LOGGED_ON);
    kernel.SetSessionId(kSession);
    bus.Take();
  }
  // The main window's UI codes since the last call.
  std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (const auto& post : bus.Take())
      if (post.window == kMainWindow && post.message == kEngineMessage) codes.push_back(post.wParam);
    return codes;
  }
};

TEST(KernelDispatch, UiCodeOfEachServerMessageWhenLoggedOn) {
  struct Case {
    const char* name;
    M::EMessageType type;
    int result;
    uint32_t code;
    bool copy;  // the code carries a copy of the message
  };
  const Case cases[] = {
      {"inbound call", M::mtSessionStart, -1, msgINBOUND_CALL, true},
      {"statistics", M::mtStats, -1, msgUSStats, true},
      {"SMS answer", M::mtSmsResponse, -1, msgSmsResponse, true},
      {"balance", M::mtBalance, -1, msgBALANCE, true},
      {"queued message", M::mtQueuedMessage, -1, msgQueuedMessage, true},
      {"bonus answer", M::mtBonusQueryResponse, -1, msgBonusQueryResponse, true},
      {"subscription", M::mtSubscriptionMutation, -1, msgSubscriptionMutation, true},
      {"profile changed", M::mtChangeProfileResponse, 1, msgPROFILE_CHANGE, true},
      {"profile refused", M::mtChangeProfileResponse, 3, msgPopupMessage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLoggedOn bench;
    M message = FromServer(c.type, c.result);
    bench.kernel.CSMessage(message);
    const auto posts = bench.bus.Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].wParam, c.code);
    const M* copy = PayloadValue<M>(posts[0].payload.get());
    EXPECT_EQ(copy != nullptr, c.copy);
    if (copy != nullptr) {
      EXPECT_EQ(copy->m_tHeader.messagetype, c.type);
    }
    if (!c.copy) {
      const std::string* text = PayloadValue<std::string>(posts[0].payload.get());
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(*text, "Sorry, your profile could not be updated.");
    }
  }
}

TEST(KernelDispatch, StatusPopupAndProfileOfTheOwnAccount) {
  SLoggedOn bench;
  M status = FromServer(M::mtChangeStatusResponse, 1);
  status.SetPresent(M::ieUserstatusV2);
  status.m_tUserstatusV2.status = static_cast<M::EUserStatus>(4);
  bench.kernel.CSMessage(status);
  auto posts = bench.bus.Take();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].wParam, static_cast<uint32_t>(msgSTATUS_CHANGE));
  EXPECT_EQ(posts[0].lParam, 4);

  status.m_tResultV1.result = 3;  // a refused change tells nothing
  bench.kernel.CSMessage(status);
  EXPECT_TRUE(bench.Codes().empty());

  M popup = FromServer(M::mtPopupText);
  bench.kernel.CSMessage(popup);  // without its text nothing shows
  popup.SetPresent(M::ieGenericTextV1);
  popup.m_tGenericTextV1.Text = "Maintenance at noon";
  bench.kernel.CSMessage(popup);
  posts = bench.bus.Take();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(*PayloadValue<std::string>(posts[0].payload.get()), "Maintenance at noon");

  M profile = FromServer(M::mtChangeProfileResponse, 1);
  profile.SetPresent(M::ieDisplayNameV1);
  profile.m_tDisplayNameV1.DisplayName = "Anna B";
  profile.SetPresent(M::ieUserInfoV2);
  profile.m_tUserInfoV2.displayname = "Anna C";
  profile.m_tUserInfoV2.emailaddress = "anna@example.org";
  bench.kernel.CSMessage(profile);
  EXPECT_EQ(bench.kernel.GetOwnDisplayName(), "Anna C");  // the user record wins
  EXPECT_EQ(bench.kernel.GetOwnEmailAddress(), "anna@example.org");
}

TEST(KernelDispatch, SessionAndUserNameFilters) {
  struct Case {
    const char* name;
    uint32_t session;
    const char* user;
    bool delivered;
  };
  const Case cases[] = {
      {"current session and user", kSession, "anna", true},
      {"user name in other case", kSession, "ANNA", true},
      {"stale session", kSession + 1, "anna", false},
      {"other user", kSession, "bert", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLoggedOn bench;
    M balance = FromServer(M::mtBalance);
    balance.m_tHeader.sessionid = c.session;
    balance.m_tHeader.username = c.user;
    bench.kernel.CSMessage(balance);
    EXPECT_EQ(bench.Codes().size(), c.delivered ? 1u : 0u);
  }

  // A stale order to switch to VTP is still obeyed: the engine logs off and
  // connects again.
  SLoggedOn bench;
  M order = FromServer(M::mtSwitchToVtp);
  order.m_tHeader.sessionid = kSession + 5;
  bench.kernel.CSMessage(order);
  EXPECT_NE(bench.kernel.GetConnectionState(), LOGGED_ON);
  bool loggedOff = false;
  for (const auto& sent : bench.p2p.messages) loggedOff |= sent.Decoded().m_tHeader.messagetype == M::mtLogoff;
  EXPECT_TRUE(loggedOff);
}

TEST(KernelDispatch, OnlyAnyStateMessagesCountWhileNotLoggedOn) {
  SLoggedOn bench;
  bench.kernel.SetStateForTest(LOGGING_OFF);
  M balance = FromServer(M::mtBalance);
  bench.kernel.CSMessage(balance);
  EXPECT_TRUE(bench.Codes().empty());
  M popup = FromServer(M::mtPopupText);
  popup.SetPresent(M::ieGenericTextV1);
  popup.m_tGenericTextV1.Text = "hello";
  bench.kernel.CSMessage(popup);
  EXPECT_EQ(bench.Codes(), std::vector<uint32_t>{msgPopupMessage});
}

TEST(KernelDispatch, ServerErrorsEndTheSession) {
  for (M message : {FromServer(M::mtError), FromServer(M::mtBalance, 7)}) {
    SLoggedOn bench;
    bench.kernel.CSMessage(message);
    EXPECT_NE(bench.kernel.GetConnectionState(), LOGGED_ON);
  }
}

TEST(KernelDispatch, KeyExchangeOnlyWhileConnecting) {
  M reply = FromServer(M::mtKeyExchange, 1);
  reply.m_tHeader.sessionid = 4242;
  reply.SetPresent(M::ieCryptoKeyV1);
  reply.m_tCryptoKeyV1.length = 3;
  reply.m_tCryptoKeyV1.key[0] = 9;
  reply.m_tCryptoKeyV1.key[1] = 8;
  reply.m_tCryptoKeyV1.key[2] = 7;
  {
    SLoggedOn bench;  // logged on: nothing changes
    bench.kernel.CSMessage(reply);
    EXPECT_EQ(bench.kernel.GetSessionId(), kSession);
    EXPECT_TRUE(bench.keys.imported.empty());
  }
  {
    SLoggedOn bench;
    bench.kernel.SetStateForTest(CONNECTING);
    bench.kernel.CSMessage(reply);
    EXPECT_EQ(bench.kernel.GetSessionId(), 4242u);
    EXPECT_EQ(bench.keys.imported, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(bench.kernel.GetKeyExchangeSessionKey(), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(bench.p2p.encryption, &bench.keys);
    EXPECT_NE(bench.kernel.GetConnectionState(), CONNECTING);
  }
  {
    SLoggedOn bench;  // a key that does not import fails the attempt
    bench.kernel.SetStateForTest(CONNECTING);
    bench.keys.importResult = false;
    bench.kernel.CSMessage(reply);
    EXPECT_NE(bench.kernel.GetSessionId(), 4242u);
    EXPECT_TRUE(bench.kernel.GetKeyExchangeSessionKey().empty());
    EXPECT_NE(bench.p2p.encryption, &bench.keys);
  }
}

TEST(KernelDispatch, LogonKeyFollowsEveryLogonReply) {
  SLoggedOn bench;
  bench.kernel.SetStateForTest(LOGGING_ON);
  M reply = FromServer(M::mtLogonResponse, 1);
  reply.SetPresent(M::ieCryptoKeyV1);
  reply.m_tCryptoKeyV1.length = 2;
  reply.m_tCryptoKeyV1.key[0] = 5;
  reply.m_tCryptoKeyV1.key[1] = 6;
  bench.kernel.CSMessage(reply);
  EXPECT_EQ(bench.kernel.GetLogonSessionKey(), (std::vector<uint8_t>{5, 6}));
  M withoutKey = FromServer(M::mtRegisterResponse, 1);
  withoutKey.m_tHeader.username = "someone-else";  // a registration names its new account
  bench.kernel.CSMessage(withoutKey);
  EXPECT_TRUE(bench.kernel.GetLogonSessionKey().empty());
}

// A disabled connection server moves the account elsewhere, unless that
// would cut a call to a telephone number.
TEST(KernelDispatch, DisabledServerWaitsForNetworkCalls) {
  for (uint32_t type : {kCallPstnOut, kCallP2POut}) {
    SLoggedOn bench;
    CFakeCall call(nullptr, 5, type);
    bench.p2p.references = {{5, &call}};
    M reply = FromServer(M::mtHeartbeatResponse, 16);
    bench.kernel.CSMessage(reply);
    EXPECT_EQ(bench.kernel.GetConnectionState() == LOGGED_ON, type == kCallPstnOut) << type;
  }
}

// The answer to a user-information request reaches the window that asked,
// once, and only when the server sends it for the id the engine issued.
TEST(KernelDispatch, UserInfoAnswerReachesOnlyTheWindowThatAsked) {
  SLoggedOn bench;
  constexpr WindowId kProfileWindow = 40;
  bench.bus.AddWindow(kProfileWindow);
  const std::string guid = bench.kernel.SendGetUserInfoMessage("bert", kProfileWindow, 901);
  ASSERT_FALSE(guid.empty());
  auto answer = [&](const std::string& id, bool peer) {
    M message = FromServer(M::mtUserProfileResponse, 1);
    message.m_tHeader.P2PMessage = peer;
    message.SetPresent(M::ieWindowMsgV1);
    message.m_tWindowMsgV1.WindowHandle = 1;  // never a window of ours
    message.m_tWindowMsgV1.Message = 5;
    message.m_tWindowMsgV1.Guid = id;
    bench.kernel.HandleSignalingMessage(-1, message);
    return bench.bus.Take();
  };
  EXPECT_TRUE(answer(guid, true).empty());         // a peer names a window
  EXPECT_TRUE(answer(guid + "x", false).empty());  // an id the engine never issued
  auto posts = answer(guid, false);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].window, kProfileWindow);
  EXPECT_EQ(posts[0].message, 901u);
  EXPECT_NE(PayloadValue<M>(posts[0].payload.get()), nullptr);
  EXPECT_TRUE(answer(guid, false).empty());  // only once

  // A window that is gone frees the copy; no answer in time tells wParam 1.
  const std::string late = bench.kernel.SendGetUserInfoMessage("carl", kProfileWindow, 902);
  bench.timers.ExpireRequests();
  posts = bench.bus.Take();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].wParam, 1u);
  EXPECT_TRUE(answer(late, false).empty());
}

TEST(KernelDispatch, RoutingBySlotAndCallId) {
  SLoggedOn bench;
  CallLog log;
  CFakeCall call(&log, 5, kCallP2POut);
  CFakeClick2Call click(&log, 9);
  bench.p2p.references = {{5, &call}, {9, &click}};
  bench.p2p.serverCallIds[3000] = 5;
  bench.p2p.peerCallIds[{11, 12, 300}] = 5;

  auto route = [&](M message, int slot) {
    bench.kernel.HandleSignalingMessage(slot, message);
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
  };
  M fromServer = FromServer(M::mtCallRinging);
  fromServer.SetPresent(M::ieCallIdV1);
  fromServer.m_tCallIdV1.bInitiator = false;
  fromServer.m_tCallIdV1.uiCallId = 5;
  fromServer.SetPresent(M::ieClientIdentifierV1);  // ignored: the id is our slot
  EXPECT_EQ(route(fromServer, -1), std::vector<std::string>{"5:message 303"});
  fromServer.m_tCallIdV1.uiCallId = 9;  // a click-to-call hears the server
  EXPECT_EQ(route(fromServer, -1), std::vector<std::string>{"9:message 303"});
  fromServer.m_tCallIdV1.bInitiator = true;
  fromServer.m_tCallIdV1.uiCallId = 3000;
  EXPECT_EQ(route(fromServer, -1), std::vector<std::string>{"5:message 303"});
  fromServer.m_tCallIdV1.uiCallId = 3001;  // no such call: dropped
  EXPECT_TRUE(route(fromServer, -1).empty());

  M fromPeer = fromServer;
  fromPeer.m_tHeader.P2PMessage = true;
  fromPeer.m_tCallIdV1.uiCallId = 300;
  fromPeer.m_tClientIdentifierV1.uiConnectionServerId = 11;
  fromPeer.m_tClientIdentifierV1.uiSessionId = 12;
  EXPECT_EQ(route(fromPeer, -1), std::vector<std::string>{"5:message 303"});
  EXPECT_TRUE(route(fromPeer, 9).empty());  // a peer never reaches a click-to-call
  fromPeer.Clear();
  fromPeer.SetPresent(M::ieHeaderV2);
  fromPeer.m_tHeader.messagetype = M::mtCallRinging;
  fromPeer.m_tHeader.P2PMessage = true;
  EXPECT_TRUE(route(fromPeer, -1).empty());  // slotless peer messages other than a start

  // A session start is slotless whatever call id it carries: an inbound call.
  M start = FromServer(M::mtSessionStart);
  start.SetPresent(M::ieCallIdV1);
  start.m_tCallIdV1.uiCallId = 5;
  EXPECT_TRUE(route(start, 5).empty());
  EXPECT_EQ(bench.Codes(), std::vector<uint32_t>{msgINBOUND_CALL});
}

TEST(KernelDispatch, DataTestPacketsAndEndingEverything) {
  SLoggedOn bench;
  CallLog log;
  CFakeCall call(&log, 5, kCallP2POut);
  CFakeClick2Call click(&log, 9);
  bench.p2p.references = {{5, &call}, {9, &click}};
  const uint8_t media[12] = {};
  bench.kernel.ClassP2PCallBack(64, 5, media, sizeof media, true, 4711, false);
  bench.kernel.ClassP2PCallBack(64, 5, media, sizeof media, true, 4712, false);
  bench.kernel.ClassP2PCallBack(128, 5, media, sizeof media, false, 0, false);
  bench.kernel.ClassP2PCallBack(64, -1, media, sizeof media, false, 0, false);  // slotless media
  bench.kernel.EndAllSessions(22, false);
  bench.kernel.EndAllSessions(23, true);
  EXPECT_EQ(log, (std::vector<std::string>{"5:direct", "5:data 12 4711", "5:data 12 4712", "5:test", "5:end 22 2000",
                                           "9:stop", "5:end 23 2000", "9:end 23"}));
}

// Bytes that do not decode are an error of the connection; a server message
// that misses a mandatory element also ends the session with the server.
TEST(KernelDispatch, UndecodableMessages) {
  {
    SLoggedOn bench;
    const uint8_t garbage[] = {0, 0xff, 0xff, 0xff, 0xff, 0x01};
    bench.kernel.ClassP2PCallBack(0, -1, garbage, sizeof garbage, false, 0, false);
    EXPECT_TRUE(bench.p2p.messages.empty());
  }
  SLoggedOn bench;
  M balance = FromServer(M::mtSearch);  // its search element is mandatory
  ASSERT_TRUE(balance.Encode(M::kCheckConnectionServerSession, 0, false));
  const std::vector<uint8_t> bytes(balance.m_pucBuffer.get(), balance.m_pucBuffer.get() + balance.m_uiEncodedLength);
  bench.kernel.ClassP2PCallBack(0, -1, bytes.data(), static_cast<uint32_t>(bytes.size()), false, 0, false);
  std::vector<uint32_t> sent;
  for (const auto& message : bench.p2p.messages) sent.push_back(message.Decoded().m_tHeader.messagetype);
  EXPECT_EQ(sent, (std::vector<uint32_t>{M::mtError, M::mtLogoff}));
  EXPECT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
  EXPECT_NE(bench.p2p.messages.back().Decoded().m_tReasonV1.sReason.find("Missing mandatory IE"), std::string::npos);
}

// Each form of SendUIMessage reaches the main window with its payload; once
// the window is gone each reports failure and its payload is freed (the
// leak check of the sanitizer build holds the engine to that).
TEST(KernelUiMessages, EveryFormReachesTheWindowOrFreesItsPayload) {
  M copy = FromServer(M::mtBalance);
  const std::vector<std::function<bool(CKernel&)>> forms = {
      [](CKernel& k) { return k.SendUIMessage(msgBALANCE); },
      [](CKernel& k) { return k.SendUIMessage(msgSTATUS_CHANGE, int32_t{-3}); },
      [](CKernel& k) { return k.SendUIMessage(msgCONTACTGROUP_RECEIVED, MakePayload(int32_t{12})); },
      [](CKernel& k) { return k.SendUIMessage(msgSTATUS_CHANGE, uint32_t{3}); },
      [&](CKernel& k) { return k.SendUIMessage(msgBALANCE, &copy); },
      [](CKernel& k) { return k.SendUIMessage(msgPopupMessage, std::string("text")); },
      [](CKernel& k) { return k.SendUIMessage(msgPopupMessage, std::string("text"), 7); },
      [](CKernel& k) { return k.SendUIMessage(msgConnectionServerAddress, SUiHeapInteger{9}); },
  };
  SLoggedOn bench;
  for (const auto& form : forms) EXPECT_TRUE(form(bench.kernel));
  const auto posts = bench.bus.Take();
  ASSERT_EQ(posts.size(), forms.size());
  EXPECT_EQ(posts[1].lParam, -3);
  EXPECT_EQ(*PayloadValue<int32_t>(posts[2].payload.get()), 12);
  EXPECT_EQ(PayloadValue<M>(posts[4].payload.get())->m_tHeader.messagetype, M::mtBalance);
  EXPECT_EQ(*PayloadValue<std::string>(posts[5].payload.get()), "text");
  EXPECT_EQ(PayloadValue<SUiTextAndValue>(posts[6].payload.get())->value, 7);
  EXPECT_EQ(*PayloadValue<int32_t>(posts[7].payload.get()), 9);  // the window owns a plain number

  bench.bus.RemoveWindow(SKernelBench::kMainWindow);
  for (const auto& form : forms) EXPECT_FALSE(form(bench.kernel));
  EXPECT_TRUE(bench.bus.Take().empty());
}

// ---- Requests ----

M BalanceRequest() {
  M request;
  request.m_tHeader.messagetype = M::mtPing;
  return request;
}

TEST(KernelRequests, IdsRunToTheirLastValueAndWrap) {
  SLoggedOn bench;
  bench.bus.AddWindow(30);
  bench.kernel.SetNextQueryIdForTest(CKernel::kLastQueryId);
  uint16_t first = 0, second = 0, third = 0;
  M request = BalanceRequest();
  ASSERT_TRUE(bench.kernel.StartRequest(30, 500, first, request, 0, 1));
  ASSERT_TRUE(bench.kernel.StartRequest(30, 500, second, request, 0, 1));
  EXPECT_EQ(first, CKernel::kLastQueryId);
  EXPECT_EQ(second, 1);
  bench.kernel.SetNextQueryIdForTest(1);  // a pending id is skipped
  ASSERT_TRUE(bench.kernel.StartRequest(30, 500, third, request, 0, 1));
  EXPECT_EQ(third, 2);
  EXPECT_EQ(bench.p2p.messages.back().Decoded().m_tQueryIdV1.queryid, 2u);
  EXPECT_EQ(bench.timers.lastRequestMs, CKernel::kDefaultRequestTimeoutMs);

  // The one reply the request waits for completes it; a second finds nothing.
  M reply = FromServer(M::mtBalance);
  reply.SetPresent(M::ieQueryIdV1);
  reply.m_tQueryIdV1.queryid = second;
  bench.bus.Take();
  bench.kernel.CSMessage(reply);
  bench.kernel.CSMessage(reply);
  int toWindow = 0, balance = 0;
  for (const auto& post : bench.bus.Take()) {
    if (post.window == 30) {
      ++toWindow;
      EXPECT_EQ(post.wParam, static_cast<uint32_t>(second) * 65536);
    }
    balance += post.wParam == msgBALANCE && post.window == SKernelBench::kMainWindow;
  }
  EXPECT_EQ(toWindow, 1);
  EXPECT_EQ(balance, 2);  // the type's own handling runs whatever the id
  EXPECT_FALSE(bench.kernel.IsRequestPending(second));
}

TEST(KernelRequests, FailedSendsLeaveNothingAndTimeOutsTellOnce) {
  SLoggedOn bench;
  bench.bus.AddWindow(30);
  uint16_t id = 0;
  M request = BalanceRequest();
  bench.p2p.sendResult = false;
  EXPECT_FALSE(bench.kernel.StartRequest(30, 500, id, request, 0, 1));
  EXPECT_FALSE(bench.kernel.IsRequestPending(id));
  EXPECT_TRUE(bench.timers.requestTimers.empty());
  bench.p2p.sendResult = true;
  bench.kernel.SetStateForTest(LOGGED_ON);  // a failed send drops the connection
  ASSERT_TRUE(bench.kernel.StartRequest(30, 500, id, request, 700, -1));
  EXPECT_EQ(bench.timers.lastRequestMs, 700u);
  bench.bus.Take();
  bench.timers.ExpireRequests();
  auto posts = bench.bus.Take();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].wParam, static_cast<uint32_t>(id) * 65536 + 1);
  EXPECT_FALSE(bench.kernel.IsRequestPending(id));

  bench.kernel.SetStateForTest(LOGGING_OFF);
  EXPECT_FALSE(bench.kernel.StartRequest(30, 500, id, request, 0, 1));
}

class CRecordingRequester final : public Kernel::IVerificationServer {
 public:
  void IRequestSuccess(Ng::Messaging::CMessage&) override { events.push_back("success"); }
  void IRequestFailed() override { events.push_back("failed"); }
  std::vector<std::string> events;
};

TEST(KernelRequests, RelayAnswersReachTheirRequesterOnce) {
  SLoggedOn bench;
  CRecordingRequester requester;
  Ng::Messaging::CVerificationServerV2Message question;
  bench.kernel.SetRelayQueryCounterForTest(0xffff);
  uint16_t first = 0, second = 0;
  ASSERT_TRUE(bench.kernel.SendVerificationRequest(question, first, &requester));
  ASSERT_TRUE(bench.kernel.SendVerificationRequest(question, second, &requester));
  EXPECT_EQ(first, 0xffff);
  EXPECT_EQ(second, 0);  // 16 bits wrap
  const M sent = bench.p2p.messages.back().Decoded();
  EXPECT_EQ(sent.m_tHeader.messagetype, M::mtVerificationRelayMessage);
  EXPECT_TRUE(sent.IsPresent(M::ieBinaryDataV1));

  Ng::Messaging::CVerificationServerV2Message answer;
  answer.m_cResult.SetPresent(true);
  answer.Encode();
  M reply = FromServer(M::mtVerificationRelayMessage, 1);
  reply.SetPresent(M::ieQueryIdV1);
  reply.m_tQueryIdV1.queryid = first;
  reply.SetPresent(M::ieBinaryDataV1);
  reply.m_tBinaryDataV1.Set(answer.GetEncodedData(), answer.GetEncodedLength());
  bench.kernel.CSMessage(reply);
  bench.kernel.CSMessage(reply);  // the entry is gone
  EXPECT_EQ(requester.events, std::vector<std::string>{"success"});

  // The second one times out; its late answer tells nothing.
  bench.timers.ExpireRequests();
  reply.m_tQueryIdV1.queryid = second;
  bench.kernel.CSMessage(reply);
  EXPECT_EQ(requester.events, (std::vector<std::string>{"success", "failed"}));
  EXPECT_FALSE(bench.kernel.IsRequestV2Pending(second));
}

}  // namespace
}  // namespace Zorv::Engine::Test
