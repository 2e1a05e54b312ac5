/*
 * Runs whole sessions between two in-memory hosts, Anna and Ben, and checks the states, end
 * causes, sent messages and window codes that result. A test starts a session on one host and
 * pumps the queued messages across to the other. It then calls the session's entry points directly
 * where the engine would: test messages, facade results and altered answers. Time moves only when
 * a test advances the shared clock, so timer expiries are awaited with Until after each advance.
 * Sessions come from new and delete themselves after cleanup, so a pointer is good only until its
 * cleanup delay has passed.
 */
#include "p2p/session/P2PSession.h"

#include <gtest/gtest.h>

#include "p2p/session/SessionTestSupport.h"

using namespace P2PSessionTest;

namespace {

// Long enough that no session cleans itself up before the test has read it.
constexpr uint32_t kCleanupMs = 60000;

// Takes the list under the framework lock, because timer expiries also post to the window while a
// test is reading it.
std::vector<uint32_t> CodesOf(CRecordingWindow& window) {
  return SWorld::Locked([&] { return window.Codes(); });
}

class P2PSessionTest : public ::testing::Test {
 protected:
  // Declaration order matters here: both hosts are built from the world and the folder, so these
  // must be constructed first and destroyed last.
  Zorv::Platform::CTestTempFolder folder;
  SWorld world;
  CLoopbackHost anna{world, "anna", folder / "anna"};
  CLoopbackHost ben{world, "ben", folder / "ben"};
  CRecordingWindow annaWindow;
  CRecordingWindow benWindow;

  void SetUp() override {
    anna.Connect(ben);
    ben.inboundWindow = &benWindow;
  }

