// The framework lock: one process-wide recursive lock, and the watch over
// how much of the time it is held.
//
// Every framework service, the client engine, the calls and most callbacks
// take this lock before they touch shared state, so the program behaves as
// if one thread at a time ran its logic. It is the outer lock of the
// program: a thread that also needs a lock of its own (a queue's, the thread
// pool's) takes the framework lock first.
//
//   void CSomething::OnEvent() {
//     Zorv::Ng::CFrameworkLock lock;        // held for the scope
//     ...
//     {
//       Zorv::Ng::CFrameworkUnlock unlock;  // given up completely, e.g. to join
//       thread.Join();                      // a thread that needs the lock
//     }                                     // every level taken back
//   }
//
// The lock measures how long it is held (only the outermost acquire and
// release of a thread count), on a coarse ticker that runs while the watch
// runs. The lock-usage watch looks at the held share of every ten-second
// period and raises the status "NGFrameworkLockUsageTooHigh" while the
// share is at or above a configured threshold; it reports through
// ILockUsageStatus and reads its threshold through ILockUsageConfiguration,
// which the status-message and configuration services fill in when they
// start.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/TimersImplementation.h"
#include "platform/CoarseCounter.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Synchronization {

// The framework lock itself: a recursive lock that adds up how long it is
// held. The measurement fields are written only by the owning thread while
// it holds the lock and read by the watch under the lock.
//
// Every framework service takes it, so the outermost acquire and release
// are kept near the cost of a plain mutex: the thread id is an inline
// thread-local read, the levels are counted here by the owner alone (no
// atomic read-modify-write beyond the mutex's own), and the hold is timed
// on the coarse ticker, a relaxed load per reading. The object has cache
// lines of its own, so no neighbour's writes pull them away from the owner.
class alignas(64) MeasuredCriticalSection {
 public:
  // `clock` drives the measurement (tests pass a fake clock); nullptr uses
  // the coarse ticker (platform/CoarseCounter.h), which the lock-usage
  // watch keeps running: the ten-second shares it computes need no finer
  // steps than a few milliseconds, and even a coarse clock read per
  // acquire and release would cost as much as the lock itself.
  explicit MeasuredCriticalSection(Platform::IClock* clock = nullptr);
  MeasuredCriticalSection(const MeasuredCriticalSection&) = delete;
  MeasuredCriticalSection& operator=(const MeasuredCriticalSection&) = delete;

  // Waits without limit whatever the time-out says; always true.
  bool Lock(uint32_t = Platform::kInfinite) {
    const Platform::ThreadId self = Platform::CurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++levels_;
      return true;
    }
    mutex_.Lock();
    owner_.store(self, std::memory_order_relaxed);
    levels_ = 1;
    acquiredAt_ = ReadCounter();
    return true;
  }
  // Releases one level; false, and nothing done, on a thread that does not
  // hold the lock.
  bool Unlock() {
    // A non-holder would otherwise end another thread's hold.
    if (!IsHeldByCurrentThread()) return false;
    if (--levels_ == 0) Release();
    return true;
  }

  bool IsHeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == Platform::CurrentThreadId();
  }
  // The levels the calling thread holds (0 when it holds none).
  uint32_t RecursionCount() const { return IsHeldByCurrentThread() ? levels_ : 0; }
  // The thread that acquired the lock from free, 0 while free.
  Platform::ThreadId Owner() const { return owner_.load(std::memory_order_relaxed); }

  // Releases every level the calling thread holds and answers how many; the
  // hold is measured as ending here. 0 and nothing done for a non-holder.
  uint32_t UnlockAll();
  // Takes the lock `levels` times; the hold is measured from here.
  void LockLevels(uint32_t levels);

  // Measurement, read under the lock. Counter ticks of Frequency() per second.
  int64_t Frequency() const { return frequency_; }
  int64_t AcquiredAt() const { return acquiredAt_; }
  uint64_t HeldTicks() const { return heldTicks_; }
  int64_t LastHold() const { return lastHold_; }
  // Answers the held ticks and starts counting from 0 again.
  uint64_t TakeHeldTicks();
  // The counter now.
  int64_t ReadCounter() const { return clock_ ? clock_->PerformanceCounter() : Platform::CoarseTicker(); }
  // Measures from now: nothing held so far counts, and the caller's hold in
  // progress (when it holds the lock) counts from here. Called by the
  // holder, or with no other thread using the lock.
  void RestartMeasurement();
  // True when the counter moves only while the coarse ticker runs.
  bool UsesCoarseTicker() const { return clock_ == nullptr; }

 private:
  void Release() {
    lastHold_ = ReadCounter() - acquiredAt_;
    if (lastHold_ > 0) heldTicks_ += static_cast<uint64_t>(lastHold_);
    owner_.store(0, std::memory_order_relaxed);
    mutex_.Unlock();
  }

  // What an outermost acquire touches fills the first cache line; the
  // release adds the two sums on the second.
  //
  // Taken once per outermost hold; the levels above it are counted in
  // levels_.
  Platform::CMutex mutex_;
  // Written by the owner only, while it holds mutex_. Only the owner can
  // find its own id here, so a relaxed read answers "do I hold it" exactly.
  std::atomic<Platform::ThreadId> owner_{0};
  uint32_t levels_ = 0;
  Platform::IClock* const clock_;
  int64_t acquiredAt_ = 0;
  // 64 bits: a 32-bit sum of nanosecond ticks would wrap within seconds.
  uint64_t heldTicks_ = 0;
  int64_t lastHold_ = 0;
  const int64_t frequency_;
};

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

