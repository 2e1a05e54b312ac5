#include "framework/services/Portal.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/config/PushService.h"
#include "framework/services/PortalService.h"
#include "framework/services/PortalTestSupport.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::PortalV2 {
namespace {

using _Private::CPortal;
using Testing::CPortalNode;
using Testing::CRecordingSessions;
using Testing::CRefusingPeer;
using TestPeers::CPeerProcess;

constexpr auto kWait = std::chrono::seconds(30);

uint32_t HostOrder(const std::string& address) {
  in_addr parsed{};
  inet_pton(AF_INET, address.c_str(), &parsed);
  return ntohl(parsed.s_addr);
}

TPayload Bytes(const std::string& text) { return TPayload(text.begin(), text.end()); }

// A server instance answers each session at once with its instance text
// and the session's id ("S1:7"), except "hold", which it keeps open.
class CAnsweringAcceptor final : public ISessionAcceptor {
 public:
  void AcceptSession(THandle, uintptr_t, THandle session, const TPayload& first, ISession*&, uintptr_t&) override {
    if (std::string(first.begin(), first.end()) == "hold") return;
    const TPayload answer = Bytes(instance + ":" + std::to_string(portal->SessionId(session)));
    portal->AnswerSession(session, &answer, true);
  }
  CPortal* portal = nullptr;
  std::string instance;
};

// The server instance of the two-process tests: a portal that takes
// sessions on the address given, with the instance text and priority given.
// Runs until it is ended.
TEST(PortalPeerProcess, Run) {
  const char* address = std::getenv("ZORV_PORTAL_PEER");
  if (address == nullptr) GTEST_SKIP() << "the server process of the two-process portal tests";
  const std::string instance = std::getenv("ZORV_PORTAL_INSTANCE");
  CPortalNode node(instance, std::atoi(std::getenv("ZORV_PORTAL_PRIORITY")));
  ASSERT_TRUE(node.Started());
  CAnsweringAcceptor acceptor;
  acceptor.instance = instance;
  CPortal& portal = node.Make("test", 7, &acceptor);
  acceptor.portal = &portal;
  portal.SetUp(true);
  portal.Listen(0, HostOrder(address));
  ASSERT_NE(portal.GetListenPort(), 0);
  std::printf("portal peer listening %u\n", portal.GetListenPort());
  std::fflush(stdout);
  Platform::CEvent never;
  never.Wait(600000);
}

class PortalTest : public ::testing::Test {
 protected:
  // Starts a server instance; its port (0 when it did not come up).
  uint16_t StartPeer(CPeerProcess& peer, const std::string& instance, int priority) {
    const std::string address = TestPeers::PickLoopbackAddress();
    if (!peer.Start({Platform::ExecutablePath(), "--gtest_filter=PortalPeerProcess.Run"}, folder_.Path(),
                    {"ZORV_PORTAL_PEER=" + address, "ZORV_PORTAL_INSTANCE=" + instance,
                     "ZORV_PORTAL_PRIORITY=" + std::to_string(priority)})) {
      return 0;
    }
    const std::string marker = "portal peer listening ";
    if (!peer.WaitForOutput(marker, kWait)) return 0;
    const std::string output = peer.Output();
    const uint16_t port = static_cast<uint16_t>(std::atoi(output.c_str() + output.find(marker) + marker.size()));
    addresses_[instance] = address;
    client_.portal->Connect(address, port);
    return port;
  }
  // Waits until the client's up instances of distribution 0 are these.
  bool WaitForUp(std::vector<std::string> expected) {
    std::sort(expected.begin(), expected.end());
    return Platform::Eventually(
        [&] {
          CFrameworkLock lock;
          std::vector<std::string> up = client_.portal->UpInstances(0);
          std::sort(up.begin(), up.end());
          return up == expected;
        },
        kWait);
  }
  THandle Start(const std::string& payload, uintptr_t context) {
    CFrameworkLock lock;
    return client_.portal->StartSession(Bytes(payload), &sessions_, context);
  }
  bool WaitForOutcomes(size_t count) {
    return Platform::Eventually(
        [&] {
          CFrameworkLock lock;
          return sessions_.outcomes.size() >= count;
        },
        kWait);
  }

