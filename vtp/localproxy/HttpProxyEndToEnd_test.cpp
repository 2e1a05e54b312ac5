// The local proxy as a browser meets it: curl through the proxy to loopback
// servers (nginx, a scripted answer server, openssl s_server), with the
// proxy's tunnels over a real VTP link to the stand-in's tunnel service, or
// straight over loopback TCP. The same suite runs against tinyproxy, which
// shows that the suite itself asks what any HTTP proxy does; where the local
// proxy refuses with its own 420 answers, tinyproxy only has to refuse.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "net/web/WebTestPeers.h"
#include "support/testpeers/NetPeers.h"
#include "vtp/localproxy/DirectTunnelTestSupport.h"
#include "vtp/localproxy/HttpProxyServer.h"
#include "vtp/localproxy/VtpTunnelTestSupport.h"

namespace Vtp::InternetExplorerProxy::HttpProxy {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::Web::Testing::CAnswerServer;
using Zorv::Ng::Web::Testing::CNginx;
using Zorv::Ng::Web::Testing::Pattern;
using Zorv::Platform::CTestTempFolder;
using Zorv::TestPeers::CPeerProcess;
using Zorv::TestPeers::FindProgram;
using Zorv::TestPeers::FreeTcpPort;
using Zorv::TestPeers::PickLoopbackAddress;
using Zorv::TestPeers::RunCommand;

enum class EProxy { kLocalOverVtp, kLocalDirect, kTinyproxy };

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string RandomBytes(size_t count) {
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A browser's connection written by hand: the parts are sent one by one,
// then everything is read up to the proxy's close.
std::string Exchange(const std::string& address, uint16_t port, const std::vector<std::string>& parts) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval timeout{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    for (const std::string& part : parts) {
      if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size())) break;
    }
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return answer;
}

// The same, with the parts sent on a thread of their own while the answer is
// read: for a proxy that answers before it has read everything.
std::string ExchangeWhileSending(const std::string& address, uint16_t port, const std::vector<std::string>& parts) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  // Only a guard against a proxy that never answers: passing 32 MB through
  // it takes most of a minute under ThreadSanitizer on a loaded machine.
  timeval timeout{180, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    std::thread sender([&] {
      for (const std::string& part : parts) {
        if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size())) break;
      }
    });
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
  }
  ::close(fd);
  return answer;
}

class HttpProxyEndToEnd : public ::testing::TestWithParam<EProxy> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.Start(folder / "nginx"));
    ASSERT_TRUE(answers.Start(folder.Path()));
    ASSERT_TRUE(nginx.Put("big.bin", big));
    ASSERT_TRUE(nginx.Put("small.txt", "small file\n"));
    ASSERT_TRUE(nginx.Put("chunked/lines.txt", lines));

    proxyAddress = PickLoopbackAddress();
    switch (GetParam()) {
      case EProxy::kTinyproxy:
        proxyPort = FreeTcpPort(proxyAddress);
        ASSERT_TRUE(Zorv::TestPeers::StartTinyproxy(tinyproxy, folder.Path(), proxyAddress, proxyPort))
            << tinyproxy.Output();
        return;
      case EProxy::kLocalOverVtp:
        vtp = std::make_unique<Testing::CVtpTunnelStack>();
        ASSERT_TRUE(vtp->Start(error)) << error;
        tunnels = &vtp->tunnels;
        break;
      case EProxy::kLocalDirect:
        direct = std::make_unique<Testing::CDirectTcpTunnels>(Zorv::Ng::FrameworkLock());
        ASSERT_TRUE(direct->ok);
        tunnels = direct.get();
        break;
    }
    local = std::make_unique<CHttpProxyServer>();
    ASSERT_TRUE(local->Init(Zorv::Ng::FrameworkLock(), tunnels));
    local->SetListenAddress(proxyAddress);
    proxyPort = FreeTcpPort(proxyAddress);
    ASSERT_TRUE(local->Listen(proxyPort));
  }
  void TearDown() override {
    if (local) {
      CFrameworkLock lock;
      local->Shutdown();
    }
    EXPECT_EQ(_Private::CSelfDestructingObjectBase::LiveCount(), 0u);
    local.reset();
    vtp.reset();
    direct.reset();
  }

  bool IsLocal() const { return GetParam() != EProxy::kTinyproxy; }
  // Tunnels started so far (-1 where the proxy does not say).
  int Tunnels() const {
    if (direct) return direct->starts.load();
    if (vtp) return vtp->tunnelService->Connects();
    return -1;
  }
  std::string ProxyUrl() const { return "http://" + proxyAddress + ":" + std::to_string(proxyPort); }
  // curl through the proxy; answers its exit status. What it printed (its
  // error messages too) stays in `printed`.
  int Curl(std::vector<std::string> arguments, std::string* output = nullptr) {
    std::vector<std::string> argv = {FindProgram("curl"), "-sS", "--max-time", "60", "-x", ProxyUrl()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int status = RunCommand(argv, &printed, folder.Path());
    if (output) *output = printed;
    if (status != 0 && GetParam() == EProxy::kTinyproxy) {
      // The reference proxy has, rarely, stopped answering on a loaded machine.
      printed += std::string("\nthe reference proxy (") + (tinyproxy.Running() ? "running" : "exited") +
                 ") printed:\n" + tinyproxy.Output();
    }
    return status;
  }
  std::string printed;

  CTestTempFolder folder;
  CNginx nginx;
  CAnswerServer answers;
  const std::string big = RandomBytes(3 * 1024 * 1024 + 17);
  const std::string lines = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }();
  std::string proxyAddress;
  uint16_t proxyPort = 0;
  CPeerProcess tinyproxy;
  std::string error;
  std::unique_ptr<Testing::CVtpTunnelStack> vtp;
  std::unique_ptr<Testing::CDirectTcpTunnels> direct;
  IHttpProxyTunnels* tunnels = nullptr;
  std::unique_ptr<CHttpProxyServer> local;
};

