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
#include "vtp/sessions/ConnectionServerSession.h"
#include "vtp/sessions/VtpLinkTestSupport.h"

namespace Vtp::Test {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using Zorv::VtpProxy::CConnectionServerStub;

// A loaded machine (sanitizers, parallel tests) may take a while to probe
// the proxy and open the session; a working one answers at once.
constexpr std::chrono::seconds kSetUpLimit{60};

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

class FacadeOverVtpTest : public CVtpLinkTest {
 protected:
  void SetUp() override {
    configuration.IOs_Configuration_SetWellKnownServerAddressList("ConnectionServer", {{"10.20.0.1", 3000}});
    proxy.RegisterService("10.20.0.1:3000", stub);
    CVtpLinkTest::SetUp();
  }
  void TearDown() override {
    {
      CFrameworkLock lock;
      facade.Shutdown();
    }
    CVtpLinkTest::TearDown();
  }

  std::shared_ptr<CConnectionServerStub> stub = std::make_shared<CConnectionServerStub>();
  ConnectionServerSession::CConnectionServerSession csSession{&sessions};
  P2PTest::CRecordingLink link;
  P2PTest::CRecordingEngine p2pEngine;
  CP2PInterface facade{&link, &csSession};
  CKernel kernel;
};

TEST_F(FacadeOverVtpTest, SignalingToTheServerTravelsInTheEnvelopeAndIsAnswered) {
  ASSERT_TRUE(TransportUp(kSetUpLimit));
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
  }, kSetUpLimit));
  CFrameworkLock lock;
  EXPECT_EQ(kernel.answers[0], (std::pair<int32_t, uint32_t>{P2PTest::kSessionEnd, 4711}));
  const auto received = stub->Server().Messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].queryId, 4711u);
  EXPECT_TRUE(link.sends.empty()) << "nothing goes by the link";
}

}  // namespace
}  // namespace Vtp::Test
