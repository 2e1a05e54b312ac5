/*
 * Measures what share of each period the watched lock was held and reports when that share crosses
 * a threshold. The configuration class picks the threshold and starts the watch; from then on the
 * timer drives the checks. Each check divides the held ticks by the time since the previous check,
 * compares the result, reports a change and begins a new period. Thresholds, flags and the period
 * start are shared by both sides, so they are touched only with the lock held.
 */
#include "framework/LockUsageWatch.h"

#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::Synchronization {

// ---- CSynchronization -----------------------------------------------------

CSynchronization& CSynchronization::GetInstance() {
  // Never destroyed: threads and static destructors may still take the
  // framework lock while the process ends.
  static CSynchronization* const instance = new CSynchronization;
  return *instance;
}

CSynchronization::CSynchronization(MeasuredCriticalSection* lock, TimersV2::Timers* timers)
    : lock_(lock ? *lock : FrameworkLock()), timers_(timers) {}

CSynchronization::~CSynchronization() = default;

void CSynchronization::StartLockUsageGuard(uint32_t thresholdPercent) {
  raiseThreshold_ = thresholdPercent;
  // The values are unsigned, so a plain subtraction would wrap for thresholds below the
  // hysteresis: 3 gives 0 here, while 50 gives 45.
  clearThreshold_ = thresholdPercent < hysteresis_ ? 0 : thresholdPercent - hysteresis_;
  // A running watch takes the new thresholds at its next check.
  if (guardRunning_) return;
  // Holds and time before the start do not count: the period starts now.
  lock_.RestartMeasurement();
  // Reads the clock instead of the lock's acquire time, because the caller may have held the lock
  // for a while. If it took the lock 3 s before the start, those 3 s belong to no period.
  previousAcquiredAt_ = lock_.ReadCounter();
  TimersV2::Timers& timers = timers_ ? *timers_ : TimersV2::_Private::TimersImplementation::GetInstance();
  timers.StartTimer(kCheckIntervalMs, true, this, nullptr, &guardTimerId_,
                    "Zorv::Ng::Synchronization::CSynchronization::StartLockUsageGuard");
  guardRunning_ = true;
}

void CSynchronization::StopLockUsageGuard() {
  if (!guardRunning_) return;
  TimersV2::Timers& timers = timers_ ? *timers_ : TimersV2::_Private::TimersImplementation::GetInstance();
  timers.StopTimer(guardTimerId_);
  guardTimerId_ = TimersV2::kNoTimer;
  guardRunning_ = false;
}

// Runs with the lock held from free by the timer thread, so the lock's
// acquire time is the moment of this check.
void CSynchronization::ITimersTimerExpired(TimersV2::TimerHandle, void*) {
  const int64_t now = lock_.AcquiredAt();
  const int64_t period = now - previousAcquiredAt_;
  if (!watchStarted_) {
    // The flag survives a stop. Only the first check of the object's life reports a plain clear
    // without figures; a restarted watch judges its first period at once.
    watchStarted_ = true;
    SendStatus(false);
  } else {
    const uint64_t held = lock_.HeldTicks();
    // 64-bit throughout: held ticks times 100 overflows 32 bits long before
    // the share gets interesting.
    usagePercent_ = period <= 0 ? 0 : static_cast<uint32_t>(held * 100 / static_cast<uint64_t>(period));
    // Two thresholds keep the status from flipping around a single value. With 50 and 45, a share
    // of 50 raises, 46 stays raised, 45 clears and a following 47 stays clear.
    if (raised_) {
      if (clearThreshold_ >= usagePercent_) {
        SendStatus(false);
        raised_ = false;
        LogTrace::CLogTraceFacade::GetInstance().Log(
            "Status \"NGFrameworkLockUsageTooHigh\" was cleared. Safe lock usage threshold of %u%% was reached "
            "again",
            clearThreshold_);
      }
    } else if (usagePercent_ >= raiseThreshold_) {
      SendStatus(true);
      raised_ = true;
    }
    if (raised_) {
      LogTrace::CLogTraceFacade::GetInstance().Log(
          "Status \"NGFrameworkLockUsageTooHigh\" is being reported. Current lock usage is %u%% ", usagePercent_);
    }
    lastPeriod_ = period;
    lastHeldTicks_ = held;
    ++checkCount_;
  }
  // The period start and the held sum must move together, after the first check too; otherwise
  // holds of one period would be divided by the length of another.
  previousAcquiredAt_ = now;
  lock_.TakeHeldTicks();
}

void CSynchronization::SendStatus(bool raised) {
  // Without a sink only the message is dropped; the raised state and the log lines carry on.
  if (!statusSink_) return;
  SLockUsageStatus status;
  status.statusNumber = kLockUsageStatusNumber;
  status.type = raised ? kStatusTypeError : kStatusTypeOk;
  if (raised) {
    status.thresholdPercent = raiseThreshold_;
    status.usagePercent = usagePercent_;
  }
  statusSink_->SendLockUsageStatus(status);
}

// ---- CSynchronizationConfig -----------------------------------------------

namespace Private {

CSynchronizationConfig& CSynchronizationConfig::GetInstance() {
  static CSynchronizationConfig instance;
  return instance;
}

CSynchronizationConfig::CSynchronizationConfig(CSynchronization* synchronization)
    : synchronization_(synchronization ? *synchronization : CSynchronization::GetInstance()) {}

void CSynchronizationConfig::Start() {
  CFrameworkLock lock;
  uint32_t threshold = CSynchronization::kDefaultThreshold;
  // A failed read may have changed the variable, so the default is assigned again.
  if (configuration_ && !configuration_->GetThreshold(threshold)) threshold = CSynchronization::kDefaultThreshold;
  synchronization_.StartLockUsageGuard(threshold);
  // Registers once even if Start is called repeatedly; Exit resets the flag, so a later Start
  // registers again.
  if (configuration_ && !registered_) {
    configuration_->Register(*this);
    registered_ = true;
  }
}

void CSynchronizationConfig::Exit() {
  CFrameworkLock lock;
  synchronization_.StopLockUsageGuard();
  if (configuration_ && registered_) configuration_->Unregister(*this);
  registered_ = false;
}

void CSynchronizationConfig::OnThresholdChanged(bool deleted, uint32_t percent) {
  CFrameworkLock lock;
  // The percent is ignored when the value was deleted. A running watch keeps its timer and its
  // current period.
  synchronization_.StartLockUsageGuard(deleted ? CSynchronization::kDefaultThreshold : percent);
}

}  // namespace Private
}  // namespace Zorv::Ng::Synchronization
