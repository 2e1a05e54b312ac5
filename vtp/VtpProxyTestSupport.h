// For tests only: the VTP proxy stand-in on a loopback address with the
// throw-away test certificates, and a framework TCP engine for the client's
// side. The certificates are made once per test program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/lock/FrameworkLock.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vtpproxy/VtpProxy.h"
#include "vtp/ApplicationTimers.h"
#include "vtp/SslConnector.h"

namespace Vtp::Test {

// The proxies' address and certificates: the server certificate names the
// address (an IP SAN), as a proxy's does.
struct SVtpProxyCertificates {
  static SVtpProxyCertificates& Get() {
    static SVtpProxyCertificates* shared = new SVtpProxyCertificates;  // for the program's life
    return *shared;
  }
  SVtpProxyCertificates() : address(Zorv::TestPeers::PickLoopbackAddress()) {
    ok = Zorv::TestPeers::MakeTestCertificates(folder.Path(), address, "proxy.test", certs, &error);
  }

  Zorv::Platform::CTestTempFolder folder{Zorv::Platform::CTestTempFolder::kRemoveAtExit};
  std::string address;
  Zorv::TestPeers::STestCertificates certs;
  std::string error;
  bool ok = false;
};

// Starts the stand-in on the proxies' port 443 of the address, with the
// given certificate (the good one unless a test wants another).
inline bool StartStandIn(Zorv::VtpProxy::CVtpProxy& proxy, const std::string& cert = {}, const std::string& key = {}) {
  SVtpProxyCertificates& tls = SVtpProxyCertificates::Get();
  Zorv::VtpProxy::SVtpProxySettings settings;
  settings.address = tls.address;
  settings.port = 443;
  settings.certificateFile = cert.empty() ? tls.certs.serverCert : cert;
  settings.keyFile = key.empty() ? tls.certs.serverKey : key;
  const bool started = proxy.Start(settings);
  EXPECT_TRUE(started) << proxy.ErrorText();
  return started;
}

// A framework TCP engine on the framework lock, shut down at the end.
class CTestEngine {
 public:
  CTestEngine() {
    Zorv::Ng::Connections::SConnectionError error;
    ok = engine.Init(Zorv::Ng::FrameworkLock(), 0, 2, false, false, &error);
  }
  ~CTestEngine() {
    engine.Shutdown();
    engine.WaitUntilStopped(20000);
  }
  Zorv::Ng::Connections::CAsyncTcp64 engine;
  bool ok = false;
};

// Starts the SSL connector on the test engine, trusting the throw-away
// authority of the proxies' certificates, and the application timers
// beside it where given.
inline ::testing::AssertionResult StartTrustingConnector(win32::CSslConnector& connector, const CTestEngine& engine,
                                                         win32::CApplicationTimers* timers = nullptr) {
  const SVtpProxyCertificates& tls = SVtpProxyCertificates::Get();
  if (!tls.ok) return ::testing::AssertionFailure() << tls.error;
  if (!engine.ok) return ::testing::AssertionFailure() << "the TCP engine did not start";
  win32::SSslConnectorSettings settings;
  settings.caFile = tls.certs.caCert;
  if (timers != nullptr && !timers->Init(Zorv::Ng::FrameworkLock())) {
    return ::testing::AssertionFailure() << "the application timers did not start";
  }
  if (!connector.Init(Zorv::Ng::FrameworkLock(), settings)) {
    return ::testing::AssertionFailure() << "the SSL connector did not start";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace Vtp::Test
