#include "tools/testpeers/TestPeers.h"

#include <gtest/gtest.h>

#include "platform/TestSupport.h"

namespace Zorv::TestPeers {
namespace {

using Platform::CTestTempFolder;

TEST(TestPeersTest, APeerAnswersOnItsOwnAddressAndIsGoneAfterStop) {
  CTestTempFolder folder;
  const std::string address = PickLoopbackAddress();
  const uint16_t port = FreeTcpPort(address);
  ASSERT_NE(port, 0);
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({FindProgram("python3"), "-m", "http.server", "--bind", address,
                          std::to_string(port)},
                         folder.Path()));
  ASSERT_TRUE(peer.WaitForTcp(address, port)) << peer.Output();
  EXPECT_FALSE(TcpAnswers(PickLoopbackAddress(), port));
  peer.Stop();
  EXPECT_FALSE(peer.Running());
  EXPECT_FALSE(TcpAnswers(address, port));
}

TEST(TestPeersTest, AMissingProgramIsNotFound) {
  EXPECT_EQ(FindProgram("no-such-program-zorv"), "");
  EXPECT_NE(FindProgram("openssl"), "");
  CPeerProcess peer;
  EXPECT_FALSE(peer.Start({FindProgram("no-such-program-zorv")}, "/tmp"));
}

TEST(TestPeersTest, CertificatesVerifyAsTheirNamesSay) {
  CTestTempFolder folder;
  STestCertificates certs;
  std::string error;
  ASSERT_TRUE(MakeTestCertificates(folder.Path(), "127.9.8.7", "peer.test", certs, &error)) << error;
  const std::string openssl = FindProgram("openssl");
  const auto verify = [&](const std::string& cert, const std::string& ca, bool crl) {
    std::vector<std::string> argv{openssl, "verify", "-CAfile", ca};
    if (crl) argv.insert(argv.end(), {"-crl_check", "-CRLfile", certs.crl});
    argv.push_back(cert);
    return RunCommand(argv) == 0;
  };
  EXPECT_TRUE(verify(certs.serverCert, certs.caCert, true));
  EXPECT_TRUE(verify(certs.clientCert, certs.caCert, false));
  EXPECT_FALSE(verify(certs.expiredCert, certs.caCert, false));
  EXPECT_FALSE(verify(certs.revokedCert, certs.caCert, true));
  EXPECT_FALSE(verify(certs.untrustedCert, certs.caCert, false));
  std::string text;
  ASSERT_EQ(RunCommand({openssl, "x509", "-in", certs.serverCert, "-noout", "-ext",
                        "subjectAltName"},
                       &text),
            0);
  EXPECT_NE(text.find("IP Address:127.9.8.7"), std::string::npos) << text;
  EXPECT_NE(text.find("DNS:peer.test"), std::string::npos) << text;
}

}  // namespace
}  // namespace Zorv::TestPeers