  // Anna starts a session to Ben; Ben's engine accepts it (unless told not to).
  CP2PSession* Start(uint32_t type = Msg::stChat) {
    // Nobody deletes this session: the pointer stays usable because its 60-second cleanup delay
    // begins only once it has ended, and then only when the clock is advanced.
    auto* session = new CP2PSession(anna, &annaWindow, 1);
    EXPECT_TRUE(session->StartOutbound(type, "ben", "Ben", nullptr, kCleanupMs));
    // Carries Anna's SessionStart to Ben and his accepting response back, so with default hosts
    // the returned session is already connected through the server.
    CLoopbackHost::Pump(anna, ben);
    return session;
  }
  uint32_t State(CP2PSession* session) {
    return SWorld::Locked([&] { return session->GetState(); });
  }
  std::pair<uint32_t, uint32_t> EndOf(CP2PSession* session) {
    uint32_t cause = 0, location = 0;
    session->GetEndCause(cause, location);
    return {cause, location};
  }
};

TEST_F(P2PSessionTest, StartsIsAcceptedCarriesDataAndEnds) {
  CP2PSession* mine = Start();
  ASSERT_EQ(ben.inbound.size(), 1u);
  CP2PSession* theirs = ben.inbound[0];
  EXPECT_EQ(State(mine), CP2PSession::SessionConnected);
  EXPECT_EQ(State(theirs), CP2PSession::SessionConnected);
  // The key exchange: Ben wrapped a session key for Anna's public key, and she imported it.
  ASSERT_NE(anna.lastKeys, nullptr);
  EXPECT_TRUE(anna.lastKeys->Imported());
  EXPECT_EQ(theirs->GetOtherPartyUserName(), "anna");
  EXPECT_EQ(theirs->GetOtherPartyDisplayName(), "anna display");

  // The first test message makes the path direct on both sides.
  mine->TestMessage();
  theirs->TestMessage();
  EXPECT_EQ(State(mine), CP2PSession::SessionConnectedDirect);
  EXPECT_EQ(State(theirs), CP2PSession::SessionConnectedDirect);

  // Only the type and the text are set; SendSessionMessage supplies the header, names, call id and
  // source.
  Msg chat;
  chat.m_tHeader.messagetype = Msg::mtData;
  chat.m_tChatTextV1.Text = "hello";
  chat.SetPresent(Msg::ieChatTextV1);
  ASSERT_TRUE(SWorld::Locked([&] { return mine->SendSessionMessage(chat); }));
  CLoopbackHost::Pump(anna, ben);
  ASSERT_FALSE(benWindow.entries.empty());
  EXPECT_EQ(benWindow.entries.back().code, CP2PSession::UiChatData);
  EXPECT_EQ(benWindow.entries.back().messageType, Msg::mtData);

  mine->End(Msg::ecNormal);
  CLoopbackHost::Pump(anna, ben);
  // Ben keeps the cause Anna gave, but his location is EndRemote because the SessionEnd came from
  // the other party.
  EXPECT_EQ(EndOf(theirs), std::make_pair(uint32_t{Msg::ecNormal}, uint32_t{CP2PSession::EndRemote}));
  // Both clean up after their delay and give their slots back.
  world.clock.Advance(kCleanupMs);
  // From here on both session pointers are dead, so the remaining checks read only the hosts and
  // the window.
  ASSERT_TRUE(SWorld::Until([&] { return anna.Sessions().empty() && ben.Sessions().empty(); }));
  // A single entry shows that slot 0 was given back exactly once, with no second release during
  // self-deletion.
  EXPECT_EQ(anna.endedSlots, std::vector<int>{0});
  EXPECT_EQ(ben.endedSlots, std::vector<int>{0});
  // The accepting response reaches the window as a message no event showed.
  EXPECT_EQ(CodesOf(annaWindow),
            (std::vector<uint32_t>{CP2PSession::UiConnected, CP2PSession::UiOtherMessage, CP2PSession::UiConnectedDirect,
                                   CP2PSession::UiEnded, CP2PSession::UiCleanedUp}));
}

TEST_F(P2PSessionTest, MessagesCompletedWithTheSessionsHeaderAndRoutes) {
  CP2PSession* mine = Start();
  const Msg& start = *anna.SentOfType(Msg::mtSessionStart).at(0);
  EXPECT_EQ(start.m_tHeader.username, "anna");
  EXPECT_TRUE(start.m_tHeader.P2PMessage);
  EXPECT_EQ(start.m_tHeader.sessionid, 77u);
  // The initiator flag tells the two ends of a call apart: true in what the starter sends, false
  // in Ben's response below, although both use call id 0.
  EXPECT_TRUE(start.m_tCallIdV1.bInitiator);
  EXPECT_EQ(start.m_tCallIdV1.uiCallId, 0u);
  EXPECT_EQ(start.m_tUsernameV1.username, "ben");
  EXPECT_EQ(start.m_tSourceV3.sSource, "anna");
  EXPECT_TRUE(start.m_tMediaInfoV2.Encryption);
  EXPECT_EQ(start.m_tMediaInfoV2.tPrivateAddress.address, 0x7F000001u);
  EXPECT_EQ(start.m_tMediaInfoV2.tPrivateAddress.port, 5004u);
  EXPECT_TRUE(start.IsPresent(Msg::ieSAREnabledV1));
  // Copied rather than referenced, since the data message sent further down is appended to the
  // same record of sent messages and could move its elements.
  const Msg response = *ben.SentOfType(Msg::mtSessionStartResponse).at(0);
  EXPECT_FALSE(response.m_tCallIdV1.bInitiator);
  EXPECT_EQ(response.m_tCallIdV1.uiCallId, 0u);
  // Every message of a session takes the next sequence number.
  EXPECT_EQ(response.m_tHeader.sequencenr + 1, SWorld::Locked([&] {
              // Ben has sent nothing since his response, so if that took number n, this message
              // must take n + 1.
              Msg data;
              data.m_tHeader.messagetype = Msg::mtData;
              ben.inbound[0]->SendSessionMessage(data);
              return ben.sent.back().m_tHeader.sequencenr;
            }));
  (void)mine;
}

TEST_F(P2PSessionTest, NoFreeSlotFailsTheStart) {
  anna.startCode = 9;
  // Starts at a value other than -1, so the check below proves that the failed start wrote to it.
  int slot = 5;
  auto* session = new CP2PSession(anna, &annaWindow, 1);
  // With a cleanup delay of 0 the session may delete itself at once, without the clock being
  // advanced, so it must not be touched after this call.
  EXPECT_FALSE(session->StartOutbound(Msg::stChat, "ben", "", &slot, 0));
  EXPECT_EQ(slot, -1);
  // It ended (state 7), told the window so, then that the start failed, and cleans itself up.
  ASSERT_TRUE(SWorld::Until([&] { return annaWindow.entries.size() == 3; }));
  EXPECT_EQ(CodesOf(annaWindow), (std::vector<uint32_t>{CP2PSession::UiEnded, CP2PSession::UiStartFailed,
                                                       CP2PSession::UiCleanedUp}));
}

// Answers that end an outbound start: each row changes Ben's response.
TEST_F(P2PSessionTest, ResponseChecksEndTheStart) {
  struct Case {
    const char* name;
    void (*change)(Msg&);
    uint32_t cause;
    uint32_t location;
    // False in each row: all these checks are made before the session asks the facade to connect
    // the path.
    bool connectCalled;
    bool startFailedShown;  // UI code 6
  };
  // The version row is the closest miss: 4.1.461 against the minimum of 4.1.462 set below.
  // UiStartFailed is expected where the session itself rejects the answer's type or version, but
  // not when Ben refuses with a cause or when the key import fails.
  const Case cases[] = {
      {"no session type", [](Msg& m) { m.SetPresent(Msg::ieSessionTypeV1, false); }, Msg::ecClientSystemError,
       CP2PSession::EndRemote, false, true},
      {"other session type", [](Msg& m) { m.m_tSessionTypeV1.eSessionType = Msg::stSMS; }, Msg::ecClientSystemError,
       CP2PSession::EndRemote, false, true},
      {"refusal with a cause",
       [](Msg& m) {
         m.m_tEndCauseV1.eCause = Msg::ecRejected;
         m.SetPresent(Msg::ieEndCauseV1);
       },
       Msg::ecRejected, CP2PSession::EndRemote, false, false},
      {"old version",
       [](Msg& m) {
         m.m_tProcessVersionV1.minor = 1;
         m.m_tProcessVersionV1.build = 461;
       },
       Msg::ecInvalidVersion, CP2PSession::EndRemote, false, true},
      {"no version", [](Msg& m) { m.SetPresent(Msg::ieProcessVersionV1, false); }, Msg::ecInvalidVersion,
       CP2PSession::EndRemote, false, true},
      // Importing fails: the session ends as a local failure while starting.
      {"key not for this side", [](Msg& m) { m.m_tCryptoKeyV1.key[3] = 'x'; }, Msg::ecClientSystemError,
       CP2PSession::EndLocal, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh hosts for each row keep the sent messages, queues and connect count of one case out of
    // the next.
    CLoopbackHost a(world, "anna", folder / "a"), b(world, "ben", folder / "b");
    a.Connect(b);
    CRecordingWindow window;
    auto* session = new CP2PSession(a, &window, 1);
    SWorld::Locked([&] {
      session->SetMinimalOtherPartyVersion(4, 1, 462, -1);
      return 0;
    });
    ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, kCleanupMs));
    // Ben accepts; his answer reaches Anna changed.
    b.DeliverQueued();
    // Ben's genuine answer is already queued for Anna; unless it is dropped, she could connect on
    // it before the altered copy is tried.
    a.DropQueue();
    Msg response = *b.SentOfType(Msg::mtSessionStartResponse).at(0);
    c.change(response);
    session->MessageFromOtherParty(response);
    const uint32_t state = State(session);
    // Both states count as ended: a failure on this side during the start may still wait in
    // SessionLocalEnding, while a refused answer leads to SessionEnded.
    EXPECT_TRUE(state == CP2PSession::SessionEnded || state == CP2PSession::SessionLocalEnding) << state;
    EXPECT_EQ(EndOf(session), std::make_pair(c.cause, c.location));
    EXPECT_EQ(a.connectCalls > 0, c.connectCalled);
    const auto codes = CodesOf(window);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CP2PSession::UiStartFailed), c.startFailedShown ? 1 : 0);
    // Whichever way the start fails, the window hears of the end once, even if the session is
    // still in SessionLocalEnding.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CP2PSession::UiEnded), 1);
  }
}

