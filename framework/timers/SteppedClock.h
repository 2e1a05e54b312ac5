// For tests only: a clock that moves only when a test says so and that lets
// the test wait until the timer threads have done everything the current
// time asks of them.
//
// A timer thread computes a wait from the clock and then waits; if the test
// moved the clock between the two, the thread would wait from the wrong
// moment. Settle() closes that gap: it returns once every expected thread
// sits in WaitEvent with its event clear and its deadline still ahead, so
// nothing more happens until the test acts. A test therefore settles before
// every Advance and before it looks at what has fired.
//
// SetEarlyWake(ms) makes waits end up to that many milliseconds before
// their deadline, as the system's timer may; timer services with an early
// tolerance are tested with it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace Zorv::Ng::Testing {

class CSteppedClock final : public Platform::IClock {
 public:
  explicit CSteppedClock(uint64_t startMs = 0) : now_(startMs) {}

  void Advance(uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    moved_.notify_all();
  }
  // The system's tick count may step back (a reading taken before another
  // thread's later one looks the same).
  void StepBack(uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ -= ms;
  }
  // Moves the time on by `ms` right after the next reading of the tick count
  // on another thread than the caller's: the clock moves between a timer
  // thread's reading and its wait.
  void AdvanceAfterNextReadElsewhere(uint64_t ms) {
    std::lock_guard lock(mutex_);
    jump_ = ms;
    jumpSetter_ = std::this_thread::get_id();
  }
  void SetEarlyWake(uint64_t ms) {
    std::lock_guard lock(mutex_);
    earlyWake_ = ms;
  }
  uint64_t NowMs() {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Waits ended by their event so far.
  uint64_t EventWakes() {
    std::lock_guard lock(mutex_);
    return eventWakes_;
  }

  // True once `threads` threads wait with nothing due and no event set
  // (false after ten seconds of real time).
  bool Settle(size_t threads = 1) {
    for (int i = 0; i < 10000; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (waits_.size() == threads &&
            std::all_of(waits_.begin(), waits_.end(), [&](const SWait* w) { return !w->event->IsSet() && !Due(*w); })) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  uint32_t TickCount() override { return static_cast<uint32_t>(TickCount64()); }
  uint64_t TickCount64() override {
    std::lock_guard lock(mutex_);
    const uint64_t now = now_;
    if (jump_ != 0 && std::this_thread::get_id() != jumpSetter_) {
      now_ += jump_;
      jump_ = 0;
      moved_.notify_all();
    }
    return now;
  }
  uint32_t MultimediaTime() override { return TickCount(); }
  int64_t PerformanceCounter() override { return static_cast<int64_t>(NowMs() * 1000); }
  int64_t PerformanceFrequency() override { return 1'000'000; }
  Platform::SSystemTime LocalTime() override { return {}; }
  Platform::SSystemTime UtcTime() override { return {}; }
  int64_t UnixTime() override { return static_cast<int64_t>(NowMs() / 1000); }
  bool GetTimerCaps(Platform::STimerCaps& caps) override {
    caps.periodMin = 1;
    caps.periodMax = 1'000'000;
    return true;
  }
  bool BeginTimerPeriod(uint32_t) override { return true; }
  void EndTimerPeriod(uint32_t) override {}

  // The event is looked at only under the clock's lock, so Settle never
  // sees a waiter that has taken its event but not yet left.
  bool WaitEvent(Platform::CEvent& event, uint32_t timeoutMs) override {
    std::unique_lock lock(mutex_);
    return WaitLocked(lock, event, timeoutMs == Platform::kInfinite ? kNever : now_ + timeoutMs);
  }
  bool WaitEventUntil(Platform::CEvent& event, uint64_t deadlineTick64) override {
    std::unique_lock lock(mutex_);
    return WaitLocked(lock, event, deadlineTick64 == kNever ? kNever - 1 : deadlineTick64);
  }
  void Sleep(uint32_t ms) override {
    Platform::CEvent never(Platform::CEvent::EReset::Manual);
    WaitEvent(never, ms);
  }

 private:
  struct SWait {
    Platform::CEvent* event;
    uint64_t deadline;
  };
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  bool WaitLocked(std::unique_lock<std::mutex>& lock, Platform::CEvent& event, uint64_t deadline) {
    SWait wait{&event, deadline};
    waits_.push_back(&wait);
    bool set = false;
    for (;;) {
      if (event.Wait(0)) {
        set = true;
        ++eventWakes_;
        break;
      }
      if (Due(wait)) break;
      moved_.wait_for(lock, std::chrono::milliseconds(1));
    }
    waits_.erase(std::find(waits_.begin(), waits_.end(), &wait));
    return set;
  }

  bool Due(const SWait& wait) const {
    return wait.deadline != kNever && now_ + earlyWake_ >= wait.deadline;
  }

  std::mutex mutex_;
  std::condition_variable moved_;
  uint64_t now_;
  uint64_t earlyWake_ = 0;
  uint64_t eventWakes_ = 0;
  uint64_t jump_ = 0;
  std::thread::id jumpSetter_;
  std::vector<SWait*> waits_;  // guarded by mutex_
};

}  // namespace Zorv::Ng::Testing
