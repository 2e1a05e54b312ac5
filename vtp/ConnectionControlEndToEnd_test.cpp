// Connection control against three proxy stand-ins on loopback, with real
// TLS, the SSL connector on a framework TCP engine and the application
// timers: a fresh client with nothing stored takes an emergency address,
// stores the proxy list that proxy's PAS answer brings, probes the first
// proxy of the list (whose echoes come back too late), moves on to the
// second and becomes operational there.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/vtpproxy/PasResponder.h"
#include "vtp/ApplicationTimers.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/ProxyStatistics.h"
#include "vtp/SslConnector.h"
#include "vtp/VtpProxyTestSupport.h"

namespace Vtp::Test {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using Zorv::VtpProxy::CPasResponder;
using Zorv::VtpProxy::CVtpProxy;
using Retriever = AddressRetriever::VtpEmergencyProxyAddressRetriever;

// Three addresses, each with its certificates, made once per test program.
SVtpProxyCertificates& Identity(int index) {
  static auto* identities = new SVtpProxyCertificates[3];  // for the program's life
  return identities[index];
}

// One stand-in on its own loopback address with its own certificate.
struct CStandIn {
  explicit CStandIn(int index)
      : address(Identity(index).address), certs(Identity(index).certs), error(Identity(index).error),
        ok(Identity(index).ok) {}
  bool Start() {
    proxy.RegisterService("PAS", pas);
    Zorv::VtpProxy::SVtpProxySettings settings;
    settings.address = address;
    settings.port = 443;
    settings.certificateFile = certs.serverCert;
    settings.keyFile = certs.serverKey;
    return proxy.Start(settings);
  }
  std::string address;
  Zorv::TestPeers::STestCertificates certs;
  std::string error;
  bool ok = false;
  std::shared_ptr<CPasResponder> pas = std::make_shared<CPasResponder>();
  CVtpProxy proxy;
};

class ConnectionControlEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CProxyStatistics::GetInstance().Clear();
    CAddressRetrieverStatistics::GetInstance().Clear();
    std::ofstream bundle(caBundle.Path() + "/ca.pem");
    for (CStandIn* s : {&listFirst, &listSecond, &emergency}) {
      ASSERT_TRUE(s->ok) << s->error;
      std::ifstream ca(s->certs.caCert);
      bundle << ca.rdbuf();
    }
    bundle.close();
    ASSERT_TRUE(engine.ok);
    win32::SSslConnectorSettings settings;
    settings.caFile = caBundle.Path() + "/ca.pem";
    ASSERT_TRUE(timers.Init(Zorv::Ng::FrameworkLock()));
    ASSERT_TRUE(connector.Init(Zorv::Ng::FrameworkLock(), settings));
    configuration.realClock = true;
    adaptors.timers = &timers;
    adaptors.connector = &connector;
    adaptors.configuration = &configuration;
    adaptors.utcTime = &utc;
    adaptors.retrievers = &retrievers;
    identity.build = 722;
    identity.applicationName = "Plovik";
    CFrameworkLock lock;
    control.Init(identity, adaptors, &owner, &owner);
  }
  void TearDown() override {
    {
      CFrameworkLock lock;
      control.Exit();
    }
    timers.Exit();
  }
  bool Logged(const std::string& prefix) {
    return Eventually([&] {
      for (const std::string& line : log.Lines()) {
        if (line.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
  }

  Zorv::Platform::CTestTempFolder caBundle;
  CStandIn listFirst{0}, listSecond{1}, emergency{2};
  CEventLog log;
  CFakeConfiguration configuration;
  CFakeUtcTime utc{log};
  CFakeRetrieverFactory retrievers{log};
  CRecordingControlOwner owner{log};
  SOsAdaptors adaptors;
  SClientIdentity identity;
  CSslConnectionControl control;
  win32::CSslConnector connector{&engine.engine};
  win32::CApplicationTimers timers;
  CTestEngine engine;  // shut down first: no report outlives the users above
};

TEST_F(ConnectionControlEndToEndTest, EmergencyAddressThenTheStoredListThenTheNextProxy) {
  CPasResponder::SAnswer fromEmergency;
  fromEmergency.proxies = {{listFirst.address, "first"}, {listSecond.address, "second"}};
  // Five echoes in at most 2500 ms all told; their spread does not count, as
  // a loaded machine answers unevenly.
  fromEmergency.options = {{"Proxy_NrOfProbePackets", "5"},
                           {"Proxy_ProbeMaxAllowedDelayMs", "2500"},
                           {"Proxy_ProbeDeviationFactorSub150", "1000000"},
                           {"Proxy_ProbeDeviationFactorSub300", "1000000"},
                           {"Proxy_ProbeDeviationFactorDefault", "1000000"}};
  emergency.pas->SetAnswer(fromEmergency);
  // The first proxy of the list holds its last answer back past the limit.
  Zorv::VtpProxy::SEchoControl late;
  late.delayMs[5] = 3500;  // past the limit, short of the last echo's 5 s time-out
  listFirst.proxy.SetEchoControl(late);
  for (CStandIn* s : {&listFirst, &listSecond, &emergency}) ASSERT_TRUE(s->Start()) << s->proxy.ErrorText();
  retrievers.Script(AddressRetriever::kEmergencyFixed, {{Retriever::kAddressAvailable, emergency.address, "em"}});

  {
    CFrameworkLock lock;
    bool keepTrying = true;
    control.Start(&keepTrying);
  }
  ASSERT_TRUE(Logged("Up ")) << ::testing::PrintToString(log.Lines());

  // The emergency proxy was asked once and its list is stored.
  ASSERT_EQ(emergency.pas->Requests().size(), 1u);
  EXPECT_EQ(configuration.ProxyList(), (std::vector<SProxyAddress>{{listFirst.address, "first"},
                                                                    {listSecond.address, "second"}}));
  EXPECT_TRUE(emergency.proxy.WaitUntil([](const CVtpProxy::SRecord& r) { return r.closed == 1; }));
  // The first proxy was probed, failed and left; no PAS session there.
  EXPECT_EQ(listFirst.proxy.Record().echoes.size(), 5u);
  EXPECT_TRUE(listFirst.proxy.WaitUntil([](const CVtpProxy::SRecord& r) { return r.closed == 1; }));
  EXPECT_EQ(listFirst.pas->SessionsOpened(), 0);
  // The second one answered the probe and the request, which tells what
  // became of the first (the emergency round's records went with the
  // emergency proxy's request).
  const std::vector<CPasResponder::SRequest> requests = listSecond.pas->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proxyRecords, 3);  // the failed probe, its closed link, the passed probe
  EXPECT_EQ(requests[0].build, 722);
  EXPECT_EQ(requests[0].uniqueKey.size(), 64u);
  CFrameworkLock lock;
  EXPECT_TRUE(control.IsOperational());
  EXPECT_EQ(control.ProxyAddress(), listSecond.address);
}

}  // namespace
}  // namespace Vtp::Test
