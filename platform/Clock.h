// Clocks behind one injectable interface.
//
// Everything that reads the time or waits for it (timers, the millisecond
// clock, trace time stamps, time-outs) goes through Clock(), so a test can
// install a CFakeClock and run a 30-minute or 2-hour timer in microseconds.
// The tick counts are milliseconds since an arbitrary start: the 32-bit one
// wraps after 49.7 days like the system tick count the framework was written
// for; the 64-bit one does not wrap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Event.h"

namespace Zorv::Platform {

// A calendar time, the fields in the order and ranges the traces print.
struct SSystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1..12
  uint16_t dayOfWeek = 0;  // 0 = Sunday
  uint16_t day = 0;        // 1..31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// The timer resolution limits, in milliseconds.
struct STimerCaps {
  uint32_t periodMin = 0;
  uint32_t periodMax = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;

  // Milliseconds, 32 bits, wrapping.
  virtual uint32_t TickCount() = 0;
  // Milliseconds, 64 bits, never wrapping.
  virtual uint64_t TickCount64() = 0;
  // The multimedia timer's milliseconds, 32 bits, wrapping.
  virtual uint32_t MultimediaTime() = 0;
  // A high-resolution counter and its counts per second.
  virtual int64_t PerformanceCounter() = 0;
  virtual int64_t PerformanceFrequency() = 0;
  virtual SSystemTime LocalTime() = 0;
  virtual SSystemTime UtcTime() = 0;
  // Seconds since 1970-01-01 UTC.
  virtual int64_t UnixTime() = 0;

  // The timer resolution: false when unavailable. Begin answers true when the
  // period was raised, and then End must be called with the same period.
  virtual bool GetTimerCaps(STimerCaps& caps) = 0;
  virtual bool BeginTimerPeriod(uint32_t periodMs) = 0;
  virtual void EndTimerPeriod(uint32_t periodMs) = 0;

  // Waits for the event at most timeoutMs of this clock's time; true when the
  // event was set. Timer threads wait through this so a fake clock drives them.
  virtual bool WaitEvent(CEvent& event, uint32_t timeoutMs) = 0;
  // Waits for the event until TickCount64() reaches deadlineTick64; true when
  // the event was set. A service that computed its next expiry from an
  // earlier reading waits through this: time that passes before the wait
  // begins shortens the wait instead of making it end late. This one turns
  // the deadline into a time-out at the moment it waits.
  virtual bool WaitEventUntil(CEvent& event, uint64_t deadlineTick64);
  virtual void Sleep(uint32_t ms) = 0;
};

// The wait, in milliseconds, from `now` until `expiry` (both on the same
// millisecond clock): 0 when due, and never the infinite wait however far
// away the expiry is.
inline uint32_t WaitUntil(uint64_t expiry, uint64_t now) {
  if (expiry <= now) return 0;
  const uint64_t wait = expiry - now;
  return wait >= kInfinite ? kInfinite - 1 : static_cast<uint32_t>(wait);
}

// No deadline: the wait ends only when woken.
inline constexpr uint64_t kNoDeadline = ~uint64_t{0};

// The real clock.
class CSystemClock final : public IClock {
 public:
  uint32_t TickCount() override;
  uint64_t TickCount64() override;
  uint32_t MultimediaTime() override;
  int64_t PerformanceCounter() override;
  int64_t PerformanceFrequency() override;
  SSystemTime LocalTime() override;
  SSystemTime UtcTime() override;
  int64_t UnixTime() override;
  bool GetTimerCaps(STimerCaps& caps) override;
  bool BeginTimerPeriod(uint32_t periodMs) override;
  void EndTimerPeriod(uint32_t periodMs) override;
  bool WaitEvent(CEvent& event, uint32_t timeoutMs) override;
  void Sleep(uint32_t ms) override;
};

// A clock that moves only when told. Its time is one 64-bit millisecond
// count; the 32-bit readings are its low half, so SetTime(0xFFFFFF00) and
// Advance(0x200) cross the 32-bit wrap. WaitEvent and WaitEventUntil return
// when the event is set or when the time has reached the deadline.
//
// Threads that live for the whole process (pool threads, writers) may
// still be waiting in it when a test ends: the destructor hands each such
// wait over to real time (the rest of its time-out, or no limit) and
// returns once they have all left the clock. A thread that has fetched the
// clock through Clock() but not yet called it is not covered: install it
// (CClockOverride) only around code whose threads the test controls.
class CFakeClock final : public IClock {
 public:
  explicit CFakeClock(uint64_t startMs = 1'000'000);
  ~CFakeClock() override;

