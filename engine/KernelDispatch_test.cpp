// What the engine makes of the messages the server and the peers send: the
// UI codes and state changes of each server message, the session and
// user-name filters, the key exchange, the windows of user-information
// answers, the routing by slot and call id to calls and click-to-calls,
// undecodable messages, and the two request tables with their time-outs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "framework/timers/TimersImplementation.h"
#include "messaging/CalvanetAndConnectionServerMessage.h"
#include "messaging/CodecTestSupport.h"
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

// Another user's call offer as the relay delivers it (stamped for our
// session and name), carrying a result element of 7, "server failure":
// whatever its peer flag says, it may only announce an inbound call.
M CallOfferWithServerFailure(bool peerFlag) {
  M offer = FromServer(M::mtSessionStart, 7);
  offer.m_tHeader.P2PMessage = peerFlag;
  offer.SetPresent(M::ieDestinationV1);
  offer.m_tDestinationV1.eType = LegacyEnums::ptClient;
  offer.m_tDestinationV1.sDestination = "anna";
  offer.SetPresent(M::ieSourceV3);
  offer.m_tSourceV3.eType = LegacyEnums::ptClient;
  offer.m_tSourceV3.sSource = "mallory";
  offer.SetPresent(M::ieMediaInfoV2);
  offer.SetPresent(M::ieCallIdV1);
  offer.m_tCallIdV1.bInitiator = true;
  offer.m_tCallIdV1.uiCallId = 300;
  offer.SetPresent(M::ieUsernameV1);
  offer.m_tUsernameV1.username = "mallory";
  offer.SetPresent(M::ieCryptoKeyV1);
  offer.m_tCryptoKeyV1.length = 4;
  return offer;
}

// Where the bytes came from decides whether a message is the server's: on
// a call's slot they are the peer's whatever its header flag says, and no
// message of another user, relayed by the server or on a call's path,
// changes the connection (the server's own messages still do: see
// ServerErrorsEndTheSession and UndecodableMessages).
TEST(KernelDispatch, NoPeerMessageChangesTheConnection) {
  M missingElement = FromServer(M::mtSearch);  // its search element is mandatory
  M anotherPlace = FromServer(M::mtLoggedOnAtAnotherPlace);
  M error = FromServer(M::mtError);
  M failure = FromServer(M::mtBalance, 7);
  const struct Case {
    const char* name;
    M message;
    bool peerFlag;
    int slot;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"a message that misses a mandatory element, flag cleared, on a call slot", missingElement, false, 5, {}},
      {"the same with the flag set", missingElement, true, 5, {}},
      {"a call offer of 'server failure' relayed with the flag set", CallOfferWithServerFailure(true), true, -1,
       {msgINBOUND_CALL}},
      {"a call offer of 'server failure' relayed with the flag cleared", CallOfferWithServerFailure(false), false,
       -1, {msgINBOUND_CALL}},
      {"a call offer of 'server failure' on a call slot, flag cleared", CallOfferWithServerFailure(false), false, 5,
       {msgINBOUND_CALL}},
      {"an error message on a call slot, flag cleared", error, false, 5, {}},
      {"a result of 7 on a call slot, flag cleared", failure, false, 5, {}},
      {"a result of 7 relayed with the flag set", failure, true, -1, {}},
      {"logged on elsewhere on a call slot, flag cleared", anotherPlace, false, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLoggedOn bench;
    CallLog log;
    CFakeCall call(&log, 5, kCallP2POut);
    bench.p2p.references = {{5, &call}};
    M message = c.message;
    message.m_tHeader.P2PMessage = c.peerFlag;
    ASSERT_TRUE(message.Encode(M::kCheckConnectionServerSession, 0, false));
    const std::vector<uint8_t> bytes(message.m_pucBuffer.get(),
                                     message.m_pucBuffer.get() + message.m_uiEncodedLength);
    bench.kernel.ClassP2PCallBack(0, c.slot, bytes.data(), static_cast<uint32_t>(bytes.size()), c.slot >= 0, 0,
                                  false);
    EXPECT_EQ(bench.kernel.GetConnectionState(), LOGGED_ON);
    EXPECT_TRUE(bench.p2p.messages.empty());  // no client error, no logoff
    EXPECT_EQ(bench.Codes(), c.codes);
  }
}

