#include "p2p/P2PConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/client/ZorvAsyncSocket.h"
#include "net/udp/SarLayer.h"
#include "p2p/ConnectionTestSupport.h"
#include "p2p/P2PDetection.h"
#include "p2p/P2PUdp.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "support/testpeers/TestPeers.h"

namespace {

using Zorv::ConnServer::CConnectionServerNet;
using Zorv::ConnServer::CConnectionServerStandIn;
using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using P2PTest::CSilentDns;
using P2PTest::CTestHttpProxy;
namespace TestPeers = Zorv::TestPeers;

constexpr int kServer = CP2PConnection::kConnectionServerId;

sockaddr_in Address(const std::string& dotted, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
  return address;
}

// TCP_NODELAY of each of this process's TCP sockets connected to `peer`.
std::vector<int> NoDelayOfLinksTo(const sockaddr_in& peer) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    int type = 0, on = 0;
    socklen_t typeSize = sizeof type, onSize = sizeof on;
    sockaddr_in remote{};
    socklen_t remoteSize = sizeof remote;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0 || remote.sin_family != AF_INET ||
        remote.sin_addr.s_addr != peer.sin_addr.s_addr || remote.sin_port != peer.sin_port)
      continue;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &onSize) == 0) found.push_back(on);
  }
  return found;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Legacy message types of the exchanges below.
enum : int32_t {
  kSessionStart = 301,
  kSessionStartResponse = 302,
  kServerSessionStart = 1000,
  kServerSessionEnd = 1001,
};

