// The framework's first timer service.
//
// A framework part that implements Timers::ITimers starts, re-arms and stops
// timers identified by a pointer of its choosing (the timer key, unique
// across the service; CSessionBase uses its own address). One pool thread,
// "Timers", waits for the earliest expiry and calls the owner back with the
// framework lock held.
//
//   CFrameworkLock lock;
//   Timers::CTimers::GetInstance().StartTimer(this, this, 5000, /*repeating=*/false);
//
// Expiries are absolute 64-bit milliseconds on TickCount64. A repeating
// timer is re-armed from its scheduled expiry, so it does not drift. Due
// timers fire one per pass of the thread, in expiry order and, for equal
// expiries, in ascending key address. Inside the callback a one-shot timer
// is already gone and a repeating one already re-armed for its next period.
//
// The service has no lock of its own: callers hold the framework lock, which
// guards its tables, and the thread holds it for each pass.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Clock.h"

namespace Zorv::Ng {
class CFrameworkThreadPool;
}

namespace Zorv::Ng::Timers {

// The owner's callback: the timer with this key has expired.
class ITimers {
 public:
  virtual void ITimersExpiry(const void* key) = 0;

 protected:
  ~ITimers() = default;
};

class CTimers {
 public:
  static CTimers& GetInstance();

  // Tests build their own: `clock` drives time and waits (nullptr: the
  // process-wide clock and TickCount64), `pool` runs the thread (nullptr:
  // the process-wide pool).
  explicit CTimers(Platform::IClock* clock = nullptr, CFrameworkThreadPool* pool = nullptr);
  // Stops the thread and waits until it has ended; timers still armed are
  // dropped without callbacks.
  ~CTimers();
  CTimers(const CTimers&) = delete;
  CTimers& operator=(const CTimers&) = delete;

  // Starts the "Timers" thread; timers armed before it fire once it runs.
  // False when the thread could not be created.
  bool Start();
  // The thread ends at its next pass; nothing fires after this.
  void Stop();

  // Starts a timer, or re-arms the one with this key (which keeps calling
  // its first owner).
  void StartTimer(ITimers* owner, const void* key, uint32_t timeoutMs, bool repeating);
  void StopTimer(const void* key);
  bool IsTimerRunning(const void* key);

  // The service's clock, TickCount64 milliseconds.
  uint64_t Now();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Ng::Timers
