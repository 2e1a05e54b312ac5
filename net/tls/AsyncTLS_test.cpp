// The TLS client over the framework engine's links, against openssl s_server
// and gnutls-serv on loopback.
#include "net/tls/AsyncTLS.h"

#include <gtest/gtest.h>

#include "framework/lock/FrameworkLock.h"
#include "net/tcp/AsyncTcp64TestSupport.h"
#include "net/tls/SslServerLayer.h"
#include "net/tls/TlsTestSupport.h"

namespace Zorv::Ng::Connections {
namespace {

using Testing::CTestSocket;
using Testing::STestTls;
using TestPeers::CPeerProcess;
using TestPeers::FindProgram;

using _Private::Ssl::ISsl;
using _Private::Ssl::SslServerLayer;

TEST(AsyncTLSObjectTest, ConstructedEmptyAndInitialisedWithAVerifyingContext) {
  CAsyncTcp64 engine;
  CAsyncTLS layer(&engine);
  EXPECT_FALSE(layer.IsRecordHeld());
  EXPECT_EQ(layer.GetHeldByteCount(), 0u);
  EXPECT_TRUE(layer.GetText().empty());
  EXPECT_EQ(layer.GetLinkCount(), 0);
  EXPECT_FALSE(layer.GetContext().IsInitialised());
  ASSERT_TRUE(layer.Init());
  EXPECT_TRUE(layer.GetContext().VerifiesPeer());
  EXPECT_EQ(layer.GetContext().MinimumProtocol(), "TLSv1.2");
  layer.Exit();
  EXPECT_TRUE(layer.GetContext().IsInitialised()) << "links may still use it";
}

class AsyncTLSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tls.ok) << tls.error;
    ASSERT_TRUE(engine.Init(FrameworkLock(), 0, 2, false, false, &error)) << error.code;
    ASSERT_TRUE(layer.Configure(Trust(false)));
  }
  void TearDown() override {
    engine.Shutdown();
    engine.WaitUntilStopped(20000);
  }

  Platform::STlsClientSettings Trust(bool withClientCertificate) {
    Platform::STlsClientSettings settings;
    settings.caFile = tls.certs.caCert;
    settings.crlFile = tls.certs.crl;
    if (withClientCertificate) {
      settings.clientCertificate.certificateFile = tls.certs.clientCert;
      settings.clientCertificate.keyFile = tls.certs.clientKey;
    }
    return settings;
  }
  uint16_t StartOpenSslServer(CPeerProcess& peer, const std::string& cert, const std::string& key,
                              const std::vector<std::string>& more = {}) {
    const uint16_t port = TestPeers::FreeTcpPort(tls.address);
    std::vector<std::string> argv = {FindProgram("openssl"), "s_server", "-accept",
                                     tls.address + ":" + std::to_string(port), "-cert", cert, "-key", key, "-rev"};
    argv.insert(argv.end(), more.begin(), more.end());
    if (!peer.Start(argv, tls.folder.Path()) || !peer.WaitForTcp(tls.address, port)) return 0;
    return port;
  }
  // As the VTP connector opens its link: raw bytes, no client certificate,
  // "no checks" and SSL 3.0 asked for (and a checked TLS 1.2 or newer given).
  uint32_t Open(uint16_t port, bool useClientCert = false, const std::string& certSubject = {},
                const std::string& serverName = STestTls::kTestHost) {
    uint32_t link = 0;
    EXPECT_TRUE(layer.StartConnectionV2(&owner, nullptr, tls.address, port, &link, kConnectionTypeRaw, certSubject,
                                        serverName, useClientCert, false, 0x20, false, std::nullopt, &error))
        << error.code;
    return link;
  }
  bool Ended(uint32_t link) { return owner.HasEnded(link); }
  bool Connected(uint32_t link) {
    return owner.Locked([&] { return std::count(owner.connects.begin(), owner.connects.end(), link) > 0; });
  }
  bool Settled(uint32_t link) {
    return owner.Wait([&] { return std::count(owner.connects.begin(), owner.connects.end(), link) > 0 ||
                                   owner.ended.count(link) > 0; });
  }
  bool Send(uint32_t link, const std::string& text) {
    std::string failure;
    const bool sent = layer.Send(link, text.data(), static_cast<uint32_t>(text.size()), &failure);
    EXPECT_TRUE(sent) << failure;
    return sent;
  }
  std::string Received(uint32_t link) {
    return owner.Locked([&] { return owner.data[link]; });
  }

  STestTls& tls = STestTls::Get();
  SConnectionError error;
  CAsyncTcp64 engine;
  CTestOwner owner{engine};  // outlives the engine's last reports
  CAsyncTLS layer{&engine};
};

