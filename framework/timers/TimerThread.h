// A timer service that an owner embeds as a member.
//
// The client engine, the peer-to-peer classes, the asynchronous socket layer,
// the VTP timer adaptor and the control interface each keep one. Its thread
// does not run the owner's timer code: when the earliest timer is due it
// only wakes the owner (a callback function, or a callback object), and the
// owner takes due timers one at a time with GetExpiredTimer under its own
// lock. A timer is named by four 32-bit words of the owner's choosing; an id
// that carries a pointer splits it with SplitPointer and joins it back with
// JoinPointer.
//
//   void CEngine::OnTimerWake(void* self) {           // timer thread, no lock
//     CFrameworkLock lock;
//     uint32_t id[4];
//     if (timers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) ...
//   }
//
// The owner serialises every call except Start and Stop with its own lock,
// which also guards the tables; the wake-up callback takes that same lock.
// An internal lock guards only the clock and the fields shared with the
// thread. The owner is woken between 0 and about 16 ms after the earliest
// expiry; equal expiries come out in the order they were armed, and a
// repeating timer is re-armed from its scheduled expiry.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Clock.h"

namespace Zorv::Ng {

// An object the timer thread wakes; called without any lock held.
class ITimerThreadCallback {
 public:
  virtual void TimerThreadCallback() = 0;

 protected:
  ~ITimerThreadCallback() = default;
};

// A pointer in two id words, and back: the one way ids carry pointers.
inline void SplitPointer(const void* pointer, uint32_t& low, uint32_t& high) {
  const auto value = reinterpret_cast<uintptr_t>(pointer);
  low = static_cast<uint32_t>(value);
  high = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
}
template <typename T = void>
T* JoinPointer(uint32_t low, uint32_t high) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>((static_cast<uint64_t>(high) << 32) | low));
}

class CTimerThread {
 public:
  using CallbackFunction = void (*)(void* userData);

  // `clock` nullptr means the process-wide clock.
  explicit CTimerThread(Platform::IClock* clock = nullptr);
  // Stops the thread.
  ~CTimerThread();
  CTimerThread(const CTimerThread&) = delete;
  CTimerThread& operator=(const CTimerThread&) = delete;

  // Empties the tables, starts the clock at 0 and the thread. The function,
  // when given, is called at each wake-up; otherwise the timer's own
  // callback object or the default one is woken. Nothing when started.
  void Start(CallbackFunction function, void* userData, ITimerThreadCallback* defaultObject = nullptr);
  // Ends the thread and waits for it; the tables stay. Called without the
  // lock the owner's callback takes.
  void Stop();

  // Starts, or re-arms the timer with this id (its callback object stays).
  void StartTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3, uint32_t timeoutMs, bool repeating);
  void StartTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3, uint32_t timeoutMs,
                  ITimerThreadCallback* callbackObject, bool repeating);
  void StopTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3);
  // Re-arms from now with the stored timeout.
  void RestartTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3);
  bool IsTimerRunning(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3);
  void StopAllTimers();
  // Takes the earliest timer when it is due (no early tolerance).
  bool GetExpiredTimer(uint32_t& id0, uint32_t& id1, uint32_t& id2, uint32_t& id3);
  // Milliseconds since Start.
  uint64_t Now();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Ng
