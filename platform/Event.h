// Events: the wake-up signals that queues, timers and threads wait on.
//
// An auto-reset event lets exactly one waiter through per Set and clears
// itself; a manual-reset event stays set, releasing every waiter, until
// Reset. WaitAny waits on several events at once and answers the lowest
// index that is set, consuming only that event when it is auto-reset (the
// others keep their state), as the framework's queues and timer threads
// expect. All operations are safe from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace Zorv::Platform {

// A time-out that never ends.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
// WaitAny's answer when the time-out passed with no event set.
inline constexpr int kWaitTimeout = -1;

class CEvent {
 public:
  enum class EReset { Auto, Manual };

  explicit CEvent(EReset reset = EReset::Auto, bool initiallySet = false);
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  bool IsManualReset() const { return reset_ == EReset::Manual; }

  // True when the event was set within the time-out (consumed if auto-reset).
  bool Wait(uint32_t timeoutMs = kInfinite);

  // Threads blocked in Wait or WaitAny on this event right now: asleep,
  // and not woken by a Set they have yet to look at. For tests, which wait
  // for it before they set the event.
  size_t Waiters() const;

 private:
  struct SWaiter;
  friend int WaitAny(std::span<CEvent* const> events, uint32_t timeoutMs);

  bool TryConsumeLocked();
  void AddWaiter(SWaiter* waiter);
  void RemoveWaiter(SWaiter* waiter);

  const EReset reset_;
  mutable std::mutex mutex_;
  bool set_;                       // guarded by mutex_
  std::vector<SWaiter*> waiters_;  // guarded by mutex_
};

// Waits until one of the events is set. Answers the lowest index among the
// set events (consuming it when it is auto-reset) or kWaitTimeout; an empty
// list answers kWaitTimeout at once (last error ERROR_INVALID_PARAMETER).
int WaitAny(std::span<CEvent* const> events, uint32_t timeoutMs);
int WaitAny(std::initializer_list<CEvent*> events, uint32_t timeoutMs);

}  // namespace Zorv::Platform
