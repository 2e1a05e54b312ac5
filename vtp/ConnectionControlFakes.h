// For tests only: fakes behind every seam of connection control (the
// configuration, the timers on a fake clock, the SSL connector, the
// emergency retrievers, the transport above it) and a builder of proxy
// information answers. Each fake guards what it records with its own mutex,
// so a test may also use them against real links.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vtp/PASClientMessage.h"
#include "vtp/PasAnswer.h"
#include "vtp/SslConnectionControl.h"
#include "vtp/VtpTestFakes.h"

namespace Vtp::Test {

using Zorv::Ng::Connections::Vtp::CPASClientMessage;

// The stored state in memory; the millisecond clock is the fake timers'
// (or the steady clock, with realClock).
class CFakeConfiguration final : public IOs_Configuration {
 public:
  std::string IOs_Configuration_GetMachineId() override { return machineId; }
  int32_t IOs_Configuration_GetInternetConnectionType() override { return 2; }
  void IOs_Configuration_GetProxyList(std::vector<SProxyAddress>& list) override {
    std::lock_guard lock(mutex_);
    list = proxyList_;
  }
  uint64_t IOs_Configuration_GetMilliseconds() override {
    if (realClock) {
      return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    }
    std::lock_guard lock(mutex_);
    return milliseconds_;
  }
  bool IOs_Configuration_GetTimedStartPosition(uint32_t& time, int32_t& position) override {
    std::lock_guard lock(mutex_);
    if (!timedStart_) return false;
    time = timedStartTime_;
    position = timedStartPos_;
    return true;
  }
  bool IOs_Configuration_GetOption(const std::string& name, std::string& value) override {
    std::lock_guard lock(mutex_);
    auto it = options_.find(name);
    if (it == options_.end()) return false;
    value = it->second;
    return true;
  }
  bool IOs_Configuration_GetWellKnownServerAddressList(const std::string& service,
                                                       std::vector<SServerAddress>& list) override {
    std::lock_guard lock(mutex_);
    list = servers_[service];
    return !list.empty();
  }
  bool IOs_Configuration_GetEnforcedProxyAddress(std::string& address, std::string& serviceName) override {
    std::lock_guard lock(mutex_);
    if (!enforcedPending_) return false;
    enforcedPending_ = false;
    address = enforced_.address;
    serviceName = enforced_.serviceName;
    return true;
  }
  void IOs_Configuration_SetProxyList(const std::vector<SProxyAddress>& list) override {
    std::lock_guard lock(mutex_);
    proxyList_ = list;
    ++proxyListWrites_;
  }
  void IOs_Configuration_SetTimedStartPosition(uint32_t time, int32_t position) override {
    std::lock_guard lock(mutex_);
    timedStart_ = true;
    timedStartTime_ = time;
    timedStartPos_ = position;
  }
  void IOs_Configuration_SetOption(const std::string& name, const std::string& value) override {
    std::lock_guard lock(mutex_);
    options_[name] = value;
  }
  void IOs_Configuration_SetWellKnownServerAddressList(const std::string& service,
                                                       const std::vector<SServerAddress>& list) override {
    std::lock_guard lock(mutex_);
    servers_[service] = list;
  }
  void IOs_Configuration_SetEnforcedProxyAddress(const std::string& address, const std::string& serviceName) override {
    std::lock_guard lock(mutex_);
    enforced_ = {address, serviceName};
    enforcedPending_ = true;
  }

  void EraseOption(const std::string& name) {
    std::lock_guard lock(mutex_);
    options_.erase(name);
  }
  void SetMilliseconds(uint64_t ms) {
    std::lock_guard lock(mutex_);
    milliseconds_ = ms;
  }
  std::vector<SProxyAddress> ProxyList() {
    std::lock_guard lock(mutex_);
    return proxyList_;
  }
  int ProxyListWrites() {
    std::lock_guard lock(mutex_);
    return proxyListWrites_;
  }
  std::map<std::string, std::vector<SServerAddress>> Servers() {
    std::lock_guard lock(mutex_);
    return servers_;
  }
  std::map<std::string, std::string> Options() {
    std::lock_guard lock(mutex_);
    return options_;
  }

  std::string machineId = "machine-0042";
  // Against real links: the milliseconds of the steady clock.
  bool realClock = false;

