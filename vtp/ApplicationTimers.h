// CApplicationTimers: the VTP core's one-shot timers (IOs_ApplicationTimers),
// whose expiries are delivered on a timer thread of their own with the
// framework lock held, so that connection control's timer handling is
// serialised with its link events.
//
//   CApplicationTimers& timers = CApplicationTimers::GetInstance();
//   timers.Init(Zorv::Ng::FrameworkLock());                // the facade's Init
//   timers.IOs_ApplicationTimers_StartTimer(id, 10000, this);
//   ... IApplicationTimers_TimerFired(id)                   // once, lock held
//   timers.Exit();                                          // the facade's Exit
//
// A timer is named by (id, callback); starting a running one restarts it
// with the new time-out. Due timers fire one per wake-up, each under its own
// hold of the lock, in expiry order; a timer started from inside a callback
// fires on a later wake-up, never inside the running one.
//
// Threads: StartTimer and StopTimer are called with the framework lock
// held. Exit may be called with it held (the application's exit does):
// a due callback that is waiting for the lock then gives up instead of
// holding the exit up, and no callback runs once Exit has begun.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimerThread.h"
#include "platform/Event.h"
#include "vtp/OsAdaptors.h"

namespace Vtp::win32 {

class CApplicationTimers final : public IOs_ApplicationTimers {
 public:
  static CApplicationTimers& GetInstance();

  // `clock` nullptr: the process-wide clock (tests give a stepped one).
  explicit CApplicationTimers(Zorv::Platform::IClock* clock = nullptr);
  ~CApplicationTimers() override;
  CApplicationTimers(const CApplicationTimers&) = delete;
  CApplicationTimers& operator=(const CApplicationTimers&) = delete;

  // Keeps the lock and starts the timer thread with no timer running.
  bool Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock);
  // Ends the timer thread; timers still pending never fire.
  void Exit();

  void IOs_ApplicationTimers_StartTimer(uintptr_t id, uint32_t timeoutMs, IApplicationTimers* callback) override;
  void IOs_ApplicationTimers_StopTimer(uintptr_t id, IApplicationTimers* callback) override;

  // Times a due callback found the lock held by another thread (tests wait
  // for it to know that a callback is waiting).
  uint64_t LockWaits() const { return lockWaits_.load(); }

 private:
  static void OnTimerThreadWakeup(void* self);
  void OnWakeup();
  // Takes the lock unless a stop is requested first.
  bool LockUnlessStopping();

  Zorv::Ng::CTimerThread timers_;
  Zorv::Ng::Synchronization::MeasuredCriticalSection* lock_ = nullptr;
  std::atomic<bool> stopping_{false};
  Zorv::Platform::CEvent stopEvent_{Zorv::Platform::CEvent::EReset::Manual};
  std::atomic<uint64_t> lockWaits_{0};
  bool running_ = false;
};

}  // namespace Vtp::win32
