#include "net/proxy/ProxyDetect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace {

// Records the one report of a detection.
class CListener final : public IProxyDetect {
 public:
  void IProxyDetectSuccess(_Private::CProxyDetectPriv* detector, uint32_t requesterData,
                           const sockaddr_in* address) override {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    Record(detector, requesterData, std::string(text) + ":" + std::to_string(ntohs(address->sin_port)));
  }
  void IProxyDetectFailed(_Private::CProxyDetectPriv* detector, uint32_t requesterData, const char* text) override {
    Record(detector, requesterData, std::string("failed: ") + text);
  }
  // The report ("address:port" or "failed: text"), once it came.
  std::optional<std::string> Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!changed_.wait_for(hold, std::chrono::seconds(10), [&] { return !reports_.empty(); })) return std::nullopt;
    return reports_.front();
  }
  size_t Reports() {
    std::lock_guard<std::mutex> hold(mutex_);
    return reports_.size();
  }
  _Private::CProxyDetectPriv* detector = nullptr;
  uint32_t requesterData = 0;

 private:
  void Record(_Private::CProxyDetectPriv* from, uint32_t data, std::string report) {
    std::lock_guard<std::mutex> hold(mutex_);
    detector = from;
    requesterData = data;
    reports_.push_back(std::move(report));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> reports_;
};

// Sets the proxy variables for the scope (all others unset), then puts them back.
class CProxyVariables {
 public:
  explicit CProxyVariables(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const char* name : kNames) {
      saved_.emplace_back(name, Zorv::Platform::GetEnv(name));
      Zorv::Platform::UnsetEnv(name);
    }
    for (const auto& [name, value] : values) Zorv::Platform::SetEnv(name, value);
  }
  CProxyVariables(const CProxyVariables&) = delete;
  CProxyVariables& operator=(const CProxyVariables&) = delete;
  ~CProxyVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        Zorv::Platform::SetEnv(name, *value);
      } else {
        Zorv::Platform::UnsetEnv(name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                           "no_proxy",   "NO_PROXY",    "all_proxy",  "ALL_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// libproxy reads the environment here (PX_CONFIG_ORDER=envvar for this test program).
TEST(ProxyDetect, ReportsTheProxyOfTheUsersSettingsOrWhyThereIsNone) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> variables;
    const char* report;
  } cases[] = {
      {"dotted address", {{"https_proxy", "http://10.1.2.3:3128"}}, "10.1.2.3:3128"},
      {"host name, resolved", {{"https_proxy", "http://localhost:8080/"}}, "127.0.0.1:8080"},
      {"user information left out", {{"https_proxy", "http://ann:secret@10.1.2.3:8080/"}}, "10.1.2.3:8080"},
      {"http proxy for an https URL", {{"http_proxy", "http://10.1.2.4:80"}}, "10.1.2.4:80"},
      {"nothing configured", {}, "failed: No proxies configured"},
      {"host exempt", {{"https_proxy", "http://10.1.2.3:3128"}, {"no_proxy", "service.example"}},
       "failed: No proxies configured"},
      {"only a SOCKS proxy", {{"https_proxy", "socks5://10.1.2.3:1080"}}, "failed: No proxies configured"},
      {"no port", {{"https_proxy", "http://proxyhost"}}, "failed: Could not extract proxy (a)"},
      {"name that does not resolve", {{"https_proxy", "http://nothing.invalid:3128"}},
       "failed: Could not resolve proxyhostname [nothing.invalid]"},
      {"neither name nor address", {{"https_proxy", "http://10.1.2:3128"}},
       "failed: Could not resolve proxyhostname [10.1.2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CProxyVariables variables(c.variables);
    CListener listener;
    _Private::CProxyDetectPriv* detector = nullptr;
    ASSERT_TRUE(CProxyDetect::Start(&listener, 42, &detector, "https://service.example/path"));
    EXPECT_EQ(listener.Wait(), c.report);
    EXPECT_EQ(listener.detector, detector);
    EXPECT_EQ(listener.requesterData, 42u);
    // The detector is gone once its report is over.
    EXPECT_EQ(CProxyDetect::RunningCount(), 0u);
  }
}

TEST(ProxyDetect, NobodyIsToldAfterCancelAndALateCancelIsHarmless) {
  CProxyVariables variables({std::make_pair("https_proxy", "http://10.1.2.3:3128")});
  CListener cancelled;
  {
    // Holding the framework lock keeps the report from coming first.
    Zorv::Ng::CFrameworkLock lock;
    _Private::CProxyDetectPriv* detector = nullptr;
    ASSERT_TRUE(CProxyDetect::Start(&cancelled, 1, &detector, "https://service.example/"));
    CProxyDetect::Cancel(detector);
  }
  EXPECT_TRUE(Zorv::Platform::Eventually([] { return CProxyDetect::RunningCount() == 0; }));
  EXPECT_EQ(cancelled.Reports(), 0u);

  CListener reported;
  _Private::CProxyDetectPriv* detector = nullptr;
  ASSERT_TRUE(CProxyDetect::Start(&reported, 2, &detector, "https://service.example/"));
  ASSERT_EQ(reported.Wait(), "10.1.2.3:3128");
  CProxyDetect::Cancel(detector);  // already reported and gone: nothing happens
  EXPECT_EQ(reported.Reports(), 1u);
}

}  // namespace