TEST_P(HttpProxyEndToEnd, GetPostAndHeadReachTheTarget) {
  const std::string out = folder / "big.out";
  ASSERT_EQ(Curl({"-o", out, nginx.Url("/big.bin")}), 0) << printed;
  EXPECT_TRUE(ReadFile(out) == big) << "the download differs from the file";

  const std::string body = RandomBytes(100000);
  ASSERT_TRUE(Zorv::Ng::Web::Testing::WriteTestFile(folder / "post.bin", body));
  const std::string echoed = folder / "echo.out";
  ASSERT_EQ(Curl({"-o", echoed, "-H", "Expect:", "--data-binary", "@" + (folder / "post.bin"), answers.Url("/echo")}),
            0)
      << printed;
  EXPECT_TRUE(ReadFile(echoed) == body) << "the echo differs from the body posted";

  std::string head;
  ASSERT_EQ(Curl({"-I", nginx.Url("/big.bin")}, &head), 0) << printed;
  EXPECT_NE(head.find("200 OK"), std::string::npos) << head;
  EXPECT_NE(head.find("ength: " + std::to_string(big.size())), std::string::npos) << head;
}

TEST_P(HttpProxyEndToEnd, ChunkedAndCloseDelimitedAnswersArriveWhole) {
  const std::string chunked = folder / "lines.out";
  const std::string headers = folder / "lines.head";
  ASSERT_EQ(Curl({"-D", headers, "-o", chunked, nginx.Url("/chunked/lines.txt")}), 0) << printed;
  EXPECT_NE(ReadFile(headers).find("chunked"), std::string::npos) << ReadFile(headers);
  EXPECT_EQ(ReadFile(chunked), lines);

  const std::string closed = folder / "nolength.out";
  ASSERT_EQ(Curl({"-o", closed, answers.Url("/nolength/300000")}), 0) << printed;
  EXPECT_TRUE(ReadFile(closed) == Pattern(300000));
}