// A peer's elements reach no request or window of the engine's: a relayed
// call offer that carries the query id of a pending request completes
// nothing, and a message on a call's path that names a window of ours is
// not delivered, whatever its header flag says.
TEST(KernelDispatch, PeerMessagesCompleteNoRequestAndReachNoWindow) {
  SLoggedOn bench;
  constexpr WindowId kSearchWindow = 30, kProfileWindow = 40;
  bench.bus.AddWindow(kSearchWindow);
  bench.bus.AddWindow(kProfileWindow);
  uint16_t queryId = 0;
  IESearchInfoV2 fields;
  ASSERT_TRUE(bench.kernel.SearchContact(kSearchWindow, 700, queryId, fields));
  const std::string guid = bench.kernel.SendGetUserInfoMessage("bert", kProfileWindow, 901);
  ASSERT_FALSE(guid.empty());
  bench.bus.Take();

  M offer = CallOfferWithServerFailure(true);
  offer.SetPresent(M::ieQueryIdV1);
  offer.m_tQueryIdV1.queryid = queryId;
  bench.kernel.HandleSignalingMessage(-1, offer);
  M answer = FromServer(M::mtUserProfileResponse, 1);
  answer.SetPresent(M::ieWindowMsgV1);
  answer.m_tWindowMsgV1.Guid = guid;
  bench.kernel.HandleSignalingMessage(5, answer);
  for (const auto& post : bench.bus.Take()) {
    EXPECT_NE(post.window, kSearchWindow);
    EXPECT_NE(post.window, kProfileWindow);
  }
  EXPECT_TRUE(bench.kernel.IsRequestPending(queryId));
  // The server's own answer still reaches the window.
  bench.kernel.HandleSignalingMessage(-1, answer);
  const auto posts = bench.bus.Take();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].window, kProfileWindow);
}