std::vector<uint8_t> Legacy(int32_t type, const std::string& user, const std::string& destination = {},
                            uint32_t queryId = 0) {
  auto bytes = CConnectionServerNet::LegacyMessage(type, user, destination, queryId);
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

int32_t TypeOf(const std::vector<uint8_t>& bytes) { return CConnectionServerNet::LegacyMessageType(bytes); }

struct SReceived {
  uint64_t link = 0;
  int tag = 0;
  sockaddr_in from{};
  std::vector<uint8_t> bytes;
  int reassembled = 0;
  uint32_t transport = 0;
  CP2PConnection::ESocketKind kind = CP2PConnection::kUdpMainSocket;
};

// One client stack below the facade: the link with the facade's slots and a
// recording owner that hands segmented data back as the facade's routing
// does. Everything recorded is guarded by the framework lock.
class CClient : public IP2PLinkSlots {
 public:
  explicit CClient(Zorv::Platform::IClock* clock = nullptr)
      : detection_(DetectionEnvironment(&dns)), connection_(Environment(clock, &detection_)) {
    connection_.SetSlots(this);
  }

  SP2PLinkSlot* LinkSlot(int callId) override { return callId >= 0 && callId < 64 ? &slots[callId] : nullptr; }

  bool Init(uint32_t type) {
    CFrameworkLock lock;
    return connection_.Init("zorv.test", this, &OnData, &OnResult, type);
  }
  bool Connect(uint32_t type, const sockaddr_in& server, const std::string& user) {
    CFrameworkLock lock;
    server_ = server;
    connection_.SetConnectionType(type);
    return connection_.SetConnectionServerAddress(server, user, nullptr, nullptr);
  }
  bool SendToServer(const std::vector<uint8_t>& bytes) {
    CFrameworkLock lock;
    return connection_.SendTo(kServer, server_, bytes.data(), static_cast<uint32_t>(bytes.size()), false, true,
                              kServer, nullptr);
  }

  // The whole messages from the connection server, by legacy type.
  std::vector<SReceived> ServerMessages(int32_t type) {
    CFrameworkLock lock;
    std::vector<SReceived> found;
    for (const auto& r : received) {
      const bool whole = r.transport == CP2PConnection::kTcp ? r.kind == CP2PConnection::kTcpServerLink
                                                              : r.reassembled == 1 && SameAddress(r.from, server_);
      if (whole && TypeOf(r.bytes) == type) found.push_back(r);
    }
    return found;
  }
  std::vector<P2PResult> Results(uint32_t type) {
    CFrameworkLock lock;
    std::vector<P2PResult> found;
    for (const auto& r : results) {
      if (r.type == type) found.push_back(r);
    }
    return found;
  }
  bool WaitForResult(uint32_t type, uint32_t code) {
    return Eventually([&] {
      for (const auto& r : Results(type)) {
        if (r.code == code) return true;
      }
      return false;
    });
  }
  // Claims the call's slot for a path to `remote` (the far end's call index
  // and the relay's path id as the server gave them), opens the path and
  // waits until it is connected.
  bool ClaimPath(int callId, const sockaddr_in& remote, int remoteCallIndex, uint16_t pathId) {
    {
      CFrameworkLock lock;
      SP2PLinkSlot& slot = slots[callId];
      slot.claimed = true;
      slot.remoteAddress = remote;
      slot.remoteCallIndex = remoteCallIndex;
      std::memcpy(slot.relayDescriptor + 2, &pathId, sizeof pathId);
      connection_.ClaimPSTNCommunicationPath(callId);
      EXPECT_NE(slot.pathLink, 0u);
    }
    return Eventually([&] {
      CFrameworkLock lock;
      return slots[callId].pathConnected;
    });
  }
  void Shutdown() {
    CFrameworkLock lock;
    connection_.Shutdown();
  }
  ~CClient() { Shutdown(); }

  CP2PConnection& connection() { return connection_; }

  SP2PLinkSlot slots[64];
  std::vector<SReceived> received;
  std::vector<P2PResult> results;

 private:
  static CP2PDetection::SEnvironment DetectionEnvironment(CSilentDns* dns) {
    CP2PDetection::SEnvironment environment;
    environment.dns = dns;
    environment.timerThreads = false;
    return environment;
  }
  static CP2PConnection::SEnvironment Environment(Zorv::Platform::IClock* clock, CP2PDetection* detection) {
    CP2PConnection::SEnvironment environment;
    environment.clock = clock;
    environment.detection = detection;
    return environment;
  }

  static void OnData(void* owner, CP2PConnection* connection, uint64_t link, int tag, const sockaddr_in& from,
                     const uint8_t* data, uint32_t length, int reassembled, uint32_t transport,
                     CP2PConnection::ESocketKind kind) {
    auto* self = static_cast<CClient*>(owner);
    self->received.push_back({link, tag, from, std::vector<uint8_t>(data, data + length), reassembled, transport, kind});
    if (reassembled != 0) return;
    if (transport == CP2PConnection::kUdp && SameAddress(from, self->server_)) {
      connection->ReassembleData(link, tag, from, data, length, kServer, -1);
    } else if (kind == CP2PConnection::kTcpCallLink && length > 0 && (data[0] & 0xc0) == 0) {
      const int callId = data[0] & 0x3f;
      connection->ReassembleData(link, tag, from, data, length, callId, callId);
    }
  }
  static void OnResult(void* owner, CP2PConnection*, P2PResult result) {
    static_cast<CClient*>(owner)->results.push_back(result);
  }


 public:
  CSilentDns dns;

 private:
  CP2PDetection detection_;
  CP2PConnection connection_;
  sockaddr_in server_{};
};

// The stand-in on its own loopback address, the calls' paths on another.
struct SStandIn {
  SStandIn() : net(server) {
    config.address = TestPeers::PickLoopbackAddress();
    config.serverPort443 = true;
    do {
      config.pathAddress = TestPeers::PickLoopbackAddress();
    } while (config.pathAddress == config.address);
    std::string error;
    started = net.Start(config, &error);
    EXPECT_TRUE(started) << error;
  }
  CConnectionServerStandIn server;
  CConnectionServerNet net;
  CConnectionServerNet::SConfig config;
  bool started = false;
};

TEST(P2PConnection, SignallingReachesTheStandInAndItsAnswerComesBack) {
  using EWay = P2PTest::EServerWay;
  for (const auto& c : P2PTest::kServerWays) {
    SCOPED_TRACE(c.name);
    SStandIn standIn;
    ASSERT_TRUE(standIn.started);
    CTestHttpProxy proxy;
    if (c.way == EWay::kTcpThroughProxy) {
      ASSERT_TRUE(proxy.Start());
    }

    CClient client;
    ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
    const sockaddr_in server = P2PTest::ServerAddressFor(c.way, standIn.net, standIn.config.address);
    const uint32_t type = c.way == EWay::kUdp ? CP2PConnection::kUdp : CP2PConnection::kTcp;
    ASSERT_TRUE(client.Connect(type, server, "anna"));
    if (type == CP2PConnection::kTcp) {
      ASSERT_TRUE(client.WaitForResult(RT_CONNECTION, P2P_OK));
    }

    ASSERT_TRUE(client.SendToServer(Legacy(kServerSessionStart, "anna", {}, 77)));
    ASSERT_TRUE(Eventually([&] { return !client.ServerMessages(kServerSessionEnd).empty(); }));
    const SReceived answer = client.ServerMessages(kServerSessionEnd).front();
    ASSERT_EQ(standIn.server.Requests().size(), 1u);
    EXPECT_EQ(standIn.server.Requests()[0].queryId, 77u);

    CFrameworkLock lock;
    sockaddr_in usedProxy{};
    switch (c.way) {
      case EWay::kUdp:
        EXPECT_EQ(answer.kind, CP2PConnection::kUdpMainSocket);
        EXPECT_EQ(answer.link, client.connection().Udp().MainSocket());
        EXPECT_TRUE(SameAddress(answer.from, server));
        break;
      case EWay::kTcp:
        EXPECT_EQ(answer.kind, CP2PConnection::kTcpServerLink);
        EXPECT_EQ(answer.link, client.connection().GetTcpLinkHandle());
        EXPECT_TRUE(SameAddress(answer.from, server));
        EXPECT_EQ(client.connection().ProxyDetectionsStarted(), 0u);
        EXPECT_FALSE(client.connection().IsUsingProxy(&usedProxy));
        break;
      case EWay::kTcpThroughProxy:
        EXPECT_EQ(answer.kind, CP2PConnection::kTcpServerLink);
        // The first failure reported nothing: only the proxied link's "OK".
        EXPECT_EQ(client.Results(RT_CONNECTION).size(), 1u);
        EXPECT_EQ(client.connection().ProxyDetectionsStarted(), 1u);
        ASSERT_TRUE(client.connection().IsUsingProxy(&usedProxy));
        EXPECT_TRUE(SameAddress(usedProxy, Address(proxy.address, proxy.port)));
        break;
    }
  }
}

TEST(P2PConnection, ASecondFailureOrAMissingProxyIsReportedOnce) {
  const struct {
    const char* name;
    bool proxyRuns;
    std::string description;  // prefix
  } cases[] = {
      // The proxy's CONNECT to port 443 of an address where nothing listens.
      {"the link through the proxy fails too", true, ""},
      {"no proxy is configured", false, "Https direct method failed and Proxy detection failed ["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestHttpProxy proxy;
    if (c.proxyRuns) {
      ASSERT_TRUE(proxy.Start());
    } else {
      proxy.ClearVariables();
    }

    const std::string nowhere = TestPeers::PickLoopbackAddress();
    CClient client;
    ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
    ASSERT_TRUE(client.Connect(CP2PConnection::kTcp, Address(nowhere, TestPeers::FreeTcpPort(nowhere)), "anna"));
    ASSERT_TRUE(client.WaitForResult(RT_CONNECTION, P2P_ERROR));
    CFrameworkLock lock;
    const auto results = client.Results(RT_CONNECTION);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].connectionMethod, CP2PConnection::kTcp);
    EXPECT_EQ(results[0].sessionId, -1);
    EXPECT_EQ(results[0].description.rfind(c.description, 0), 0u) << results[0].description;
    EXPECT_FALSE(results[0].description.empty());
    EXPECT_EQ(client.connection().ProxyDetectionsStarted(), 1u);
    EXPECT_FALSE(client.connection().IsServerLinkConnected());
  }
}

