// The TLS layers against other TLS stacks: openssl s_server and gnutls-serv
// as servers of the client layer, openssl s_client and gnutls-cli as
// clients of the server layer. The test moves the bytes over a plain socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "net/tls/SslClientLayer.h"
#include "net/tls/SslServerLayer.h"
#include "net/tls/TlsTestSupport.h"
#include "platform/File.h"

namespace Zorv::Ng::Connections::_Private::Ssl {
namespace {

using Testing::CTestSocket;
using Testing::STestTls;
using TestPeers::CPeerProcess;
using TestPeers::FindProgram;

// The owner of one instance: writes go to the socket, data is collected.
class COwner final : public ISsl {
 public:
  explicit COwner(CTestSocket& socket) : socket_(socket) {}
  void ISslData(uint32_t, uintptr_t, const uint8_t* data, uint32_t length) override {
    received.append(reinterpret_cast<const char*>(data), length);
  }
  bool ISslWrite(uint32_t, uintptr_t, SConnectionError*, const uint8_t* data, uint32_t length) override {
    return socket_.Write(data, length);
  }
  void ISslClose(uint32_t, uintptr_t) override { ++closes; }
  void ISslConnect(uint32_t, uintptr_t) override { ++connects; }

  std::string received;
  int closes = 0;
  int connects = 0;

 private:
  CTestSocket& socket_;
};

class SslPeersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tls.ok) << tls.error; }

  // Starts openssl s_server with `cert`/`key` (and further options) on the
  // test address; answers its port, 0 when it did not come up.
  uint16_t StartOpenSslServer(CPeerProcess& peer, const std::string& cert, const std::string& key,
                              const std::vector<std::string>& more = {}) {
    const uint16_t port = TestPeers::FreeTcpPort(tls.address);
    std::vector<std::string> argv = {FindProgram("openssl"), "s_server", "-accept",
                                     tls.address + ":" + std::to_string(port), "-cert", cert, "-key", key, "-rev"};
    argv.insert(argv.end(), more.begin(), more.end());
    if (!peer.Start(argv, tls.folder.Path()) || !peer.WaitForTcp(tls.address, port)) return 0;
    return port;
  }

  // Connects a client-layer instance to address:port and runs its
  // handshake to its end.
  struct SClient {
    explicit SClient(SslClientLayer& l) : layer(l), owner(socket) {}
    ~SClient() {
      if (reference) layer.DestroyInstance(reference);
    }
    bool Pump(const std::function<bool()>& done) {
      return socket.PumpUntil(
          [&](const uint8_t* data, size_t length) {
            CFrameworkLock lock;
            layer.Receive(reference, data, static_cast<uint32_t>(length));
          },
          done);
    }
    bool Send(const std::string& text) {
      std::string failure;
      const bool sent = layer.Send(reference, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<uint32_t>(text.size()), &failure);
      EXPECT_TRUE(sent) << failure;
      return sent;
    }
    SslClientLayer& layer;
    CTestSocket socket;
    COwner owner;
    uint32_t reference = 0;
  };
  bool Connect(SClient& client, uint16_t port, bool useClientCertificate = false) {
    if (!client.socket.Connect(tls.address, port)) return false;
    CFrameworkLock lock;
    if (!clientLayer.CreateInstance(1, &client.owner, useClientCertificate, STestTls::kTestHost, 2, true,
                                    &client.reference, false)) {
      return false;
    }
    return client.Pump([&] { return client.owner.connects + client.owner.closes > 0 || client.socket.PeerClosed(); });
  }

  Platform::STlsClientSettings Trust(bool withCrl = true, bool withClientCertificate = false) {
    Platform::STlsClientSettings settings;
    settings.caFile = tls.certs.caCert;
    if (withCrl) settings.crlFile = tls.certs.crl;
    if (withClientCertificate) {
      settings.clientCertificate.certificateFile = tls.certs.clientCert;
      settings.clientCertificate.keyFile = tls.certs.clientKey;
    }
    return settings;
  }

  STestTls& tls = STestTls::Get();
  SslClientLayer clientLayer;
};

