// Signalling through the facade when VTP carries the link: the legacy message
// travels in the envelope's "VoipSignalingMessage" on the connection-server
// session to the VTP proxy stand-in's connection server, and its answer comes
// back on the session. The link below the facade sends nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/lock/FrameworkLock.h"
#include "p2p/facade/FacadeTestSupport.h"
#include "p2p/facade/LegacyTestSupport.h"
#include "p2p/facade/P2PInterface.h"
#include "tools/vtpproxy/StandInServices.h"
#include "vtp/ApplicationTimers.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/SslConnector.h"
#include "vtp/VtpProxyTestSupport.h"
#include "vtp/sessions/ConnectionServerSession.h"
#include "vtp/sessions/SessionTestSupport.h"

namespace Vtp::Test {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using Zorv::VtpProxy::CConnectionServerStub;
using Zorv::VtpProxy::CVtpProxy;

// The engine's side of the connection-server session: every envelope that
// arrives, with the legacy message it carries decoded.
class CKernel final : public ConnectionServerSession::IConnectionServerSession {
 public:
  void IConnectionServerSession_Data(uintptr_t, const uint8_t* bytes, uint32_t length) override {
    int32_t type = 0;
    uint32_t queryId = 0;
    if (!P2PTest::ReadEnvelope(bytes, length, type, queryId)) return;
    CFrameworkLock lock;
    answers.push_back({type, queryId});
  }
  void IConnectionServerSession_SessionStopped(uintptr_t, int32_t, const std::string&) override {}
  void IConnectionServerSession_SessionFailed(uintptr_t, int32_t, const std::string&) override {}
  void IConnectionServerSession_StopRequest(uintptr_t) override {}

  std::vector<std::pair<int32_t, uint32_t>> answers;  // type and query id, under the framework lock
};

class FacadeOverVtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tls.ok) << tls.error;
    ASSERT_TRUE(engine.ok);
    win32::SSslConnectorSettings settings;
    settings.caFile = tls.certs.caCert;
    ASSERT_TRUE(timers.Init(Zorv::Ng::FrameworkLock()));
    ASSERT_TRUE(connector.Init(Zorv::Ng::FrameworkLock(), settings));
    SOsAdaptors adaptors;
    adaptors.timers = &timers;
    adaptors.connector = &connector;
    adaptors.utcTime = &utc;
    adaptors.configuration = &configuration;
    configuration.realClock = true;
    configuration.IOs_Configuration_SetProxyList({{tls.address, "proxy1"}});
    configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "3");
    configuration.IOs_Configuration_SetWellKnownServerAddressList("ConnectionServer", {{"10.20.0.1", 3000}});
    sessions.SetConfiguration(&configuration);
    ASSERT_TRUE(StartStandIn(proxy));
    proxy.RegisterService("10.20.0.1:3000", stub);
    CFrameworkLock lock;
    ASSERT_TRUE(transport.Init(&owner, SClientIdentity{}, adaptors));
    transport.Start(true);
  }
  void TearDown() override {
    {
      CFrameworkLock lock;
      facade.Shutdown();
      transport.Exit();
    }
    timers.Exit();
  }

  SVtpProxyCertificates& tls = SVtpProxyCertificates::Get();
  struct COwner final : IVtpSslTransport {
    void IVtpSslTransport_Up(int32_t) override {}
    void IVtpSslTransport_Down() override {}
    void IVtpSslTransport_Failed(const std::string&) override {}
    void IVtpSslTransport_NewPreferredWan(int32_t) override {}
    void IVtpSllTransport_StopRequest() override {}
    void IVtpSslTransport_ProbeFailed() override {}
  } owner;
  CEventLog utcLog;
  CFakeUtcTime utc{utcLog};
  CFakeConfiguration configuration;
  CVtpProxy proxy;
  std::shared_ptr<CConnectionServerStub> stub = std::make_shared<CConnectionServerStub>();
  CSslConnectionControl control;
  CVtpSslTransport transport{&control};
  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv sessions{&transport};
  ConnectionServerSession::CConnectionServerSession csSession{&sessions};
  P2PTest::CRecordingLink link;
  P2PTest::CRecordingEngine p2pEngine;
  CP2PInterface facade{&link, &csSession};
  CKernel kernel;
  win32::CSslConnector connector{&engine.engine};
  win32::CApplicationTimers timers;
  CTestEngine engine;  // shut down first: no report outlives the users above
};

TEST_F(FacadeOverVtpTest, SignalingToTheServerTravelsInTheEnvelopeAndIsAnswered) {
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return transport.GetState() == CVtpSslTransport::state_Operational;
  }));
  {
    CFrameworkLock lock;
    ASSERT_TRUE(facade.Init("example.net", &p2pEngine, IP2PLink::kVtp));
    std::string reason;
    ASSERT_TRUE(csSession.Start(0, &kernel, reason)) << reason;
    std::vector<uint8_t> request = P2PTest::LegacyRequest(4711);
    ASSERT_FALSE(request.empty());
    int32_t route = 1;
    ASSERT_TRUE(facade.SendSignalingMessage(request.data(), static_cast<uint32_t>(request.size()), false, route, -1));
    EXPECT_EQ(route, 2);
  }
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return !kernel.answers.empty();
  }));
  CFrameworkLock lock;
  EXPECT_EQ(kernel.answers[0], (std::pair<int32_t, uint32_t>{P2PTest::kSessionEnd, 4711}));
  const auto received = stub->Server().Messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].queryId, 4711u);
  EXPECT_TRUE(link.sends.empty()) << "nothing goes by the link";
}

}  // namespace
}  // namespace Vtp::Test