// The process-wide lock and its usage watch. Everything here except
// GetFrameworkLock and IsLockedByCurrentThread runs with the framework lock
// held; the watch's fields are guarded by it.
class CSynchronization : public TimersV2::ITimers {
 public:
  static constexpr uint32_t kDefaultThreshold = 50;
  static constexpr uint32_t kHysteresis = 5;
  static constexpr uint32_t kCheckIntervalMs = 10000;

  static CSynchronization& GetInstance();

  // `lockClock` drives the lock's measurement, `timers` runs the watch's
  // timer (nullptr: the process-wide timer service V2). Tests build their own.
  explicit CSynchronization(Platform::IClock* lockClock = nullptr, TimersV2::Timers* timers = nullptr);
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
  // Starts the coarse ticker the lock measures with, when it uses it; the
  // measurement starts afresh, since the ticker stood still while stopped.
  bool StartTicker();

  MeasuredCriticalSection lock_;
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
  // The coarse ticker runs for this watch (only when the lock uses it).
  bool tickerRunning_ = false;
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

namespace Zorv::Ng {

// The process-wide framework lock. Inline with the scope guard below: it
// is taken on every framework path.
inline Synchronization::MeasuredCriticalSection& FrameworkLock() {
  static Synchronization::MeasuredCriticalSection& lock =
      Synchronization::CSynchronization::GetInstance().GetFrameworkLock();
  return lock;
}

// Holds the framework lock for a scope.
class CFrameworkLock {
 public:
  CFrameworkLock() { FrameworkLock().Lock(); }
  ~CFrameworkLock() { FrameworkLock().Unlock(); }
  CFrameworkLock(const CFrameworkLock&) = delete;
  CFrameworkLock& operator=(const CFrameworkLock&) = delete;
};

// Gives the framework lock up completely for a scope (every level the
// calling thread holds) and takes the same number back afterwards, around a
// modal loop or a wait for a thread that may need the lock. The trace
// indentation is taken away with the levels and restored with them, so a
// thread that takes the lock in between starts unindented. On a thread that
// does not hold the lock it does nothing: releasing would free another
// thread's lock.
class CFrameworkUnlock {
 public:
  CFrameworkUnlock();
  ~CFrameworkUnlock();
  CFrameworkUnlock(const CFrameworkUnlock&) = delete;
  CFrameworkUnlock& operator=(const CFrameworkUnlock&) = delete;

 private:
  uint32_t levels_ = 0;
  uint32_t traceDepth_ = 0;
};

}  // namespace Zorv::Ng
