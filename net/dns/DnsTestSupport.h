// For tests only: what the tests of the DNS requests and of the time query
// above them share: a log of the outcomes a requester heard, the script
// stand-ins on their own address, the test's own resolv.conf and the
// system settings a case writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsTransport.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/udp/Udp.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::Ng::Dns::DnsTest {

// The outcomes in the order they came; a recorder derives from it and
// records from its callbacks.
template <class TOutcome>
class COutcomeLog {
 public:
  // The first outcome, once there is one (real time: the peers answer).
  std::optional<TOutcome> Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!Platform::Eventually([&] { return Count() > 0; }, limit)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return outcomes_.front();
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }

 protected:
  void Record(TOutcome outcome) {
    // Every report comes with the framework lock held.
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    std::lock_guard lock(mutex_);
    outcomes_.push_back(std::move(outcome));
  }

 private:
  std::mutex mutex_;
  std::vector<TOutcome> outcomes_;
};

// A test's fake clock, held in a base listed before the fixture: the
// fixture's timer services end their threads in their destructors, so the
// clock those threads wait on must be destroyed after them.
struct CFakeClockHolder {
  Platform::CFakeClock clock_;
};

// The services the DNS transports run on, for one test: the framework's
// UDP layer, a thread pool and timers of the test's own and, when asked, a
// TCP engine on the second timers. Call Start under ASSERT_NO_FATAL_FAILURE
// in SetUp and Stop in TearDown.
class CDnsTestServices {
 public:
  // `timersClock` drives the DNS transports' timers, `timersV2Clock` the
  // second timers (the TCP engine's and whatever the test hands them to);
  // nullptr is the real clock.
  explicit CDnsTestServices(Platform::IClock* timersClock = nullptr, Platform::IClock* timersV2Clock = nullptr)
      : timers_(timersClock, &pool_), timersV2_(timersV2Clock, &pool_) {}

  void Start(bool withTcp, bool withUdp = true) {
    withUdp_ = withUdp;
    CFrameworkThreadPool::GetInstance().Init();
    if (withUdp_) {
      ASSERT_TRUE(Connections::CUdp::GetInstance().Init());
    }
    pool_.Init();
    ASSERT_TRUE(timers_.Start());
    ASSERT_TRUE(timersV2_.Init());
    if (withTcp) {
      tcp_.SetTimers(&timersV2_);
      ASSERT_TRUE(tcp_.Init(FrameworkLock(), 0, 2, false, false));
      tcpStarted_ = true;
    }
    _Private::SetDnsServices({&timers_, &pool_, tcpStarted_ ? &tcp_ : nullptr});
  }

  void Stop() {
    if (tcpStarted_) {
      tcp_.Shutdown();
      tcp_.WaitUntilStopped(10000);
      tcpStarted_ = false;
    }
    SetResolvConfPath("");
    if (withUdp_) {
      Connections::CUdp::GetInstance().Exit();
      EXPECT_TRUE(Connections::CUdp::GetInstance().WaitUntilEmpty(10000));
    }
    // Only once no UDP socket is left: a DNS transport ending on an I/O
    // thread still reaches its timers.
    _Private::SetDnsServices({});
  }

  CFrameworkThreadPool& Pool() { return pool_; }
  Timers::CTimers& DnsTimers() { return timers_; }
  TimersV2::_Private::TimersImplementation& TimersV2() { return timersV2_; }
  Connections::CAsyncTcp64& Tcp() { return tcp_; }

 private:
  CFrameworkThreadPool pool_;
  Timers::CTimers timers_;
  TimersV2::_Private::TimersImplementation timersV2_;
  Connections::CAsyncTcp64 tcp_;
  bool tcpStarted_ = false;
  bool withUdp_ = true;
};

inline constexpr const char* kDnsStandIn = "net/dns/testdata/DnsStandIn.py";

// A stand-in script of the source tree (its path from the top) on `address`,
// answering as `mode` says, once it is ready.
inline ::testing::AssertionResult StartStandIn(TestPeers::CPeerProcess& process, const char* script,
                                               const std::string& address, const std::string& mode,
                                               const std::string& folder) {
  if (!process.Start({TestPeers::DebianPython(), ZORV_SOURCE_DIR + "/" + script, address,
                      TestPeers::PickLoopbackAddress(), mode},
                     folder)) {
    return ::testing::AssertionFailure() << script << " did not start: " << process.Output();
  }
  if (!process.WaitForOutput("ready")) return ::testing::AssertionFailure() << process.Output();
  return ::testing::AssertionSuccess();
}

// The system's DNS server, from a resolv.conf in the test's folder.
inline void UseSystemServer(const Platform::CTestTempFolder& folder, const std::string& server) {
  std::ofstream(folder / "resolv.conf") << "nameserver " << server << "\n";
  SetResolvConfPath(folder / "resolv.conf");
}

// A value of the system settings under `section` (the registry folder must
// be the test's).
inline void WriteSystemSetting(const std::string& section, const char* name, const std::string& text) {
  Platform::HRegKey key = 0;
  ASSERT_EQ(Platform::RegistryCreateKey(
                Platform::kRegCurrentUser,
                std::string(Configuration::CConfigurationStore::kDefaultRegistryKey) + "\\system\\" + section,
                Platform::kKeyAllAccess, key),
            Platform::kErrorSuccess);
  Platform::RegistrySetValue(key, name, Platform::kRegSz, text.c_str(), text.size() + 1);
  Platform::RegistryCloseKey(key);
}

}  // namespace Zorv::Ng::Dns::DnsTest