TEST_P(HttpProxyEndToEnd, OneTunnelPerHostAndANewOneForAnotherHost) {
  const int before = Tunnels();
  const std::string first = folder / "first.out", second = folder / "second.out", third = folder / "third.out";
  ASSERT_EQ(Curl({nginx.Url("/small.txt"), "-o", first, nginx.Url("/chunked/lines.txt"), "-o", second}), 0) << printed;
  EXPECT_EQ(ReadFile(first), "small file\n");
  EXPECT_EQ(ReadFile(second), lines);
  if (IsLocal()) {
    EXPECT_EQ(Tunnels() - before, 1);
  }

  ASSERT_EQ(Curl({nginx.Url("/small.txt"), "-o", first, answers.Url("/bytes/5000"), "-o", third}), 0) << printed;
  EXPECT_EQ(ReadFile(first), "small file\n");
  EXPECT_TRUE(ReadFile(third) == Pattern(5000));
  if (IsLocal()) {
    EXPECT_EQ(Tunnels() - before, 3);
  }

  // Another port of the same host is another server: its request must not
  // ride on the tunnel to the first one (nothing listens there).
  const std::string host = nginx.Url("/").substr(7, nginx.Url("/").find(':', 7) - 7);
  const std::string otherPort = "http://" + host + ":" + std::to_string(FreeTcpPort(host)) + "/small.txt";
  std::remove(third.c_str());
  Curl({nginx.Url("/small.txt"), "-o", first, otherPort, "-o", third});
  EXPECT_EQ(ReadFile(first), "small file\n");
  EXPECT_EQ(ReadFile(third).find("small file"), std::string::npos) << ReadFile(third);
}

TEST_P(HttpProxyEndToEnd, ConnectCarriesTls) {
  Zorv::TestPeers::STestCertificates certs;
  const std::string address = PickLoopbackAddress();
  ASSERT_TRUE(Zorv::TestPeers::MakeTestCertificates(folder / "certs", address, "tls.test", certs));
  const uint16_t port = FreeTcpPort(address);
  CPeerProcess server;
  ASSERT_TRUE(server.Start({FindProgram("openssl"), "s_server", "-accept", address + ":" + std::to_string(port),
                            "-cert", certs.serverCert, "-key", certs.serverKey, "-www", "-quiet"},
                           folder.Path()));
  ASSERT_TRUE(server.WaitForTcp(address, static_cast<uint16_t>(port)));
  std::string page;
  ASSERT_EQ(Curl({"--cacert", certs.caCert, "https://" + address + ":" + std::to_string(port) + "/"}, &page), 0)
      << printed << "\nthe TLS server printed:\n" << server.Output();
  EXPECT_NE(page.find("Ciphers supported in s_server binary"), std::string::npos) << page;
}

TEST_P(HttpProxyEndToEnd, AHeadSentInTwoPartsIsServed) {
  const std::string host = nginx.Url("/").substr(7, nginx.Url("/").size() - 8);
  const std::string answer = Exchange(
      proxyAddress, proxyPort,
      {"GET " + nginx.Url("/small.txt") + " HTTP/1.1\r\nHo", "st: " + host + "\r\nConnection: close\r\n\r\n"});
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\nsmall file\n"), std::string::npos) << answer;
}