// The ordinary use, and every certificate and cipher suite that must be
// refused: each ends with a connect error, none with a connect.
TEST_F(AsyncTLSTest, ServersAcceptedAndRefused) {
  struct Case {
    const char* name;
    std::string cert, key;
    std::string serverName;
    bool accepted;
    std::vector<std::string> serverOptions = {};
  };
  const std::vector<std::string> tls12Only = {"-no_tls1_3", "-cipher"};
  auto only = [&](const char* suite) {
    std::vector<std::string> options = tls12Only;
    options.push_back(suite);
    return options;
  };
  const Case cases[] = {
      {"good, by host name", tls.certs.serverCert, tls.certs.serverKey, STestTls::kTestHost, true},
      {"good, by the address connected to", tls.certs.serverCert, tls.certs.serverKey, "", true},
      {"untrusted", tls.certs.untrustedCert, tls.certs.untrustedKey, STestTls::kTestHost, false},
      {"expired", tls.certs.expiredCert, tls.certs.expiredKey, STestTls::kTestHost, false},
      {"other host", tls.certs.otherHostCert, tls.certs.otherHostKey, STestTls::kTestHost, false},
      {"other address", tls.certs.otherHostCert, tls.certs.otherHostKey, "", false},
      {"revoked", tls.certs.revokedCert, tls.certs.revokedKey, STestTls::kTestHost, false},
      {"TLS 1.2, forward secret with authenticated encryption", tls.certs.serverCert, tls.certs.serverKey,
       STestTls::kTestHost, true, only("ECDHE-ECDSA-AES128-GCM-SHA256")},
      {"TLS 1.2, CBC only", tls.certs.serverCert, tls.certs.serverKey, STestTls::kTestHost, false,
       only("ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPeerProcess peer;
    const uint16_t port = StartOpenSslServer(peer, c.cert, c.key, c.serverOptions);
    ASSERT_NE(port, 0) << peer.Output();
    const uint32_t link = Open(port, false, {}, c.serverName);
    ASSERT_TRUE(Settled(link));
    EXPECT_EQ(Connected(link), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(owner.EndOf(link).connectError);
      continue;
    }
    ASSERT_TRUE(Send(link, "hello peer\n"));
    EXPECT_TRUE(owner.Wait([&] { return Received(link).find("reep olleh") != std::string::npos; }));
    ASSERT_TRUE(layer.Close(link));
    ASSERT_TRUE(owner.Wait([&] { return owner.ended.count(link) > 0; }));
    EXPECT_FALSE(owner.EndOf(link).connectError);
  }
  EXPECT_EQ(owner.Locked([&] { return owner.doubleEnds + owner.lateCallbacks; }), 0);
  EXPECT_EQ(layer.GetLinkCount(), 0);
}

// gnutls-serv echoes a send far larger than one record, whole.
TEST_F(AsyncTLSTest, LargeEchoWithGnuTls) {
  const uint16_t port = TestPeers::FreeTcpPort("0.0.0.0");
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({FindProgram("gnutls-serv"), "--echo", "-p", std::to_string(port), "--x509certfile",
                          tls.certs.serverCert, "--x509keyfile", tls.certs.serverKey},
                         tls.folder.Path()));
  ASSERT_TRUE(peer.WaitForTcp(tls.address, port)) << peer.Output();
  const uint32_t link = Open(port);
  ASSERT_TRUE(Settled(link));
  ASSERT_TRUE(Connected(link)) << peer.Output();
  std::string large(100000, ' ');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  large += "\n";
  ASSERT_TRUE(Send(link, large));
  EXPECT_TRUE(owner.Wait([&] { return Received(link).size() >= large.size(); }));
  EXPECT_TRUE(Received(link) == large) << Received(link).size();
  layer.Cancel(link);
}

// A server that demands a client certificate gets the configured one; a
// subject that the configured certificate does not carry ends the link
// right after the TCP connect.
TEST_F(AsyncTLSTest, ClientCertificate) {
  ASSERT_TRUE(layer.Configure(Trust(true)));
  CPeerProcess peer;
  const uint16_t port = StartOpenSslServer(peer, tls.certs.serverCert, tls.certs.serverKey,
                                           {"-Verify", "1", "-CAfile", tls.certs.caCert, "-crl_check", "-CRL",
                                            tls.certs.crl, "-verify_return_error"});
  ASSERT_NE(port, 0) << peer.Output();
  const uint32_t good = Open(port, true, "zorv test client");
  ASSERT_TRUE(Settled(good));
  ASSERT_TRUE(Connected(good)) << peer.Output();
  ASSERT_TRUE(Send(good, "certified\n"));
  EXPECT_TRUE(owner.Wait([&] { return Received(good).find("deifitrec") != std::string::npos; })) << peer.Output();
  layer.Cancel(good);

  const uint32_t unknown = Open(port, true, "somebody else");
  ASSERT_TRUE(Settled(unknown));
  EXPECT_FALSE(Connected(unknown));
  EXPECT_TRUE(owner.EndOf(unknown).connectError);
}

// While the server has not answered the hello yet, a send fails and sends
// nothing, and a cancel is silent: the owner hears nothing of that link,
// also when the peer then goes away.
TEST_F(AsyncTLSTest, NoSendAndASilentCancelDuringTheHandshake) {
  CTestSocket listener;
  const uint16_t port = listener.Listen(tls.address);
  ASSERT_NE(port, 0);
  const uint32_t cancelled = Open(port);
  CTestSocket first(listener.Accept());
  std::string hello;
  ASSERT_TRUE(first.PumpUntil([&](const uint8_t* d, size_t n) { hello.append(reinterpret_cast<const char*>(d), n); },
                              [&] { return !hello.empty(); }));
  std::string failure;
  EXPECT_FALSE(layer.Send(cancelled, "early\n", 6, &failure));
  EXPECT_NE(failure.find("not established"), std::string::npos) << failure;
  ASSERT_TRUE(layer.Cancel(cancelled));
  EXPECT_EQ(layer.GetLinkCount(), 0);
  first.Close();

  // A second link to the same silent peer, ended by the peer: its connect
  // error is the last thing the owner hears.
  const uint32_t second = Open(port);
  CTestSocket other(listener.Accept());
  other.Close();
  ASSERT_TRUE(owner.Wait([&] { return owner.ended.count(second) > 0; }));
  EXPECT_TRUE(owner.EndOf(second).connectError);
  owner.Locked([&] {
    EXPECT_EQ(owner.ended.count(cancelled), 0u);
    EXPECT_EQ(owner.data.count(cancelled), 0u);
    EXPECT_EQ(std::count(owner.connects.begin(), owner.connects.end(), cancelled), 0);
    return 0;
  });
}

// Our own server layer as the peer, which then sends what no TLS client
// can read: a record that does not decrypt, or one longer than the protocol
// allows. Either ends the established link (a close, not a connect error).
TEST_F(AsyncTLSTest, AnUnreadableRecordEndsTheLink) {
  class CServerOwner final : public ISsl {
   public:
    explicit CServerOwner(CTestSocket& socket) : socket_(socket) {}
    void ISslData(uint32_t, uintptr_t, const uint8_t*, uint32_t) override {}
    bool ISslWrite(uint32_t, uintptr_t, SConnectionError*, const uint8_t* data, uint32_t length) override {
      return socket_.Write(data, length);
    }
    void ISslClose(uint32_t, uintptr_t) override {}
    void ISslConnect(uint32_t, uintptr_t) override { connected = true; }
    bool connected = false;

   private:
    CTestSocket& socket_;
  };
  TimersV2::_Private::TimersImplementation timers;  // the handshake timer is armed, never run
  SslServerLayer server(&timers);
  ASSERT_TRUE(server.Init(tls.certs.serverCert, false));
  CTestSocket listener;
  const uint16_t port = listener.Listen(tls.address);
  ASSERT_NE(port, 0);
  for (const bool tooLong : {false, true}) {
    SCOPED_TRACE(tooLong);
    const uint32_t link = Open(port);
    CTestSocket peer(listener.Accept());
    CServerOwner serverOwner(peer);
    uint32_t reference = 0;
    ASSERT_TRUE(server.CreateInstance(0, &serverOwner, &reference, false));
    ASSERT_TRUE(peer.PumpUntil([&](const uint8_t* d, size_t n) { server.Receive(reference, d, static_cast<uint32_t>(n)); },
                               [&] { return serverOwner.connected; }));
    ASSERT_TRUE(Settled(link));
    ASSERT_TRUE(Connected(link));
    const uint8_t hello[] = "readable";
    ASSERT_TRUE(server.Send(reference, nullptr, hello, sizeof hello - 1, nullptr));
    std::vector<uint8_t> record = {23, 3, 3, 0, 40};
    record.resize(45, 0x5A);
    if (tooLong) record[3] = 0xFF;
    ASSERT_TRUE(peer.Write(record.data(), record.size()));
    // The peer ends its side once the link's end has come.
    EXPECT_TRUE(peer.PumpUntil([](const uint8_t*, size_t) {}, [&] { return peer.PeerClosed(); }));
    peer.Close();
    ASSERT_TRUE(owner.Wait([&] { return owner.ended.count(link) > 0; }));
    EXPECT_FALSE(owner.EndOf(link).connectError);
    EXPECT_EQ(Received(link), "readable");
    server.DestroyInstance(reference);
  }
}

}  // namespace
}  // namespace Zorv::Ng::Connections