 private:
  std::mutex mutex_;
  std::vector<SProxyAddress> proxyList_;
  int proxyListWrites_ = 0;
  bool timedStart_ = false;
  uint32_t timedStartTime_ = 0;
  int32_t timedStartPos_ = 0;
  std::map<std::string, std::string> options_;
  std::map<std::string, std::vector<SServerAddress>> servers_;
  SProxyAddress enforced_;
  bool enforcedPending_ = false;
  uint64_t milliseconds_ = 1'000'000;
};

// Application timers on a fake clock: Advance fires, in order of expiry,
// every timer that falls due, each removed before its owner hears of it.
// The clock is shared with the configuration's millisecond count. Not for
// real links: it runs expiries on the caller's thread.
class CFakeTimers final : public IOs_ApplicationTimers {
 public:
  explicit CFakeTimers(CFakeConfiguration& configuration) : configuration_(configuration) {}
  void IOs_ApplicationTimers_StartTimer(uintptr_t id, uint32_t timeoutMs, IApplicationTimers* callback) override {
    timers_[{id, callback}] = {now_ + timeoutMs, timeoutMs};
  }
  void IOs_ApplicationTimers_StopTimer(uintptr_t id, IApplicationTimers* callback) override {
    timers_.erase({id, callback});
  }
  void Advance(uint64_t ms) {
    const uint64_t until = now_ + ms;
    for (;;) {
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      if (next == timers_.end() || next->second.due > until) break;
      const auto [id, callback] = next->first;
      SetNow(next->second.due);
      timers_.erase(next);
      callback->IApplicationTimers_TimerFired(id);
    }
    SetNow(until);
  }
  uint64_t Now() const { return now_; }
  // The time-outs of the running timers, in ms.
  std::vector<uint32_t> Running() const {
    std::vector<uint32_t> running;
    for (const auto& [key, timer] : timers_) running.push_back(timer.timeoutMs);
    std::sort(running.begin(), running.end());
    return running;
  }

 private:
  struct STimer {
    uint64_t due;
    uint32_t timeoutMs;
  };
  void SetNow(uint64_t now) {
    now_ = now;
    configuration_.SetMilliseconds(now);
  }
  CFakeConfiguration& configuration_;
  uint64_t now_ = 1'000'000;
  std::map<std::pair<uintptr_t, IApplicationTimers*>, STimer> timers_;
};

// The connector as lines ("Connect 10.0.0.1 443 svc -> 1", "Close 1 reason",
// "Cancel 1"); what is sent goes to `sent` per link. Connect fails while
// `failConnect` is set.
class CFakeConnector final : public IOs_SslConnector {
 public:
  explicit CFakeConnector(CEventLog& log) : log_(log) {}
  bool IOs_SslConnector_Connect(const std::string& address, int32_t port, const std::string& serviceName, uintptr_t,
                                uint32_t& handle, std::string& errorText, ISslConnector* callback) override {
    callback_ = callback;
    if (failConnect) {
      log_.Add("Connect " + address + " failed");
      errorText = "refused at once";
      return false;
    }
    handle = ++lastHandle;
    log_.Add("Connect " + address + " " + std::to_string(port) + " " + serviceName + " -> " + std::to_string(handle));
    return true;
  }
  bool IOs_SslConnector_SendData(uint32_t handle, const uint8_t* bytes, uint32_t length, std::string&) override {
    std::lock_guard lock(mutex_);
    sent_[handle].insert(sent_[handle].end(), bytes, bytes + length);
    return true;
  }
  bool IOs_SslConnector_Close(uint32_t handle, const std::string& reason) override {
    log_.Add("Close " + std::to_string(handle) + " " + reason);
    return true;
  }
  void IOs_SslConnector_Cancel(uint32_t handle) override { log_.Add("Cancel " + std::to_string(handle)); }

  Bytes Sent(uint32_t handle) {
    std::lock_guard lock(mutex_);
    return sent_[handle];
  }

  bool failConnect = false;
  uint32_t lastHandle = 0;

