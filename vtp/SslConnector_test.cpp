#include "vtp/SslConnector.h"

#include <gtest/gtest.h>

#include "vtp/ConnectionErrorText.h"
#include "vtp/VtpProxyTestSupport.h"
#include "vtp/VtpTestFakes.h"

namespace Vtp::Test {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using Zorv::VtpProxy::CVtpProxy;
using Lines = std::vector<std::string>;

class SslConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTrustingConnector(connector, engine));
  }

  // Connects under the framework lock, as connection control does.
  uint32_t Connect(ISslConnector& owner, const std::string& address = SVtpProxyCertificates::Get().address) {
    CFrameworkLock lock;
    uint32_t handle = 0;
    std::string error;
    EXPECT_TRUE(connector.IOs_SslConnector_Connect(address, 443, "proxy1", 0, handle, error, &owner)) << error;
    return handle;
  }
  bool Logged(const std::string& line) {
    return Eventually([&] {
      const Lines lines = log.Lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  std::string WaitForLine(const std::string& prefix) {
    std::string found;
    Eventually([&] {
      for (const std::string& line : log.Lines()) {
        if (line.rfind(prefix, 0) == 0) found = line;
      }
      return !found.empty();
    });
    return found;
  }

  // The TLS client ends a link whose handshake fails by closing it: the
  // connect error carries that close's record, in the table's text.
  static std::string Refusal(uint32_t handle) {
    Zorv::Ng::Connections::SConnectionError closed;
    closed.Set(Zorv::Ng::Connections::eClosedByLocalHost);
    return "ConnectError " + std::to_string(handle) + " 0 " + win32::FormatConnectionErrorText(closed);
  }

  SVtpProxyCertificates& tls = SVtpProxyCertificates::Get();
  CEventLog log;
  CRecordingLinkOwner owner{log};
  CRecordingLinkOwner second{log, "second "};  // outlives the engine's last events
  win32::CSslConnector connector{&engine.engine};
  CTestEngine engine;  // shut down before the connector goes
};

// The connector reaches the stand-in on port 443 of its address, verified
// against the test CA: the bytes it sends arrive, the stand-in's arrive,
// and a close ends the link with Disconnected.
TEST_F(SslConnectorTest, ReachesTheProxyAndCarriesTheStream) {
  CVtpProxy proxy;
  ASSERT_TRUE(StartStandIn(proxy));
  const uint32_t handle = Connect(owner);
  ASSERT_TRUE(Logged("Connected " + std::to_string(handle)));
  const Bytes identification =
      Frame(0, Concat({TypeIe(1), Ie(Id::kClientIdentification, Concat({Be32(1), Be32(2), Be32(3), Str("Plovik")}))}));
  {
    CFrameworkLock lock;
    std::string error;
    EXPECT_TRUE(connector.IOs_SslConnector_SendData(handle, identification.data(), uint32_t(identification.size()), error));
  }
  ASSERT_TRUE(proxy.WaitUntil([](const CVtpProxy::SRecord& r) { return r.identifications.size() == 1; }));
  EXPECT_EQ(proxy.Record().identifications[0].description, "Plovik");
  proxy.SendPreferredWan(2);
  const Bytes wan = Frame(0, Concat({TypeIe(8), Ie(Id::kPreferredWan, Be32(2))}));
  EXPECT_TRUE(Eventually([&] { return owner.Received(handle) == wan; }));
  {
    CFrameworkLock lock;
    EXPECT_TRUE(connector.IOs_SslConnector_Close(handle, "done"));
  }
  const std::string end = WaitForLine("Disconnected " + std::to_string(handle));
  EXPECT_FALSE(end.empty());
  EXPECT_TRUE(proxy.WaitUntil([](const CVtpProxy::SRecord& r) { return r.closed == 1; }));
}

// A proxy whose certificate the client must not accept: its link ends with
// a connect error, never a connect.
TEST_F(SslConnectorTest, RefusesAProxyItCannotVerify) {
  struct Case {
    const char* name;
    std::string cert, key;
  };
  const Case cases[] = {
      {"signed by an untrusted CA", tls.certs.untrustedCert, tls.certs.untrustedKey},
      {"for another IP address", tls.certs.otherHostCert, tls.certs.otherHostKey},
      {"expired", tls.certs.expiredCert, tls.certs.expiredKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVtpProxy proxy;
    ASSERT_TRUE(StartStandIn(proxy, c.cert, c.key));
    const uint32_t handle = Connect(owner);
    EXPECT_EQ(WaitForLine("ConnectError " + std::to_string(handle) + " "), Refusal(handle));
    EXPECT_TRUE(proxy.WaitUntil([](const CVtpProxy::SRecord& r) { return r.closed == 1; }));
    for (const std::string& seen : log.Lines()) EXPECT_NE(seen, "Connected " + std::to_string(handle));
  }
}

// Without a trust anchor of its own the connector does not start: the
// system's store is never asked about a proxy.
TEST(SslConnectorInitTest, NeedsATrustAnchor) {
  CTestEngine engine;
  win32::CSslConnector connector{&engine.engine};
  EXPECT_FALSE(connector.Init(Zorv::Ng::FrameworkLock(), {}));
  CFrameworkLock lock;
  uint32_t handle = 0;
  std::string error;
  CEventLog log;
  CRecordingLinkOwner owner{log};
  EXPECT_FALSE(connector.IOs_SslConnector_Connect("127.0.0.1", 443, "proxy1", 0, handle, error, &owner));
}

// A proxy that offers nothing newer than TLS 1.1 is refused though its
// certificate is good.
TEST_F(SslConnectorTest, RefusesAProxyBelowTls12) {
  Zorv::TestPeers::CPeerProcess peer;
  ASSERT_TRUE(peer.Start({Zorv::TestPeers::FindProgram("openssl"), "s_server", "-accept", tls.address + ":443", "-cert",
                          tls.certs.serverCert, "-key", tls.certs.serverKey, "-tls1_1", "-cipher",
                          "DEFAULT@SECLEVEL=0", "-rev"},
                         tls.folder.Path()));
  ASSERT_TRUE(peer.WaitForTcp(tls.address, 443)) << peer.Output();
  const uint32_t handle = Connect(owner);
  EXPECT_EQ(WaitForLine("ConnectError " + std::to_string(handle) + " "), Refusal(handle));
}

// Nobody at the address: the connect error carries the engine's code text.
TEST_F(SslConnectorTest, UnreachableProxyGivesTheEnginesConnectError) {
  const uint32_t handle = Connect(owner, Zorv::TestPeers::PickLoopbackAddress());
  const std::string line = WaitForLine("ConnectError " + std::to_string(handle) + " ");
  EXPECT_NE(line.find("111"), std::string::npos) << line;  // ECONNREFUSED as the detail
}

// Every event of every link goes to the callback of the latest Connect;
// writes on an unknown link fail.
TEST_F(SslConnectorTest, EventsGoToTheLatestCallback) {
  CVtpProxy proxy;
  ASSERT_TRUE(StartStandIn(proxy));
  uint32_t first = 0;
  uint32_t latest = 0;
  {
    CFrameworkLock lock;  // no event of the first link before the second Connect
    first = Connect(owner);
    latest = Connect(second);
  }
  ASSERT_TRUE(Logged("second Connected " + std::to_string(first)));
  ASSERT_TRUE(Logged("second Connected " + std::to_string(latest)));
  CFrameworkLock lock;
  std::string error;
  const uint8_t byte = 0;
  EXPECT_FALSE(connector.IOs_SslConnector_SendData(latest + first + 1000, &byte, 1, error));
  connector.IOs_SslConnector_Cancel(first);
  connector.IOs_SslConnector_Cancel(latest);
}

}  // namespace
}  // namespace Vtp::Test
