// For tests only: configured connections on a test engine, fake-clock
// timers and a registry of their own, with a listener and a status sink
// that record what they hear.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/config/PushServiceTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "net/ConfigurationConnection.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/tls/SslClientLayer.h"
#include "net/tls/SslServerLayer.h"
#include "net/tls/TlsTestSupport.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Connections::Testing {

// What a listener heard; guarded by the framework lock (every call holds it).
class CRecordingListener final : public IConfigurationConnection {
 public:
  struct SEvent {
    char what;  // 'c' connect, 'x' close, 'd' data
    uint32_t link;
    std::string name, address;
    uint32_t port;
    uintptr_t context;
    std::string data;
  };
  void IConfigurationConnectionConnect(uint32_t link, const std::string& name, const std::string& address,
                                       uint32_t port, bool, uintptr_t* userContext) override {
    *userContext = 1000 + link;
    events.push_back({'c', link, name, address, port, *userContext, {}});
  }
  void IConfigurationConnectionClose(uintptr_t context, uint32_t link, const std::string& name,
                                     const std::string& address, uint32_t port, bool) override {
    events.push_back({'x', link, name, address, port, context, {}});
  }
  void IConfigurationConnectionData(uintptr_t context, uint32_t link, const std::string& name,
                                    const std::string& address, uint32_t port, bool, const uint8_t* data,
                                    uint32_t length) override {
    events.push_back({'d', link, name, address, port, context, std::string(reinterpret_cast<const char*>(data), length)});
  }
  size_t Count(char what) {
    CFrameworkLock lock;
    size_t count = 0;
    for (const SEvent& event : events) count += event.what == what;
    return count;
  }
  // The last event of that kind (the test checks Count first).
  SEvent Last(char what) {
    CFrameworkLock lock;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->what == what) return *it;
    }
    return {};
  }
  // "c5 x5 c7 ...": what happened to which link, for failure messages.
  std::string Story() {
    CFrameworkLock lock;
    std::string story;
    for (const SEvent& event : events) story += std::string(1, event.what) + std::to_string(event.link) + " ";
    return story;
  }
  std::string Received() {
    CFrameworkLock lock;
    std::string all;
    for (const SEvent& event : events) {
      if (event.what == 'd') all += event.data;
    }
    return all;
  }
  std::vector<SEvent> events;
};

class CRecordingStatusSink final : public IConnectionStatusSink {
 public:
  void SendConnectionStatus(const SConnectionStatus& status) override { reports.push_back(status); }
  std::vector<SConnectionStatus> Take() {
    CFrameworkLock lock;
    return std::exchange(reports, {});
  }
  std::vector<SConnectionStatus> reports;
};

class ConfigurationConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetRegistryFolder(folder_.Path());
    ASSERT_TRUE(engine_.Init(FrameworkLock(), 0, 3, false, false, &error_));
    pool_.Init();
    ASSERT_TRUE(timers_.Start());
    ASSERT_TRUE(timersV2_.Init());
    service_.SetStatusSink(&status_);
  }
  void TearDown() override {
    service_.Stop();
    engine_.Shutdown();
    EXPECT_TRUE(engine_.WaitUntilStopped(10000));
    timers_.Stop();
    {
      CFrameworkLock lock;
      timersV2_.Stop();
    }
    Platform::SetRegistryFolder("");
  }

  using Values = std::map<std::string, std::string>;  // a value that reads as a number is written as one
  // Writes a definition below `keyPath` (relative: below "system").
  static void WriteDefinition(const std::string& keyPath, const Values& values) {
    std::string registryPath = std::string(Configuration::CConfigurationStore::kDefaultRegistryKey) +
                               (keyPath[0] == '\\' ? keyPath : "\\system\\" + keyPath);
    Platform::HRegKey key = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser, registryPath, Platform::kKeyAllAccess, key), 0u);
    for (const auto& [name, value] : values) {
      if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
        const uint32_t number = static_cast<uint32_t>(std::stoul(value));
        Platform::RegistrySetValue(key, name, Platform::kRegDword, &number, 4);
      } else {
        Platform::RegistrySetValue(key, name, Platform::kRegSz, value.c_str(), value.size() + 1);
      }
    }
    Platform::RegistryCloseKey(key);
  }

  // Changes (or deletes) one definition as the management side does: the
  // values go into the configuration store and the push service hands them
  // to its subscribers as one batch.
  static void Push(const std::string& keyPath, const Values& values, bool deleted = false) {
    Configuration::TPushedValues pushed;
    for (const auto& [name, value] : values) {
      Configuration::CConfigurationValue record(value);
      if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) record.SetInt(std::stoi(value));
      pushed.emplace_back(name, record);
    }
    Configuration::PushValues(keyPath, pushed, deleted);
  }

  // Moves the fake time on by `ms` and waits for `happened`. The timer
  // thread may have measured its wait just before the move and so wait as
  // long again: the time then goes on in steps of 500 ms, up to 50 s more.
  template <typename F>
  bool AdvanceUntil(uint64_t ms, F happened) {
    clock_.Advance(ms);
    for (int step = 0; step < 100; ++step) {
      if (Platform::Eventually(happened, std::chrono::milliseconds(100))) return true;
      clock_.Advance(500);
    }
    return false;
  }

  Platform::CTestTempFolder folder_;
  Platform::CFakeClock clock_;
  CFrameworkThreadPool pool_;
  Timers::CTimers timers_{&clock_, &pool_};
  TimersV2::_Private::TimersImplementation timersV2_{&clock_, &pool_};
  SConnectionError error_;
  CAsyncTcp64 engine_;
  _Private::Ssl::SslClientLayer clientLayer_;
  _Private::Ssl::SslServerLayer serverLayer_{&timersV2_};
  CRecordingStatusSink status_;
  // Listeners outlive the service: its Stop at the end still tells them.
  CRecordingListener listener_, other_;
  CConfigurationConnection service_{{&engine_, &timers_, &clientLayer_, &serverLayer_}};
  const std::string address_ = TestPeers::PickLoopbackAddress();
};

}  // namespace Zorv::Ng::Connections::Testing
