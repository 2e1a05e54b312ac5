// What the four timer services (Timers.h, TimersImplementation.h,
// TimerThread.h, TimerEngine.h) share: the wait until the earliest expiry,
// and the thread that waits.
//
// Each service runs one thread that waits for its earliest expiry or for a
// change of its timers, whichever comes first:
//
//   thread_.Start("Timers", [this] { Run(); }, &pool);  // or nullptr: a thread of its own
//   ...
//   void Run() {                                         // on that thread
//     while (!thread_.StopRequested()) {
//       const bool woken = thread_.WaitForDeadline(clock, DeadlineTick(expiry, now, clockTick));
//       ...
//     }
//   }
//   thread_.Wake();         // the timers changed: compute the wait again
//   thread_.RequestStop();  // the body ends at its next pass
//   thread_.Join();         // and is waited for
//
// Start, RequestStop and Join come from the service's owner, one at a time;
// Wake and Wait from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/Event.h"

namespace Zorv::Platform {
class CThread;
}

namespace Zorv::Ng {

class CFrameworkThreadPool;

using Platform::kNoDeadline;
using Platform::WaitUntil;

// The tick of the clock's TickCount64 at which `expiry` falls due, from `now`
// on the service's own count and `clockTick`, the clock's reading that count
// was taken from (CTickCount64::Read(clockTick)).
inline uint64_t DeadlineTick(uint64_t expiry, uint64_t now, uint64_t clockTick) {
  return clockTick + WaitUntil(expiry, now);
}

class CTimerServiceThread {
 public:
  CTimerServiceThread();
  // Asks the body to stop and waits for it.
  ~CTimerServiceThread();
  CTimerServiceThread(const CTimerServiceThread&) = delete;
  CTimerServiceThread& operator=(const CTimerServiceThread&) = delete;

  // Runs `body` on a new thread named `name`: a thread of `pool` when one is
  // given, else a thread of its own. A new thread starts with no stop asked;
  // a wake from before the start is kept, so that timers armed before it are
  // looked at first. True also when a thread was started before and not
  // joined yet (nothing happens then); false when no thread could be made.
  bool Start(const char* name, std::function<void()> body, CFrameworkThreadPool* pool);
  // True from a successful Start until Join.
  bool IsStarted() const { return started_; }

  // The body's wait: true when woken (a change or a stop), false when
  // `timeoutMs` passed on `clock`.
  bool Wait(Platform::IClock& clock, uint32_t timeoutMs) { return clock.WaitEvent(wake_, timeoutMs); }
  // The same until the clock's TickCount64 reaches `deadlineTick` (or with
  // no limit for kNoDeadline). A wait computed from an earlier reading of the
  // clock must use this: the clock may move before the wait begins.
  bool WaitForDeadline(Platform::IClock& clock, uint64_t deadlineTick) {
    return deadlineTick == kNoDeadline ? clock.WaitEvent(wake_, Platform::kInfinite)
                                       : clock.WaitEventUntil(wake_, deadlineTick);
  }
  void Wake() { wake_.Set(); }

  // Asks the body to end at its next pass and wakes it.
  void RequestStop() {
    quit_.store(true);
    wake_.Set();
  }
  bool StopRequested() const { return quit_.load(); }

  // Waits until the body has ended (after RequestStop). The framework lock
  // is given up meanwhile, as the body may need it to see the stop.
  void Join();

 private:
  static void PoolBody(void* self);

  std::function<void()> body_;
  Platform::CEvent wake_{Platform::CEvent::EReset::Auto};
  std::atomic<bool> quit_{false};
  bool started_ = false;
  std::unique_ptr<Platform::CThread> thread_;  // a thread of its own
  Platform::CEvent poolBodyEnded_{Platform::CEvent::EReset::Manual};
};

}  // namespace Zorv::Ng