  Platform::CTestTempFolder folder_;
  // Outlives the client's portal, whose links may still report.
  CRecordingSessions sessions_;
  CPortalNode client_{"client"};
  std::map<std::string, std::string> addresses_;
};

// Two instances of priority 1 share the sessions in turn; the one of
// priority 0 gets none while they are up, and all once they are gone. A
// link that closes fails the sessions it carried.
TEST_F(PortalTest, EqualPrioritiesShareSessionsInTurnAndALowerPriorityWaits) {
  ASSERT_TRUE(client_.Started());
  client_.Make("test", 0, nullptr).SetUp(true);
  CPeerProcess s1, s2, s3;
  ASSERT_NE(StartPeer(s1, "S1", 1), 0) << s1.Output();
  ASSERT_NE(StartPeer(s2, "S2", 1), 0) << s2.Output();
  ASSERT_NE(StartPeer(s3, "S3", 0), 0) << s3.Output();
  ASSERT_TRUE(WaitForUp({"S1", "S2", "S3"}));

  for (uintptr_t i = 0; i < 10; ++i) ASSERT_NE(Start("hello", i), 0u);
  ASSERT_TRUE(WaitForOutcomes(10));
  std::map<std::string, int> answeredBy;
  {
    CFrameworkLock lock;
    for (const auto& [context, outcome] : sessions_.outcomes) {
      ASSERT_EQ(outcome.rfind("ended: S", 0), 0u) << outcome;
      ++answeredBy[outcome.substr(7, 2)];
    }
  }
  EXPECT_EQ(answeredBy, (std::map<std::string, int>{{"S1", 5}, {"S2", 5}}));

  // A session held open on one of them fails when that process goes.
  const THandle held = Start("hold", 100);
  ASSERT_NE(held, 0u);
  std::string holder;
  {
    CFrameworkLock lock;
    holder = client_.portal->SessionInstance(held);
  }
  ASSERT_TRUE(holder == "S1" || holder == "S2") << holder;
  (holder == "S1" ? s1 : s2).Stop();
  ASSERT_TRUE(Platform::Eventually([&] { return !sessions_.Outcome(100).empty(); }, kWait));
  EXPECT_EQ(sessions_.Outcome(100), "failed: Connection closed");
  const std::string other = holder == "S1" ? "S2" : "S1";
  ASSERT_TRUE(WaitForUp({other, "S3"}));
  ASSERT_NE(Start("hello", 101), 0u);
  ASSERT_TRUE(Platform::Eventually([&] { return !sessions_.Outcome(101).empty(); }, kWait));
  EXPECT_EQ(sessions_.Outcome(101).substr(0, 9), "ended: " + other);

  (other == "S1" ? s1 : s2).Stop();
  ASSERT_TRUE(WaitForUp({"S3"}));
  ASSERT_NE(Start("hello", 102), 0u);
  ASSERT_TRUE(Platform::Eventually([&] { return !sessions_.Outcome(102).empty(); }, kWait));
  EXPECT_EQ(sessions_.Outcome(102).substr(0, 9), "ended: S3");

  TPortalStatistics statistics;
  {
    CFrameworkLock lock;
    client_.portal->AddStatistics(statistics);
  }
  EXPECT_EQ(statistics.openOutgoing, 0u);
  EXPECT_EQ(statistics.closedOutgoing, 13u);
  EXPECT_GE(statistics.maxOutgoing, 1u);
}

// An instance that refuses a session because it went down: the session
// moves, with the same id, to another up instance; with none left, its
// listener hears the refusal.
TEST_F(PortalTest, ARefusedSessionMovesWithItsIdToAnotherInstance) {
  ASSERT_TRUE(client_.Started());
  client_.Make("test", 0, nullptr).SetUp(true);
  CPortalNode refuserNode("refuser");
  ASSERT_TRUE(refuserNode.Started());
  CRefusingPeer refuser(refuserNode.Engine(), 5);
  const std::string refuserAddress = TestPeers::PickLoopbackAddress();
  const uint16_t refuserPort = refuser.Listen(HostOrder(refuserAddress));
  ASSERT_NE(refuserPort, 0);
  client_.portal->Connect(refuserAddress, refuserPort);
  CPeerProcess s1;
  ASSERT_NE(StartPeer(s1, "S1", 1), 0) << s1.Output();
  ASSERT_TRUE(WaitForUp({"refuser", "S1"}));

  ASSERT_NE(Start("hello", 1), 0u);
  ASSERT_TRUE(WaitForOutcomes(1));
  const std::vector<uint64_t> refused = refuser.Refused();
  ASSERT_EQ(refused.size(), 1u) << "the highest priority was asked first";
  EXPECT_EQ(sessions_.Outcome(1), "ended: S1:" + std::to_string(refused[0]));
  ASSERT_TRUE(WaitForUp({"S1"}));

  // Only the refuser: the refusal reaches the listener.
  CPortalNode lonely("lonely");
  ASSERT_TRUE(lonely.Started());
  CPortal& alone = lonely.Make("test", 0, nullptr);
  alone.SetUp(true);
  CRefusingPeer refuser2(refuserNode.Engine(), 5);
  const uint16_t port2 = refuser2.Listen(HostOrder(refuserAddress));
  ASSERT_NE(port2, 0);
  alone.Connect(refuserAddress, port2);
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        CFrameworkLock lock;
        return alone.UpInstances(0) == std::vector<std::string>{"refuser"};
      },
      kWait));
  {
    CFrameworkLock lock;
    ASSERT_NE(alone.StartSession(Bytes("hello"), &sessions_, 2), 0u);
  }
  ASSERT_TRUE(WaitForOutcomes(2));
  EXPECT_EQ(sessions_.Outcome(2), "failed: instance is down");
}

