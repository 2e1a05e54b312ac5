// For tests only: the root of a management network in a process of its own
// (a test program run again as the peer of a two-process test), on parts of
// its own: a TCP engine, timers, store, push service and network storage.
// It listens on the nine ports of the port plan at the loopback address
// given, holds the values given and prints what its subscriber under
// "\machines" hears ("heard <key>|<name>=<value>").
//
//   CManagementRoot root(address, "\\machines\\pc\\app\\0\\system\\engine|port=5060;...");
//   ASSERT_TRUE(root.Start()) << root.ErrorText();
#pragma once

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <string>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/management/ConfigurationServerConnection.h"
#include "framework/management/NetworkStorage.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Registry.h"

namespace Zorv::Ng::Configuration::Testing {

class CManagementRoot final : public IPushService {
 public:
  // `values`: "key|name=number or text;..." (a text of digits is a number).
  CManagementRoot(const std::string& address, const std::string& values) : address_(address), values_(values) {}
  ~CManagementRoot() {
    if (connection_) {
      {
        CFrameworkLock lock;
        push_.SetManagementRegistrations(nullptr);
        push_.UnregisterAll(reinterpret_cast<uintptr_t>(this));
      }
      connection_.reset();
    }
    engine_.Shutdown();
    engine_.WaitUntilStopped(30000);
    timers_.Stop();
    timersV2_.Stop();
  }

  bool Start() {
    CFrameworkThreadPool::GetInstance().Init();
    if (!timers_.Start() || !timersV2_.Init()) return false;
    engine_.SetTimers(&timersV2_);
    if (!engine_.Init(FrameworkLock(), 0, 2, false, false)) return false;
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    store_.TerminateBasePath();
    push_.SetConfigurationKind(1);
    CConfigurationServerConnection::SSettings settings;
    settings.identity = {1, "pc", "root", "0", "1.0"};
    in_addr parsed{};
    if (inet_pton(AF_INET, address_.c_str(), &parsed) != 1) return false;
    settings.listenAddress = ntohl(parsed.s_addr);
    settings.root = true;
    connection_ = std::make_unique<CConfigurationServerConnection>(
        settings, CConfigurationServerConnection::SParts{{&store_, &push_, &storage_, &timersV2_}, &engine_, &timers_, &status_});
    {
      CFrameworkLock lock;
      push_.SetManagementRegistrations(&connection_->Handler());
      for (size_t start = 0, end; (end = values_.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string item = values_.substr(start, end - start);
        const size_t bar = item.find('|'), equals = item.find('=');
        if (bar == std::string::npos || equals == std::string::npos || equals < bar) continue;
        const std::string text = item.substr(equals + 1);
        const bool number = !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
        CConfigurationValue value;
        if (number) {
          value.SetInt(std::stoi(text));
        } else {
          value = CConfigurationValue(text);
        }
        store_.SetValue(item.substr(0, bar), item.substr(bar + 1, equals - bar - 1), value);
      }
      push_.RegisterAtBase("\\machines", "", this, reinterpret_cast<uintptr_t>(this));
    }
    return connection_->Start();
  }

  std::string ErrorText() const { return connection_ ? connection_->GetErrorText() : "the root's parts did not start"; }
  Connections::CAsyncTcp64& Engine() { return engine_; }

  void OnValueChanged(uintptr_t, const std::string& keyPath, const std::string& valueName,
                      const CConfigurationValue& value, bool deleted) override {
    std::printf("heard %s|%s=%s\n", keyPath.c_str(), valueName.c_str(), deleted ? "deleted" : value.MaskedText().c_str());
    std::fflush(stdout);
  }
  void OnChangesComplete(uintptr_t) override {}

 private:
  const std::string address_;
  const std::string values_;
  CFrameworkThreadPool pool_;
  Timers::CTimers timers_{nullptr, &pool_};
  TimersV2::_Private::TimersImplementation timersV2_{nullptr, &pool_};
  Connections::CAsyncTcp64 engine_;
  CConfigurationStore store_;
  CPushService push_{&store_};
  CNetworkStorage storage_{&store_, &timers_};
  Fcr::CFcrMessageConnection status_;
  std::unique_ptr<CConfigurationServerConnection> connection_;
};

}  // namespace Zorv::Ng::Configuration::Testing
