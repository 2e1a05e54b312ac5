// The framework engine's links with their framing: the watchdog on a test
// clock, the capability test and identification exchange, flow control, and
// an independent peer's malformed and oversized frames.
#include <gtest/gtest.h>

#include "framework/timers/SteppedClock.h"
#include "net/tcp/AsyncTcp64TestSupport.h"
#include "net/tcp/LinkProtocolTestSupport.h"
#include "support/testpeers/LinkPeer.h"

namespace Zorv::Ng::Connections {
namespace {

using LinkTest::CFakeIdentityServices;
using LinkTest::CRecordingWatchdogStatus;
using TestPeers::CRawTcpPeer;

std::string Control(EMessageType type) {
  const auto frame = ControlFrame(type);
  return std::string(frame.begin(), frame.end());
}

std::string Frame(uint32_t type, const std::string& payload) {
  std::vector<uint8_t> frame;
  AppendFrame(type, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
              frame);
  return std::string(frame.begin(), frame.end());
}

using LinkTest::Hex;

// An engine with a 10000 ms watchdog whose timers and clock the test moves.
class FramingTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kInterval = 10000;

  void SetUp() override {
    ASSERT_TRUE(timers_.Init());
    engine_.SetTimers(&timers_);
    engine_.SetLinkServices(&identity_, &status_);
    ASSERT_TRUE(engine_.Init(FrameworkLock(), kInterval, 2, false, false, &error_)) << error_.code;
  }

  CTestOwner& Owner() {
    owners_.push_back(std::make_unique<CTestOwner>(engine_));
    return *owners_.back();
  }
  uint32_t Connect(CTestOwner& owner, uint16_t port, uint32_t type, bool flowControl = false) {
    uint32_t link = 0;
    EXPECT_TRUE(engine_.Client().StartConnection(&owner, nullptr, "127.0.0.1", port, link, type, flowControl,
                                                 std::nullopt, &error_))
        << error_.code;
    return link;
  }
  // The link's watchdog timer and when it fires next, on the timer
  // service's clock (0: none).
  uint64_t NextTick(uint32_t link) {
    CFrameworkLock lock;
    CAsyncTcp64::CPrivate::SLink* record = engine_.Private().FindLink(link);
    if (!record || !record->framing) return 0;
    return timers_.GetExpiry(record->framing->watchdogTimer);
  }
  // Moves the clock to `time` of the timer service's clock; returns once
  // the ticks due by then have run.
  void AdvanceTo(uint64_t time) {
    ASSERT_TRUE(clock_.Settle());
    clock_.Advance(time - timers_.Now());
    ASSERT_TRUE(clock_.Settle());
  }

