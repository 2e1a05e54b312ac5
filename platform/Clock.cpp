/*
 * Implements the real clock on the Linux time calls and a fake clock whose time moves only when a
 * test sets it. Callers reach either through Clock(), which reads one atomic pointer and falls
 * back to the real clock. A wait in the fake clock registers a tick event, and each change of time
 * sets these events so that the waiters compare their deadlines again. CTickCount64 builds on the
 * same interface and extends the 32-bit tick to 64 bits.
 */
#include "platform/Clock.h"

#include <time.h>

#include <algorithm>

namespace Zorv::Platform {

namespace {

// The monotonic clock does not jump when the wall clock is set, so the ticks and the performance
// counter derived from it never run backwards.
uint64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

SSystemTime FromTm(const tm& t, uint16_t milliseconds) {
  SSystemTime s;
  s.year = static_cast<uint16_t>(t.tm_year + 1900);
  s.month = static_cast<uint16_t>(t.tm_mon + 1);
  s.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
  s.day = static_cast<uint16_t>(t.tm_mday);
  s.hour = static_cast<uint16_t>(t.tm_hour);
  s.minute = static_cast<uint16_t>(t.tm_min);
  s.second = static_cast<uint16_t>(t.tm_sec);
  s.milliseconds = milliseconds;
  return s;
}

SSystemTime RealTime(bool local) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  if (local) {
    ::localtime_r(&ts.tv_sec, &t);
  } else {
    ::gmtime_r(&ts.tv_sec, &t);
  }
  return FromTm(t, static_cast<uint16_t>(ts.tv_nsec / 1'000'000));
}

// The clock a test installed, nullptr for the real one.
std::atomic<IClock*> gClock{nullptr};

constexpr uint32_t kTimerPeriodMin = 1;
constexpr uint32_t kTimerPeriodMax = 1'000'000;

}  // namespace

// ---- CSystemClock -------------------------------------------------------

