// Named timers: any number of timers in one object, each a 32-bit member.
//
// An object derives from CTimerBase, keeps one uint32_t member per timer,
// writes the timeout in milliseconds into the member and starts the timer
// with the member's address, which is the timer's identity. Every expiry
// arrives at the one handler, TimerHandler, with that address; GetTimerName
// names each member for the trace.
//
//   class CCall : public Zorv::CTimerBase {
//     uint32_t m_ringTimer = 0;
//     void Ring() { m_ringTimer = 30000; StartTimer(&m_ringTimer, false); }
//     void TimerHandler(uint32_t* item) override { if (item == &m_ringTimer) ... }
//     const char* GetTimerName(const uint32_t* item) override { ... "RingTimer" ... }
//   };
//
// Behind it stands one process-wide engine (GetTimerEngine) with its own
// thread, which the client engine starts with the framework lock and stops
// in its shut-down. The thread calls handlers with that lock held; callers
// hold it for every operation, and it guards the engine's tables. Equal
// expiries fire in the order the timers were armed; a repeating timer is
// re-armed from its scheduled expiry and keeps its place among equals. A
// timer fires when the engine clock is at most 10 ms before its expiry.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Clock.h"

namespace Zorv::Ng::Synchronization {
class MeasuredCriticalSection;
}

namespace Zorv {

class ITimerItf {
 public:
  // The timer whose member is at `item` has expired.
  virtual void TimerHandler(uint32_t* item) = 0;

 protected:
  ~ITimerItf() = default;
};

class CTimerBase : public ITimerItf {
 public:
  // The display name of a timer member, for the trace.
  virtual const char* GetTimerName(const uint32_t* item) = 0;

  // Each writes its name and the timer's to the trace and calls the engine.
  // Called with the framework lock held.
  void StartTimer(uint32_t* item, bool repeating);
  void StopTimer(uint32_t* item);
  void PauseTimer(uint32_t* item);
  void ResumeTimer(uint32_t* item);
  void RestartTimer(uint32_t* item);
  bool TimerRunning(uint32_t* item);

 protected:
  ~CTimerBase() = default;
};

class CTimerEngine {
 public:
  // Tests build their own; `clock` nullptr means the process-wide clock.
  explicit CTimerEngine(Platform::IClock* clock = nullptr);
  ~CTimerEngine();
  CTimerEngine(const CTimerEngine&) = delete;
  CTimerEngine& operator=(const CTimerEngine&) = delete;

  // Keeps the lock the thread takes around each pass, starts the thread
  // when none runs and empties the tables. Until then every operation does
  // nothing.
  void Start(Ng::Synchronization::MeasuredCriticalSection* lock);
  // Ends the thread and waits for it, then empties the tables. Called
  // without holding the engine's lock. Timers started afterwards are kept
  // but never fire.
  void Stop();

  // With the engine's lock held: start or re-arm (the new owner, timeout,
  // repeating flag and arming number replace the old ones).
  void StartTimer(CTimerBase* owner, uint32_t* item, uint32_t timeoutMs, bool repeating);
  void StopTimer(uint32_t* item);
  // Re-arms from now with the stored timeout (also a paused timer).
  void RestartTimer(uint32_t* item);
  // Keeps the remaining time; a paused timer still counts as running.
  void PauseTimer(uint32_t* item);
  // Only a paused timer resumes; others stay as they are.
  void ResumeTimer(uint32_t* item);
  bool IsTimerRunning(uint32_t* item);
  void StopAllTimers(CTimerBase* owner);
  // The engine clock: milliseconds since Start.
  uint64_t Now();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

// The process-wide engine.
CTimerEngine& GetTimerEngine();

}  // namespace Zorv
