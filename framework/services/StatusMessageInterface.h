// The status-message interface: turns the status messages of a process into
// a reliable report to the local agent. Every status is kept in the cache
// under its key (type, process, instance, status number, ValueA, ValueB, host
// with concerning text, the message's key text):
//   - an unchanged status is not reported again once the agent acknowledged it;
//   - an Ok removes the Error of the same key (and an Error the Ok) and is
//     kept two hours, then dropped once acknowledged;
//   - repeated Unattended reports count up and go out again every 30 seconds
//     while new repeats come;
//   - Info, WatchDog, Maintenance and the rest go out once and are dropped;
//   - after each logon the whole cache goes out in order, one entry per
//     acknowledgement of the agent (packet type 11 with the entry's position);
//   - a ClearAll turns every stored error of a host, process and instance
//     into an Ok; the agent's clear requests (packet type 3) do the same for
//     one status.
// It sits on the local-agent link (FcrMessageInterfaceBase.h) and is what
// CFcrMessageConnection hands every status to (IStatusMessageInterface):
//
//   CStatusMessageInterface statusInterface;
//   CFcrMessageConnection::GetInstance().SetInterface(&statusInterface);
//   ... the framework's start calls Init, its exit Stop ...
//
// Threads: statuses arrive from any thread, packets from the engine's
// workers, cache timers from the second timer service's thread. Everything
// runs under the framework lock (and the interface's lock, which for the
// process-wide instance is the framework lock too).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/services/FcrMessageInterfaceBase.h"
#include "framework/services/StatusMessageCache.h"
#include "framework/status/FcrMessage.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Clock.h"

namespace Zorv::Ng::Fcr {

class CStatusMessageInterface final : public CFcrMessageInterfaceBase,
                                      public TimersV2::ITimers,
                                      public IStatusMessageInterface {
 public:
  static constexpr uint32_t kOkKeepMs = 7200000;
  static constexpr uint32_t kRepeatCheckMs = 30000;
  static constexpr int64_t kRepeatWindowSeconds = 30;

  // What the interface works with; nullptr: the framework's own.
  struct SServices {
    Connections::CAsyncTcp64* tcp = nullptr;
    Timers::CTimers* timers = nullptr;     // the link's reconnect timer
    TimersV2::Timers* timersV2 = nullptr;  // the cache's timers
    Platform::IClock* clock = nullptr;     // the statuses' times
    std::string computerName;              // empty: this computer's
  };
  // The agent's packets passed on to the program.
  struct SCallbacks {
    // Each status the agent sent back (after it was applied).
    std::function<void(const CStatusMessage&)> status;
    // Action requests (type 4, actions 1, 2, 3, 6) and message requests
    // (type 6, message types 1, 2).
    std::function<void(const CFcrMessage&)> packet;
    // kStateConnected on connect, kStateClosed on close.
    std::function<void(uint32_t)> connectionState;
  };

  CStatusMessageInterface() : CStatusMessageInterface(SServices{}) {}
  explicit CStatusMessageInterface(const SServices& services);
  // Stops the link and every cache timer.
  ~CStatusMessageInterface() override;

  // With the framework lock as the lock and no callbacks.
  bool Init(const SSettings& settings) override;
  // Ignored (true) when initialised already. A process number of 0 is looked
  // up by the executable's name; an unknown name refuses the start (false).
  // `lock` nullptr: an own lock.
  bool Init(const SSettings& settings, SCallbacks callbacks, Synchronization::MeasuredCriticalSection* lock);
  void Stop() override;

  bool SendStatusMessageEx(CStatusMessage& message, uint32_t instanceNumber, const std::string& concerning,
                           int32_t valueA, int32_t valueB, uint8_t ignoreCache, uint8_t log, int64_t unixTime) override;
  // Every stored Error of the host (empty: this computer), process and
  // instance becomes an Ok.
  void ClearProcessErrors(const std::string& host, uint32_t process, uint32_t instance);

  // The process catalogue's name of a number, else "Unknown (<number>)".
  static std::string GetProcessName(uint32_t number);

  // For tests: the cache (entries valid under the framework lock) and
  // whether a cache resend runs.
  CStatusMessageCache& Cache() { return cache_; }
  bool IsCacheIdle();

 private:
  struct SStatusItem;

  void SignalConnected() override;
  void ConnectionStateChanged(uint32_t state) override;
  void HandleDataPacket(const uint8_t* bytes, uint32_t length) override;
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

  bool SubmitStatus(const CStatusMessage& message, const std::string& host, uint32_t process, uint32_t instance,
                    const std::string& concerning, int32_t valueA, int32_t valueB, uint32_t repeatCount, uint8_t clear,
                    uint8_t ignoreCache, uint8_t log, int64_t time, const std::string& identity);
  void HandleMessage(SStatusItem& item);
  void Logon();
  void SendCache(uint64_t position);
  void HandleRepeatingTimeout(uint64_t position, TCachedStatusMessage& entry);
  void HandleOkTimeout(uint64_t position, TCachedStatusMessage& entry);
  void StartEntryTimer(TCachedStatusMessage& entry, uint32_t ms);
  // Encodes the packet into the send buffer; 0 when it does not fit.
  uint32_t Encode(CFcrMessage& packet);
  std::string LogLine(const char* leading, uint32_t process, uint32_t instance, const CStatusMessage& message);
  int64_t Now();

  TimersV2::Timers& timersV2_;
  Platform::IClock& clock_;
  std::string computerName_;
  CStatusMessageCache cache_;
  std::unique_ptr<Synchronization::MeasuredCriticalSection> ownLock_;
  // Guarded by the framework lock.
  std::array<uint8_t, 4> logOptions_{1, 1, 1, 1};
  uint32_t processNumber_ = 0;
  int32_t logonOptionA_ = -1;
  int32_t logonOptionB_ = -1;
  uint32_t instanceNumber_ = 0;
  uint8_t initialised_ = 0;
  uint8_t verbose_ = 0;
  SCallbacks callbacks_;
  std::string identity_;
  uint64_t cachePosition_ = 0;
  uint8_t cacheIdle_ = 1;
  uint32_t messageCounter_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace Zorv::Ng::Fcr
