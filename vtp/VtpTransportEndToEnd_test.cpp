// The VTP layer end to end against the proxy stand-in: the transport over
// connection control, the client protocol, the SSL connector on a framework
// TCP engine and the application timers, with real TLS on loopback.
#include <gtest/gtest.h>

#include "vtp/ApplicationTimers.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/SslConnector.h"
#include "vtp/VtpProxyTestSupport.h"
#include "vtp/VtpSslTransport.h"
#include "vtp/VtpTestFakes.h"

namespace Vtp::Test {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using Zorv::VtpProxy::CVtpProxy;
using SRecord = CVtpProxy::SRecord;
using Lines = std::vector<std::string>;

std::string Joined(const Lines& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

class CRecordingFacade final : public IVtpSslTransport {
 public:
  explicit CRecordingFacade(CEventLog& log) : log_(log) {}
  void IVtpSslTransport_Up(int32_t delay) override { log_.Add("Up " + std::to_string(delay)); }
  void IVtpSslTransport_Down() override { log_.Add("Down"); }
  void IVtpSslTransport_Failed(const std::string& reason) override { log_.Add("Failed " + reason); }
  void IVtpSslTransport_NewPreferredWan(int32_t wan) override { log_.Add("NewPreferredWan " + std::to_string(wan)); }
  void IVtpSllTransport_StopRequest() override { log_.Add("StopRequest"); }
  void IVtpSslTransport_ProbeFailed() override { log_.Add("ProbeFailed"); }
  void IVtpSslTransport_Error(const std::string& text) override { log_.Add("Error " + text); }

 private:
  CEventLog& log_;
};

class VtpTransportEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTrustingConnector(connector, engine, &timers));
    SClientIdentity identity;
    identity.majorVersion = 3;
    identity.minorVersion = 1;
    identity.build = 722;
    identity.description = "Plovik";
    const SOsAdaptors adaptors = RealLinkAdaptors(timers, connector, utc, configuration, tls.address);
    // One probe: the spread of several round trips on a loaded machine
    // could fail the proxy's probe, and these tests are not about probing.
    configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "1");
    CFrameworkLock lock;
    ASSERT_TRUE(transport.Init(&facade, identity, adaptors));
  }
  void TearDown() override {
    {
      CFrameworkLock lock;
      transport.Exit();
    }
    timers.Exit();
  }
  bool Logged(const std::string& line) {
    return Eventually([&] {
      const Lines lines = log.Lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  // Up with the largest round trip of the probe, whatever it was.
  bool LoggedUp() {
    return Eventually([&] {
      for (const std::string& line : log.Lines()) {
        if (line.rfind("Up ", 0) == 0) return true;
      }
      return false;
    });
  }
  void StartTransport() {
    CFrameworkLock lock;
    transport.Start(true);
  }
  CVtpChannel* OpenTcp(const std::string& destination) {
    CFrameworkLock lock;
    CVtpChannel* session = nullptr;
    std::string reason;
    EXPECT_TRUE(transport.TcpSessionStart(1, destination, 80, &tcpOwner, session, reason)) << reason;
    return session;
  }

  SVtpProxyCertificates& tls = SVtpProxyCertificates::Get();
  CEventLog log;
  CRecordingFacade facade{log};
  CRecordingRxVtp tcpOwner{log};
  CRecordingRxRtp rtpOwner{log};
  CFakeUtcTime utc{log};
  CFakeConfiguration configuration;
  CSslConnectionControl control;
  CVtpSslTransport transport{&control};
  win32::CSslConnector connector{&engine.engine};
  win32::CApplicationTimers timers;
  CTestEngine engine;  // shut down first: no report outlives the users above
};

// Up on a verified link, identified; a TCP session echoed and acknowledged;
// RTP both ways with the sequence rebuilt; the stand-in's writes cut at
// arbitrary points and joined; the stand-in's end of a session confirmed; a
// frame beyond the limit ends the link and the transport goes down.
TEST_F(VtpTransportEndToEndTest, ProxyLinkCarriesSessionsUntilTheStreamBreaks) {
  CVtpProxy proxy;
  ASSERT_TRUE(StartStandIn(proxy));
  StartTransport();
  ASSERT_TRUE(LoggedUp());
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.identifications.size() == 1; }));
  EXPECT_EQ(proxy.Record().identifications[0].build, 722);

  // The PAS exchange used a channel before: the sessions take what is free.
  CVtpChannel* tcp = OpenTcp("echo");
  ASSERT_NE(tcp, nullptr);
  const uint8_t t = uint8_t(tcp->channelNumber);
  const std::string tch = "ch" + std::to_string(t) + " ";
  ASSERT_TRUE(Logged(tch + "Connected"));
  {
    CFrameworkLock lock;
    const std::string ping = "ping";
    transport.TcpSendData(tcp, reinterpret_cast<const uint8_t*>(ping.data()), 4, false);
  }
  ASSERT_TRUE(Logged(tch + "Data ping"));
  ASSERT_TRUE(proxy.WaitUntil([&](const SRecord& r) {
    auto it = r.channels.find({1, t});
    return it != r.channels.end() && it->second.ackSizes.size() == 1;
  }));

  CVtpChannel* rtp = nullptr;
  {
    CFrameworkLock lock;
    std::string reason;
    ASSERT_TRUE(transport.RtpSessionStart(2, "10.0.0.7", 5004, 8, 160, 4, &rtpOwner, rtp, reason)) << reason;
    const std::string payload = "wxyz";
    transport.RtpSendData(rtp, reinterpret_cast<const uint8_t*>(payload.data()));
  }
  const uint8_t u = uint8_t(rtp->channelNumber);
  const std::string uch = "ch" + std::to_string(u) + " ";
  ASSERT_TRUE(proxy.WaitUntil([&](const SRecord& r) {
    auto it = r.channels.find({1, u});
    return it != r.channels.end() && it->second.data == std::vector<std::string>{"wxyz"};
  }));

  proxy.SetWritePattern({1, 2, 3, 5, 8, 13, 0});
  proxy.HoldWrites();
  proxy.SendRtp(u, 10, "abcd");
  proxy.SendRtp(u, 11, "efgh");
  proxy.SendSessionData(t, "split");
  proxy.SendPreferredWan(3);
  proxy.ReleaseWrites();
  ASSERT_TRUE(Logged("NewPreferredWan 3"));
  EXPECT_TRUE(Logged(uch + "Rtp 10 1600 abcd"));
  EXPECT_TRUE(Logged(uch + "Rtp 11 1760 efgh"));
  EXPECT_TRUE(Logged(tch + "Data split"));

  proxy.SendEndSession(t, 5, "bye");
  ASSERT_TRUE(Logged(tch + "Stopped 5 bye"));
  ASSERT_TRUE(proxy.WaitUntil([&](const SRecord& r) { return !r.channels.at({1, t}).open; }));

  proxy.SendRaw(Concat({{0}, Be32(1024 * 1024 + 1), Bytes(64, 0)}));
  ASSERT_TRUE(Logged("Down"));
  EXPECT_TRUE(Logged(uch + "RtpStopped 0 Lost connection to VtpProxy"));
  EXPECT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.closed == 1; }));
}