  void SetTime(uint64_t ms);
  void Advance(uint64_t ms);
  // Calendar time at tick 0 (UTC seconds); local time equals UTC here.
  void SetUnixTimeAtZero(int64_t seconds) { unixAtZero_ = seconds; }
  void SetTimerCapsAvailable(bool available) { capsAvailable_ = available; }
  int BeginPeriodCalls() const { return beginCalls_; }
  int EndPeriodCalls() const { return endCalls_; }
  // Number of threads in WaitEvent or Sleep right now, infinite waits
  // included: a test waits for it before it advances the time.
  int Waiters() const;

  uint32_t TickCount() override;
  uint64_t TickCount64() override;
  uint32_t MultimediaTime() override;
  int64_t PerformanceCounter() override;
  int64_t PerformanceFrequency() override;
  SSystemTime LocalTime() override;
  SSystemTime UtcTime() override;
  int64_t UnixTime() override;
  bool GetTimerCaps(STimerCaps& caps) override;
  bool BeginTimerPeriod(uint32_t periodMs) override;
  void EndTimerPeriod(uint32_t periodMs) override;
  bool WaitEvent(CEvent& event, uint32_t timeoutMs) override;
  bool WaitEventUntil(CEvent& event, uint64_t deadlineTick64) override;
  void Sleep(uint32_t ms) override;

 private:
  void WakeWaiters();
  // deadline: a tick of now_, or kNoDeadline.
  bool WaitForDeadline(CEvent& event, uint64_t deadline);

  std::atomic<uint64_t> now_;
  // Set by the test before other threads read the clock.
  int64_t unixAtZero_ = 1'700'000'000;
  bool capsAvailable_ = true;
  std::atomic<int> beginCalls_{0};
  std::atomic<int> endCalls_{0};
  mutable std::mutex mutex_;
  std::vector<CEvent*> ticks_;  // one per waiting thread, guarded by mutex_
  bool closing_ = false;        // the destructor runs; guarded by mutex_
  std::condition_variable waitersLeft_;
};

// The process-wide clock: the real one unless a test installed another.
IClock& Clock();
// Installs `clock` (nullptr restores the real one). Install before starting
// the threads that read it.
void SetClock(IClock* clock);

// Installs a clock for one scope.
class CClockOverride {
 public:
  explicit CClockOverride(IClock& clock) { SetClock(&clock); }
  ~CClockOverride() { SetClock(nullptr); }
  CClockOverride(const CClockOverride&) = delete;
  CClockOverride& operator=(const CClockOverride&) = delete;
};

// A 64-bit millisecond count built from the 32-bit tick count: the first
// reading answers 0; each later one adds the 32-bit difference from the
// previous reading when it is below 0x80000000 (a backward step adds
// nothing). So it counts from its first use and survives the 49.7-day wrap.
class CTickCount64 {
 public:
  explicit CTickCount64(IClock* clock = nullptr) : clock_(clock) {}
  uint64_t Read();
  // The same count, and in clockTick64 the clock's TickCount64() it was
  // taken from (its low half is the 32-bit tick count), so a deadline on
  // this count converts to one on the clock (see IClock::WaitEventUntil).
  uint64_t Read(uint64_t& clockTick64);

 private:
  IClock* clock_;  // nullptr: the process-wide Clock()
  std::mutex mutex_;  // guards the three below and the reading of the tick
  bool started_ = false;
  uint32_t previous_ = 0;
  uint64_t total_ = 0;

  uint64_t Count(uint32_t tick);  // under mutex_
};

// The process-wide CTickCount64 over Clock().
uint64_t TickCount64();
uint64_t TickCount64(uint64_t& clockTick64);

}  // namespace Zorv::Platform
