/*
 * Connects a client and a server session in memory and checks what they agree on, carry and
 * refuse. Run and Move play the network: they carry each side's pending output to the other until
 * both are quiet. The tests share one set of certificates made before the first test, and each
 * test builds its own contexts and sessions from it. Besides the good path they cover offered
 * protocols and ciphers, refused certificates, loading of server certificates and a damaged
 * record.
 */
#include "platform/TlsSession.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <vector>

#include "platform/TestSupport.h"
#include "platform/TlsContext.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Platform {
namespace {

// The server certificate is made for both of these, so the same certificate can be checked by
// address and by host name.
constexpr const char* kAddress = "127.31.41.59";
constexpr const char* kHost = "peer.test";

// One set of throw-away certificates for the whole file (making them takes
// a moment).
class TlsSessionTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for every test, so what the tests share has to be
  // static and is made here once, before the first of them.
  static void SetUpTestSuite() {
    folder_ = new CTestTempFolder;
    certs_ = new TestPeers::STestCertificates;
    std::string error;
    ASSERT_TRUE(TestPeers::MakeTestCertificates(folder_->Path(), kAddress, kHost, *certs_, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete folder_;
  }

  // Fills in the certificate and key only. An empty `key` leaves the context to look for the key
  // beside the certificate.
  static STlsServerSettings Server(const std::string& cert, const std::string& key) {
    STlsServerSettings settings;
    settings.certificate.certificateFile = cert;
    settings.certificate.keyFile = key;
    return settings;
  }

  // Moves every pending byte between the two sessions until neither has
  // anything to send; answers both handshake results.
  static std::pair<ETlsStep, ETlsStep> Run(CTlsSession& client, CTlsSession& server) {
    // The client has to move first: its Handshake call produces the opening message, without which
    // the server has nothing to answer.
    ETlsStep c = client.Handshake(), s = ETlsStep::Continue;
    // The limit ends the loop even if the two sides keep sending, so a broken handshake shows up
    // as a failed expectation and not as a hanging test.
    for (int round = 0; round < 10; ++round) {
      Move(client, server);
      s = server.Handshake();
      Move(server, client);
      c = client.Handshake();
      // Pending output means another round. In TLS 1.3 the client is normally Done in the first
      // round while its last message is still waiting, and the server needs that message to
      // finish.
      if (client.OutputLength() == 0 && server.OutputLength() == 0) break;
    }
    return {c, s};
  }
  static void Move(CTlsSession& from, CTlsSession& to) {
    // Feed copies the bytes, so the source may be emptied only afterwards; the pointer from
    // OutputData() leads into the buffer that ConsumeOutput clears.
    to.Feed(from.OutputData(), from.OutputLength());
    from.ConsumeOutput();
  }

  static CTestTempFolder* folder_;
  static TestPeers::STestCertificates* certs_;
};
CTestTempFolder* TlsSessionTest::folder_ = nullptr;
TestPeers::STestCertificates* TlsSessionTest::certs_ = nullptr;

TEST_F(TlsSessionTest, ClientAndServerAgreeAndCarryDataBothWays) {
  CTlsClientContext clientContext;
  ASSERT_TRUE(clientContext.Init(certs_->caCert)) << clientContext.ErrorText();
  CTlsServerContext serverContext;
  ASSERT_TRUE(serverContext.Init(Server(certs_->serverCert, certs_->serverKey))) << serverContext.ErrorText();

  CTlsSession client, server;
  ASSERT_TRUE(client.StartClient(clientContext, kHost, false)) << client.ErrorText();
  ASSERT_TRUE(server.StartServer(serverContext));
  EXPECT_EQ(Run(client, server), std::make_pair(ETlsStep::Done, ETlsStep::Done)) << client.ErrorText();
  EXPECT_TRUE(client.IsEstablished());
  EXPECT_EQ(client.Protocol(), "TLSv1.3");
  EXPECT_NE(client.PeerSubject().find(kHost), std::string::npos);

  // 40,000 bytes go out as three records and come back whole.
  std::vector<uint8_t> sent(40000);
  // The low byte of i * 7 gives a changing pattern (0, 7, 14, and 3 for i = 37, where 259 wraps),
  // so shifted or damaged bytes show up in the comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(client.Write(sent.data(), sent.size()));
  Move(client, server);
  std::vector<uint8_t> received;
  // A buffer of kMaxFragment takes any record whole, so one successful Read stands for one record
  // and the count below is exact: 16,384 + 16,384 + 7,232 bytes.
  uint8_t buffer[CTlsSession::kMaxFragment];
  size_t length = 0;
  int records = 0;
  // The loop ends when Read answers NeedMore, after the third record. A failed decryption would
  // end it too, and the two checks that follow would then notice the missing data.
  while (server.Read(buffer, sizeof buffer, length) == ETlsRead::Data) {
    received.insert(received.end(), buffer, buffer + length);
    ++records;
  }
  EXPECT_EQ(records, 3);
  EXPECT_EQ(received, sent);

  server.Shutdown();
  Move(server, client);
  // The close notification is read as Closed, which tells an orderly end apart from a stream that
  // merely stopped.
  EXPECT_EQ(client.Read(buffer, sizeof buffer, length), ETlsRead::Closed);
}

// Both ends offer TLS 1.2 at least and, below TLS 1.3, only forward-secret
// suites with authenticated encryption: no static RSA, no CBC.
TEST_F(TlsSessionTest, NeitherEndOffersOldProtocolsNorWeakCiphers) {
  CTlsServerContext serverContext;
  ASSERT_TRUE(serverContext.Init(Server(certs_->serverCert, certs_->serverKey)));
  CTlsClientContext clientContext;
  ASSERT_TRUE(clientContext.Init(certs_->caCert));
  const struct {
    const char* name;
    void* context;
  } ends[] = {{"server", serverContext.NativeHandle()}, {"client", clientContext.NativeHandle()}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    SSL_CTX* context = static_cast<SSL_CTX*>(end.context);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    // With an empty list the loop below would check nothing and the test would pass without proof.
    ASSERT_GT(sk_SSL_CIPHER_num(ciphers), 0);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
      const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
      SCOPED_TRACE(SSL_CIPHER_get_name(cipher));
      EXPECT_TRUE(SSL_CIPHER_is_aead(cipher));
      EXPECT_GE(SSL_CIPHER_get_bits(cipher, nullptr), 128);
      const int kx = SSL_CIPHER_get_kx_nid(cipher);
      // TLS 1.3 suites do not name a key exchange and report NID_kx_any; for older suites only the
      // ephemeral ECDHE and DHE exchanges are accepted.
      EXPECT_TRUE(kx == NID_kx_ecdhe || kx == NID_kx_dhe || kx == NID_kx_any);
    }
  }
}

// Every certificate a client must refuse ends its handshake with a reason;
// the good ones pass, by host name and by IP address.
TEST_F(TlsSessionTest, TheClientChecksChainValidityNameAndRevocation) {
  // `peer` is the name the client expects, which need not be the one in `cert`. `reason` is looked
  // for as part of the error text, so a beginning such as "unable to get local issuer" is enough.
  struct Case {
    const char* name;
    std::string cert, key;
    const char* peer;
    bool withCrl;
    const char* reason;  // empty: accepted
  };
  // One good case loads the revocation list as well, to show that the list refuses the revoked
  // certificate and not its neighbours. The certificate for another host is tried by name and by
  // address, because the two checks give different reasons.
  const Case cases[] = {
      {"good, by host name", certs_->serverCert, certs_->serverKey, kHost, true, ""},
      {"good, by address", certs_->serverCert, certs_->serverKey, kAddress, false, ""},
      {"untrusted authority", certs_->untrustedCert, certs_->untrustedKey, kHost, false, "unable to get local issuer"},
      {"expired", certs_->expiredCert, certs_->expiredKey, kHost, false, "certificate has expired"},
      {"other host", certs_->otherHostCert, certs_->otherHostKey, kHost, false, "hostname mismatch"},
      {"other address", certs_->otherHostCert, certs_->otherHostKey, kAddress, false, "IP address mismatch"},
      {"revoked", certs_->revokedCert, certs_->revokedKey, kHost, true, "certificate revoked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STlsClientSettings settings;
    settings.caFile = certs_->caCert;
    if (c.withCrl) settings.crlFile = certs_->crl;
    CTlsClientContext clientContext;
    ASSERT_TRUE(clientContext.Init(settings)) << clientContext.ErrorText();
    CTlsServerContext serverContext;
    ASSERT_TRUE(serverContext.Init(Server(c.cert, c.key))) << serverContext.ErrorText();
    CTlsSession client, server;
    ASSERT_TRUE(client.StartClient(clientContext, c.peer, false));
    ASSERT_TRUE(server.StartServer(serverContext));
    // Only the client's result is judged, since it is the client that checks the certificate here.
    const ETlsStep result = Run(client, server).first;
    if (*c.reason == '\0') {
      EXPECT_EQ(result, ETlsStep::Done) << client.ErrorText();
    } else {
      EXPECT_EQ(result, ETlsStep::Failed);
      EXPECT_NE(client.ErrorText().find(c.reason), std::string::npos) << client.ErrorText();
    }
  }
}

TEST_F(TlsSessionTest, ServerCertificatesFromPkcs12OrPemAndTheirErrors) {
  // The same context is initialised again and again, after successes as well as failures, so an
  // Init must not depend on what an earlier one left behind.
  CTlsServerContext context;
  STlsServerSettings p12;
  p12.certificate.certificateFile = certs_->serverP12;
  p12.certificate.password = "test";
  p12.caFile = certs_->caCert;
  ASSERT_TRUE(context.Init(p12)) << context.ErrorText();
  EXPECT_NE(context.Subject().find(kHost), std::string::npos);
  EXPECT_TRUE(context.VerifyOwnCertificate()) << context.ErrorText();

  // The key beside a PEM certificate is found without being named.
  STlsServerSettings pem = Server(certs_->serverCert, "");
  ASSERT_TRUE(context.Init(pem)) << context.ErrorText();

  // The error must name the wrong password as the cause without repeating the password itself, as
  // error texts may end up in logs.
  p12.certificate.password = "secret-password";
  EXPECT_FALSE(context.Init(p12));
  EXPECT_NE(context.ErrorText().find("wrong password"), std::string::npos) << context.ErrorText();
  EXPECT_EQ(context.ErrorText().find("secret-password"), std::string::npos);
  // Both files are readable here, but the key is the client's, so the refusal has to come from
  // comparing the key with the certificate.
  EXPECT_FALSE(context.Init(Server(certs_->serverCert, certs_->clientKey)));
  EXPECT_NE(context.ErrorText().find("does not belong"), std::string::npos) << context.ErrorText();
  EXPECT_FALSE(context.Init(Server(folder_->Path() + "/missing.pem", "")));

  struct Own {
    const char* name;
    std::string cert, key;
    bool withCrl;
    bool good;
  };
  // Init is expected to succeed for all five, even the expired and the revoked one: loading checks
  // that the files fit together, and VerifyOwnCertificate gives the verdict. The client's
  // certificate comes from files that load well but must not pass as a server's.
  for (const Own& own : {Own{"good", certs_->serverCert, certs_->serverKey, true, true},
                         Own{"expired", certs_->expiredCert, certs_->expiredKey, false, false},
                         Own{"untrusted", certs_->untrustedCert, certs_->untrustedKey, false, false},
                         Own{"revoked", certs_->revokedCert, certs_->revokedKey, true, false},
                         Own{"client only", certs_->clientCert, certs_->clientKey, false, false}}) {
    SCOPED_TRACE(own.name);
    STlsServerSettings settings = Server(own.cert, own.key);
    settings.caFile = certs_->caCert;
    if (own.withCrl) settings.crlFile = certs_->crl;
    ASSERT_TRUE(context.Init(settings)) << context.ErrorText();
    EXPECT_EQ(context.VerifyOwnCertificate(), own.good) << context.ErrorText();
  }
}

TEST_F(TlsSessionTest, ABrokenRecordFailsTheSessionAndAnEmptyNameIsRefused) {
  CTlsClientContext clientContext;
  ASSERT_TRUE(clientContext.Init(certs_->caCert));
  CTlsServerContext serverContext;
  ASSERT_TRUE(serverContext.Init(Server(certs_->serverCert, certs_->serverKey)));
  CTlsSession unnamed;
  EXPECT_FALSE(unnamed.StartClient(clientContext, "", false));
  // The first refusal left the session unstarted, so this call is judged on its own: the name is
  // fine now, but the context has no client certificate to present.
  EXPECT_FALSE(unnamed.StartClient(clientContext, kHost, true)) << "no client certificate configured";

  CTlsSession client, server;
  ASSERT_TRUE(client.StartClient(clientContext, kHost, false));
  ASSERT_TRUE(server.StartServer(serverContext));
  ASSERT_EQ(Run(client, server).first, ETlsStep::Done);
  const uint8_t text[] = "hello";
  ASSERT_TRUE(client.Write(text, sizeof text));
  // The record is copied out because it is changed before delivery, and because ConsumeOutput
  // empties the buffer OutputData() points into.
  std::vector<uint8_t> record(client.OutputData(), client.OutputData() + client.OutputLength());
  client.ConsumeOutput();
  record.back() ^= 1;  // the authentication tag no longer matches
  server.Feed(record.data(), record.size());
  uint8_t buffer[64];
  size_t length = 0;
  // Decryption checks the tag over the whole record, so one changed bit gives Failed and no data,
  // and the reason stays in ErrorText().
  EXPECT_EQ(server.Read(buffer, sizeof buffer, length), ETlsRead::Failed);
  EXPECT_FALSE(server.ErrorText().empty());
}

}  // namespace
}  // namespace Zorv::Platform