std::string Letters(size_t size) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST_F(SslPeersTest, HandshakeAndEchoWithOpenSslAndGnuTls) {
  ASSERT_TRUE(clientLayer.Configure(Trust()));
  {
    CPeerProcess peer;
    const uint16_t port = StartOpenSslServer(peer, tls.certs.serverCert, tls.certs.serverKey);
    ASSERT_NE(port, 0) << peer.Output();
    SClient client(clientLayer);
    ASSERT_TRUE(Connect(client, port)) << peer.Output();
    ASSERT_EQ(client.owner.connects, 1) << peer.Output();
    ASSERT_TRUE(client.Send("hello peer\n"));
    EXPECT_TRUE(client.Pump([&] { return client.owner.received.find("reep olleh") != std::string::npos; }))
        << client.owner.received;
  }
  {
    // gnutls-serv listens on every address; the port is one nobody holds.
    const uint16_t port = TestPeers::FreeTcpPort("0.0.0.0");
    CPeerProcess peer;
    ASSERT_TRUE(peer.Start({FindProgram("gnutls-serv"), "--echo", "-p", std::to_string(port), "--x509certfile",
                            tls.certs.serverCert, "--x509keyfile", tls.certs.serverKey},
                           tls.folder.Path()));
    ASSERT_TRUE(peer.WaitForTcp(tls.address, port)) << peer.Output();
    SClient client(clientLayer);
    ASSERT_TRUE(Connect(client, port)) << peer.Output();
    ASSERT_EQ(client.owner.connects, 1) << peer.Output();
    // Larger than one record: it goes out as several and comes back whole.
    // gnutls-serv echoes whole lines.
    const std::string large = Letters(100000) + "\n";
    ASSERT_TRUE(client.Send(large));
    EXPECT_TRUE(client.Pump([&] { return client.owner.received.size() >= large.size(); }));
    EXPECT_TRUE(client.owner.received == large) << client.owner.received.size() << peer.Output().substr(0, 2000);
  }
}