// Inbound starts that are refused, by what the SessionStart lacks.
TEST_F(P2PSessionTest, InboundRefusals) {
  struct Case {
    const char* name;
    // The host is passed as well because an unusable key container is a property of the receiving
    // side, not of the message.
    void (*change)(Msg&, CLoopbackHost&);
    bool answered;
    uint32_t cause;
  };
  // All rows but the last are answered with a refusal. Without the caller's public key,
  // StartInbound fails and sends no response at all.
  const Case cases[] = {
      {"key container unusable", [](Msg&, CLoopbackHost& h) { h.keysOpen = false; }, true, Msg::ecCryptoError},
      {"version below the minimum", [](Msg& m, CLoopbackHost&) { m.m_tProcessVersionV1.minor = 0; }, true,
       Msg::ecInvalidVersion},
      {"no source", [](Msg& m, CLoopbackHost&) { m.SetPresent(Msg::ieSourceV3, false); }, true,
       Msg::ecOtherPartyNotFound},
      {"no session type", [](Msg& m, CLoopbackHost&) { m.SetPresent(Msg::ieSessionTypeV1, false); }, true,
       Msg::ecUndefined},
      {"unreadable public key", [](Msg& m, CLoopbackHost&) { m.m_tCryptoKeyV1.key[0] = 'x'; }, true,
       Msg::ecCryptoError},
      {"no public key", [](Msg& m, CLoopbackHost&) { m.SetPresent(Msg::ieCryptoKeyV1, false); }, false, 0},
  };
  // This session only produces a genuine SessionStart to copy; nothing is pumped, so Ben never
  // sees it and each row alters its own copy.
  auto* session = new CP2PSession(anna, &annaWindow, 1);
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, kCleanupMs));
  const Msg start = *anna.SentOfType(Msg::mtSessionStart).at(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoopbackHost host(world, "ben", folder / "other");
    // Gives the refusing host a peer to send its response to, so that no answer reaches the
    // session that supplied the template.
    CLoopbackHost sink(world, "anna", folder / "sink");
    host.Connect(sink);
    Msg changed = start;
    c.change(changed, host);
    auto* inbound = new CP2PSession(host, nullptr, 1);
    SWorld::Locked([&] {
      inbound->SetMinimalOtherPartyVersion(4, 1, 462, -1);
      return 0;
    });
    EXPECT_FALSE(inbound->StartInbound(changed, -1));
    const auto responses = host.SentOfType(Msg::mtSessionStartResponse);
    ASSERT_EQ(responses.size(), c.answered ? 1u : 0u);
    if (c.answered) {
      // The result is the same for each refusal; only the end cause tells them apart.
      EXPECT_EQ(responses[0]->m_tResultV1.result, 30);
      EXPECT_EQ(uint32_t(responses[0]->m_tEndCauseV1.eCause), c.cause);
    }
    // A session whose StartInbound failed does not delete itself, so its creator has to.
    delete inbound;
  }
}