// A proxy with a certificate of an untrusted CA: the start fails with the
// link's connect error.
TEST_F(VtpTransportEndToEndTest, UnverifiedProxyFailsTheStart) {
  CVtpProxy proxy;
  ASSERT_TRUE(StartStandIn(proxy, tls.certs.untrustedCert, tls.certs.untrustedKey));
  StartTransport();
  ASSERT_TRUE(Eventually([&] {
    for (const std::string& line : log.Lines()) {
      if (line.rfind("Failed ", 0) == 0) return true;
    }
    return false;
  })) << ::testing::PrintToString(log.Lines());
  EXPECT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.closed == 1 && r.identifications.empty(); }));
  const Lines lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Up 0"), 0);
  CFrameworkLock lock;
  EXPECT_EQ(transport.GetState(), CVtpSslTransport::state_Idle);
}

// A cancel of an operational link closes it; the transport ends idle
// without reporting down, and starts again.
TEST_F(VtpTransportEndToEndTest, CancelClosesTheLinkQuietly) {
  CVtpProxy proxy;
  ASSERT_TRUE(StartStandIn(proxy));
  StartTransport();
  ASSERT_TRUE(LoggedUp());
  // The identification has arrived before the cancel: a close does not
  // wait for writes still queued on the link.
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.identifications.size() == 1; }));
  {
    CFrameworkLock lock;
    transport.Cancel();
  }
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.closed == 1; }));
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return transport.GetState() == CVtpSslTransport::state_Idle;
  }));
  StartTransport();
  ASSERT_TRUE(proxy.WaitUntil([](const SRecord& r) { return r.identifications.size() == 2; })) << Joined(log.Lines());
  const Lines lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Down"), 0);
}

}  // namespace
}  // namespace Vtp::Test
