// For tests: a client VTP transport on a real TLS link to the proxy
// stand-in, with the TCP server sessions on top. A test registers the
// stand-in's services it needs (RegisterService works before and after the
// link is up) and waits for TransportUp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "vtp/ApplicationTimers.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/SslConnector.h"
#include "vtp/VtpProxyTestSupport.h"
#include "vtp/sessions/SessionTestSupport.h"
#include "vtp/sessions/VtpTcpServerSession.h"

namespace Vtp::Test {

class CVtpLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTrustingConnector(connector, engine, &timers));
    const SOsAdaptors adaptors = RealLinkAdaptors(timers, connector, utc, configuration, tls.address);
    // One probe: the spread of several round trips on a loaded machine
    // could fail the proxy's probe, and these tests are not about probing.
    configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "1");
    sessions.SetConfiguration(&configuration);
    ASSERT_TRUE(StartStandIn(proxy));
    Zorv::Ng::CFrameworkLock lock;
    ASSERT_TRUE(transport.Init(&owner, SClientIdentity{}, adaptors));
    transport.Start(true);
  }
  void TearDown() override {
    {
      Zorv::Ng::CFrameworkLock lock;
      transport.Exit();
    }
    timers.Exit();
  }
  bool Logged(const std::string& line) {
    return Zorv::Platform::Eventually([&] {
      const std::vector<std::string> lines = log.Lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  bool TransportUp(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return Zorv::Platform::Eventually([&] {
      Zorv::Ng::CFrameworkLock lock;
      return transport.GetState() == CVtpSslTransport::state_Operational;
    }, limit);
  }

  SVtpProxyCertificates& tls = SVtpProxyCertificates::Get();
  CEventLog log;
  CQuietTransportOwner owner;
  CEventLog utcLog;
  CFakeUtcTime utc{utcLog};
  CFakeConfiguration configuration;
  Zorv::VtpProxy::CVtpProxy proxy;
  CSslConnectionControl control;
  CVtpSslTransport transport{&control};
  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv sessions{&transport};
  win32::CSslConnector connector{&engine.engine};
  win32::CApplicationTimers timers;
  CTestEngine engine;  // shut down first: no report outlives the users above
};

}  // namespace Vtp::Test
