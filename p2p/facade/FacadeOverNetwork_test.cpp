// The facade on the real connection link: signalling to the connection-server
// stand-in over UDP with segmentation, over TCP and over TCP through
// tinyproxy's CONNECT, with the answer back at the engine; and a PSTN call's
// media to the gateway stand-in over UDP, keep-alives until the gateway's
// first media, then whole frames.
#include <gtest/gtest.h>


#include "framework/lock/FrameworkLock.h"
#include "p2p/ConnectionTestSupport.h"
#include "p2p/P2PConnection.h"
#include "p2p/P2PDetection.h"
#include "p2p/facade/FacadeTestSupport.h"
#include "p2p/facade/LegacyTestSupport.h"
#include "p2p/facade/P2PConnectionLink.h"
#include "p2p/facade/P2PInterface.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/GatewayMediaStandIn.h"
#include "support/testpeers/TestPeers.h"

namespace {

using namespace P2PTest;
using Zorv::ConnServer::CConnectionServerNet;
using Zorv::ConnServer::CConnectionServerStandIn;
using Zorv::ConnServer::CGatewayMediaStandIn;
using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
namespace TestPeers = Zorv::TestPeers;

// A loaded machine (sanitizers, parallel tests) may take a while to fail the
// direct link, find the proxy and connect through it; a working one is quick.
constexpr std::chrono::seconds kSetUpLimit{60};

// One client: the facade on its own connection link and detection.
class CClient {
 public:
  CClient() : detection_(DetectionEnvironment(&dns_)), connection_(LinkEnvironment(&detection_)), link_(connection_) {
    CFrameworkLock lock;
    ok = facade.Init("zorv.test", &engine, IP2PLink::kUdp);
  }
  ~CClient() {
    CFrameworkLock lock;
    facade.Shutdown();
  }
  bool Connect(uint32_t type, const sockaddr_in& server) {
    CFrameworkLock lock;
    facade.SetConnectionType(type);
    return facade.SetConnectionServerAddress(server, "anna", nullptr, nullptr);
  }
  bool ResultSeen(uint32_t type, uint32_t code) {
    return Eventually([&] {
      CFrameworkLock lock;
      for (const P2PResult& result : engine.results)
        if (result.type == type && result.code == code) return true;
      return false;
    }, kSetUpLimit);
  }
  // Legacy messages from the server, as (type, query id).
  std::vector<std::pair<int32_t, uint32_t>> ServerMessages() {
    CFrameworkLock lock;
    std::vector<std::pair<int32_t, uint32_t>> found;
    for (const CRecordingEngine::SData& each : engine.data) {
      int32_t type = 0;
      uint32_t queryId = 0;
      if (each.kind == IP2PEngine::kSignaling && each.callId == -1 &&
          ReadLegacy(each.bytes.data(), static_cast<uint32_t>(each.bytes.size()), type, queryId))
        found.push_back({type, queryId});
    }
    return found;
  }

  CRecordingEngine engine;
  bool ok = false;

 private:
  static CP2PDetection::SEnvironment DetectionEnvironment(IVStunDns* dns) {
    CP2PDetection::SEnvironment environment;
    environment.dns = dns;
    environment.timerThreads = false;
    return environment;
  }
  static CP2PConnection::SEnvironment LinkEnvironment(CP2PDetection* detection) {
    CP2PConnection::SEnvironment environment;
    environment.detection = detection;
    return environment;
  }

  CSilentDns dns_;
  CP2PDetection detection_;
  CP2PConnection connection_;
  CP2PConnectionLink link_;

 public:
  CP2PInterface facade{&link_};
};

TEST(FacadeOverNetwork, SignalingReachesTheStandInAndItsAnswerComesBack) {
  using EWay = EServerWay;
  for (const auto& c : kServerWays) {
    SCOPED_TRACE(c.name);
    CConnectionServerStandIn server;
    CConnectionServerNet net(server);
    CConnectionServerNet::SConfig config;
    config.address = TestPeers::PickLoopbackAddress();
    config.serverPort443 = true;
    std::string error;
    ASSERT_TRUE(net.Start(config, &error)) << error;
    CTestHttpProxy proxy;
    if (c.way == EWay::kTcpThroughProxy) {
      ASSERT_TRUE(proxy.Start());
    }

    CClient client;
    ASSERT_TRUE(client.ok);
    const sockaddr_in address = ServerAddressFor(c.way, net, config.address);
    ASSERT_TRUE(client.Connect(c.way == EWay::kUdp ? IP2PLink::kUdp : IP2PLink::kTcp, address));
    if (c.way != EWay::kUdp) {
      ASSERT_TRUE(client.ResultSeen(RT_CONNECTION, P2P_OK));
    }

    {
      CFrameworkLock lock;
      Bytes request = LegacyRequest(77);
      int32_t route = 2;
      ASSERT_TRUE(client.facade.SendSignalingMessage(request.data(), static_cast<uint32_t>(request.size()), false,
                                                     route, -1));
    }
    ASSERT_TRUE(Eventually([&] { return !client.ServerMessages().empty(); }, kSetUpLimit));
    EXPECT_EQ(client.ServerMessages()[0], (std::pair<int32_t, uint32_t>{kSessionEnd, 77}));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].queryId, 77u);
  }
}