// A browser that pipelines: a POST with its body and, in the same write, a
// request for another host. The body ends where its length says; what
// follows is the next request, served once the first answer has come.
TEST_P(HttpProxyEndToEnd, APipelinedRequestForAnotherHostIsNotPartOfTheBody) {
  const std::string host = nginx.Url("/").substr(7, nginx.Url("/").size() - 8);
  const std::string echoHost = answers.Url("/").substr(7, answers.Url("/").size() - 8);
  const std::string stream = "POST " + answers.Url("/echo") + " HTTP/1.1\r\nHost: " + echoHost +
                             "\r\nContent-Length: 10\r\n\r\n0123456789" + "GET " + nginx.Url("/small.txt") +
                             " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  const std::string answer = Exchange(proxyAddress, proxyPort, {stream});
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\n0123456789"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("0123456789GET"), std::string::npos) << answer;
  if (IsLocal()) {
    // tinyproxy serves one request per connection.
    const size_t second = answer.find("HTTP/1.1 200", 1);
    ASSERT_NE(second, std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n\r\nsmall file\n", second), std::string::npos) << answer;
  }
}

// A body beyond what the local proxy buffers gets a clear answer while the
// browser is still sending it. tinyproxy streams bodies and has no bound.
TEST_P(HttpProxyEndToEnd, AnUploadBeyondTheBoundIsAnsweredTooLarge) {
  if (!IsLocal()) GTEST_SKIP() << "tinyproxy has no bound on bodies";
  const std::string echoHost = answers.Url("/").substr(7, answers.Url("/").size() - 8);
  const size_t size = CHttpMessageReader::kMaxStoredBodyBytes + (1 << 20);
  std::vector<std::string> parts = {"POST " + answers.Url("/echo") + " HTTP/1.1\r\nHost: " + echoHost +
                                    "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n"};
  for (size_t sent = 0; sent < size; sent += 1 << 20) parts.emplace_back(1 << 20, 'u');
  const std::string answer = ExchangeWhileSending(proxyAddress, proxyPort, parts);
  const std::string reason = "The request is too large for this proxy";
  EXPECT_EQ(answer.rfind("HTTP/1.1 413 " + reason + "\r\n", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find("<p>" + reason + "</p>"), std::string::npos) << answer.substr(0, 400);
}

// A browser that reads slowly holds the tunnel back instead of having the
// whole download pile up in the proxy: curl limited to 2 MB/s takes 12 MB
// while the tunnel could deliver them in a fraction of the time, and the
// bytes waiting for it never pass the hold mark plus what the far end sends
// ahead of the acknowledgements (its window). The direct tunnels read their
// target at full speed, and tinyproxy is another process.
TEST_P(HttpProxyEndToEnd, ASlowBrowserHoldsTheTunnelBackInsteadOfQueueingTheDownload) {
  if (GetParam() != EProxy::kLocalOverVtp) GTEST_SKIP() << "only the VTP tunnels are paced by their far end";
  const std::string huge = RandomBytes(12 * 1024 * 1024);
  ASSERT_TRUE(nginx.Put("huge.bin", huge));
  const std::string out = folder / "huge.out";
  ASSERT_EQ(Curl({"--limit-rate", "2M", "-o", out, nginx.Url("/huge.bin")}), 0) << printed;
  EXPECT_TRUE(ReadFile(out) == huge);
  const size_t window = Zorv::VtpProxy::CTunnelService::kWindowFrames * 16 * 1024;
  const size_t bound = _Private::CHttpProxyServerConnection::kHoldAboveBytes + window + 64 * 1024;
  EXPECT_LE(local->PeakQueuedForBrowser(), bound);
}

// Sends `bytes` from `offset` on a socket until all went or it has taken
// nothing for `quietMs` (the other side reads no more); the new offset.
size_t SendUntilQuiet(int fd, const std::string& bytes, size_t offset, int quietMs) {
  while (offset < bytes.size()) {
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, quietMs) != 1) break;
    const ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) offset += static_cast<size_t>(sent);
    if (sent < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  return offset;
}

// A socket on 127.x.y.z with a small buffer: connected to address:port, or
// listening there (port 0: the system's choice, written back).
int SmallSocket(const std::string& address, uint16_t& port, bool listen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, listen ? SO_RCVBUF : SO_SNDBUF, &small, sizeof small);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  if (listen) {
    socklen_t length = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      ::close(fd);
      return -1;
    }
    port = ntohs(at.sin_port);
  } else if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// A browser that uploads through a CONNECT tunnel faster than the target