// Each new attempt raises the sequence number: an end of the link of an
// earlier attempt changes nothing.
TEST(P2PConnection, EventsOfAnEarlierAttemptAreIgnored) {
  for (const bool earlierAttempt : {false, true}) {
    SCOPED_TRACE(earlierAttempt ? "after a new attempt" : "current attempt");
    SStandIn standIn;
    ASSERT_TRUE(standIn.started);
    CClient client;
    ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
    ASSERT_TRUE(client.Connect(CP2PConnection::kTcp, standIn.net.TcpAddress(), "anna"));
    ASSERT_TRUE(client.WaitForResult(RT_CONNECTION, P2P_OK));
    // The stand-in knows the link once a message arrived on it.
    ASSERT_TRUE(client.SendToServer(Legacy(kServerSessionStart, "anna", {}, 1)));
    ASSERT_TRUE(Eventually([&] { return standIn.net.Clients().size() == 1; }));
    if (earlierAttempt) {
      CFrameworkLock lock;
      client.connection().IncreaseConnectSequenceNumber();
    }
    standIn.net.CloseTcpLinks();
    // The ended link's handle is forgotten whatever attempt it was.
    ASSERT_TRUE(Eventually([&] {
      CFrameworkLock lock;
      return client.connection().GetTcpLinkHandle() == 0;
    }));
    CFrameworkLock lock;
    const auto closed = client.Results(RT_CONNECTION);
    if (earlierAttempt) {
      EXPECT_EQ(closed.size(), 1u);  // the "OK" only
      EXPECT_TRUE(client.connection().IsServerLinkConnected());
    } else {
      ASSERT_EQ(closed.size(), 2u);
      EXPECT_EQ(closed[1].code, P2P_CLOSED);
      EXPECT_EQ(closed[1].sessionId, kServer);
      EXPECT_FALSE(client.connection().IsServerLinkConnected());
    }
  }
}