  Testing::CSteppedClock clock_{1'000'000};
  // The engine reads the time where the watchdog does (its own clock).
  Platform::CClockOverride clockOverride_{clock_};
  TimersV2::_Private::TimersImplementation timers_{&clock_};
  CFakeIdentityServices identity_;
  CRecordingWatchdogStatus status_;
  SConnectionError error_;
  std::vector<std::unique_ptr<CTestOwner>> owners_;
  CAsyncTcp64 engine_;
};

// Warning after one interval without an answer, cleared by the next answer,
// closed after two intervals of silence.
TEST_F(FramingTest, WatchdogTimelineOnTheTestClock) {
  CRawTcpPeer peer;
  CTestOwner& owner = Owner();
  const uint32_t link = Connect(owner, peer.Port(), kConnectionTypeZorvAsync);
  ASSERT_TRUE(peer.Accept());
  std::string got;
  ASSERT_TRUE(peer.Read(10, got));
  EXPECT_EQ(got, Control(mtWatchdog) + Control(mtOtherPartyCapableTest));
  // The timer starts once the owner has heard of the link.
  ASSERT_TRUE(Platform::Eventually([&] { return NextTick(link) != 0; }));
  const uint64_t start = NextTick(link) - kInterval;

  AdvanceTo(start + 9000);
  peer.Send(Control(mtWatchdogResponse) + Frame(1, "a"));
  ASSERT_TRUE(owner.Wait([&] { return owner.data[link] == "a"; }));
  AdvanceTo(start + 10000);  // a new request
  ASSERT_TRUE(peer.Read(5, got));
  EXPECT_EQ(got, Control(mtWatchdog));
  AdvanceTo(start + 20001);  // unanswered for more than an interval: late
  ASSERT_TRUE(Platform::Eventually([&] { return status_.Sent().size() == 1; }));
  const SWatchdogStatus late = status_.Sent()[0];
  EXPECT_EQ(late.type, SWatchdogStatus::kTypeError);
  EXPECT_EQ(late.ipAddress, "127.0.0.1");
  // Nobody knows the other party: sent with no application, process 0, instance -1.
  EXPECT_EQ(late.application, "");
  EXPECT_EQ(late.processNumber, 0u);
  EXPECT_EQ(late.instanceNumber, -1);
  peer.Send(Control(mtWatchdogResponse));
  ASSERT_TRUE(Platform::Eventually([&] { return status_.Sent().size() == 2; }));
  EXPECT_EQ(status_.Sent()[1].type, SWatchdogStatus::kTypeOk);

  AdvanceTo(start + 30000);  // a new request, never answered
  ASSERT_TRUE(peer.Read(5, got));
  AdvanceTo(start + 40000);  // 19999 ms since the last answer
  EXPECT_FALSE(owner.HasEnded(link));
  AdvanceTo(start + 50000);  // two intervals: closed by the watchdog
  ASSERT_TRUE(owner.Wait([&] { return owner.ended.count(link) > 0; }));
  EXPECT_EQ(owner.EndOf(link).code, eEndByWatchdog);
}

// The opener tests a peer once: a peer that never answers the test is not
// tested again on its next link.
TEST_F(FramingTest, CapabilityTestOncePerPeer) {
  CRawTcpPeer peer;
  CTestOwner& owner = Owner();
  const uint32_t first = Connect(owner, peer.Port(), kConnectionTypeZorvAsync);
  ASSERT_TRUE(peer.Accept());
  std::string got;
  ASSERT_TRUE(peer.Read(10, got));
  EXPECT_EQ(got, Control(mtWatchdog) + Control(mtOtherPartyCapableTest));
  engine_.Client().Cancel(first);

  const uint32_t second = Connect(owner, peer.Port(), kConnectionTypeZorvAsync);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(owner.Wait([&] { return owner.connects.size() == 2; }));
  ASSERT_TRUE(engine_.Client().Write(second, "x", 1));
  ASSERT_TRUE(peer.Read(11, got));
  EXPECT_EQ(got, Control(mtWatchdog) + Frame(1, "x"));
}

// Two framework processes (two engines with their own identities) tell
// each other who they are; each side keeps the other's record.
TEST_F(FramingTest, IdentificationRecordsAreStoredOnBothSides) {
  CFakeIdentityServices otherIdentity;
  otherIdentity.identity = {"host-b", 3, "OtherApp", "5", 5, "2.00 build 001"};
  CAsyncTcp64 other;
  other.SetLinkServices(&otherIdentity, nullptr);
  ASSERT_TRUE(other.Init(FrameworkLock(), kInterval, 2, false, false, &error_));
  CTestOwner server(other);
  uint16_t port = 0;
  uint32_t listener = 0;
  ASSERT_TRUE(other.Server().AddListenSocket(&server, nullptr, 0, listener, kConnectionTypeZorvAsync, false,
                                             kLoopback, &port, &error_));
  CTestOwner& owner = Owner();
  const uint32_t link = Connect(owner, port, kConnectionTypeZorvAsync);
  ASSERT_TRUE(server.Wait([&] { return !server.accepted.empty(); }));
  const uint32_t accepted = server.Locked([&] { return server.accepted[0]; });

  SOtherPartyInformation atOpener, atAcceptor;
  ASSERT_TRUE(Platform::Eventually([&] { return engine_.GetOtherPartyInformation(link, atOpener); }));
  ASSERT_TRUE(Platform::Eventually([&] { return other.GetOtherPartyInformation(accepted, atAcceptor); }));
  EXPECT_EQ(atOpener.hostName, "host-b");
  EXPECT_EQ(atOpener.application, "OtherApp");
  EXPECT_EQ(atOpener.instanceText, "5");
  EXPECT_EQ(atOpener.version, "2.00 build 001");
  EXPECT_EQ(atAcceptor.hostName, "host-a");
  EXPECT_EQ(atAcceptor.application, "ZorvTest");
  EXPECT_EQ(atAcceptor.processNumber, 42u);  // the acceptor's process table knows "ZorvTest"
  EXPECT_EQ(atAcceptor.instanceNumber, 2);
  // User data is untouched by the exchange.
  ASSERT_TRUE(engine_.Client().Write(link, "after", 5));
  ASSERT_TRUE(server.Wait([&] { return server.data[accepted] == "after"; }));
  other.Shutdown();
  other.WaitUntilStopped(10000);
}

// Flow control end to end: far more payloads than may be in flight arrive
// whole and in order both ways, the acknowledgements draining the queues.
TEST_F(FramingTest, FlowControlledLinksCarryMoreThanTheirWindow) {
  CTestOwner& server = Owner();
  server.echo = true;
  uint16_t port = 0;
  uint32_t listener = 0;
  ASSERT_TRUE(engine_.Server().AddListenSocket(&server, nullptr, 0, listener, kConnectionTypeZorvAsync, true,
                                               kLoopback, &port, &error_));
  CTestOwner& client = Owner();
  const uint32_t link = Connect(client, port, kConnectionTypeZorvAsync, /*flowControl=*/true);
  ASSERT_TRUE(client.Wait([&] { return !client.connects.empty(); }));
  constexpr int kMessages = 450;
  std::string all;
  {
    CFrameworkLock lock;  // all at once, before any acknowledgement
    for (int i = 0; i < kMessages; ++i) {
      std::string message = "m";  // not "m" + ...: a false -Wrestrict of GCC 12
      message += std::to_string(i);
      ASSERT_TRUE(engine_.Client().Write(link, message.data(), static_cast<uint32_t>(message.size()))) << i;
      all += message;
    }
  }
  ASSERT_TRUE(client.Wait([&] { return client.data[link] == all; })) << client.Locked([&] { return client.data[link].size(); });
  EXPECT_EQ(client.Locked([&] { return client.messages[link].size(); }), static_cast<size_t>(kMessages));
}

// Against an independent implementation: messages both ways, then
// malformed frames and one over the limit, which ends the link with 33.
TEST_F(FramingTest, TalksToAnIndependentPeerAndSurvivesItsMalformedFrames) {
  struct SCase {
    uint32_t type;
    std::string stream;
    std::vector<std::string> delivered;
  } cases[] = {
      {1,
       "0000000303414243" "0000000309" "00000001034a" "0640000101" "0000000003" "0640000103" "000000",
       {"ABC", "J", ""}},
      {2, "00000003414243" "0000000001" "00000001" "4a" "06400001" "41", {"ABC", "J"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.type);
    Platform::CTestTempFolder folder;
    {
      TestPeers::CLinkPeer peer;
      ASSERT_TRUE(peer.Listen(folder.Path(), c.type)) << peer.Output();
      CTestOwner& owner = Owner();
      uint32_t link = 0;
      ASSERT_TRUE(engine_.Client().StartConnection(&owner, nullptr, peer.Address(), peer.Port(), link, c.type, false,
                                                   std::nullopt, &error_));
      ASSERT_TRUE(owner.Wait([&] { return !owner.connects.empty(); }));
      ASSERT_TRUE(engine_.Client().Write(link, "hello", 5));
      const std::string big(70000, 'z');
      ASSERT_TRUE(engine_.Client().Write(link, big.data(), static_cast<uint32_t>(big.size())));
      EXPECT_TRUE(peer.WaitFor("msg " + Hex("hello"))) << peer.Output();
      ASSERT_TRUE(owner.Wait([&] { return owner.data[link] == "hello" + big; }));
      engine_.Client().Cancel(link);
    }
    TestPeers::CLinkPeer peer;
    ASSERT_TRUE(peer.Listen(folder.Path(), c.type, c.stream)) << peer.Output();
    CTestOwner& owner = Owner();
    uint32_t link = 0;
    ASSERT_TRUE(engine_.Client().StartConnection(&owner, nullptr, peer.Address(), peer.Port(), link, c.type, false,
                                                 std::nullopt, &error_));
    ASSERT_TRUE(owner.Wait([&] { return owner.ended.count(link) > 0; })) << peer.Output();
    EXPECT_EQ(owner.Locked([&] { return owner.messages[link]; }), c.delivered);
    EXPECT_EQ(owner.EndOf(link).code, eClosedByLocalOrRemoteHost);
    EXPECT_EQ(owner.Locked([&] { return owner.doubleEnds; }), 0);
  }
}

// A listener of type 0 takes the type the other party's first frame shows;
// a raw listener takes the bytes as they come.
TEST_F(FramingTest, ListenersDetectTheTypeFromTheFirstFrame) {
  struct SCase {
    uint32_t peerType;
    uint32_t listenType;
    std::string first;
  } cases[] = {{1, kConnectionTypeDetect, "0000000001" "0000000303414243"},
               {2, kConnectionTypeDetect, "00000003414243"},
               {3, eRawSocket, "414243"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.peerType);
    Platform::CTestTempFolder folder;
    CTestOwner& server = Owner();
    // Answers the peer's message once (the peer echoes the answer too).
    server.onData = [&](uint32_t link, const uint8_t* data, uint32_t length) {
      if (std::string(reinterpret_cast<const char*>(data), length) == "ABC") engine_.Client().Write(link, "back", 4);
    };
    uint16_t port = 0;
    uint32_t listener = 0;
    ASSERT_TRUE(engine_.Server().AddListenSocket(&server, nullptr, 0, listener, c.listenType, false, kLoopback,
                                                 &port, &error_));
    TestPeers::CLinkPeer peer;
    ASSERT_TRUE(peer.Connect(folder.Path(), "127.0.0.1", port, c.peerType, c.first));
    EXPECT_TRUE(peer.WaitFor("msg " + Hex("back"))) << peer.Output();
    if (c.peerType == 1) {
      // The engine answered the peer's request and sent its own.
      EXPECT_TRUE(peer.WaitFor("ctl 2")) << peer.Output();
      EXPECT_TRUE(peer.WaitFor("ctl 1")) << peer.Output();
    }
    engine_.Server().CloseListenSocket(listener);
  }
}

}  // namespace
}  // namespace Zorv::Ng::Connections