// takes the bytes slows down to the target's pace instead of having the
// upload pile up on the way: with a target that reads nothing yet, the
// browser's sends stall once the sockets on the way are full (16 MB do not
// go), and the bytes written on the tunnel and unconfirmed stay within a few
// MB: the hold mark, plus what the browser sent before the tunnel's first
// confirmation came (a tunnel is paced once it has shown that it confirms).
// Unpaced, they would be most of the 16 MB. Once the target reads, every
// byte arrives, in order. The direct tunnels confirm nothing, so they are
// not paced, and the upload goes through them whole all the same; so it
// does through tinyproxy.
TEST_P(HttpProxyEndToEnd, AFastUploadThroughATunnelIsPacedByWhatTheTunnelPassesOn) {
  const bool paced = GetParam() == EProxy::kLocalOverVtp;
  const std::string targetAddress = PickLoopbackAddress();
  uint16_t targetPort = 0;
  const int listener = SmallSocket(targetAddress, targetPort, true);
  ASSERT_GE(listener, 0);
  const int browser = SmallSocket(proxyAddress, proxyPort, false);
  ASSERT_GE(browser, 0);
  const std::string target = targetAddress + ":" + std::to_string(targetPort);
  const std::string connect = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
  ASSERT_EQ(::send(browser, connect.data(), connect.size(), MSG_NOSIGNAL), static_cast<ssize_t>(connect.size()));
  std::string head;
  char c = 0;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(browser, &c, 1, 0) == 1) head += c;
  ASSERT_EQ(head.rfind("HTTP/1.", 0), 0u) << head;
  ASSERT_EQ(head.substr(8, 5), " 200 ") << head;

  const std::string upload = RandomBytes(16 * 1024 * 1024);
  const size_t bound = size_t{4} << 20;
  size_t stalledAt = 0;
  if (paced) {
    stalledAt = SendUntilQuiet(browser, upload, 0, 1000);
    EXPECT_LT(stalledAt, size_t{8} << 20) << "the proxy took the upload in faster than its tunnel passed it on";
    EXPECT_LE(local->PeakUnconfirmedUpload(), bound);
  }

  // The target reads now: the rest goes on, all of it.
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  timeval timeout{60, 0};
  ::setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::thread rest([&] {
    size_t offset = stalledAt;
    while (offset < upload.size()) {
      const size_t before = offset;
      offset = SendUntilQuiet(browser, upload, offset, 60000);
      if (offset == before) break;
    }
  });
  std::string received;
  std::vector<char> buffer(1 << 16);
  for (ssize_t got; received.size() < upload.size() && (got = ::recv(accepted, buffer.data(), buffer.size(), 0)) > 0;) {
    received.append(buffer.data(), static_cast<size_t>(got));
  }
  rest.join();
  EXPECT_EQ(received.size(), upload.size());
  EXPECT_TRUE(received == upload);
  if (paced) {
    EXPECT_LE(local->PeakUnconfirmedUpload(), bound);
  }
  ::close(accepted);
  ::close(browser);
  ::close(listener);
}

// What the local proxy refuses, and why; tinyproxy refuses or the target does.
TEST_P(HttpProxyEndToEnd, RefusalsAreAnsweredAndTheConnectionClosed) {
  const std::string unreachable = PickLoopbackAddress() + ":" + std::to_string(FreeTcpPort("127.0.0.1"));
  struct SRefusal {
    const char* name;
    std::vector<std::string> parts;
    std::string reason;  // in the local proxy's 420 answer
  };
  const std::string target = nginx.Url("/small.txt");
  const SRefusal kRefusals[] = {
      {"unknown method", {"TRACE " + target + " HTTP/1.1\r\n\r\n"}, "Not supported by this proxy"},
      {"origin form", {"GET /small.txt HTTP/1.1\r\nHost: x\r\n\r\n"}, "Could not create a connection to host [:80]"},
      {"unreachable tunnel target", {"CONNECT " + unreachable + " HTTP/1.1\r\nHost: " + unreachable + "\r\n\r\n"},
       "Could not create a connection to host [" + unreachable + "]"},
      {"a line that is no request", {"HELLO\r\n\r\n"}, "An invalid or unsupported request was received"},
  };
  for (const SRefusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    const std::string answer = Exchange(proxyAddress, proxyPort, refusal.parts);
    if (!IsLocal()) {
      EXPECT_TRUE(answer.rfind("HTTP/1.", 0) == 0 && answer.find(" 200 ") != 8) << answer;
      continue;
    }
    const std::string page = "<HTML><BODY><H1>Vtp proxy problem</H1><p>" + refusal.reason + "</p></BODY></HTML>";
    EXPECT_EQ(answer, "HTTP/1.1 420 " + refusal.reason +
                          "\r\nProxy-Agent: Vtp proxy\r\nAccept-Ranges: bytes\r\nContent-Type: text/html\r\n"
                          "Content-Length: " +
                          std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  }
  std::string code;
  EXPECT_EQ(Curl({"-o", "/dev/null", "-w", "%{http_code}", "-X", "TRACE", target}, &code), 0) << code;
  EXPECT_EQ(code, IsLocal() ? "420" : "405");
}

INSTANTIATE_TEST_SUITE_P(Proxies, HttpProxyEndToEnd,
                         ::testing::Values(EProxy::kLocalOverVtp, EProxy::kLocalDirect, EProxy::kTinyproxy),
                         [](const ::testing::TestParamInfo<EProxy>& info) {
                           switch (info.param) {
                             case EProxy::kLocalOverVtp: return std::string("LocalOverVtp");
                             case EProxy::kLocalDirect: return std::string("LocalDirect");
                             default: return std::string("Tinyproxy");
                           }
                         });

}  // namespace
}  // namespace Vtp::InternetExplorerProxy::HttpProxy
