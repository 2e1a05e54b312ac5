/*
 * Tests how a client TLS context is set up and which certificate store it ends up with. Contexts
 * that name no anchor file are expected to share one store of system anchors, while a CA file or a
 * revocation list must give the context a separate store. The tests compare the raw X509_STORE
 * pointers behind NativeHandle() and run OpenSSL's own chain check against them, so no connection
 * is needed. The anchor test writes its certificates into a temporary folder that must outlive the
 * contexts reading from it.
 */
#include "platform/TlsContext.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Platform {
namespace {

TEST(TlsContextTest, ClientContextVerifiesPeersFromTls12On) {
  CTlsClientContext context;
  EXPECT_FALSE(context.IsInitialised());
  EXPECT_EQ(context.NativeHandle(), nullptr);
  ASSERT_TRUE(context.Init()) << context.ErrorText();
  EXPECT_NE(context.NativeHandle(), nullptr);
  EXPECT_EQ(context.MinimumProtocol(), "TLSv1.2");
  EXPECT_TRUE(context.VerifiesPeer());
  void* first = context.NativeHandle();
  // A second Init on a ready context succeeds and keeps the same SSL_CTX, so sessions holding the
  // handle are not cut off from it.
  EXPECT_TRUE(context.Init());
  EXPECT_EQ(context.NativeHandle(), first);
  context.Reset();
  EXPECT_FALSE(context.IsInitialised());
}

TEST(TlsContextTest, AnUnreadableCaFileFailsWithItsReason) {
  CTestTempFolder folder;
  const std::string bogus = folder / "ca.pem";
  ASSERT_TRUE(WriteFileAtomically(bogus, "not a certificate\n"));
  // One file exists but holds no PEM block, the other does not exist. Both must fail at the same
  // OpenSSL call, whose name is expected in the error text.
  for (const std::string& path : {bogus, folder / "missing.pem"}) {
    SCOPED_TRACE(path);
    CTlsClientContext context;
    EXPECT_FALSE(context.Init(path));
    EXPECT_FALSE(context.IsInitialised());
    EXPECT_NE(context.ErrorText().find("SSL_CTX_load_verify_locations"), std::string::npos) << context.ErrorText();
  }
}

// The returned store still belongs to the context: SSL_CTX_get_cert_store adds no reference, so
// the pointer must not be freed here.
X509_STORE* StoreOf(const CTlsClientContext& context) {
  return SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context.NativeHandle()));
}

// X509_verify_cert's answer for the certificate in `path` against `store`
// ("ok" or OpenSSL's reason).
std::string Verify(X509_STORE* store, const std::string& path) {
  BIO* file = BIO_new_file(path.c_str(), "rb");
  // A file that cannot be opened or parsed leaves `certificate` null, and the answer then stays
  // "cannot check" instead of looking like a verdict.
  X509* certificate = file ? PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(file);
  X509_STORE_CTX* check = X509_STORE_CTX_new();
  std::string answer = "cannot check";
  if (certificate && check && X509_STORE_CTX_init(check, store, certificate, nullptr) == 1) {
    answer = X509_verify_cert(check) == 1 ? "ok" : X509_verify_cert_error_string(X509_STORE_CTX_get_error(check));
  }
  // The check context only borrows the certificate and the store, so it goes first and the
  // certificate after it. The store stays with its owner.
  X509_STORE_CTX_free(check);
  X509_free(certificate);
  return answer;
}

TEST(TlsContextTest, ContextsOnTheSystemAnchorsShareOneStore) {
  CTlsClientContext first;
  CTlsClientContext second;
  ASSERT_TRUE(first.Init()) << first.ErrorText();
  ASSERT_TRUE(second.Init(STlsClientSettings{})) << second.ErrorText();
  EXPECT_EQ(StoreOf(first), StoreOf(second));
  X509_STORE* shared = StoreOf(first);
  // Dropping one user must not take the store from the others: `second` still holds it, and
  // `third`, made afterwards, has to get the same pointer.
  first.Reset();
  CTlsClientContext third;
  ASSERT_TRUE(third.Init()) << third.ErrorText();
  EXPECT_EQ(StoreOf(third), shared);
  EXPECT_EQ(StoreOf(second), shared);
  EXPECT_TRUE(third.VerifiesPeer());
}

// The system's store is attached at the context's first use, which may
// come on several links' threads at once: every one gets it, and the same.
TEST(TlsContextTest, ConcurrentFirstUsesAllGetTheSharedStore) {
  CTlsClientContext reference;
  ASSERT_TRUE(reference.Init()) << reference.ErrorText();
  CTlsClientContext context;
  ASSERT_TRUE(context.Init()) << context.ErrorText();
  constexpr int kThreads = 4;
  X509_STORE* seen[kThreads] = {};
  std::vector<std::thread> users;
  // Each thread writes its own element of `seen`, so the array needs no lock; it is read only
  // after the joins.
  for (int i = 0; i < kThreads; ++i) users.emplace_back([&, i] { seen[i] = StoreOf(context); });
  for (std::thread& user : users) user.join();
  for (X509_STORE* store : seen) EXPECT_EQ(store, StoreOf(reference));
  EXPECT_FALSE(context.SystemTrustFailed());
}

TEST(TlsContextTest, AnAnchorFileOrARevocationListGetsAStoreOfItsOwn) {
  CTestTempFolder folder;
  TestPeers::STestCertificates certs;
  std::string error;
  ASSERT_TRUE(TestPeers::MakeTestCertificates(folder.Path(), "127.31.41.59", "peer.test", certs, &error)) << error;

  CTlsClientContext system;
  ASSERT_TRUE(system.Init()) << system.ErrorText();
  // The test authority is unknown to the system's anchors, so this refusal is the baseline that is
  // compared again once another context has loaded that authority.
  const std::string refused = Verify(StoreOf(system), certs.serverCert);
  EXPECT_EQ(refused, "unable to get local issuer certificate");

  // The given anchor and nothing else: not the system's, and the system's
  // contexts do not learn it.
  CTlsClientContext own;
  ASSERT_TRUE(own.Init(certs.caCert)) << own.ErrorText();
  EXPECT_NE(StoreOf(own), StoreOf(system));
  // A count of 1 shows that the CA file's certificate is the store's whole content, with no system
  // anchors beside it.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(StoreOf(own))), 1);
  EXPECT_EQ(Verify(StoreOf(own), certs.serverCert), "ok");
  EXPECT_EQ(Verify(StoreOf(own), certs.untrustedCert), "unable to get local issuer certificate");
  EXPECT_EQ(Verify(StoreOf(system), certs.serverCert), refused);

  // Revocation lists change the store's flags: never the shared one's.
  STlsClientSettings revoking;
  revoking.crlFile = certs.crl;
  CTlsClientContext checked;
  ASSERT_TRUE(checked.Init(revoking)) << checked.ErrorText();
  EXPECT_TRUE(checked.ChecksRevocation());
  EXPECT_NE(StoreOf(checked), StoreOf(system));
  // The CRL flag would apply to every context on the shared store, and certificates without a
  // matching list would then be refused there.
  EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(StoreOf(system))) & X509_V_FLAG_CRL_CHECK, 0u);
  CTlsClientContext later;
  ASSERT_TRUE(later.Init()) << later.ErrorText();
  EXPECT_EQ(StoreOf(later), StoreOf(system));
  EXPECT_FALSE(later.ChecksRevocation());
}

}  // namespace
}  // namespace Zorv::Platform