uint32_t CSystemClock::TickCount() { return static_cast<uint32_t>(TickCount64()); }
uint64_t CSystemClock::TickCount64() { return MonotonicNs() / 1'000'000; }
uint32_t CSystemClock::MultimediaTime() { return TickCount(); }
int64_t CSystemClock::PerformanceCounter() { return static_cast<int64_t>(MonotonicNs()); }
int64_t CSystemClock::PerformanceFrequency() { return 1'000'000'000; }
SSystemTime CSystemClock::LocalTime() { return RealTime(true); }
SSystemTime CSystemClock::UtcTime() { return RealTime(false); }
int64_t CSystemClock::UnixTime() { return static_cast<int64_t>(::time(nullptr)); }

// Linux timers already run at high resolution; there is no period to raise,
// so the calls answer success and change nothing.
bool CSystemClock::GetTimerCaps(STimerCaps& caps) {
  caps.periodMin = kTimerPeriodMin;
  caps.periodMax = kTimerPeriodMax;
  return true;
}
bool CSystemClock::BeginTimerPeriod(uint32_t) { return true; }
void CSystemClock::EndTimerPeriod(uint32_t) {}

// WaitUntil caps the time-out below kInfinite, so even a very distant deadline gives a finite
// wait.
bool IClock::WaitEventUntil(CEvent& event, uint64_t deadlineTick64) {
  return WaitEvent(event, WaitUntil(deadlineTick64, TickCount64()));
}

bool CSystemClock::WaitEvent(CEvent& event, uint32_t timeoutMs) { return event.Wait(timeoutMs); }
void CSystemClock::Sleep(uint32_t ms) {
  // 1500 ms become 1 s and 500,000,000 ns, since nanosleep rejects a nanosecond part of a full
  // second or more.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps just the
  // rest.
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

// ---- CFakeClock ---------------------------------------------------------

CFakeClock::CFakeClock(uint64_t startMs) : now_(startMs) {}

CFakeClock::~CFakeClock() {
  // Left installed, the process-wide clock would point at freed memory.
  IClock* self = this;
  // Clears the pointer only if it still names this clock; another installed clock stays.
  gClock.compare_exchange_strong(self, nullptr);
  std::unique_lock lock(mutex_);
  closing_ = true;
  for (CEvent* tick : ticks_) tick->Set();
  // The wait releases the mutex, which lets the woken threads remove their ticks.
  waitersLeft_.wait(lock, [&] { return ticks_.empty(); });
}

void CFakeClock::SetTime(uint64_t ms) {
  // The time changes before the waiters are woken, so a woken thread compares against the new
  // value.
  now_.store(ms);
  WakeWaiters();
}

void CFakeClock::Advance(uint64_t ms) {
  now_.fetch_add(ms);
  WakeWaiters();
}

void CFakeClock::WakeWaiters() {
  std::lock_guard lock(mutex_);
  for (CEvent* tick : ticks_) tick->Set();
}

int CFakeClock::Waiters() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(ticks_.size());
}

uint32_t CFakeClock::TickCount() { return static_cast<uint32_t>(now_.load()); }
uint64_t CFakeClock::TickCount64() { return now_.load(); }
uint32_t CFakeClock::MultimediaTime() { return TickCount(); }
// Microseconds, to match the frequency of 1,000,000 below.
int64_t CFakeClock::PerformanceCounter() { return static_cast<int64_t>(now_.load() * 1000); }
int64_t CFakeClock::PerformanceFrequency() { return 1'000'000; }

SSystemTime CFakeClock::UtcTime() {
  const uint64_t ms = now_.load();
  // With the default start of 1,000,000 ms and the default base, this gives 1,700,001,000.
  const time_t seconds = static_cast<time_t>(unixAtZero_ + static_cast<int64_t>(ms / 1000));
  tm t{};
  ::gmtime_r(&seconds, &t);
  return FromTm(t, static_cast<uint16_t>(ms % 1000));
}
SSystemTime CFakeClock::LocalTime() { return UtcTime(); }
int64_t CFakeClock::UnixTime() { return unixAtZero_ + static_cast<int64_t>(now_.load() / 1000); }

bool CFakeClock::GetTimerCaps(STimerCaps& caps) {
  if (!capsAvailable_) return false;
  caps.periodMin = kTimerPeriodMin;
  caps.periodMax = kTimerPeriodMax;
  return true;
}
bool CFakeClock::BeginTimerPeriod(uint32_t) {
  ++beginCalls_;
  return capsAvailable_;
}
void CFakeClock::EndTimerPeriod(uint32_t) { ++endCalls_; }

bool CFakeClock::WaitEvent(CEvent& event, uint32_t timeoutMs) {
  return WaitForDeadline(event, timeoutMs == kInfinite ? kNoDeadline : now_.load() + timeoutMs);
}

bool CFakeClock::WaitEventUntil(CEvent& event, uint64_t deadlineTick64) {
  // A caller's deadline equal to kNoDeadline would be taken as an infinite wait, so it is lowered
  // by one and stays finite, as in the IClock version.
  return WaitForDeadline(event, deadlineTick64 == kNoDeadline ? kNoDeadline - 1 : deadlineTick64);
}

bool CFakeClock::WaitForDeadline(CEvent& event, uint64_t deadline) {
  const bool infinite = deadline == kNoDeadline;
  const auto due = [&] { return !infinite && now_.load() >= deadline; };
  const auto left = [&] { return infinite ? kInfinite : WaitUntil(deadline, now_.load()); };
  // The tick is registered before the time is first compared, so an Advance
  // in between is not missed.
  CEvent tick;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return event.Wait(left());
    ticks_.push_back(&tick);
  }
  bool set = false;
  bool closed = false;
  uint32_t rest = 0;
  for (;;) {
    // Past the deadline the event still gets one last look.
    const int index = WaitAny({&event, &tick}, due() ? 0 : kInfinite);
    if (index == 0) {
      set = true;
      break;
    }
    if (due()) break;
    std::lock_guard lock(mutex_);
    if (closing_) {
      closed = true;
      // Computed while the mutex is held, because the destructor may finish once this thread's
      // tick is removed.
      rest = left();
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // The tick lives on this thread's stack, so its pointer must leave the list before the
    // function returns.
    ticks_.erase(std::remove(ticks_.begin(), ticks_.end(), &tick), ticks_.end());
    // Notifying under the mutex keeps the destructor from returning, and the condition variable
    // from vanishing, during the call.
    if (closing_) waitersLeft_.notify_all();
  }
  // Once the clock is closing it may be gone by now: the rest of the wait
  // touches nothing of it.
  return closed ? event.Wait(rest) : set;
}

void CFakeClock::Sleep(uint32_t ms) {
  // Nobody else can reach this event, so only the passing of the clock's time ends the sleep.
  CEvent never(CEvent::EReset::Manual);
  WaitEvent(never, ms);
}

// ---- process-wide clock -------------------------------------------------

namespace {
CSystemClock& SystemClock() {
  static CSystemClock clock;
  return clock;
}
}  // namespace

IClock& Clock() {
  // Acquire pairs with the release in SetClock: a thread that sees the pointer also sees the clock
  // fully built.
  IClock* clock = gClock.load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

void SetClock(IClock* clock) { gClock.store(clock, std::memory_order_release); }

// ---- CTickCount64 -------------------------------------------------------

uint64_t CTickCount64::Read() {
  IClock& clock = clock_ ? *clock_ : Clock();
  // Read under the lock: two readings taken outside it could be applied in
  // the wrong order, and the step between them would count twice.
  std::lock_guard lock(mutex_);
  return Count(clock.TickCount());
}

uint64_t CTickCount64::Read(uint64_t& clockTick64) {
  IClock& clock = clock_ ? *clock_ : Clock();
  std::lock_guard lock(mutex_);
  // A single reading serves both results, so the count and clockTick64 describe the same moment.
  clockTick64 = clock.TickCount64();
  return Count(static_cast<uint32_t>(clockTick64));
}

uint64_t CTickCount64::Count(uint32_t now) {
  if (!started_) {
    started_ = true;
    previous_ = now;
    return 0;
  }
  // Unsigned subtraction carries across the wrap: from 0xFFFFFF00 to 0x100 the step is 0x200, or
  // 512 ms.
  const uint32_t step = now - previous_;
  if (step < 0x80000000u) total_ += step;
  // Follows a backward step too. From 1000 to 900 nothing is added, and a later 950 adds 50.
  previous_ = now;
  return total_;
}

namespace {
CTickCount64& ProcessTickCount64() {
  static CTickCount64 counter;
  return counter;
}
}  // namespace

uint64_t TickCount64() { return ProcessTickCount64().Read(); }
uint64_t TickCount64(uint64_t& clockTick64) { return ProcessTickCount64().Read(clockTick64); }

}  // namespace Zorv::Platform
