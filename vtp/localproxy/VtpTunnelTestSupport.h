// For tests and benchmarks only: a real VTP link to the proxy stand-in on a
// loopback address of its own (throw-away certificates, port 443), with the
// stand-in's tunnel service as the well-known "VtpTcpProxy" server, and the
// tunnel sessions over it as the local proxy's tunnels.
//
//   CVtpTunnelStack stack;
//   if (!stack.Start(error)) ...;
//   proxy.Init(Zorv::Ng::FrameworkLock(), &stack.tunnels);
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vtpproxy/TunnelService.h"
#include "tools/vtpproxy/VtpProxy.h"
#include "vtp/ApplicationTimers.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/SslConnector.h"
#include "vtp/VtpSslTransport.h"
#include "vtp/VtpTestFakes.h"
#include "vtp/localproxy/HttpProxyServer.h"
#include "vtp/sessions/TcpSession.h"

namespace Vtp::InternetExplorerProxy::HttpProxy::Testing {

class CVtpTunnelStack {
 public:
  // False, with the reason in `error`, when the link did not come up.
  bool Start(std::string& error) {
    using Zorv::Ng::CFrameworkLock;
    ::Vtp::Test::CTraceInstall tracing(trace_);
    const std::string address = Zorv::TestPeers::PickLoopbackAddress();
    if (!Zorv::TestPeers::MakeTestCertificates(folder_.Path(), address, "proxy.test", certs_, &error)) return false;
    Zorv::Ng::Connections::SConnectionError engineError;
    if (!engine_.Init(Zorv::Ng::FrameworkLock(), 0, 2, false, false, &engineError)) {
      error = "the TCP engine did not start";
      return false;
    }
    engineStarted_ = true;
    win32::SSslConnectorSettings settings;
    settings.caFile = certs_.caCert;
    if (!timers_.Init(Zorv::Ng::FrameworkLock()) || !connector_.Init(Zorv::Ng::FrameworkLock(), settings)) {
      error = "the timers or the connector did not start";
      return false;
    }
    timersStarted_ = true;
    const SOsAdaptors adaptors = ::Vtp::Test::RealLinkAdaptors(timers_, connector_, utc_, configuration_, address);
    configuration_.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "3");
    // A loaded machine answers probes late; the proxy must not count as bad for it.
    configuration_.IOs_Configuration_SetOption("Proxy_ProbeMaxAllowedDelayMs", "20000");
    for (const char* factor : {"Proxy_ProbeDeviationFactorSub150", "Proxy_ProbeDeviationFactorSub300",
                               "Proxy_ProbeDeviationFactorDefault"}) {
      configuration_.IOs_Configuration_SetOption(factor, "1000000");  // any spread of the delays
    }
    configuration_.IOs_Configuration_SetOption("Proxy_SlowDownTimeSeconds", "0");
    configuration_.IOs_Configuration_SetWellKnownServerAddressList("VtpTcpProxy", {{"10.20.0.7", 3200}});
    sessions_.SetConfiguration(&configuration_);

    Zorv::VtpProxy::SVtpProxySettings proxySettings;
    proxySettings.address = address;
    proxySettings.port = 443;
    proxySettings.certificateFile = certs_.serverCert;
    proxySettings.keyFile = certs_.serverKey;
    if (!proxy_.Start(proxySettings)) {
      error = proxy_.ErrorText();
      return false;
    }
    proxy_.RegisterService("10.20.0.7:3200", tunnelService);
    {
      CFrameworkLock lock;
      if (!transport_.Init(&owner_, SClientIdentity{}, adaptors)) {
        error = "the transport did not start";
        return false;
      }
      transport_.Start(true);
    }
    transportStarted_ = true;
    // The link's TLS handshake and probes take a while on a loaded machine.
    if (!Zorv::Platform::Eventually(
            [&] {
              CFrameworkLock lock;
              return transport_.GetState() == CVtpSslTransport::state_Operational;
            },
            std::chrono::seconds(60))) {
      Zorv::Ng::CFrameworkLock lock;
      error = "the VTP link did not come up (state " + std::to_string(transport_.GetState()) + ", " +
              owner_.failure + ")" + TraceTail();
      return false;
    }
    return true;
  }

  ~CVtpTunnelStack() {
    if (transportStarted_) {
      Zorv::Ng::CFrameworkLock lock;
      transport_.Exit();
    }
    if (timersStarted_) timers_.Exit();
    if (engineStarted_) {
      engine_.Shutdown();
      engine_.WaitUntilStopped(20000);
    }
  }

 private:
  struct COwner final : IVtpSslTransport {
    void IVtpSslTransport_Up(int32_t) override {}
    void IVtpSslTransport_Down() override {}
    void IVtpSslTransport_Failed(const std::string& text) override { failure += text + ";"; }
    void IVtpSslTransport_NewPreferredWan(int32_t) override {}
    void IVtpSllTransport_StopRequest() override {}
    void IVtpSslTransport_ProbeFailed() override { failure += "probe failed;"; }
    std::string failure;  // under the framework lock
  };

  // The link's last trace lines, to tell why it did not come up.
  std::string TraceTail() {
    const std::vector<std::string> lines = trace_.Lines();
    const size_t kShown = 120;
    std::string tail = "\nthe link's last trace lines:";
    for (size_t i = lines.size() > kShown ? lines.size() - kShown : 0; i < lines.size(); ++i) tail += "\n" + lines[i];
    return tail;
  }

  ::Vtp::Test::CRecordingTrace trace_;
  // Declared in the order they are built; the engine goes last.
  Zorv::Platform::CTestTempFolder folder_;
  Zorv::TestPeers::STestCertificates certs_;
  Zorv::Ng::Connections::CAsyncTcp64 engine_;
  bool engineStarted_ = false;
  bool timersStarted_ = false;
  bool transportStarted_ = false;
  COwner owner_;
  ::Vtp::Test::CEventLog utcLog_;
  ::Vtp::Test::CFakeUtcTime utc_{utcLog_};
  ::Vtp::Test::CFakeConfiguration configuration_;
  Zorv::VtpProxy::CVtpProxy proxy_;

 public:
  std::shared_ptr<Zorv::VtpProxy::CTunnelService> tunnelService =
      std::make_shared<Zorv::VtpProxy::CTunnelService>(proxy_);

 private:
  CSslConnectionControl control_;
  CVtpSslTransport transport_{&control_};
  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv sessions_{&transport_};
  TcpSession::CTcpSession tcpSessions_{&sessions_};
  win32::CSslConnector connector_{&engine_};
  win32::CApplicationTimers timers_;

 public:
  CVtpTunnels tunnels{&tcpSessions_};
};

}  // namespace Vtp::InternetExplorerProxy::HttpProxy::Testing