// Every certificate that must be refused ends the link before the owner
// hears of a connection.
TEST_F(SslPeersTest, RefusedServerCertificates) {
  struct Case {
    const char* name;
    std::string cert, key;
    bool refused;
  };
  const Case cases[] = {
      {"good", tls.certs.serverCert, tls.certs.serverKey, false},
      {"untrusted", tls.certs.untrustedCert, tls.certs.untrustedKey, true},
      {"expired", tls.certs.expiredCert, tls.certs.expiredKey, true},
      {"other host", tls.certs.otherHostCert, tls.certs.otherHostKey, true},
      {"revoked", tls.certs.revokedCert, tls.certs.revokedKey, true},
  };
  ASSERT_TRUE(clientLayer.Configure(Trust()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPeerProcess peer;
    const uint16_t port = StartOpenSslServer(peer, c.cert, c.key);
    ASSERT_NE(port, 0) << peer.Output();
    SClient client(clientLayer);
    ASSERT_TRUE(Connect(client, port));
    EXPECT_EQ(client.owner.connects, c.refused ? 0 : 1);
    EXPECT_EQ(client.owner.closes, c.refused ? 1 : 0);
  }
}

// A server that insists on a client certificate (checked against its
// authority and revocation list) gets ours; without one the link ends.
TEST_F(SslPeersTest, ClientCertificateForAServerThatDemandsOne) {
  CPeerProcess peer;
  const uint16_t port = StartOpenSslServer(peer, tls.certs.serverCert, tls.certs.serverKey,
                                           {"-Verify", "1", "-CAfile", tls.certs.caCert, "-crl_check", "-CRL",
                                            tls.certs.crl, "-verify_return_error"});
  ASSERT_NE(port, 0) << peer.Output();
  {
    ASSERT_TRUE(clientLayer.Configure(Trust(true, true)));
    SClient client(clientLayer);
    ASSERT_TRUE(Connect(client, port, true)) << peer.Output();
    ASSERT_EQ(client.owner.connects, 1);
    ASSERT_TRUE(client.Send("with certificate\n"));
    EXPECT_TRUE(client.Pump([&] { return client.owner.received.find("etacifitrec htiw") != std::string::npos; }))
        << peer.Output();
  }
  SClient client(clientLayer);
  ASSERT_TRUE(Connect(client, port, false));
  // TLS 1.3 completes the client's side first; the server's refusal follows.
  client.Send("without\n");
  client.Pump([&] { return client.owner.closes > 0; });
  EXPECT_EQ(client.owner.closes, 1);
  EXPECT_EQ(client.owner.received, "");
}

// openssl s_client and gnutls-cli check our server's certificate and talk
// to it.
TEST_F(SslPeersTest, TheServerLayerServesOpenSslAndGnuTlsClients) {
  Ng::Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  TimersV2::_Private::TimersImplementation timers{&clock, &pool};
  {
    SslServerLayer serverLayer(&timers);
    Platform::STlsServerSettings defaults;
    defaults.certificate.password = "test";
    defaults.caFile = tls.certs.caCert;
    serverLayer.Configure(defaults);
    ASSERT_TRUE(serverLayer.Init(tls.certs.serverP12, true));
    const std::string input = tls.folder / "client-input.txt";
    ASSERT_TRUE(Platform::WriteFileAtomically(input, "hello server\n"));

    struct Case {
      const char* name;
      std::vector<std::string> argv;
      const char* verified;
    };
    const Case cases[] = {
        {"openssl",
         {FindProgram("openssl"), "s_client", "-CAfile", tls.certs.caCert, "-verify_return_error", "-verify_hostname",
          STestTls::kTestHost, "-servername", STestTls::kTestHost, "-ign_eof", "-connect"},
         "Verify return code: 0 (ok)"},
        {"gnutls",
         {FindProgram("gnutls-cli"), "--x509cafile", tls.certs.caCert, "--verify-hostname", STestTls::kTestHost,
          "--sni-hostname", STestTls::kTestHost, tls.address, "-p"},
         "Handshake was completed"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      CTestSocket listener;
      const uint16_t port = listener.Listen(tls.address);
      ASSERT_NE(port, 0);
      std::vector<std::string> argv = c.argv;
      argv.push_back(c.argv.back() == "-connect" ? tls.address + ":" + std::to_string(port) : std::to_string(port));
      CPeerProcess peer;
      ASSERT_TRUE(peer.Start(argv, tls.folder.Path(), {}, input));
      CTestSocket link(listener.Accept());
      COwner owner(link);
      uint32_t reference = 0;
      ASSERT_TRUE(serverLayer.CreateInstance(7, &owner, &reference, false));
      link.PumpUntil([&](const uint8_t* data, size_t length) {
        serverLayer.Receive(reference, data, static_cast<uint32_t>(length));
      }, [&] { return owner.received.find("hello server") != std::string::npos || owner.closes > 0; });
      EXPECT_EQ(owner.connects, 1) << peer.Output();
      EXPECT_EQ(owner.closes, 0);
      EXPECT_EQ(owner.received, "hello server\n");
      EXPECT_TRUE(peer.WaitForOutput(c.verified)) << peer.Output();
      if (std::string(c.name) == "openssl") {
        const std::string reply = "reply from server\n";
        ASSERT_TRUE(serverLayer.Send(reference, nullptr, reinterpret_cast<const uint8_t*>(reply.data()),
                                     static_cast<uint32_t>(reply.size()), nullptr));
        EXPECT_TRUE(peer.WaitForOutput("reply from server")) << peer.Output();
      }
      serverLayer.DestroyInstance(reference);
    }
  }
  {
    CFrameworkLock lock;
    timers.Stop();
  }
  pool.JoinAll();
}

}  // namespace
}  // namespace Zorv::Ng::Connections::_Private::Ssl
