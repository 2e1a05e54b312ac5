// CMainTimers: the main window's timers by small integer id, on the
// injectable clock (platform/Clock.h), so that a test runs a 30-second wait
// in microseconds.
//
// A timer repeats until it is killed; setting a running id again replaces
// its interval and starts it from now. The window that owns the timers
// drives them: after every change it learns when the next one is due
// (NextDueInMs, told through the schedule hook) and, when that time has
// come, calls RunDue, which hands each due timer's id to the expiry once.
//
//   CMainTimers timers;
//   timers.SetExpiry([&](uint32_t id) { controller.OnTimer(id); });
//   timers.Set(4, 500);
//   ... clock.Advance(500); timers.RunDue();   // OnTimer(4)
//
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace Zorv::Platform {
class IClock;
}

namespace Zorv::App {

class CMainTimers {
 public:
  using Expiry = std::function<void(uint32_t id)>;

  // nullptr: the process-wide clock.
  explicit CMainTimers(Platform::IClock* clock = nullptr) : clock_(clock) {}
  CMainTimers(const CMainTimers&) = delete;
  CMainTimers& operator=(const CMainTimers&) = delete;

  void SetExpiry(Expiry expiry) { expiry_ = std::move(expiry); }
  // Called after each change of the schedule (the window re-arms its wake-up).
  void SetScheduleChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  void Set(uint32_t id, uint32_t intervalMs);
  // Killing a timer that does not run is harmless.
  void Kill(uint32_t id);
  bool IsRunning(uint32_t id) const { return timers_.count(id) != 0; }
  // The interval of a running timer.
  std::optional<uint32_t> Interval(uint32_t id) const;
  // Milliseconds until the earliest timer is due (0: due now); none when
  // no timer runs.
  std::optional<uint64_t> NextDueInMs();
  // Each timer due now expires once, the earliest first (equal ones in the
  // order they were set); it is due again an interval after now. The number that expired.
  size_t RunDue();

 private:
  struct STimer {
    uint32_t intervalMs = 0;
    uint64_t due = 0;
    uint64_t generation = 0;
  };
  uint64_t Now();
  void Changed() {
    if (changed_) changed_();
  }

  Platform::IClock* clock_;
  Expiry expiry_;
  std::function<void()> changed_;
  std::map<uint32_t, STimer> timers_;
  uint64_t generation_ = 0;
};

}  // namespace Zorv::App
