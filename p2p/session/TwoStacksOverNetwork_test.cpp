// Two client stacks over real sockets on loopback: each a session host over
// its facade, its connection link and its NAT detection, the detection
// asking a V-Stun stand-in of its own that plays the client's NAT, both
// links on one connection-server stand-in that relays between them. The
// machines' own addresses are ones the other side cannot reach, so a direct
// path forms only where the NATs let the found public addresses through;
// elsewhere the session runs through the server. A second table puts the NAT
// emulator between the clients: each stack binds to a private address, the
// stand-ins play no NAT of their own, and every datagram, the clients' to
// each other too, is translated as the rows' NATs would.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <random>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "p2p/session/NetworkP2PStack.h"
#include "p2p/session/P2PSession.h"
#include "p2p/session/TwoClientsTestSupport.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/natemu/NatEmulator.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vstun/VStunStandIn.h"

namespace {

using P2PSessionTest::CClient;
using P2PSessionTest::Msg;
using Zorv::ConnServer::CConnectionServerNet;
using Zorv::ConnServer::CConnectionServerStandIn;
using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using Zorv::Tools::CNatEmulator;
using Zorv::Tools::CVStunStandIn;
using Zorv::Tools::ENatKind;
using Zorv::Tools::SNatModel;

// A loaded machine (sanitizers, parallel tests) may be slow to pass a
// datagram; a working one is quick.
constexpr std::chrono::seconds kLimit{60};
// Room for the transport's prefix in front of a message.
constexpr size_t kRoom = 18;
// The clients' rounds of test messages on the test clock: a round every
// 250 ms, and rounds enough that a path the NATs allow forms, well inside
// the session's 5-second timers.
constexpr uint64_t kProbeIntervalMs = 250;
constexpr uint64_t kTimerLagMs = 16;  // a timer thread wakes this long after a timer falls due
constexpr int kProbeRounds = 12;
// Time the NAT detection may take on its own clock.
constexpr uint64_t kDetectionLimitMs = 120000;

// The two machines' own addresses (documentation addresses nothing here
// answers): the private addresses the clients offer each other.
const char* const kMachine[2] = {"203.0.113.10", "203.0.113.20"};

uint32_t NetworkOrder(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

template <class F>
auto Locked(F f) {
  CFrameworkLock lock;
  return f();
}

SNatModel Model(ENatKind kind, const char* publicAddress = nullptr) {
  SNatModel model;
  model.kind = kind;
  if (publicAddress) model.publicAddress = publicAddress;
  return model;
}

struct SNatPair {
  const char* name;
  SNatModel models[2];  // Anna's, Ben's
  uint32_t natTypes[2];
  bool direct;          // a direct path forms
  bool waits;           // the starts wait for a public port of the call
};

// One V-Stun stand-in: a loopback address of its own and base ports that
// are free there (the SIP port is the protocol's).
class CVStun {
 public:
  ::testing::AssertionResult Start(const SNatModel& model) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> base(20000, 60000);
    std::string error;
    for (int attempt = 0; attempt < 20; ++attempt) {
      address = Zorv::TestPeers::PickLoopbackAddress();
      port = static_cast<uint16_t>(base(random));
      if (server.Start(address, port, model, &error)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << error;
  }

  CVStunStandIn server;
  std::string address;
  uint16_t port = 0;
};

// Everything of one run: the stand-ins, the two stacks and their clients.
class CTwoStacks {
 public:
  // Starts the stand-ins and the clients, and lets both NAT detections run.
  // `emulated`: the NATs of the pair stand between the clients and the
  // rest in the NAT emulator; else each V-Stun stand-in plays its client's.
  void Start(const SNatPair& pair, bool emulated = false) {
    ASSERT_TRUE(timers.Init());
    CConnectionServerNet::SConfig config;
    config.address = Zorv::TestPeers::PickLoopbackAddress();
    std::string error;
    ASSERT_TRUE(net.Start(config, &error)) << error;
    sockaddr_in server = net.UdpAddress();
    std::string vstunAddress[2];
    for (int side = 0; side < 2; ++side) {
      ASSERT_TRUE(vstun[side].Start(emulated ? SNatModel{} : pair.models[side]));
      vstunAddress[side] = vstun[side].address;
    }
    if (emulated) {
      // The clients know the hosts only by their fronts.
      const std::string serverFront = Zorv::TestPeers::PickLoopbackAddress();
      nat.AddServer(serverFront, config.address, {ntohs(server.sin_port)});
      server.sin_addr.s_addr = NetworkOrder(serverFront.c_str());
      for (int side = 0; side < 2; ++side) {
        std::vector<uint16_t> ports;
        for (int i = 0; i < CVStunStandIn::kPorts; ++i) ports.push_back(static_cast<uint16_t>(vstun[side].port + i));
        ports.push_back(CVStunStandIn::kSipPort);
        vstunAddress[side] = Zorv::TestPeers::PickLoopbackAddress();
        vstunServer[side] = nat.AddServer(vstunAddress[side], vstun[side].address, ports);
        SNatModel model = pair.models[side];
        model.publicAddress = Zorv::TestPeers::PickLoopbackAddress();
        model.secondAddress = Zorv::TestPeers::PickLoopbackAddress();
        const std::string privateAddress = Zorv::TestPeers::PickLoopbackAddress();
        nat.AddClient(privateAddress, model);
        stacks[side].SetBindAddress(NetworkOrder(privateAddress.c_str()));
      }
      ASSERT_TRUE(nat.Start(&error)) << error;
      emulated_ = true;
    }
    for (int side = 0; side < 2; ++side) {
      CClient& client = Client(side);
      client.privateAddress = ntohl(NetworkOrder(kMachine[side]));
      ASSERT_TRUE(Locked([&] { return client.Init(); }));
      ASSERT_TRUE(stacks[side].Connect(server, side == 0 ? "anna" : "ben", vstunAddress[side], vstun[side].port));
    }
    ASSERT_TRUE(DriveDetections());
    for (int side = 0; side < 2; ++side) {
      uint32_t type = 0;
      EXPECT_TRUE(stacks[side].NatType(type)) << "side " << side;
      EXPECT_EQ(type, pair.natTypes[side]) << "side " << side << ", reported: " << Reports(side);
    }
    // Each client makes itself known to the server, which relays session
    // messages only between the clients it knows.
    for (int side = 0; side < 2; ++side) {
      std::vector<uint8_t> bytes(kRoom, 0);
      const std::vector<uint8_t> request =
          CConnectionServerNet::LegacyMessage(1000, side == 0 ? "anna" : "ben", {}, 1);
      bytes.insert(bytes.end(), request.begin(), request.end());
      ASSERT_TRUE(Locked([&] {
        return Client(side).SendSignalingMessage(bytes.data(), static_cast<uint32_t>(bytes.size()), false, 2, -1);
      }));
    }
    ASSERT_TRUE(Eventually(
        [&] {
          std::vector<std::string> clients = net.Clients();
          std::sort(clients.begin(), clients.end());
          return clients == std::vector<std::string>{"anna", "ben"};
        },
        kLimit));
  }

  // Session messages of `type` that the server relayed.
  size_t RelayedOfType(int32_t type) const {
    size_t count = 0;
    for (const CConnectionServerNet::SRelayed& each : net.Relayed()) count += each.messageType == type;
    return count;
  }
  CClient& Client(int side) { return side == 0 ? anna : ben; }
  // The datagram counts, for failure messages.
  std::string Describe() {
    std::string text;
    for (int side = 0; side < 2; ++side) {
      text += std::string(side == 0 ? "anna" : "ben") + " sent " + std::to_string(stacks[side].DatagramsSent()) +
              ", handled " + std::to_string(stacks[side].DatagramsHandled());
      if (emulated_)
        text += " (the NAT took " + std::to_string(nat.FromClient(side)) + ", passed " +
                std::to_string(nat.ToClient(side)) + ")";
      text += side == 0 ? "; " : "";
    }
    return text;
  }
  // Every datagram sent to the NAT emulator is passed on or dropped, and
  // the clients have handled what it passed them (always true without it).
  bool Settled() {
    if (!emulated_) return true;
    return nat.Idle() && nat.ToClient(0) == stacks[0].DatagramsHandled() &&
           nat.ToClient(1) == stacks[1].DatagramsHandled();
  }
  // The facades stop before the clients that are their engines go: their
  // receive threads would call into a freed engine.
  ~CTwoStacks() {
    for (CNetworkP2PStack& stack : stacks) stack.Shutdown();
  }
  // What the detection reported to its V-Stun server, for failure messages.
  std::string Reports(int side) const {
    std::string text;
    for (const Zorv::Tools::SVStunReport& each : vstun[side].server.Reports())
      text += "[type " + std::to_string(each.natType) + " " + each.publicAddress + ":" +
              std::to_string(each.publicPort) + " from " + each.privateAddress + ":" +
              std::to_string(each.privatePort) + " " + each.description + "] ";
    return text;
  }

  Zorv::Platform::CFakeClock clock;
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers{&clock};
  CConnectionServerStandIn server;
  CConnectionServerNet net{server};
  CVStun vstun[2];
  CNatEmulator nat;
  int vstunServer[2] = {-1, -1};  // the V-Stun stand-ins' indexes in the emulator
  CNetworkP2PStack stacks[2] = {{&clock, &timers, NetworkOrder(kMachine[0])},
                                {&clock, &timers, NetworkOrder(kMachine[1])}};
  CClient anna{stacks[0].Facade(), timers, "anna"};
  CClient ben{stacks[1].Facade(), timers, "ben"};

 private:
  // Every datagram of the detection answered, dropped or kept, and every
  // answer handled.
  bool Quiet(int side) {
    const CVStunStandIn& server = vstun[side].server;
    if (emulated_)
      return stacks[side].DatagramsSent() == nat.FromClient(side) && nat.Received() == nat.Handled() &&
             nat.ToServer(vstunServer[side]) == server.Received() && server.Received() == server.Handled() &&
             server.Sent() == nat.FromServer(vstunServer[side]) &&
             nat.ToClient(side) == stacks[side].DatagramsHandled();
    return stacks[side].DatagramsSent() == server.Received() && server.Received() == server.Handled() &&
           server.Sent() == stacks[side].DatagramsHandled();
  }
  bool emulated_ = false;
  // Steps both detections' clocks until both runs end, the network settled
  // before each step.
  bool DriveDetections() {
    // The connection link starts each detection once it is up.
    auto started = [&](int side) {
      uint32_t type = 0;
      return stacks[side].DetectionRunning() || stacks[side].NatType(type);
    };
    if (!Eventually([&] { return started(0) && started(1); }, kLimit)) return false;
    for (uint64_t elapsed = 0; elapsed <= kDetectionLimitMs; elapsed += 100) {
      if (!Eventually([&] { return Quiet(0) && Quiet(1); }, kLimit)) return false;
      if (!stacks[0].DetectionRunning() && !stacks[1].DetectionRunning()) return true;
      for (CNetworkP2PStack& stack : stacks) stack.AdvanceDetection(100);
    }
    return false;
  }
};

// Anna starts a chat session with Ben: it connects directly or through the
// server as the row says, carries data on that path and ends.
void RunSession(const SNatPair& pair, bool emulated) {
  CTwoStacks run;
  ASSERT_NO_FATAL_FAILURE(run.Start(pair, emulated));
  CClient& anna = run.anna;
  CClient& ben = run.ben;

  auto* session = new CP2PSession(anna, nullptr, 1);
  {
    CFrameworkLock lock;  // holds off the V-Stun answer while the start is looked at
    ASSERT_TRUE(session->StartOutbound(Msg::stChat, "ben", "", nullptr, 60000));
    if (pair.waits) {
      // The call's public port is still to come: the SessionStart waits for it.
      EXPECT_EQ(session->GetState(), CP2PSession::SessionOutboundStarting);
      EXPECT_EQ(run.RelayedOfType(Msg::mtSessionStart), 0u);
    }
  }
  const auto connected = pair.direct ? CP2PSession::SessionConnectedDirect : CP2PSession::SessionConnected;
  auto both = [&](auto inState) {
    return Locked([&] {
      return ben.inbound.size() == 1 && inState(session->GetState()) && inState(ben.inbound[0]->GetState());
    });
  };
  auto reached = [&] { return both([&](uint32_t state) { return state == connected; }); };
  // Both sides probe from the time they are connected, through the server
  // or directly.
  ASSERT_TRUE(Eventually(
      [&] {
        return both([](uint32_t state) {
          return state == CP2PSession::SessionConnected || state == CP2PSession::SessionConnectedDirect;
        });
      },
      kLimit));
  // The clients probe each other in rounds on the test clock, as long as a
  // real pair would: a probe can fall into the other NAT before the other
  // side has sent the datagram that opens it, and only a later round gets
  // through. A pair kept on the server gets as many rounds.
  auto sent = [&] { return run.stacks[0].DatagramsSent() + run.stacks[1].DatagramsSent(); };
  for (int round = 0; round < kProbeRounds && !(pair.direct && reached()); ++round) {
    ASSERT_TRUE(Eventually([&] { return run.Settled(); }, kLimit));
    const uint64_t before = sent();
    run.clock.Advance(kProbeIntervalMs + kTimerLagMs);
    // The round has gone out (a side still probing sends in every round).
    ASSERT_TRUE(Eventually([&] { return sent() > before || (pair.direct && reached()); }, kLimit))
        << "round " << round << ": " << run.Describe() << "; states "
        << Locked([&] { return session->GetState(); }) << " and "
        << Locked([&] { return ben.inbound.empty() ? -1 : static_cast<int>(ben.inbound[0]->GetState()); });
  }
  ASSERT_TRUE(Eventually(
      [&] {
        return Locked([&] {
          return ben.inbound.size() == 1 && session->GetState() == connected &&
                 ben.inbound[0]->GetState() == connected;
        });
      },
      kLimit))
      << "states " << Locked([&] { return session->GetState(); }) << " and "
      << Locked([&] { return ben.inbound.empty() ? -1 : static_cast<int>(ben.inbound[0]->GetState()); });
  CP2PSession* theirs = Locked([&] { return ben.inbound[0]; });
  EXPECT_EQ(run.RelayedOfType(Msg::mtSessionStart), 1u);
  if (pair.direct) {
    EXPECT_GT(Locked([&] { return anna.testMessages; }), 0);
    EXPECT_GT(Locked([&] { return ben.testMessages; }), 0);
  }

  // Data, enciphered with the session key: straight to the peer over a
  // direct path, else through the server.
  ASSERT_TRUE(Locked([&] {
    Msg data;
    data.m_tHeader.messagetype = Msg::mtData;
    data.m_tChatTextV1.Text = "hello over the network";
    data.SetPresent(Msg::ieChatTextV1);
    return session->SendSessionMessage(data);
  }));
  ASSERT_TRUE(Eventually([&] { return Locked([&] { return !ben.received.empty(); }); }, kLimit));
  EXPECT_EQ(Locked([&] { return ben.received; }), std::vector<std::string>{"hello over the network"});
  EXPECT_EQ(run.RelayedOfType(Msg::mtData), pair.direct ? 0u : 1u);

  // Closing the peer connection drops what it has not delivered: the end
  // follows once Ben has acknowledged the data.
  ASSERT_TRUE(Eventually([&] { return run.stacks[0].UndeliveredToPeers() == 0; }, kLimit));
  session->End(Msg::ecNormal);
  ASSERT_TRUE(Eventually(
      [&] { return Locked([&] { return theirs->GetState() == CP2PSession::SessionEnded; }); }, kLimit));
  uint32_t cause = 0, location = 0;
  Locked([&] { theirs->GetEndCause(cause, location); });
  EXPECT_EQ(cause, uint32_t{Msg::ecNormal});
  EXPECT_EQ(location, uint32_t{CP2PSession::EndRemote});
}

TEST(TwoStacksOverNetwork, NatDetectionDecidesHowTheSessionRuns) {
  const SNatPair pairs[] = {
      {"no NAT on either side: the found addresses are their own", {Model(ENatKind::Open), Model(ENatKind::Open)},
       {2, 2}, true, false},
      {"both NATs keep the call's port: each call on a socket of its own",
       {Model(ENatKind::PortPreservingFirst, "127.0.0.1"), Model(ENatKind::PortPreservingFirst, "127.0.0.1")},
       {11, 11}, true, false},
      {"both symmetric, their public addresses out of reach: through the server",
       {Model(ENatKind::Symmetric), Model(ENatKind::Symmetric)}, {8, 8}, false, true},
      {"SIP-aware against symmetric: one port from the SIP answer, one predicted; through the server",
       {Model(ENatKind::SipAwareNoCone), Model(ENatKind::Symmetric)}, {7, 8}, false, true},
  };
  for (const SNatPair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    RunSession(pair, false);
  }
}

// The same session through the NAT emulator, so that the clients' test
// messages to each other pass their NATs for real. A direct path forms
// where the NAT types allow one: where both sides keep one mapping per
// socket and so open it by sending to each other (full, restricted and
// port-restricted cones), where the port a mapping per destination will
// get is predicted or learnt from the NAT's SIP helper, and where the
// call's socket keeps its port. A client takes test messages
// only from the ports its peer announced, so a side that maps each
// destination anew without a predicted or SIP-learnt port (random, or
// symmetric against a SIP-aware cone, a pair the prediction does not
// cover) leaves only the server, even where the other NAT would let it in.
TEST(TwoStacksOverNetwork, ThroughTheNatEmulatorThePathFollowsTheNatTypes) {
  const SNatPair pairs[] = {
      {"full cone and full cone: direct", {Model(ENatKind::Cone), Model(ENatKind::Cone)}, {2, 2}, true, false},
      {"address-restricted cones: direct once each has sent to the other",
       {Model(ENatKind::Restricted), Model(ENatKind::Restricted)}, {2, 2}, true, false},
      {"port-restricted cones: direct once each has sent to the other",
       {Model(ENatKind::PortRestricted), Model(ENatKind::PortRestricted)}, {3, 3}, true, false},
      {"port-restricted and symmetric: the symmetric side's port predicted, direct",
       {Model(ENatKind::PortRestricted), Model(ENatKind::Symmetric)}, {3, 8}, true, false},
      {"full cone and random: the random side's new mapping is not the port it announced, through the server",
       {Model(ENatKind::Cone), Model(ENatKind::Random)}, {2, 9}, false, false},
      {"port-restricted and random: through the server",
       {Model(ENatKind::PortRestricted), Model(ENatKind::Random)}, {3, 9}, false, false},
      {"random and random: through the server", {Model(ENatKind::Random), Model(ENatKind::Random)}, {9, 9}, false,
       false},
      {"SIP-aware cone and symmetric: no prediction against a SIP-aware cone, through the server",
       {Model(ENatKind::SipAwareCone), Model(ENatKind::Symmetric)}, {4, 8}, false, false},
      {"symmetric and symmetric: each side probes the one port the other's prophecy names, direct",
       {Model(ENatKind::Symmetric), Model(ENatKind::Symmetric)}, {8, 8}, true, true},
      {"SIP-aware port-restricted and port-restricted: the SIP-opened socket becomes the main one, direct",
       {Model(ENatKind::SipAwarePortRestricted), Model(ENatKind::PortRestricted)}, {6, 3}, true, false},
      {"port-preserving and port-restricted: the call's own socket keeps its port, direct",
       {Model(ENatKind::PortPreservingFirst), Model(ENatKind::PortRestricted)}, {11, 3}, true, false},
      {"SIP-aware no-cone and port-restricted: the SIP-learnt port, direct",
       {Model(ENatKind::SipAwareNoCone), Model(ENatKind::PortRestricted)}, {7, 3}, true, true},
      // The SIP-learnt port serves the first destination of the call's
      // socket only: here the first port of the other side's predicted
      // range (the emulator holds no socket at the other NAT's port 5060,
      // so the one-time INVITE never passes the sender's NAT), while a NAT
      // stepping by 2 maps that side's call two ports on. The other side
      // probes only the SIP-learnt port, so no probe gets in.
      {"SIP-aware no-cone and symmetric: the SIP-learnt port goes to the wrong predicted port, through the server",
       {Model(ENatKind::SipAwareNoCone), Model(ENatKind::Symmetric)}, {7, 8}, false, true},
  };
  for (const SNatPair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    RunSession(pair, true);
  }
}

}  // namespace