// A connection-server session's end or failure names the session's own
// query id, numbered from 1 as the engine's requests are: it completes no
// pending request of that id (a search took it for its answer and moved on).
TEST(KernelDispatch, SessionEndsCompleteNoRequest) {
  for (M::EMessageType type : {M::mtConnectionServerSessionEnd, M::mtConnectionServerSessionFailed}) {
    SCOPED_TRACE(type);
    SLoggedOn bench;
    constexpr WindowId kSearchWindow = 30;
    bench.bus.AddWindow(kSearchWindow);
    uint16_t queryId = 0;
    IESearchInfoV2 fields;
    ASSERT_TRUE(bench.kernel.SearchContact(kSearchWindow, 700, queryId, fields));
    bench.bus.Take();
    M end = FromServer(type, 0);
    end.SetPresent(M::ieQueryIdV1);
    end.m_tQueryIdV1.queryid = queryId;
    bench.kernel.HandleSignalingMessage(-1, end);
    for (const auto& post : bench.bus.Take()) EXPECT_NE(post.window, kSearchWindow);
    EXPECT_TRUE(bench.kernel.IsRequestPending(queryId));
  }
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

// A search waits for replies until its time-out, on the framework's timer
// service, which outlives the engine: the time-outs still pending end with
// the engine's shut-down (after which the window and its bus go) and with
// the kernel itself, so none reaches either once they are gone.
TEST(KernelRequests, PendingTimeOutsEndWithTheShutDownAndWithTheKernel) {
  for (const bool shutDown : {true, false}) {
    SCOPED_TRACE(shutDown ? "shut down, then the window's bus gone" : "the kernel gone");
    Ng::Testing::CSteppedClock clock;
    Ng::CFrameworkThreadPool pool;
    Ng::TimersV2::_Private::TimersImplementation timers{&clock, &pool};
    ASSERT_TRUE(timers.Init());
    auto bus = std::make_unique<CRecordingNotificationSink>();
    bus->AddWindow(30);
    CRecordingRequester requester;
    auto bench = std::make_unique<SLoggedOn>();
    SKernelServices services = bench->Services();
    services.timers = &timers;
    services.bus = bus.get();
    bench->kernel.SetServices(services);
    uint16_t search = 0, relay = 0;
    M request = BalanceRequest();
    ASSERT_TRUE(bench->kernel.StartRequest(30, 500, search, request, 700, -1));
    Ng::Messaging::CVerificationServerV2Message question;
    ASSERT_TRUE(bench->kernel.SendVerificationRequest(question, relay, &requester));
    if (shutDown) {
      bench->kernel.Shutdown1();
      bench->kernel.Shutdown2();
      bench->kernel.Shutdown3(0, "exit");
      bench->kernel.Shutdown4();
      bench->kernel.Shutdown5();
      bench->kernel.Shutdown6();
      bench->kernel.Shutdown7();
      bus.reset();
    } else {
      bench.reset();
    }
    clock.Advance(CKernel::kDefaultRequestTimeoutMs + 1000);
    ASSERT_TRUE(clock.Settle());
    EXPECT_TRUE(requester.events.empty());
    {
      Ng::CFrameworkLock lock;
      EXPECT_EQ(timers.GetTimerCount(), 0u);
      timers.Stop();
    }
    pool.JoinAll();
  }
}


// ---- Envelopes, the VTP connection-server path, heartbeat replies, UI codes ----

namespace Wire = Zorv::Ng::Messaging::Test;
using Bytes = std::vector<uint8_t>;

// A server message as its encoder writes it, from its flags byte on.
Bytes EncodedMessage(M message) {
  EXPECT_TRUE(message.Encode(M::kCheckConnectionServerSession, 0, false));
  return Bytes(message.m_pucBuffer.get(), message.m_pucBuffer.get() + message.m_uiEncodedLength);
}

Bytes LegacyRecord(const Bytes& message) {
  return Wire::Record("VoipSignalingMessage",
                      Wire::Concat({{1}, Wire::Be32(static_cast<uint32_t>(message.size())), message}));
}

const Bytes& Notification() {
  static const Bytes notification = Wire::Concat(
      {Wire::Record("MessageType", Wire::Concat({{1}, Wire::Be32(1)})),
       Wire::Record("UserName", Wire::Concat({{1}, Wire::Str("anna")})),
       Wire::Record("SessionID", Wire::Concat({{1}, Wire::Be32(kSession)})),
       Wire::Record("NotificationID", Wire::Concat({{1}, Wire::Be64(99)}))});
  return notification;
}

Bytes NotificationRecord() {
  return Wire::Record("UserNotificationClientMessage",
                      Wire::Concat({{1}, Wire::Be32(static_cast<uint32_t>(Notification().size())), Notification()}));
}

// An envelope on the direct link: the leading byte, then the envelope. A
// notification in it is answered at once with the whole envelope, marked
// delivered, behind byte 2, unenciphered, with route 4 and slot -2.
TEST(KernelDispatch, EnvelopesRouteTheirMessageAndAcknowledgeTheirNotification) {
  const Bytes bonus = EncodedMessage(FromServer(M::mtBonusQueryResponse));
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<uint32_t> codes;
    bool acknowledged;
  };
  const Case cases[] = {
      {"message and notification", Wire::Concat({{0x02}, LegacyRecord(bonus), NotificationRecord()}),
       {msgBonusQueryResponse}, true},
      {"notification alone", Wire::Concat({{0x02}, NotificationRecord()}), {}, true},
      {"message alone", Wire::Concat({{0x02}, LegacyRecord(bonus)}), {msgBonusQueryResponse}, false},
      {"an envelope that does not decode", {0x02, 0xff, 0xff, 0xff}, {}, false},
      {"the leading byte alone", {0x02}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLoggedOn bench;
    bench.kernel.ClassP2PCallBack(0, -1, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), false, 0, true);
    EXPECT_EQ(bench.Codes(), c.codes);
    ASSERT_EQ(bench.p2p.messages.size(), c.acknowledged ? 1u : 0u);
    if (!c.acknowledged) continue;
    const SSentMessage& sent = bench.p2p.messages[0];
    ASSERT_FALSE(sent.bytes.empty());
    EXPECT_EQ(sent.bytes[0], 2);
    EXPECT_EQ(sent.route, 4);
    EXPECT_EQ(sent.slot, -2);
    EXPECT_FALSE(sent.encipher);
    CCalvanetAndConnectionServerMessage answer;
    ASSERT_TRUE(answer.Decode(sent.bytes.data() + 1, static_cast<uint32_t>(sent.bytes.size() - 1)));
    EXPECT_EQ(answer.m_cVoipSignalingMessage.IsPresent(), c.codes.size() == 1);
    ASSERT_TRUE(answer.m_cUserNotificationClientMessage.IsPresent());
    const auto& note = answer.m_cUserNotificationClientMessage.cMessage.Get();
    EXPECT_EQ(note.m_cNotificationID.ui64NotificationID.Get(), 99u);
    ASSERT_TRUE(note.m_cResult.IsPresent());
    EXPECT_TRUE(note.m_cResult.bSuccess.Get());
    EXPECT_EQ(note.m_cResult.eResult.GetValue(), 1);
    EXPECT_EQ(note.m_cResult.sDescription.Get(), "Response from calvanet, notification delivered");
  }
}

