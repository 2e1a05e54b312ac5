// The lock-usage watch: how much of the time the framework lock is held.
//
// The watch looks at the held share of every ten-second period and raises
// the status "NGFrameworkLockUsageTooHigh" while the share is at or above a
// configured threshold; it reports through ILockUsageStatus and reads its
// threshold through ILockUsageConfiguration, which the status-message and
// configuration services fill in when they start. The framework start
// starts it last (CSynchronizationConfig::Start) and its exit stops it
// first. The lock itself (framework/lock/FrameworkLock.h) measures its
// holds on the kernel's coarse clock; the watch only reads the sums, so it
// costs no thread, and its only wake-up is the ten-second check.
#pragma once

#include <cstdint>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Clock.h"

namespace Zorv::Ng::Synchronization {

// The lock-usage status message the watch sends (status number 1779): the
// status-message service turns it into its message and the local-agent
// connection sends it.
struct SLockUsageStatus {
  uint32_t statusNumber = 0;
  uint32_t type = 0;  // kStatusTypeOk (cleared) or kStatusTypeError (raised)
  // Only when raised: field kThresholdTextField holds kThresholdTextFormat
  // formatted with the raise threshold, field kUsageField the usage.
  uint32_t thresholdPercent = 0;
  uint32_t usagePercent = 0;
};

inline constexpr uint32_t kLockUsageStatusNumber = 1779;
inline constexpr uint32_t kStatusTypeOk = 1;
inline constexpr uint32_t kStatusTypeError = 2;
inline constexpr uint32_t kThresholdTextField = 1043;
inline constexpr uint32_t kUsageField = 1306;
inline constexpr const char* kThresholdTextFormat = "Threshold of %u%% was reached";

// Where the watch sends its status; called with the framework lock held.
class ILockUsageStatus {
 public:
  virtual ~ILockUsageStatus() = default;
  virtual void SendLockUsageStatus(const SLockUsageStatus& status) = 0;
};

// The usage watch over the framework lock (or a test's own lock). Everything
// here except GetFrameworkLock and IsLockedByCurrentThread runs with the
// watched lock held; the watch's fields are guarded by it.
class CSynchronization : public TimersV2::ITimers {
 public:
  static constexpr uint32_t kDefaultThreshold = 50;
  static constexpr uint32_t kHysteresis = 5;
  static constexpr uint32_t kCheckIntervalMs = 10000;

  static CSynchronization& GetInstance();

  // Watches `lock` (nullptr: the framework lock); `timers` runs the watch's
  // timer (nullptr: the process-wide timer service V2). Tests build their
  // own, on a lock of their own.
  explicit CSynchronization(MeasuredCriticalSection* lock = nullptr, TimersV2::Timers* timers = nullptr);
  ~CSynchronization();

  MeasuredCriticalSection& GetFrameworkLock() { return lock_; }
  bool IsLockedByCurrentThread() const { return lock_.IsHeldByCurrentThread(); }
  // The levels the calling thread holds.
  uint32_t GetLockCount() const { return lock_.RecursionCount(); }

  void StartLockUsageGuard(uint32_t thresholdPercent);
  void StopLockUsageGuard();
  // nullptr: statuses go nowhere (as with the client's options).
  void SetStatusSink(ILockUsageStatus* sink) { statusSink_ = sink; }

  // The watch's periodic check.
  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

  // For tests and diagnostics.
  bool IsGuardRunning() const { return guardRunning_; }
  bool IsRaised() const { return raised_; }
  uint32_t GetUsagePercent() const { return usagePercent_; }
  uint32_t GetRaiseThreshold() const { return raiseThreshold_; }
  uint32_t GetClearThreshold() const { return clearThreshold_; }
  uint32_t GetCheckCount() const { return checkCount_; }

 private:
  void SendStatus(bool raised);

  MeasuredCriticalSection& lock_;
  TimersV2::Timers* const timers_;
  ILockUsageStatus* statusSink_ = nullptr;
  bool watchStarted_ = false;
  bool guardRunning_ = false;
  TimersV2::TimerHandle guardTimerId_ = TimersV2::kNoTimer;
  int64_t previousAcquiredAt_ = 0;
  uint32_t checkCount_ = 0;
  int64_t lastPeriod_ = 0;
  uint64_t lastHeldTicks_ = 0;
  uint32_t usagePercent_ = 0;
  uint32_t raiseThreshold_ = kDefaultThreshold;
  uint32_t hysteresis_ = kHysteresis;
  uint32_t clearThreshold_ = kDefaultThreshold - kHysteresis;
  bool raised_ = false;
};

namespace Private {

class CSynchronizationConfig;

}  // namespace Private

// What the watch needs of the configuration service: the threshold value
// and its changes. Called with the framework lock held.
class ILockUsageConfiguration {
 public:
  virtual ~ILockUsageConfiguration() = default;
  // The number stored as kHighLockUsageThresholdName under kLockUsageKeyPath;
  // false when the value is absent.
  virtual bool GetThreshold(uint32_t& percent) = 0;
  // From now on, changes of that value go to config.OnThresholdChanged.
  virtual void Register(Private::CSynchronizationConfig& config) = 0;
  virtual void Unregister(Private::CSynchronizationConfig& config) = 0;
};

inline constexpr const char* kLockUsageKeyPath = "ngframeworklockusage";
inline constexpr const char* kHighLockUsageThresholdName = "highlockusagethreshold";

namespace Private {

// Starts the watch with the configured threshold at the end of the framework
// start and follows changes of it. Guarded by the framework lock.
class CSynchronizationConfig {
 public:
  static CSynchronizationConfig& GetInstance();
  explicit CSynchronizationConfig(CSynchronization* synchronization = nullptr);

  // nullptr: no configuration, the default threshold applies.
  void SetConfiguration(ILockUsageConfiguration* configuration) { configuration_ = configuration; }
  void Start();
  void Exit();
  // The configured value changed (deleted: back to the default).
  void OnThresholdChanged(bool deleted, uint32_t percent);

 private:
  CSynchronization& synchronization_;
  ILockUsageConfiguration* configuration_ = nullptr;
  bool registered_ = false;
};

}  // namespace Private
}  // namespace Zorv::Ng::Synchronization
