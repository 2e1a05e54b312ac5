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
#include "net/dns/DnsServers.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "tools/testpeers/NetPeers.h"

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

inline constexpr const char* kDnsStandIn = "net/dns/testdata/DnsStandIn.py";

// A stand-in script of the source tree (its path from the top) on `address`,
// answering as `mode` says, once it is ready.
inline ::testing::AssertionResult StartStandIn(TestPeers::CPeerProcess& process, const char* script,
                                               const std::string& address, const std::string& mode,
                                               const std::string& folder) {
  if (!process.Start({TestPeers::DebianPython(), std::string(ZORV_SOURCE_DIR "/") + script, address,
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