 private:
  CEventLog& log_;
  ISslConnector* callback_ = nullptr;
  std::mutex mutex_;
  std::map<uint32_t, Bytes> sent_;
};

// Retrievers whose Start answers come from a script per kind; an empty
// script answers "nothing". The retriever of a kind that answered
// "searching" is reachable through Pending() to deliver its result.
class CFakeRetrieverFactory final : public AddressRetriever::IVtpEmergencyProxyAddressRetrieverFactory {
 public:
  struct SAnswer {
    int32_t result;
    std::string address;
    std::string serviceName;
  };
  class CRetriever final : public AddressRetriever::VtpEmergencyProxyAddressRetriever {
   public:
    CRetriever(CFakeRetrieverFactory& factory, int32_t kind,
               AddressRetriever::IVtpEmergencyProxyAddressRetrieverResult* result)
        : VtpEmergencyProxyAddressRetriever(result), factory_(factory), kind_(kind) {}
    ~CRetriever() override {
      factory_.log_.Add("Delete " + std::string(AddressRetriever::EmergencyProxyMethodName(kind_)));
      if (factory_.pending_ == this) factory_.pending_ = nullptr;
    }
    int32_t Start(std::string& address, std::string& serviceName, uint32_t&) override {
      std::deque<SAnswer>& script = factory_.scripts_[kind_];
      factory_.log_.Add("Start " + std::string(AddressRetriever::EmergencyProxyMethodName(kind_)));
      if (script.empty()) return kNothing;
      const SAnswer answer = script.front();
      script.pop_front();
      address = answer.address;
      serviceName = answer.serviceName;
      if (answer.result == kSearching) factory_.pending_ = this;
      return answer.result;
    }
    AddressRetriever::IVtpEmergencyProxyAddressRetrieverResult* Owner() const { return Result(); }

   private:
    CFakeRetrieverFactory& factory_;
    int32_t kind_;
  };

  explicit CFakeRetrieverFactory(CEventLog& log) : log_(log) {}
  std::unique_ptr<AddressRetriever::VtpEmergencyProxyAddressRetriever> CreateRetriever(
      int32_t kind, AddressRetriever::IVtpEmergencyProxyAddressRetrieverResult* result, IOs_Dns*,
      IOs_WebRequest*) override {
    log_.Add("Create " + std::string(AddressRetriever::EmergencyProxyMethodName(kind)));
    return std::make_unique<CRetriever>(*this, kind, result);
  }
  void Script(int32_t kind, std::vector<SAnswer> answers) {
    for (SAnswer& answer : answers) scripts_[kind].push_back(std::move(answer));
  }
  CRetriever* Pending() const { return pending_; }

 private:
  CEventLog& log_;
  std::map<int32_t, std::deque<SAnswer>> scripts_;
  CRetriever* pending_ = nullptr;
};

// The transport above connection control, its reports as lines.
class CRecordingControlOwner final : public ISslConnectionControl, public ISslConnectionControlLog {
 public:
  explicit CRecordingControlOwner(CEventLog& log) : log_(log) {}
  void ISslConnectionControl_Connected(int32_t delayMs) override { log_.Add("Up " + std::to_string(delayMs)); }
  void ISslConnectionControl_ConnectError(int32_t code, const std::string& reason) override {
    log_.Add("ConnectError " + std::to_string(code) + " " + reason);
  }
  void ISslConnectionControl_Disconnected(int32_t code, const std::string& reason) override {
    log_.Add("Disconnected " + std::to_string(code) + " " + reason);
  }
  void ISslConnectionControl_PreferredWan(int32_t wan) override { log_.Add("PreferredWan " + std::to_string(wan)); }
  void ISslConnectionControl_ShutdownRequested() override { log_.Add("ShutdownRequested"); }
  void ISslConnectionControl_ProbeFailed() override { log_.Add("ProbeFailed"); }
  void ISslConnectionControl_Error(const std::string& text) override { log_.Add("Error " + text); }
  void ISslConnectionControlLog_Log(const std::string& text) override { log_.Add("Log " + text); }

 private:
  CEventLog& log_;
};

// The adaptors of a client transport on a real link: the given timers and
// connector, the fake UTC time, and the configuration on the real clock with
// the one proxy at `proxyAddress`.
inline SOsAdaptors RealLinkAdaptors(IOs_ApplicationTimers& timers, IOs_SslConnector& connector, CFakeUtcTime& utc,
                                    CFakeConfiguration& configuration, const std::string& proxyAddress) {
  SOsAdaptors adaptors;
  adaptors.timers = &timers;
  adaptors.connector = &connector;
  adaptors.utcTime = &utc;
  adaptors.configuration = &configuration;
  configuration.realClock = true;
  configuration.IOs_Configuration_SetProxyList({{proxyAddress, "proxy1"}});
  return adaptors;
}

}  // namespace Vtp::Test