// Closing the connection server's entry over TCP ends the link, after the
// message written just before: nothing the server sends on it afterwards
// reaches the owner, and its end is not reported as a failure.
TEST(P2PConnection, ClosingTheServersEntryOverTcpEndsItsLink) {
  SStandIn standIn;
  ASSERT_TRUE(standIn.started);
  CClient client;
  ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
  ASSERT_TRUE(client.Connect(CP2PConnection::kTcp, standIn.net.TcpAddress(), "anna"));
  ASSERT_TRUE(client.WaitForResult(RT_CONNECTION, P2P_OK));
  ASSERT_TRUE(client.SendToServer(Legacy(kServerSessionStart, "anna", {}, 1)));
  ASSERT_TRUE(Eventually([&] { return !client.ServerMessages(kServerSessionEnd).empty(); }));
  {
    CFrameworkLock lock;
    const uint32_t sequence = client.connection().ConnectSequenceNumber();
    ASSERT_TRUE(client.SendToServer(Legacy(kServerSessionStart, "anna", {}, 2)));
    client.connection().CloseConnection(kServer, true);
    EXPECT_EQ(client.connection().GetTcpLinkHandle(), 0u);
    EXPECT_FALSE(client.connection().IsServerLinkConnected());
    EXPECT_NE(client.connection().ConnectSequenceNumber(), sequence);
  }
  // The last message went out before the link ended; its answer, sent on
  // the ended link, is not delivered.
  ASSERT_TRUE(Eventually([&] { return standIn.server.Requests().size() == 2; }));
  EXPECT_EQ(client.ServerMessages(kServerSessionEnd).size(), 1u);
  CFrameworkLock lock;
  EXPECT_EQ(client.Results(RT_CONNECTION).size(), 1u);  // the "OK" only
}

// Two client stacks, one over UDP and one over TCP: a session message of
// one reaches the other through the stand-in.
TEST(P2PConnection, TheStandInRelaysSessionMessagesBetweenTwoClients) {
  SStandIn standIn;
  ASSERT_TRUE(standIn.started);
  CClient anna;
  CClient bert;
  ASSERT_TRUE(anna.Init(CP2PConnection::kUdp));
  ASSERT_TRUE(bert.Init(CP2PConnection::kUdp));
  ASSERT_TRUE(anna.Connect(CP2PConnection::kUdp, standIn.net.UdpAddress(), "anna"));
  ASSERT_TRUE(bert.Connect(CP2PConnection::kTcp, standIn.net.TcpAddress(), "bert"));
  ASSERT_TRUE(bert.WaitForResult(RT_CONNECTION, P2P_OK));
  // Both register with a message of their own.
  ASSERT_TRUE(anna.SendToServer(Legacy(kServerSessionStart, "anna", {}, 1)));
  ASSERT_TRUE(bert.SendToServer(Legacy(kServerSessionStart, "bert", {}, 2)));
  ASSERT_TRUE(Eventually([&] { return standIn.net.Clients().size() == 2; }));

  ASSERT_TRUE(anna.SendToServer(Legacy(kSessionStart, "anna", "bert")));
  ASSERT_TRUE(Eventually([&] { return !bert.ServerMessages(kSessionStart).empty(); }));
  ASSERT_TRUE(bert.SendToServer(Legacy(kSessionStartResponse, "bert", "anna")));
  ASSERT_TRUE(Eventually([&] { return !anna.ServerMessages(kSessionStartResponse).empty(); }));

  const auto relayed = standIn.net.Relayed();
  ASSERT_EQ(relayed.size(), 2u);
  EXPECT_EQ(relayed[0].from, "anna");
  EXPECT_EQ(relayed[0].to, "bert");
  EXPECT_EQ(relayed[1].messageType, kSessionStartResponse);
  // Session messages are not the connection server's own business.
  EXPECT_EQ(standIn.server.Requests().size(), 2u);
}