TEST_F(P2PSessionTest, AnyVersionWithoutAMinimum) {
  // Major version 1 would fail the 4.1.462 minimum used in other tests; here no minimum is set, so
  // the session is accepted.
  anna.version[0] = 1;
  Start();
  ASSERT_EQ(ben.inbound.size(), 1u);
  EXPECT_EQ(State(ben.inbound[0]), CP2PSession::SessionConnected);
}

TEST_F(P2PSessionTest, TestMessagesKeepADirectSessionAndAGapEndsIt) {
  CP2PSession* mine = Start();
  mine->TestMessage();
  ASSERT_EQ(State(mine), CP2PSession::SessionConnectedDirect);
  // The three gaps add up to 12000 ms, well over the 5000 ms limit, so the session survives only
  // because each test message restarts the timer. One gap of 4000 ms stays below it.
  for (int i = 0; i < 3; ++i) {
    world.clock.Advance(4000);
    mine->TestMessage();
  }
  EXPECT_EQ(State(mine), CP2PSession::SessionConnectedDirect);
  // A full 5000 ms since the last test message reaches the limit, and the session ends itself: a
  // network failure with a local location.
  world.clock.Advance(5000);
  ASSERT_TRUE(SWorld::Until([&] { return mine->GetState() == CP2PSession::SessionEnded; }));
  EXPECT_EQ(EndOf(mine), std::make_pair(uint32_t{Msg::ecNetworkFailure}, uint32_t{CP2PSession::EndLocal}));
}