// Up instances that announce different distribution sizes are reported as
// an error, and as agreeing again once the odd one has gone. A peer of an
// old portal version that goes down gets its "Down" acknowledged; a current
// one does not.
TEST_F(PortalTest, DistributionSizesAndOldPeersGoingDown) {
  ASSERT_TRUE(client_.Started());
  CPortal& portal = client_.Make("test", 0, nullptr);
  portal.SetUp(true);
  CPortalNode peers("peers");
  ASSERT_TRUE(peers.Started());
  const std::string address = TestPeers::PickLoopbackAddress();
  auto old = std::make_unique<CRefusingPeer>(peers.Engine(), 1, 1, 2, "old");
  auto odd = std::make_unique<CRefusingPeer>(peers.Engine(), 1, 2, 4, "odd");
  for (CRefusingPeer* peer : {old.get(), odd.get()}) {
    const uint16_t port = peer->Listen(HostOrder(address));
    ASSERT_NE(port, 0);
    portal.Connect(address, port);
  }
  ASSERT_TRUE(WaitForUp({"old", "odd"}));
  auto lastSizeStatus = [&] {
    std::vector<Testing::CStatusRecorder::SStatus> sizes;
    for (const auto& status : client_.statuses.Statuses()) {
      if (status.number == CPortal::kDistributionSizeStatus) sizes.push_back(status);
    }
    return sizes.empty() ? Testing::CStatusRecorder::SStatus{0, 0, {}} : sizes.back();
  };
  const auto disagree = lastSizeStatus();
  EXPECT_EQ(disagree.type, Fcr::CStatusMessage::kError);
  EXPECT_EQ(disagree.texts.at(1043), "The remote distribution size is not the same for all remote instances");
  EXPECT_EQ(disagree.texts.at(1045), "test");

  odd.reset();  // its link closes
  ASSERT_TRUE(WaitForUp({"old"}));
  EXPECT_EQ(lastSizeStatus().type, Fcr::CStatusMessage::kOk);

  old->SendDown();
  ASSERT_TRUE(WaitForUp({}));
  ASSERT_TRUE(Platform::Eventually([&] { return old->Received().size() >= 2; }, kWait));
  EXPECT_EQ(old->Received(), (std::vector<int32_t>{11, 24})) << "the identification, then StateChange AckDown";

  CRefusingPeer current(peers.Engine(), 1, 1, 4, "current");
  const uint16_t port = current.Listen(HostOrder(address));
  portal.Connect(address, port);
  ASSERT_TRUE(WaitForUp({"current"}));
  current.SendDown();
  ASSERT_TRUE(WaitForUp({}));
  // A later identification follows whatever the "Down" brought back.
  {
    CFrameworkLock lock;
    portal.SendIdentifications();
  }
  ASSERT_TRUE(Platform::Eventually([&] { return current.Received().size() >= 2; }, kWait));
  EXPECT_EQ(current.Received(), (std::vector<int32_t>{11, 11})) << "two identifications, no acknowledgement";
}