// A PSTN call's TCP path: segmented messages carry the call prefix and come
// back reassembled; the path's end is reported with the call id.
TEST(P2PConnection, ACallsTcpPathCarriesSegmentedMessagesAndReportsItsEnd) {
  SStandIn standIn;
  ASSERT_TRUE(standIn.started);
  CClient client;
  ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
  ASSERT_TRUE(client.Connect(CP2PConnection::kTcp, standIn.net.TcpAddress(), "anna"));
  ASSERT_TRUE(client.WaitForResult(RT_CONNECTION, P2P_OK));

  constexpr int kCall = 5;
  // The stand-in echoes: the answer comes to this call.
  ASSERT_TRUE(client.ClaimPath(kCall, Address(standIn.config.pathAddress, 7000), kCall, 0x1234));
  // Larger than one segment: it is cut and put back together.
  std::vector<uint8_t> message(1500);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7);
  {
    CFrameworkLock lock;
    ASSERT_TRUE(client.connection().SendTo(kCall, client.slots[kCall].remoteAddress, message.data(),
                                           static_cast<uint32_t>(message.size()), false, true, kCall, nullptr));
  }
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    for (const auto& r : client.received) {
      if (r.reassembled == 1 && r.kind == CP2PConnection::kTcpCallLink) return true;
    }
    return false;
  }));
  {
    CFrameworkLock lock;
    const auto& slot = client.slots[kCall];
    for (const auto& r : client.received) {
      if (r.reassembled != 1) continue;
      EXPECT_EQ(r.bytes, message);
      EXPECT_EQ(r.tag, CP2PConnection::kPathPort);
      EXPECT_EQ(r.transport, CP2PConnection::kTcp);
      EXPECT_EQ(r.link, slot.pathLink);
      EXPECT_TRUE(SameAddress(r.from, Address(standIn.config.pathAddress, CP2PConnection::kPathPort)));
    }
  }
  // The link carries 20 ms voice frames: none may wait for the previous
  // segment's acknowledgement.
  EXPECT_EQ(NoDelayOfLinksTo(Address(standIn.config.pathAddress, CP2PConnection::kPathPort)), std::vector<int>{1});
  ASSERT_EQ(standIn.net.PathMessages().size(), 1u);
  EXPECT_EQ(standIn.net.PathMessages()[0], message);
  {
    // Far more than the far end can put together: refused, with a reason.
    CFrameworkLock lock;
    const std::vector<uint8_t> huge(4u << 20);
    std::string error;
    EXPECT_FALSE(client.connection().SendTo(kCall, client.slots[kCall].remoteAddress, huge.data(),
                                            static_cast<uint32_t>(huge.size()), false, true, kCall, &error));
    EXPECT_EQ(error, "message too long for segmentation");
  }

  standIn.net.CloseTcpLinks();
  ASSERT_TRUE(Eventually([&] {
    for (const auto& r : client.Results(RT_CONNECTION)) {
      if (r.code == P2P_CLOSED && r.sessionId == kCall) return true;
    }
    return false;
  }));
  CFrameworkLock lock;
  EXPECT_EQ(client.slots[kCall].pathLink, 0u);
  EXPECT_FALSE(client.slots[kCall].pathConnected);
}

