// Two client stacks, each a session host over a real peer-to-peer facade,
// joined in memory through a connection server that relays between them and
// two NATs: a session starts through the server, the direct path forms with
// probes, replies and acknowledgements, the session runs enciphered over it
// and ends.
#include <gtest/gtest.h>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "p2p/session/InMemoryP2PNetwork.h"
#include "p2p/session/P2PSession.h"
#include "p2p/session/TwoClientsTestSupport.h"
#include "platform/TestSupport.h"

namespace {

using Msg = CVoipSignalingMessageV2;
using P2PSessionTest::CClient;
using Zorv::Ng::CFrameworkLock;

class TwoFacadesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(timers.Init());
    CFrameworkLock lock;
    ASSERT_TRUE(anna.Init());
    ASSERT_TRUE(ben.Init());
    network.Configure(0, 2);
    network.Configure(1, 2);
  }
  template <class F>
  auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }

  Zorv::Platform::CFakeClock clock;
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers{&clock};
  CInMemoryP2PNetwork network{&clock};
  CClient anna{network.Facade(0), timers, "anna"};
  CClient ben{network.Facade(1), timers, "ben"};
};

TEST_F(TwoFacadesTest, ASessionFindsTheDirectPathCarriesDataAndEnds) {
  auto* session = new CP2PSession(anna, nullptr, 1);
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
  // SessionStart through the server; Ben accepts, probes Anna's public
  // address, she replies and he acknowledges: both slots connect.
  network.Pump();
  ASSERT_EQ(ben.inbound.size(), 1u);
  CP2PSession* theirs = ben.inbound[0];
  EXPECT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionConnectedDirect);
  EXPECT_EQ(Locked([&] { return theirs->GetState(); }), CP2PSession::SessionConnectedDirect);
  EXPECT_GT(anna.testMessages, 0);
  EXPECT_GT(ben.testMessages, 0);

  // Data now goes straight to the peer, enciphered with the session key.
  Locked([&] {
    Msg data;
    data.m_tHeader.messagetype = Msg::mtData;
    data.m_tChatTextV1.Text = "over the direct path";
    data.SetPresent(Msg::ieChatTextV1);
    return session->SendSessionMessage(data);
  });
  network.Pump();
  EXPECT_EQ(ben.received, std::vector<std::string>{"over the direct path"});

  session->End(Msg::ecNormal);
  network.Pump();
  uint32_t cause = 0, location = 0;
  theirs->GetEndCause(cause, location);
  EXPECT_EQ(cause, uint32_t{Msg::ecNormal});
  EXPECT_EQ(location, uint32_t{CP2PSession::EndRemote});
}

// Starts that end without a session, by what the two clients have.
TEST_F(TwoFacadesTest, RefusedStartsGiveTheirCauses) {
  struct Case {
    const char* name;
    void (*setUp)(CClient& anna, CClient& ben);
    uint32_t cause;
  };
  const Case cases[] = {
      {"Anna's version below Ben's minimum",
       [](CClient& a, CClient& b) {
         b.checkVersion = true;
         a.version[1] = 0;
       },
       Msg::ecInvalidVersion},
      {"Ben has no key container", [](CClient&, CClient& b) { b.keysAvailable = false; }, Msg::ecCryptoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp(anna, ben);
    auto* session = new CP2PSession(anna, nullptr, 1);
    ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
    network.Pump();
    EXPECT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionEnded);
    uint32_t cause = 0, location = 0;
    session->GetEndCause(cause, location);
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(location, uint32_t{CP2PSession::EndRemote});
    ben.checkVersion = false;
    ben.keysAvailable = true;
    anna.version[1] = 2;
  }
  // Without a key container of her own Anna cannot start at all, and sends nothing.
  anna.keysAvailable = false;
  auto* session = new CP2PSession(anna, nullptr, 1);
  EXPECT_FALSE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
  EXPECT_EQ(network.Pump(), 0u);
  delete session;
}

TEST_F(TwoFacadesTest, ADirectSessionEndsWhenTestMessagesStop) {
  auto* session = new CP2PSession(anna, nullptr, 1);
  ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
  network.Pump();
  ASSERT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionConnectedDirect);
  // The facades trickle a test message every second each way: the session lives on.
  for (int second = 0; second < 8; ++second) {
    const auto counts = [&] { return Locked([&] { return std::make_pair(anna.testMessages, ben.testMessages); }); };
    const auto before = counts();
    clock.Advance(1000 + 16);
    ASSERT_TRUE(Zorv::Platform::Eventually([&] {
      network.Pump();
      const auto now = counts();
      return now.first > before.first && now.second > before.second;
    })) << "second " << second;
  }
  EXPECT_EQ(Locked([&] { return session->GetState(); }), CP2PSession::SessionConnectedDirect);
  // The path breaks: nothing is delivered any more, and after 5 s the session ends.
  clock.Advance(5000);
  ASSERT_TRUE(Zorv::Platform::Eventually(
      [&] { return Locked([&] { return session->GetState() == CP2PSession::SessionEnded; }); }));
  uint32_t cause = 0, location = 0;
  session->GetEndCause(cause, location);
  EXPECT_EQ(cause, uint32_t{Msg::ecNetworkFailure});
  EXPECT_EQ(location, uint32_t{CP2PSession::EndLocal});
}

}  // namespace
