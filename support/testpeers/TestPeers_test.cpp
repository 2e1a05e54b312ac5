/*
 * Tests the peer helpers against real programs on loopback: a python3 web server is started,
 * reached and stopped, and certificates are made and then checked with openssl's own verifier. A
 * socket opened by the test process plays the foreign service that occupies a port, so the holder
 * these tests expect to see named carries the test's own process id. Addresses are random and
 * ports are picked by the system, which lets copies of these tests run side by side.
 */
#include "support/testpeers/TestPeers.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  // The server was bound to one address, so the same port on another random loopback address must
  // stay silent; an answer here would mean it listens on every address.
  EXPECT_FALSE(TcpAnswers(PickLoopbackAddress(), port));
  peer.Stop();
  EXPECT_FALSE(peer.Running());
  EXPECT_FALSE(TcpAnswers(address, port));
}

// A socket of this process on every address at a port the system picks.
class CWildcardSocket {
 public:
  // The zeroed address means every interface and port 0, so the system picks the port and
  // getsockname() reads it back. Any failure leaves port_ at 0, which the tests assert against.
  // Close-on-exec keeps a started peer from inheriting the socket and holding the port itself.
  explicit CWildcardSocket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return;
    if (type == SOCK_STREAM && ::listen(fd_, 1) != 0) return;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length) == 0) port_ = ntohs(any.sin_port);
  }
  ~CWildcardSocket() { if (fd_ >= 0) ::close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

TEST(TestPeersTest, APeerThatCannotBindSaysWhatHoldsItsPort) {
  CWildcardSocket holder(SOCK_STREAM);
  ASSERT_NE(holder.Port(), 0);
  CTestTempFolder folder;
  const std::string address = PickLoopbackAddress();
  CPeerProcess peer;
  ASSERT_TRUE(peer.Start({FindProgram("python3"), "-m", "http.server", "--bind", address,
                          std::to_string(holder.Port())},
                         folder.Path()));
  // Refused its port, the peer exits; the holder answers in its place until it does.
  EXPECT_FALSE(peer.WaitForTcp(address, holder.Port()));
  const std::string expected = "TCP port " + std::to_string(holder.Port()) + " on " + address + " is ";
  const std::string owner = "(pid " + std::to_string(::getpid()) + ") on 0.0.0.0:" + std::to_string(holder.Port());
  EXPECT_NE(peer.Output().find(expected), std::string::npos) << peer.Output();
  EXPECT_NE(peer.Output().find(owner), std::string::npos) << peer.Output();
}

TEST(TestPeersTest, APortHolderIsNamedPerProtocolAndAddress) {
  CWildcardSocket udp(SOCK_DGRAM);
  ASSERT_NE(udp.Port(), 0);
  const std::string address = PickLoopbackAddress();
  const std::string owner = "(pid " + std::to_string(::getpid()) + ") on 0.0.0.0:" + std::to_string(udp.Port());
  EXPECT_NE(DescribePortHolder(address, udp.Port(), true).find(owner), std::string::npos);
  // UDP and TCP ports are separate spaces: the same number is taken in one and free in the other.
  EXPECT_EQ(DescribePortHolder(address, udp.Port(), false), "");       // nothing listens on TCP there
  EXPECT_EQ(DescribePortHolder(address, udp.Port(), true, ::getpid()), "");  // the peer itself is not named
}

TEST(TestPeersTest, AMissingProgramIsNotFound) {
  EXPECT_EQ(FindProgram("no-such-program-zorv"), "");
  EXPECT_NE(FindProgram("openssl"), "");
  CPeerProcess peer;
  // An empty program path must make Start() fail.
  EXPECT_FALSE(peer.Start({FindProgram("no-such-program-zorv")}, "/tmp"));
}

TEST(TestPeersTest, CertificatesVerifyAsTheirNamesSay) {
  CTestTempFolder folder;
  STestCertificates certs;
  std::string error;
  ASSERT_TRUE(MakeTestCertificates(folder.Path(), "127.9.8.7", "peer.test", certs, &error)) << error;
  const std::string openssl = FindProgram("openssl");
  // openssl exits with 0 only when the chain verifies. Revocation is looked up only with
  // -crl_check, so the revoked certificate has to be tested with `crl` set.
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