// A path whose far end never acknowledges: every frame carries the relay
// path id and the remote call index in front of the segment, and the
// segmentation gives up after its retries with an "RT_SAR" result.
TEST(P2PConnection, ASilentPathEndsWithTheSegmentationsCloseResult) {
  Zorv::Platform::CFakeClock clock;
  const std::string gateway = TestPeers::PickLoopbackAddress();
  struct SSink {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
  } sink;
  CZorvAsyncSocket listener;
  ASSERT_TRUE(listener.InitEx(
      [](void* context, CZorvAsyncSocket*, uint32_t event, uint32_t, CZorvAsyncSocket::TLink*, const void*, uint32_t,
         const void*, uint32_t, const void* data, uint32_t length, uint32_t, uint32_t, int32_t) {
        if (event != CZorvAsyncSocket::eData) return;
        auto* s = static_cast<SSink*>(context);
        std::lock_guard<std::mutex> guard(s->lock);
        s->frames.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
      },
      &sink, nullptr, nullptr));
  CZorvAsyncSocket::TLink* listening = nullptr;
  uint32_t bind = 0;
  inet_pton(AF_INET, gateway.c_str(), &bind);
  ASSERT_TRUE(listener.AddListenSocket(CP2PConnection::kPathPort, nullptr, 0, &listening, 1, &bind, nullptr, nullptr,
                                       nullptr));

  SStandIn standIn;
  ASSERT_TRUE(standIn.started);
  CClient client(&clock);
  ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
  ASSERT_TRUE(client.Connect(CP2PConnection::kTcp, standIn.net.TcpAddress(), "anna"));
  ASSERT_TRUE(client.WaitForResult(RT_CONNECTION, P2P_OK));
  constexpr int kCall = 9;
  ASSERT_TRUE(client.ClaimPath(kCall, Address(gateway, 9), 33, 0xBEEF));
  const std::vector<uint8_t> message = {1, 2, 3, 4};
  {
    CFrameworkLock lock;
    ASSERT_TRUE(client.connection().SendTo(kCall, client.slots[kCall].remoteAddress, message.data(), 4, false, true,
                                           33, nullptr));
  }
  // Five sendings, 5000 ms apart, then the give-up.
  for (int round = 0; round < 8 && client.Results(RT_SAR).empty(); ++round) {
    clock.Advance(CP2PConnection::kTcpRetransmitMs);
    client.connection().RunTcpRetransmitCycle();
  }
  ASSERT_TRUE(client.WaitForResult(RT_SAR, P2P_CLOSED));
  {
    CFrameworkLock lock;
    const auto sar = client.Results(RT_SAR);
    EXPECT_EQ(sar[0].sessionId, kCall);
    EXPECT_EQ(sar[0].socket, client.slots[kCall].pathLink);
    EXPECT_EQ(sar[0].closeReason, CSarLayer::TooManyRetransmissions);
  }
  // Every sending reached the gateway.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> guard(sink.lock);
    return sink.frames.size() >= CP2PConnection::kTcpRetries;
  }));
  {
    std::lock_guard<std::mutex> guard(sink.lock);
    for (const auto& frame : sink.frames) {
      ASSERT_GT(frame.size(), 3u + CSarLayer::kHeaderSize);
      EXPECT_EQ(frame[0], 0xBE);
      EXPECT_EQ(frame[1], 0xEF);
      EXPECT_EQ(frame[2], 33);
    }
  }
  client.Shutdown();
  listener.Exit();
}