TEST_F(P2PSessionTest, DataNotificationsBySessionType) {
  struct Case {
    const char* name;
    uint32_t type;
    bool userInfo;
    uint32_t code;
  };
  const Case cases[] = {
      {"chat", Msg::stChat, false, CP2PSession::UiChatData},
      {"support chat", Msg::stSupportChat, false, CP2PSession::UiChatData},
      {"contacts with a user record", Msg::stContactsExchange, true, CP2PSession::UiContactsData},
      {"contacts without one", Msg::stContactsExchange, false, CP2PSession::UiOtherMessage},
      {"SMS", Msg::stSMS, false, CP2PSession::UiData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CP2PSession* mine = Start(c.type);
    // Sessions of earlier rows remain in the list until their cleanup, so the newest entry is the
    // one just started.
    CP2PSession* theirs = ben.inbound.back();
    int calls = 0;
    auto count = [](void* context, int, const Msg&) { ++*static_cast<int*>(context); };
    SWorld::Locked([&] {
      theirs->SetMessageCallback(count, &calls);
      Msg data;
      data.m_tHeader.messagetype = Msg::mtData;
      if (c.userInfo) data.AddUserInfo(IEUserInfoV2{});
      return mine->SendSessionMessage(data);
    });
    SWorld::Locked([&] {
      // Cleared after sending but before pumping: the connection notices go, while the data
      // message is still queued and gives the single code checked below.
      benWindow.entries.clear();
      return 0;
    });
    CLoopbackHost::Pump(anna, ben);
    EXPECT_EQ(CodesOf(benWindow), std::vector<uint32_t>{c.code});
    EXPECT_EQ(calls, 1);
    // The callback counts into a local of this iteration, so the session is ended and its last
    // messages are delivered while that counter still exists.
    mine->End(Msg::ecNormal);
    CLoopbackHost::Pump(anna, ben);
  }
}

TEST_F(P2PSessionTest, LocalEndWhileStartingWaitsForTheCloseOrItsTimeout) {
  anna.startCode = 2;  // the public port is still being obtained
  auto* session = new CP2PSession(anna, &annaWindow, 1);
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 0));
  session->End(Msg::ecNormal);
  EXPECT_EQ(State(session), CP2PSession::SessionLocalEnding);
  EXPECT_EQ(anna.SentOfType(Msg::mtSessionEnd).size(), 1u);
  // The recorded cause is not the ecNormal passed to End: ending during the start is recorded as a
  // local ecClientSystemError.
  EXPECT_EQ(EndOf(session), std::make_pair(uint32_t{Msg::ecClientSystemError}, uint32_t{CP2PSession::EndLocal}));
  // No close of the segmentation layer arrives, so the 5000 ms local-end timeout has to finish the
  // session; its cleanup delay of 0 then adds no wait.
  world.clock.Advance(5000);
  ASSERT_TRUE(SWorld::Until([&] { return anna.Sessions().empty(); }));
}

// A start that waits for the public port ends when the port cannot be had:
// as a network failure the window hears of, and the session cleans up.
TEST_F(P2PSessionTest, APredictionTimeOutWhileStartingEndsTheSession) {
  anna.startCode = 2;
  auto* session = new CP2PSession(anna, &annaWindow, 1);
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 1000));
  IEMediaInfoV2 media;
  // Result 10 is the facade's time-out. It arrives before a public port is known, so no
  // SessionStart has gone out and none may follow.
  session->P2PNATMessage(10, media);
  EXPECT_EQ(State(session), CP2PSession::SessionEnded);
  EXPECT_EQ(EndOf(session), std::make_pair(uint32_t{Msg::ecNetworkFailure}, uint32_t{CP2PSession::EndLocal}));
  EXPECT_TRUE(anna.SentOfType(Msg::mtSessionStart).empty());
  world.clock.Advance(1000);
  ASSERT_TRUE(SWorld::Until([&] { return anna.Sessions().empty(); }));
  // There is no UiStartFailed here, because StartOutbound had already returned true when the
  // failure came.
  EXPECT_EQ(CodesOf(annaWindow), (std::vector<uint32_t>{CP2PSession::UiEnded, CP2PSession::UiCleanedUp}));
}

TEST_F(P2PSessionTest, StateCallbacksOnlyOnChange) {
  std::vector<uint32_t> seen;
  auto record = [](void* context, int, uint32_t, uint32_t state) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(state);
  };
  anna.startCode = 2;
  auto* session = new CP2PSession(anna, &annaWindow, 1);
  SWorld::Locked([&] {
    session->SetStateChangeCallback(record, &seen);
    return 0;
  });
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, kCleanupMs));
  IEMediaInfoV2 media;
  // Result 0 ends the wait for the port and lets the SessionStart go out; pumping then brings the
  // acceptance, which gives the step from 1 to 3.
  session->P2PNATMessage(0, media);
  CLoopbackHost::Pump(anna, ben);
  session->P2PNATMessage(10, media);  // a NAT time-out moves a server-connected session to 5
  // The same result again leaves the state at 5, so the callback must not run a second time.
  session->P2PNATMessage(10, media);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 3, 5}));
  SWorld::Locked([&] {
    // Removal needs the same function and context as registration. It also has to happen before
    // the vector goes out of scope, as the session can outlive the test body.
    session->UnsetStateChangeCallback(record, &seen);
    return 0;
  });
  session->End(Msg::ecNormal);
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
