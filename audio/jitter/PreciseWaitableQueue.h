// The queue that carries received frames to the jitter buffer's thread.
//
// A bounded queue of records copied by value, like the framework's
// CWaitableQueue (whose slots, overflow list and result codes it uses), with
// one difference that the jitter buffer relies on: a timed Get keeps its
// deadline to the millisecond, because the deadline is the moment a missing
// frame is concealed. The deadline is taken when Get is called and waited
// for on the monotonic clock (no matter how long the wait takes to begin),
// one timer period after the requested wait; the period is the clock's
// minimum timer period, at least kMinimumPeriodMs, and the queue holds the
// timer resolution at it for its whole life.
//
//   CPreciseWaitableQueue<CPacket> queue;
//   queue.Init(200, false);
//   queue.Post(packet);                           // receiving threads
//   switch (queue.Get(next, untilConcealMs)) {    // the "JitterBuffer" thread
//     case Zorv::Ng::kQueueOk: ...                 // a frame
//     case Zorv::Ng::kQueueNoItem: ...             // deadline passed: conceal
//     case Zorv::Ng::kQueueAborted: ...            // shut-down
//   }
//
// Any number of writers, one reader. With locking on, the queue's own lock
// guards everything (an inner lock; Get releases it while it waits); with
// locking off the owner serialises every call.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/threads/WaitableQueue.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"

namespace Zorv::Audio {

template <typename T>
class CPreciseWaitableQueue {
 public:
  // A wait never ends earlier than this many ms after its requested time,
  // however fine the clock's timers are: the jitter buffer's timing counts
  // on that margin.
  static constexpr uint32_t kMinimumPeriodMs = 5;

  // `clock` serves the deadlines (tests pass a fake one that outlives the
  // queue); nullptr is the real monotonic clock.
  explicit CPreciseWaitableQueue(Platform::IClock* clock = nullptr);
  ~CPreciseWaitableQueue();
  CPreciseWaitableQueue(const CPreciseWaitableQueue&) = delete;
  CPreciseWaitableQueue& operator=(const CPreciseWaitableQueue&) = delete;

  // Allocates `capacity` zeroed slots (at least 1); the jitter buffer passes
  // 200 and false. Called again on an initialised queue it only clears the
  // abort. False when the slots cannot be allocated; every call then
  // answers kQueueNotInitialised.
  bool Init(uint32_t capacity, bool noLocking);
  // Copies the record in (into the overflow list when no slot is free):
  // kQueueOk, kQueueAborted or kQueueNotInitialised.
  uint32_t Post(const T& record);
  // Takes the oldest record. On an empty queue it waits until the deadline
  // waitMs + Period() after the call (Platform::kInfinite: until a record or
  // Abort; 0: not at all). kQueueNoItem when the deadline passed, even if a
  // record arrived at the same moment (it stays for the next Get);
  // kQueueAborted once aborted and empty; kQueueFailed when woken without a
  // record.
  uint32_t Get(T& record, uint32_t waitMs);
  // Records queued, slots and overflow together; 0 when not initialised.
  uint32_t GetCount();
  // The longest the overflow list has been since the last Reset.
  uint32_t GetPeakOverflow();
  // Refuses further posts and wakes the reader; queued records are still
  // returned first.
  uint32_t Abort();
  // Drops every record and clears the abort.
  void Reset();

  // The margin after each timed wait, in ms.
  uint32_t Period() const { return periodMs_; }

 private:
  void Lock() {
    if (locking_) lock_.Lock();
  }
  void Unlock() {
    if (locking_) lock_.Unlock();
  }
  static Platform::IClock& SystemClock() {
    static Platform::CSystemClock clock;
    return clock;
  }