// What a send does when its way is not up, or is VTP's.
TEST(P2PConnection, SendsWithoutAWayAreDroppedAndForcedProbesGoOverUdp) {
  CClient client;
  ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
  CFrameworkLock lock;
  CP2PConnection& link = client.connection();
  std::string error;
  ASSERT_TRUE(link.Udp().ClaimInternalSourcePort(error)) << error;
  const sockaddr_in peer = Address("127.0.0.1", 9);
  const uint8_t probe[2] = {0x85, 0};
  SP2PLinkSlot& call = client.slots[3];
  call.claimed = true;
  call.isP2P = true;

  const struct {
    const char* name;
    uint32_t type;
    int callId;
    bool forcedUdp;
    uint64_t datagrams;  // sent by the UDP layer
  } cases[] = {
      {"VTP: nothing to the server", CP2PConnection::kVtp, kServer, false, 0},
      {"VTP: nothing to a call", CP2PConnection::kVtp, 3, false, 0},
      {"TCP, link down: nothing to the server", CP2PConnection::kTcp, kServer, false, 0},
      {"TCP, path down: nothing to the call", CP2PConnection::kTcp, 3, false, 0},
      {"TCP, a forced probe of a call between users", CP2PConnection::kTcp, 3, true, 1},
      {"UDP", CP2PConnection::kUdp, 3, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.SetConnectionType(c.type);
    const uint64_t before = link.Udp().DatagramsSent();
    EXPECT_TRUE(link.SendTo(c.callId, peer, probe, sizeof probe, c.forcedUdp, false, -1, &error));
    EXPECT_EQ(link.Udp().DatagramsSent() - before, c.datagrams);
  }
}

// Closing the connection server's entry stops the NAT detection first,
// then ends its segmentation connection, which is reported.
TEST(P2PConnection, ClosingTheServersEntryStopsTheNatDetectionAndReportsTheSegmentationsClose) {
  SStandIn standIn;
  ASSERT_TRUE(standIn.started);
  CClient client;
  ASSERT_TRUE(client.Init(CP2PConnection::kUdp));
  const sockaddr_in server = standIn.net.UdpAddress();
  ASSERT_TRUE(client.Connect(CP2PConnection::kUdp, server, "anna"));
  ASSERT_TRUE(client.SendToServer(Legacy(kServerSessionStart, "anna", {}, 3)));
  ASSERT_TRUE(Eventually([&] { return !client.ServerMessages(kServerSessionEnd).empty(); }));
  CFrameworkLock lock;
  const uint64_t mainSocket = client.connection().Udp().MainSocket();
  EXPECT_TRUE(client.dns.asking);  // the detection looks for its server
  client.connection().CloseConnection(kServer, true);
  EXPECT_FALSE(client.dns.asking);
  const auto sar = client.Results(RT_SAR);
  ASSERT_EQ(sar.size(), 1u);
  EXPECT_EQ(sar[0].code, P2P_CLOSED);
  EXPECT_EQ(sar[0].sessionId, kServer);
  EXPECT_EQ(sar[0].socket, mainSocket);
  EXPECT_TRUE(SameAddress(sar[0].address, server));
}

}  // namespace

namespace {

// Lines traced on the thread being watched.
std::atomic<std::thread::id> watchedThread;
std::atomic<int> watchedLines{0};
void CountWatchedLines(const char*, va_list) {
  if (std::this_thread::get_id() == watchedThread.load()) ++watchedLines;
}

// A stack whose owner shut it down, destroyed after the trace context of
// its thread is gone (as the process-wide instances are at the process
// exit): the destructors have nothing left to end, and trace nothing.
struct SShutDownStack {
  CSilentDns dns;
  CP2PDetection detection{[this] {
    CP2PDetection::SEnvironment environment;
    environment.dns = &dns;
    return environment;
  }()};
  CP2PConnection connection{[this] {
    CP2PConnection::SEnvironment environment;
    environment.detection = &detection;
    return environment;
  }()};
};

struct SExitHolder {
  std::unique_ptr<SShutDownStack> stack;
  ~SExitHolder() {
    watchedThread = std::this_thread::get_id();
    stack.reset();
    watchedThread = std::thread::id();
  }
};

}  // namespace

TEST(P2PConnection, AShutDownStackEndsWithoutTracingAfterItsThreadsTraceContext) {
  Zorv::Ng::LogTrace::CTrace::SetMemoryTraceHook(&CountWatchedLines);
  std::thread owner([] {
    // Made before the thread's first trace line, so destroyed after the
    // thread's trace context.
    thread_local SExitHolder holder;
    holder.stack = std::make_unique<SShutDownStack>();
    CFrameworkLock lock;
    auto noData = [](void*, CP2PConnection*, uint64_t, int, const sockaddr_in&, const uint8_t*, uint32_t, int,
                     uint32_t, CP2PConnection::ESocketKind) {};
    auto noResult = [](void*, CP2PConnection*, P2PResult) {};
    EXPECT_TRUE(holder.stack->connection.Init("zorv.test", nullptr, noData, noResult, CP2PConnection::kUdp));
    holder.stack->connection.Shutdown();
  });
  owner.join();
  Zorv::Ng::LogTrace::CTrace::SetMemoryTraceHook(nullptr);
  EXPECT_EQ(watchedLines.load(), 0);
}