// The list the framework's exit works with: it counts the open sessions of
// its portals, and destroys the portals (their sessions go without a word).
TEST_F(PortalTest, TheListCountsOpenSessionsAndEndsItsPortals) {
  ASSERT_TRUE(client_.Started());
  CPortalNode server("server");
  ASSERT_TRUE(server.Started());
  CPortal& accepting = server.Make("test", 0, nullptr);  // takes sessions, answers none
  accepting.SetUp(true);
  const std::string address = TestPeers::PickLoopbackAddress();
  accepting.Listen(0, HostOrder(address));
  ASSERT_NE(accepting.GetListenPort(), 0);

  _Private::CPortalList list;
  auto owned = std::make_unique<CPortal>("test", 0, nullptr, client_.Parts());
  CPortal& portal = *owned;
  portal.SetUp(true);
  const THandle handle = list.Add(std::move(owned));
  portal.Connect(address, accepting.GetListenPort());
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        CFrameworkLock lock;
        return portal.UpInstances(0) == std::vector<std::string>{"server"};
      },
      kWait));
  THandle session = 0;
  ASSERT_TRUE(CPortalService::GetInstance().StartSession(handle, nullptr, &sessions_, 1, session));
  ASSERT_NE(session, 0u);
  SPortalCounters counters;
  list.SumCounters(counters);
  EXPECT_EQ(counters.pendingB, 1u) << "one open outgoing session";
  EXPECT_EQ(counters.pendingA, 0u);
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        CFrameworkLock lock;
        TPortalStatistics statistics;
        accepting.AddStatistics(statistics);
        return statistics.openIncoming == 1;
      },
      kWait));

  list.StopAll();
  list.DeleteAll();
  EXPECT_EQ(CPortal::FindPortal(handle), nullptr);
  EXPECT_EQ(CPortal::FindSession(session), nullptr);
  list.SumCounters(counters);
  EXPECT_EQ(counters.pendingA + counters.pendingB, 0u);
  EXPECT_TRUE(sessions_.outcomes.empty()) << "destroyed without a word";
}

// A pushed change of this side's priority: at the end of the batch every
// peer of the list's portals hears the new identification.
TEST_F(PortalTest, APushedPriorityReachesEveryPeer) {
  ASSERT_TRUE(client_.Started());
  CPortalNode peers("peers");
  ASSERT_TRUE(peers.Started());
  CRefusingPeer peer(peers.Engine(), 1, 1, 4, "peer");
  const std::string address = TestPeers::PickLoopbackAddress();
  const uint16_t port = peer.Listen(HostOrder(address));
  ASSERT_NE(port, 0);
  _Private::CPortalList list;
  auto owned = std::make_unique<CPortal>("test", 0, nullptr, client_.Parts());
  CPortal& portal = *owned;
  portal.SetUp(true);
  list.Add(std::move(owned));
  portal.Connect(address, port);
  ASSERT_TRUE(Platform::Eventually([&] { return peer.LastPriority() == 0; }, kWait)) << "the first identification";

  Configuration::CPushService push(&client_.Store());
  list.Follow("portaltest", &push);
  client_.Set("Distribution", "Priority", 9);
  {
    CFrameworkLock lock;
    Configuration::CConfigurationValue nine;
    nine.SetInt(9);
    push.NotifyChange(client_.Store().ResolveKeyPath("Distribution"), "priority", true, {}, nine, false, true, true);
  }
  ASSERT_TRUE(Platform::Eventually([&] { return peer.LastPriority() == 9; }, kWait));
  list.StopFollowing();
  list.DeleteAll();
}

// Sessions that cannot start: an unknown handle, a session's handle in
// place of a portal's, a portal that has no distribution yet.
TEST_F(PortalTest, ASessionNeedsAPortalWithAnUpInstance) {
  ASSERT_TRUE(client_.Started());
  CPortal& portal = client_.Make("test", 0, nullptr);
  THandle session = 99;
  EXPECT_FALSE(CPortalService::GetInstance().StartSession(0, nullptr, &sessions_, 1, session));
  EXPECT_EQ(session, 0u);
  EXPECT_FALSE(CPortalService::GetInstance().StartSession(portal.GetHandle() + 1000, nullptr, &sessions_, 1, session));
  EXPECT_FALSE(CPortalService::GetInstance().StartSession(portal.GetHandle(), nullptr, &sessions_, 1, session))
      << "no distribution";
  CPortalService::GetInstance().CloseSession(portal.GetHandle());  // a portal's handle names no session
  CPortalService::GetInstance().CloseSession(12345);
  TPortalStatistics statistics{1, 1, 1, 1, 1, 1};
  CPortalService::GetInstance().GetStatistics(statistics);
  EXPECT_EQ(statistics.openOutgoing + statistics.openIncoming + statistics.maxIncoming + statistics.maxOutgoing +
                statistics.closedIncoming + statistics.closedOutgoing,
            0u)
      << "no portal in the list: six zeros";
  EXPECT_TRUE(sessions_.outcomes.empty());
}

}  // namespace
}  // namespace Zorv::Ng::PortalV2