// What the VTP connection-server session delivers: an envelope whose
// legacy message is deciphered with the server's key when its flags byte
// says so and the key exchange has given the key.
TEST(KernelDispatch, ConnectionServerSessionBytesReachTheDispatch) {
  constexpr uint8_t kXor = 0x5a;
  const Bytes bonus = EncodedMessage(FromServer(M::mtBonusQueryResponse));
  Bytes enciphered = bonus;
  enciphered[0] |= 1;
  for (size_t i = 1; i < enciphered.size(); ++i) enciphered[i] ^= kXor;
  Bytes flaggedPlain = bonus;
  flaggedPlain[0] |= 1;
  Bytes truncated(bonus.begin(), bonus.end() - 3);
  struct Case {
    const char* name;
    Bytes bytes;
    bool keyExchanged;
    int decryptions;
    std::vector<uint32_t> codes;
  };
  const Case cases[] = {
      {"plain", LegacyRecord(bonus), true, 0, {msgBonusQueryResponse}},
      {"enciphered after the key exchange", LegacyRecord(enciphered), true, 1, {msgBonusQueryResponse}},
      {"flagged before any key exchange stays as it is", LegacyRecord(flaggedPlain), false, 0,
       {msgBonusQueryResponse}},
      {"enciphered without the key does not decode", LegacyRecord(enciphered), false, 0, {}},
      {"a message cut short", LegacyRecord(truncated), true, 0, {}},
      {"an envelope without a message", NotificationRecord(), true, 0, {}},
      {"bytes that are no envelope", {0xff, 0x00, 0x01}, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLoggedOn bench;
    bench.keys.xorKey = kXor;
    if (c.keyExchanged) {
      M keyExchange = FromServer(M::mtKeyExchange, 1);
      keyExchange.SetPresent(M::ieCryptoKeyV1);
      keyExchange.m_tCryptoKeyV1.length = 1;
      bench.kernel.SetStateForTest(CONNECTING);
      bench.kernel.CSMessage(keyExchange);
      bench.kernel.SetStateForTest(LOGGED_ON);
      bench.Codes();
    }
    bench.kernel.IConnectionServerSession_Data(0, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(bench.keys.decryptions, c.decryptions);
    EXPECT_EQ(bench.Codes(), c.codes);
    EXPECT_EQ(bench.kernel.GetConnectionState(), LOGGED_ON);
  }
}

// The interval a heartbeat reply gives, by its unit; an interval of 0, or
// one whose value read as seconds equals the current interval, changes
// nothing.
TEST(KernelDispatch, HeartbeatReplyIntervalByUnit) {
  struct Case {
    const char* name;
    uint16_t unit;
    uint32_t value;
    uint32_t interval;
    bool restarted;
  };
  const uint32_t kStart = CKernel::kDefaultHeartbeatMs;
  const Case cases[] = {
      {"milliseconds", 2, 1500, 1500, true},
      {"seconds", 3, 30, 30000, true},
      {"minutes", 4, 2, 120000, true},
      {"hours", 5, 1, 3600000, true},
      {"unspecified", 0, 7, 15000, true},
      {"nanoseconds", 1, 7, 15000, true},
      {"an unknown unit", 9, 7, 15000, true},
      {"zero is ignored", 3, 0, kStart, false},
      {"the current interval in seconds", 3, kStart / 1000, kStart, false},
      {"a value that reads as the current interval in seconds", 2, kStart / 1000, kStart, false},
      {"beyond the timer's range", 5, 2000000, UINT32_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLoggedOn bench;
    ASSERT_EQ(bench.kernel.GetHeartbeatInterval(), kStart);
    bench.timerThread.running.erase(kTimerHeartbeat);
    M reply = FromServer(M::mtHeartbeatResponse, 1);
    reply.SetPresent(M::ieHeartbeatIntervalV1);
    reply.m_tHeartbeatIntervalV1.interval = {c.unit, c.value};
    bench.kernel.HandleSignalingMessage(-1, reply);
    EXPECT_EQ(bench.kernel.GetHeartbeatInterval(), c.interval);
    EXPECT_EQ(bench.timerThread.IsTimerRunning(kTimerHeartbeat), c.restarted);
    if (c.restarted) {
      EXPECT_EQ(bench.timerThread.running.at(kTimerHeartbeat), c.interval);
    }
  }
}

// Every UI code, posted with the payload its senders give it: the window
// hears the code with that payload; once the window is gone the post fails
// and the payload is freed (the sanitizer build checks that).
TEST(KernelUiMessages, EachOfTheThirtyTwoCodesWithItsPayload) {
  enum class EPayload { kNone, kValue, kCopy, kKey, kGroupId, kStatus, kProfile, kGroup, kContact, kText };
  struct Case {
    uint32_t code;
    const char* name;
    EPayload payload;
  };
  const Case cases[] = {
      {msgCONNECTING, "msgCONNECTING", EPayload::kNone},
      {msgCHECKING_INTERNET, "msgCHECKING_INTERNET", EPayload::kNone},
      {msgLOGGED_ON, "msgLOGGED_ON", EPayload::kCopy},
      {msgLOGGING_ON, "msgLOGGING_ON", EPayload::kNone},
      {msgLOGGED_OFF, "msgLOGGED_OFF", EPayload::kValue},
      {msgLOGGING_OFF, "msgLOGGING_OFF", EPayload::kNone},
      {msgCONTACT_RECEIVED, "msgCONTACT_RECEIVED", EPayload::kKey},
      {msgCONTACTGROUP_RECEIVED, "msgCONTACTGROUP_RECEIVED", EPayload::kGroupId},
      {msgCONTACT_STATUS_CHANGE, "msgCONTACT_STATUS_CHANGE", EPayload::kStatus},
      {msgSTATUS_CHANGE, "msgSTATUS_CHANGE", EPayload::kValue},
      {msgCONTACT_PROFILE_CHANGE, "msgCONTACT_PROFILE_CHANGE", EPayload::kProfile},
      {msgCONTACTGROUP_CHANGE, "msgCONTACTGROUP_CHANGE", EPayload::kGroup},
      {msgCONTACT_NAME_CHANGE, "msgCONTACT_NAME_CHANGE", EPayload::kCopy},
      {msgCONTACT_GROUP_CHANGE, "msgCONTACT_GROUP_CHANGE", EPayload::kCopy},
      {msgCONTACT_DELETED, "msgCONTACT_DELETED", EPayload::kContact},
      {msgCONTACTGROUP_DELETED, "msgCONTACTGROUP_DELETED", EPayload::kGroup},
      {msgPROFILE_CHANGE, "msgPROFILE_CHANGE", EPayload::kCopy},
      {msgDUPLICATE_LOGIN, "msgDUPLICATE_LOGIN", EPayload::kNone},
      {msgLOGON_FAIL, "msgLOGON_FAIL", EPayload::kCopy},
      {msgBALANCE, "msgBALANCE", EPayload::kCopy},
      {msgINBOUND_CALL, "msgINBOUND_CALL", EPayload::kCopy},
      {msgLOGGED_ON_P2P, "msgLOGGED_ON_P2P", EPayload::kNone},
      {msgShowReloginDlg, "msgShowReloginDlg", EPayload::kValue},
      {msgCloseReloginDlg, "msgCloseReloginDlg", EPayload::kNone},
      {msgPopupMessage, "msgPopupMessage", EPayload::kText},
      {msgQueuedMessage, "msgQueuedMessage", EPayload::kCopy},
      {msgSmsResponse, "msgSmsResponse", EPayload::kCopy},
      {msgUSStats, "msgUSStats", EPayload::kCopy},
      {msgConnectionServerAddress, "msgConnectionServerAddress", EPayload::kNone},
      {msgCONTACT_DISPLAYPICTURE_CHANGE, "msgCONTACT_DISPLAYPICTURE_CHANGE", EPayload::kText},
      {msgBonusQueryResponse, "msgBonusQueryResponse", EPayload::kCopy},
      {msgSubscriptionMutation, "msgSubscriptionMutation", EPayload::kCopy},
  };
  ASSERT_EQ(std::size(cases), 32u);
  EXPECT_STREQ(UiCodeName(32), "Unknown");
  const M copy = FromServer(M::mtBalance);
  auto post = [&](CKernel& kernel, const Case& c) {
    CContactRecord contact;
    contact.userName = "bert";
    CContactGroupRecord group;
    group.groupNumber = 12;
    switch (c.payload) {
      case EPayload::kNone: return kernel.SendUIMessage(c.code);
      case EPayload::kValue: return kernel.SendUIMessage(c.code, int32_t{466});
      case EPayload::kCopy: return kernel.SendUIMessage(c.code, &copy);
      case EPayload::kKey: return kernel.SendUIMessage(c.code, MakePayload(SContactKey{"bert", 1}));
      case EPayload::kGroupId: return kernel.SendUIMessage(c.code, MakePayload(int32_t{12}));
      case EPayload::kStatus: {
        SContactStatusChange change;
        change.userName = "bert";
        change.newStatus = 2;
        return kernel.SendUIMessage(c.code, MakePayload(change));
      }
      case EPayload::kProfile:
        return kernel.SendUIMessage(c.code, MakePayload(SContactProfileChange{"bert", "bert", contact}));
      case EPayload::kGroup: return kernel.SendUIMessage(c.code, MakePayload(group));
      case EPayload::kContact: return kernel.SendUIMessage(c.code, MakePayload(contact));
      case EPayload::kText: return kernel.SendUIMessage(c.code, std::string("bert"));
    }
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(UiCodeName(c.code), c.name);
    SLoggedOn bench;
    ASSERT_TRUE(post(bench.kernel, c));
    auto posts = bench.bus.Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].window, SKernelBench::kMainWindow);
    EXPECT_EQ(posts[0].message, SKernelBench::kEngineMessage);
    EXPECT_EQ(posts[0].wParam, c.code);
    INotificationPayload* payload = posts[0].payload.get();
    switch (c.payload) {
      case EPayload::kNone: EXPECT_EQ(payload, nullptr); break;
      case EPayload::kValue:
        EXPECT_EQ(payload, nullptr);
        EXPECT_EQ(posts[0].lParam, 466);
        break;
      case EPayload::kCopy:
        ASSERT_NE(PayloadValue<M>(payload), nullptr);
        EXPECT_EQ(PayloadValue<M>(payload)->m_tHeader.messagetype, M::mtBalance);
        break;
      case EPayload::kKey: ASSERT_NE(PayloadValue<SContactKey>(payload), nullptr); break;
      case EPayload::kGroupId:
        ASSERT_NE(PayloadValue<int32_t>(payload), nullptr);
        EXPECT_EQ(*PayloadValue<int32_t>(payload), 12);
        break;
      case EPayload::kStatus:
        ASSERT_NE(PayloadValue<SContactStatusChange>(payload), nullptr);
        EXPECT_EQ(PayloadValue<SContactStatusChange>(payload)->newStatus, 2);
        break;
      case EPayload::kProfile: ASSERT_NE(PayloadValue<SContactProfileChange>(payload), nullptr); break;
      case EPayload::kGroup:
        ASSERT_NE(PayloadValue<CContactGroupRecord>(payload), nullptr);
        EXPECT_EQ(PayloadValue<CContactGroupRecord>(payload)->groupNumber, 12);
        break;
      case EPayload::kContact: ASSERT_NE(PayloadValue<CContactRecord>(payload), nullptr); break;
      case EPayload::kText:
        ASSERT_NE(PayloadValue<std::string>(payload), nullptr);
        EXPECT_EQ(*PayloadValue<std::string>(payload), "bert");
        break;
    }
    bench.bus.RemoveWindow(SKernelBench::kMainWindow);
    EXPECT_FALSE(post(bench.kernel, c));
    EXPECT_TRUE(bench.bus.Take().empty());
  }
}

}  // namespace
}  // namespace Zorv::Engine::Test