// A gateway hears keep-alives (the header alone) until it sends media; its
// answer reaches the engine as the call's media, and the next frame goes out
// whole. A datagram from elsewhere naming the call is not taken for the gateway.
TEST(FacadeOverNetwork, AGatewayGetsKeepAlivesUntilItsMediaComesThenWholeFrames) {
  CGatewayMediaStandIn gateway;
  std::string error;
  ASSERT_TRUE(gateway.Start(TestPeers::PickLoopbackAddress(),
                            {Zorv::ConnServer::EGatewayPath::kPstn, Zorv::ConnServer::EEncapsulation::kRtp}, &error))
      << error;
  CClient client;
  ASSERT_TRUE(client.ok);
  ASSERT_TRUE(client.Connect(IP2PLink::kUdp, Address("127.0.0.1", 9)));  // opens the main socket
  COwner owner;
  int id = -1;
  {
    CFrameworkLock lock;
    IEMediaInfoV2 own, media;
    ASSERT_TRUE(client.facade.StartOutboundPSTNSession(&owner, id, own));
    const sockaddr_in at = gateway.Address();
    media.publicAddress = ntohl(at.sin_addr.s_addr);
    media.publicPort = ntohs(at.sin_port);
    media.bRtp = 1;
    media.codecs[0] = 1;
    ASSERT_TRUE(client.facade.ConnectPSTNSession(id, media, nullptr, 0, nullptr, nullptr));
  }
  auto sendFrame = [&](uint16_t sequence) {
    CFrameworkLock lock;
    Bytes buffer(CP2PInterface::kRoom, 0);
    for (char each : std::string("twenty bytes of talk")) buffer.push_back(static_cast<uint8_t>(each));
    return client.facade.SendMediaMessage(id, sequence, sequence * 160u, buffer.data(),
                                          static_cast<uint32_t>(buffer.size()));
  };
  ASSERT_TRUE(sendFrame(0));
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return !client.engine.data.empty();
  }));
  {
    CFrameworkLock lock;
    EXPECT_EQ(client.engine.data[0].kind, IP2PEngine::kMedia);
    EXPECT_EQ(client.engine.data[0].callId, id);
    EXPECT_EQ(client.engine.data[0].vocoder, 1u);
    EXPECT_EQ(client.engine.data[0].bytes, (Bytes{'g', 'w'}));
    EXPECT_TRUE(client.facade.Slot(id)->gatewayMediaSeen);
  }
  ASSERT_TRUE(sendFrame(1));
  ASSERT_TRUE(Eventually([&] { return gateway.Records().size() == 2; }));
  const auto records = gateway.Records();
  EXPECT_TRUE(records[0].valid);
  EXPECT_TRUE(records[0].payload.empty()) << "a keep-alive is the header alone";
  EXPECT_EQ(records[1].sequence, 1);
  EXPECT_EQ(records[1].timestamp, 160);
  EXPECT_EQ(std::string(records[1].payload.begin(), records[1].payload.end()), "twenty bytes of talk");
}

// Behind a predictable symmetric NAT a call's start asks the detection for
// the call's public port (the detection has the facade's call slots). Here
// the detection knows no V-Stun server, so the prediction cannot start: the
// start says so itself, as its caller does not know the call's id yet and
// could not match a callback to it.
TEST(FacadeOverNetwork, AStartWhosePortPredictionCannotStartFailsAtOnce) {
  CClient client;
  ASSERT_TRUE(client.ok);
  ASSERT_TRUE(client.Connect(IP2PLink::kUdp, Address("127.0.0.1", 9)));
  CFrameworkLock lock;
  client.facade.CBResultHandler(NatFound(8));
  COwner owner(CP2PReference::kSession);
  int id = -1;
  IEMediaInfoV2 media;
  const size_t eventsBefore = client.engine.events.size();
  ASSERT_EQ(client.facade.StartOutboundP2PSession(&owner, id, media, 5000, -1), uint32_t{P2P_ERROR});
  EXPECT_NE(client.facade.Slot(id)->transactionId, 0u) << "the detection was asked for the call's port";
  for (size_t i = eventsBefore; i < client.engine.events.size(); ++i)
    EXPECT_EQ(client.engine.events[i].rfind("CallSetup", 0), std::string::npos) << client.engine.events[i];
}

}  // namespace