  Platform::IClock& clock_;
  uint32_t periodMs_ = kMinimumPeriodMs;
  bool periodBegun_ = false;
  Platform::CMutex lock_;
  Platform::CEvent recordEvent_{Platform::CEvent::EReset::Auto};
  std::atomic<bool> initialised_{false};
  std::atomic<bool> aborted_{false};
  bool locking_ = false;
  bool readerWaiting_ = false;  // guarded by lock_
  // The slots, rings and overflow list, used unsynchronised under lock_.
  Ng::CWaitableQueue<T> records_;
};

template <typename T>
CPreciseWaitableQueue<T>::CPreciseWaitableQueue(Platform::IClock* clock) : clock_(clock ? *clock : SystemClock()) {
  Platform::STimerCaps caps;
  if (clock_.GetTimerCaps(caps) && caps.periodMin > periodMs_) periodMs_ = caps.periodMin;
  periodBegun_ = clock_.BeginTimerPeriod(periodMs_);
}

template <typename T>
CPreciseWaitableQueue<T>::~CPreciseWaitableQueue() {
  if (periodBegun_) clock_.EndTimerPeriod(periodMs_);
}

template <typename T>
bool CPreciseWaitableQueue<T>::Init(uint32_t capacity, bool noLocking) {
  if (initialised_.load()) {
    aborted_.store(false);
    return true;
  }
  if (!records_.Init(capacity, /*unsynchronised=*/true)) return false;
  locking_ = !noLocking;
  initialised_.store(true);
  Reset();
  return true;
}

template <typename T>
void CPreciseWaitableQueue<T>::Reset() {
  if (!initialised_.load()) return;
  aborted_.store(false);
  Lock();
  records_.Reset();
  recordEvent_.Reset();
  Unlock();
}

template <typename T>
uint32_t CPreciseWaitableQueue<T>::Post(const T& record) {
  if (!initialised_.load()) return Ng::kQueueNotInitialised;
  if (aborted_.load()) return Ng::kQueueAborted;
  Lock();
  records_.Post(record);
  // Only the step from empty to one record wakes the reader: once woken it
  // takes what is queued before it waits again.
  if (records_.GetCount() == 1 && readerWaiting_) recordEvent_.Set();
  Unlock();
  return Ng::kQueueOk;
}

template <typename T>
uint32_t CPreciseWaitableQueue<T>::Get(T& record, uint32_t waitMs) {
  if (!initialised_.load()) return Ng::kQueueNotInitialised;
  // The deadline counts from the call, not from the moment the wait begins.
  const uint64_t deadline =
      waitMs == Platform::kInfinite ? Platform::kNoDeadline : clock_.TickCount64() + waitMs + periodMs_;
  Lock();
  if (records_.GetCount() == 0) {
    if (aborted_.load() || waitMs == 0) {
      Unlock();
      return aborted_.load() ? Ng::kQueueAborted : Ng::kQueueNoItem;
    }
    readerWaiting_ = true;
    recordEvent_.Reset();
    Unlock();
    const bool woken = waitMs == Platform::kInfinite ? clock_.WaitEvent(recordEvent_, Platform::kInfinite)
                                                     : clock_.WaitEventUntil(recordEvent_, deadline);
    Lock();
    readerWaiting_ = false;
    if (!woken) {
      Unlock();
      return Ng::kQueueNoItem;
    }
    if (records_.GetCount() == 0) {
      Unlock();
      return aborted_.load() ? Ng::kQueueAborted : Ng::kQueueFailed;
    }
  }
  records_.Get(record, 0);
  Unlock();
  return Ng::kQueueOk;
}

template <typename T>
uint32_t CPreciseWaitableQueue<T>::GetCount() {
  if (!initialised_.load()) return 0;
  Lock();
  const uint32_t count = records_.GetCount();
  Unlock();
  return count;
}

template <typename T>
uint32_t CPreciseWaitableQueue<T>::GetPeakOverflow() {
  if (!initialised_.load()) return 0;
  Lock();
  const uint32_t peak = records_.GetPeakOverflow();
  Unlock();
  return peak;
}

template <typename T>
uint32_t CPreciseWaitableQueue<T>::Abort() {
  if (!initialised_.load()) return Ng::kQueueNotInitialised;
  Lock();
  aborted_.store(true);
  recordEvent_.Set();
  Unlock();
  return Ng::kQueueOk;
}

}  // namespace Zorv::Audio
