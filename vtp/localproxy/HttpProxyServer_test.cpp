// The local proxy's stop while its browsers go away: the tunnels (over VTP,
// or straight over TCP) run on a socket engine of their own, and their
// callbacks write what the target sends to the browser links and close
// them, while browsers finish or reset their connections and the proxy is
// shut down and destroyed. A write or close of the proxy's links started
// there must end on the proxy's own engine, which its stop waits for, never
// on the tunnels' threads after the proxy is gone (AddressSanitizer tells).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "net/web/WebTestPeers.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "vtp/localproxy/DirectTunnelTestSupport.h"
#include "vtp/localproxy/HttpProxyServer.h"
#include "vtp/localproxy/VtpTunnelTestSupport.h"

namespace Vtp::InternetExplorerProxy::HttpProxy {
namespace {

using Zorv::Ng::Web::Testing::CAnswerServer;
using Zorv::Ng::Web::Testing::Pattern;
using Zorv::Platform::CTestTempFolder;
using Zorv::TestPeers::FreeTcpPort;
using Zorv::TestPeers::PickLoopbackAddress;

// A browser of the proxy: it asks for an answer, and reads the first bytes
// of it or the whole.
class CStreamingBrowser {
 public:
  ~CStreamingBrowser() { Reset(); }

  bool Start(const std::string& address, uint16_t port, const std::string& url) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    const size_t hostAt = url.find("://") + 3;
    const std::string host = url.substr(hostAt, url.find('/', hostAt) - hostAt);
    const std::string request = "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    return ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }

  // True once answer bytes came within 20 s.
  bool WaitForBytes() {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, 20000) != 1) return false;
    char buffer[4096];
    return ::recv(fd_, buffer, sizeof buffer, 0) > 0;
  }

  // What came up to the proxy's close (empty when it did not close within
  // 60 s).
  std::string ReadToEnd() {
    std::string answer;
    char buffer[16384];
    for (;;) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 60000) != 1) return {};
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0) return answer;
      if (got < 0) return {};
      answer.append(buffer, static_cast<size_t>(got));
    }
  }

  // Leaves with a reset, as a browser tab closed mid-download does.
  void Reset() {
    if (fd_ < 0) return;
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

enum class ETunnels { kVtp, kDirect };

// Rounds of browsers through one proxy each: some read a close-delimited
// answer to its end (the tunnel's last bytes and its end come together and
// the proxy closes the browser right behind them), the others are reset in
// the middle of a long one; the proxy is stopped and destroyed as soon
// as the first have their answers.
class HttpProxyServerStop : public ::testing::TestWithParam<ETunnels> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(target.Start(folder.Path()));
    if (GetParam() == ETunnels::kVtp) {
      vtp = std::make_unique<Testing::CVtpTunnelStack>();
      ASSERT_TRUE(vtp->Start(error)) << error;
      tunnels = &vtp->tunnels;
    } else {
      direct = std::make_unique<Testing::CDirectTcpTunnels>(Zorv::Ng::FrameworkLock());
      ASSERT_TRUE(direct->ok);
      tunnels = direct.get();
    }
  }

  CTestTempFolder folder;
  CAnswerServer target;
  std::string error;
  std::unique_ptr<Testing::CVtpTunnelStack> vtp;
  std::unique_ptr<Testing::CDirectTcpTunnels> direct;
  IHttpProxyTunnels* tunnels = nullptr;
};

TEST_P(HttpProxyServerStop, BrowsersLeavingWhileTheProxyStopsReachNothingGone) {
  constexpr int kRounds = 3;
  constexpr int kReaders = 8;
  constexpr int kLeavers = 8;
  constexpr size_t kAnswerBytes = 100000;
  const std::string address = PickLoopbackAddress();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto proxy = std::make_unique<CHttpProxyServer>();
    ASSERT_TRUE(proxy->Init(Zorv::Ng::FrameworkLock(), tunnels));
    proxy->SetListenAddress(address);
    const uint16_t port = FreeTcpPort(address);
    ASSERT_TRUE(proxy->Listen(port));

    std::vector<CStreamingBrowser> leavers(kLeavers);
    for (CStreamingBrowser& browser : leavers) {
      // Long enough to be on its way when the browser goes, short enough
      // for the target to finish it soon after (a tunnel ends once the
      // target has).
      ASSERT_TRUE(browser.Start(address, port, target.Url("/nolength/2000000")));
    }
    for (CStreamingBrowser& browser : leavers) ASSERT_TRUE(browser.WaitForBytes());
    std::vector<CStreamingBrowser> readers(kReaders);
    for (CStreamingBrowser& browser : readers) {
      ASSERT_TRUE(browser.Start(address, port, target.Url("/nolength/" + std::to_string(kAnswerBytes))));
    }
    for (CStreamingBrowser& browser : readers) {
      const std::string answer = browser.ReadToEnd();
      EXPECT_TRUE(answer.size() > kAnswerBytes && answer.compare(answer.size() - kAnswerBytes, kAnswerBytes,
                                                                  Pattern(kAnswerBytes)) == 0)
          << answer.substr(0, 400);
    }
    {
      // The browser-proxy facade stops the proxy holding the lock, while
      // the writes of the tunnels' last bytes to the browsers wait for it.
      Zorv::Ng::CFrameworkLock lock;
      for (CStreamingBrowser& browser : leavers) browser.Reset();
      proxy->Shutdown();
    }
    proxy.reset();
    // Tunnels released by the last connections end on their own engine.
    EXPECT_TRUE(Zorv::Platform::Eventually([] { return _Private::CSelfDestructingObjectBase::LiveCount() == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Tunnels, HttpProxyServerStop, ::testing::Values(ETunnels::kVtp, ETunnels::kDirect),
                         [](const ::testing::TestParamInfo<ETunnels>& info) {
                           return std::string(info.param == ETunnels::kVtp ? "Vtp" : "Direct");
                         });

}  // namespace
}  // namespace Vtp::InternetExplorerProxy::HttpProxy
