// The framework's second timer service (timer engine V2).
//
// Most framework parts and several client classes arm their timers here: a
// caller implements TimersV2::ITimers, starts a timer and gets a handle back
// (the address of the timer's record, which the service creates and frees).
// One pool thread, "TimersImplementation::Init", waits for the earliest
// expiry and calls the owner back with the framework lock held.
//
//   CFrameworkLock lock;
//   Timers& timers = _Private::TimersImplementation::GetInstance();
//   timers.StartTimer(1000, /*repeating=*/true, this, nullptr, &handle_, "CEcho::Start");
//   ...
//   timers.StopTimer(handle_);
//
// Expiries are absolute 64-bit milliseconds on TickCount64. A repeating
// timer is re-armed from its scheduled expiry, so it does not drift. Due
// timers fire one per pass of the thread, in expiry order and, for equal
// expiries, in ascending record address.
//
// Handles: a repeating timer's handle is valid until StopTimer. A one-shot
// timer's record is freed when its ITimersTimerExpired call returns, so its
// owner clears the handle it keeps there and never passes it on afterwards.
//
// Every operation takes no lock of its own: callers hold the framework lock,
// which guards the service's table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"

namespace Zorv::Ng {
class CFrameworkThreadPool;
}

namespace Zorv::Ng::TimersV2 {

// A timer's handle: its record's address, pointer-sized.
using TimerHandle = uintptr_t;
inline constexpr TimerHandle kNoTimer = 0;

// The owner's callback, called on the timer thread with the framework lock held.
class ITimers {
 public:
  virtual void ITimersTimerExpired(TimerHandle handle, void* context) = 0;

 protected:
  ~ITimers() = default;
};

// The service's interface.
class Timers {
 public:
  // Creates and arms a new timer, stores its handle in *handle. Every call
  // makes a new timer, also when *handle already names one.
  virtual void StartTimer(uint32_t intervalMs, bool repeating, ITimers* owner, void* context, TimerHandle* handle,
                          const std::string& name) = 0;
  virtual void StartTimer(uint32_t intervalMs, ITimers* owner, void* context, TimerHandle* handle,
                          const std::string& name) = 0;
  // Re-arms for intervalMs from now (which becomes the timer's interval);
  // the repeating flag stays.
  virtual void RestartTimer(TimerHandle handle, uint32_t intervalMs) = 0;
  virtual void RestartTimer(TimerHandle handle) = 0;
  // Removes the timer and frees its record.
  virtual void StopTimer(TimerHandle handle) = 0;

 protected:
  ~Timers() = default;
};

namespace _Private {

class TimersImplementation final : public Timers {
 public:
  static TimersImplementation& GetInstance();

  // Tests build their own: `clock` drives time and waits (nullptr: the
  // process-wide clock and TickCount64), `pool` runs the thread (nullptr:
  // the process-wide pool).
  explicit TimersImplementation(Platform::IClock* clock = nullptr, CFrameworkThreadPool* pool = nullptr);
  // Stops the thread, waits until it has ended, frees every record left
  // without calling back.
  ~TimersImplementation();
  TimersImplementation(const TimersImplementation&) = delete;
  TimersImplementation& operator=(const TimersImplementation&) = delete;

  // Starts the timer thread; timers armed before it fire once it runs.
  // False when the thread could not be created.
  bool Init();
  // The thread ends at its next pass; nothing fires after this.
  void Stop();

  void StartTimer(uint32_t intervalMs, bool repeating, ITimers* owner, void* context, TimerHandle* handle,
                  const std::string& name) override;
  void StartTimer(uint32_t intervalMs, ITimers* owner, void* context, TimerHandle* handle,
                  const std::string& name) override;
  void RestartTimer(TimerHandle handle, uint32_t intervalMs) override;
  void RestartTimer(TimerHandle handle) override;
  void StopTimer(TimerHandle handle) override;

  // Number of armed timers; with the framework lock held.
  size_t GetTimerCount() const;
  // The absolute expiry of a live timer, 0 for kNoTimer; with the framework lock held.
  uint64_t GetExpiry(TimerHandle handle) const;
  // The service's clock, TickCount64 milliseconds.
  uint64_t Now();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace _Private
}  // namespace Zorv::Ng::TimersV2
