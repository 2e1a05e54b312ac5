// The hand-over of work from any number of producer threads to the one
// worker thread that consumes it.
//
// Items are copied into slots allocated once at Init, so posting costs no
// allocation while fewer than `capacity` items wait. When every slot is
// taken, further items wait in an overflow list and move into slots as
// slots come free: nothing is lost and the order stays first in, first out.
// The consumer waits for an item with a time-out; Abort wakes it for
// shut-down. Every worker thread of the system owns one.
//
//   CWaitableQueue<SRequest> queue;
//   queue.Init(10);
//   queue.Post(request);                        // any thread
//   SRequest next;
//   switch (queue.Get(next, kInfinite)) { ... }  // the worker
//
// Guarded by the queue's own lock (an inner lock: nothing else is taken
// while it is held, and Get releases it while it waits), except for a queue
// initialised unsynchronised, whose owner serialises every call. Only one
// thread waits in Get at a time.
//
// Get's time-outs run in real time unless the owner hands the queue a clock
// of its own. They never follow the process-wide Platform::Clock(): the
// threads that own queues live for the whole process, and a wait begun on a
// fake clock that a test installs for a while would outlive that clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <utility>

#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"

namespace Zorv::Ng {

// Results of Post, Get and Abort.
inline constexpr uint32_t kQueueOk = 0;
// Get: no item (no wait asked, or the wait timed out).
inline constexpr uint32_t kQueueNoItem = 1;
// Post: the queue is aborted and the item was not queued; Get: aborted and empty.
inline constexpr uint32_t kQueueAborted = 2;
// The queue's lock failed, or Get was woken without an item.
inline constexpr uint32_t kQueueFailed = 3;
inline constexpr uint32_t kQueueNotInitialised = 4;

template <typename T>
class CWaitableQueue {
 public:
  // `clock` drives Get's waits (tests pass a fake one; it must outlive
  // every wait); nullptr waits in real time.
  explicit CWaitableQueue(Platform::IClock* clock = nullptr) : clock_(clock) {}
  CWaitableQueue(const CWaitableQueue&) = delete;
  CWaitableQueue& operator=(const CWaitableQueue&) = delete;

  // Allocates `capacity` slots (at least 1). Called again on an initialised
  // queue it only clears the abort; capacity and synchronisation stay.
  bool Init(uint32_t capacity, bool unsynchronised = false);
  // Copies the item in: kQueueOk, kQueueAborted or kQueueNotInitialised.
  uint32_t Post(const T& item);
  // Takes the oldest item, waiting up to timeoutMs for one (0: no wait;
  // Platform::kInfinite, which is -1, without limit).
  uint32_t Get(T& item, uint32_t timeoutMs);
  // Wakes the consumer and refuses further posts; queued items can still be
  // taken.
  uint32_t Abort();
  // Drops every queued item and clears the abort.
  void Reset();
  uint32_t GetCount();
  // The longest the overflow list has been since the last Reset.
  uint32_t GetPeakOverflow();

 private:
  // A ring of slot pointers. Read and write index are equal both when it is
  // empty and when it is full; lastWasTake tells the two apart.
  struct SRing {
    std::unique_ptr<T*[]> slots;
    uint32_t write = 0;
    uint32_t read = 0;
    bool lastWasTake = true;
  };

  bool Lock() {
    if (synchronised_) queueLock_.Lock();
    return true;
  }
  bool Unlock() {
    if (synchronised_) queueLock_.Unlock();
    return true;
  }
  uint32_t Push(SRing& ring, T* slot);
  uint32_t Pop(SRing& ring, T*& slot);
  uint32_t PushFreeSlot(T* slot) { return Push(freeRing_, slot); }
  uint32_t PopFreeSlot(T*& slot) { return Pop(freeRing_, slot); }
  uint32_t PushFilledSlot(T* slot) { return Push(filledRing_, slot); }
  uint32_t PopFilledSlot(T*& slot) { return Pop(filledRing_, slot); }
  bool HasFilledSlot() const { return !(filledRing_.lastWasTake && filledRing_.read == filledRing_.write); }
  void Take(T& item);
  void ResetLocked();

  Platform::IClock* const clock_;
  Platform::CMutex queueLock_;
  Platform::CEvent itemEvent_{Platform::CEvent::EReset::Auto};
  std::atomic<bool> aborted_{false};
  bool synchronised_ = false;
  bool readerWaiting_ = false;
  std::deque<T> overflow_;
  uint32_t count_ = 0;
  uint32_t peakOverflow_ = 0;
  std::atomic<bool> initialised_{false};
  std::unique_ptr<T[]> slots_;
  uint32_t capacity_ = 0;
  SRing freeRing_;
  SRing filledRing_;
};

template <typename T>
bool CWaitableQueue<T>::Init(uint32_t capacity, bool unsynchronised) {
  if (initialised_.load()) {
    aborted_.store(false);
    return true;
  }
  if (capacity == 0) {
    // Without a slot the overflow list could never drain.
    ZORV_TRACE("CWaitableQueue::Init - capacity 0 refused");
    return false;
  }
  capacity_ = capacity;
  synchronised_ = !unsynchronised;
  slots_.reset(new (std::nothrow) T[capacity]());
  freeRing_.slots.reset(new (std::nothrow) T*[capacity]());
  filledRing_.slots.reset(new (std::nothrow) T*[capacity]());
  if (!slots_ || !freeRing_.slots || !filledRing_.slots) {
    ZORV_TRACE("CWaitableQueue::Init - cannot allocate %u slots", capacity);
    slots_.reset();
    freeRing_.slots.reset();
    filledRing_.slots.reset();
    return false;
  }
  initialised_.store(true);
  Reset();
  return true;
}

template <typename T>
void CWaitableQueue<T>::Reset() {
  if (!initialised_.load()) return;
  aborted_.store(false);
  Lock();
  ResetLocked();
  Unlock();
}

template <typename T>
void CWaitableQueue<T>::ResetLocked() {
  freeRing_.write = freeRing_.read = 0;
  freeRing_.lastWasTake = true;
  filledRing_.write = filledRing_.read = 0;
  filledRing_.lastWasTake = true;
  for (uint32_t i = 0; i < capacity_; ++i) PushFreeSlot(&slots_[i]);
  overflow_.clear();
  count_ = 0;
  peakOverflow_ = 0;
}

template <typename T>
uint32_t CWaitableQueue<T>::Push(SRing& ring, T* slot) {
  if (!ring.lastWasTake && ring.read == ring.write) return kQueueFailed;
  ring.slots[ring.write] = slot;
  if (++ring.write == capacity_) ring.write = 0;
  ring.lastWasTake = false;
  return kQueueOk;
}

template <typename T>
uint32_t CWaitableQueue<T>::Pop(SRing& ring, T*& slot) {
  if (ring.lastWasTake && ring.read == ring.write) return kQueueFailed;
  slot = ring.slots[ring.read];
  if (++ring.read == capacity_) ring.read = 0;
  ring.lastWasTake = true;
  return kQueueOk;
}

template <typename T>
uint32_t CWaitableQueue<T>::Post(const T& item) {
  if (!initialised_.load()) return kQueueNotInitialised;
  if (aborted_.load()) return kQueueAborted;
  if (!Lock()) return kQueueFailed;
  T* slot = nullptr;
  if (PopFreeSlot(slot) == kQueueOk) {
    *slot = item;
    PushFilledSlot(slot);
  } else {
    overflow_.push_back(item);
    if (overflow_.size() > peakOverflow_) peakOverflow_ = static_cast<uint32_t>(overflow_.size());
  }
  // Only the step from empty to one item wakes the consumer: once woken it
  // takes everything queued before it waits again.
  if (++count_ == 1 && readerWaiting_) itemEvent_.Set();
  return Unlock() ? kQueueOk : kQueueFailed;
}

template <typename T>
void CWaitableQueue<T>::Take(T& item) {
  T* slot = nullptr;
  PopFilledSlot(slot);
  item = std::move(*slot);
  PushFreeSlot(slot);
  if (!overflow_.empty()) {
    PopFreeSlot(slot);
    *slot = std::move(overflow_.front());
    overflow_.pop_front();
    PushFilledSlot(slot);
  }
  --count_;
}

template <typename T>
uint32_t CWaitableQueue<T>::Get(T& item, uint32_t timeoutMs) {
  if (!initialised_.load()) return kQueueNotInitialised;
  if (!Lock()) return kQueueFailed;
  uint32_t result = kQueueNoItem;
  if (HasFilledSlot()) {
    Take(item);
    result = kQueueOk;
  } else if (aborted_.load()) {
    result = kQueueAborted;
  } else if (timeoutMs != 0) {
    readerWaiting_ = true;
    itemEvent_.Reset();
    Unlock();
    const bool woken = clock_ ? clock_->WaitEvent(itemEvent_, timeoutMs) : itemEvent_.Wait(timeoutMs);
    Lock();
    readerWaiting_ = false;
    if (woken) {
      if (HasFilledSlot()) {
        Take(item);
        result = kQueueOk;
      } else {
        result = aborted_.load() ? kQueueAborted : kQueueFailed;
      }
    }
  }
  return Unlock() ? result : kQueueFailed;
}

template <typename T>
uint32_t CWaitableQueue<T>::Abort() {
  if (!initialised_.load()) return kQueueNotInitialised;
  Lock();
  aborted_.store(true);
  itemEvent_.Set();
  Unlock();
  return kQueueOk;
}

template <typename T>
uint32_t CWaitableQueue<T>::GetCount() {
  if (!initialised_.load()) return 0;
  Lock();
  const uint32_t count = count_;
  Unlock();
  return count;
}

template <typename T>
uint32_t CWaitableQueue<T>::GetPeakOverflow() {
  if (!initialised_.load()) return 0;
  Lock();
  const uint32_t peak = peakOverflow_;
  Unlock();
  return peak;
}

}  // namespace Zorv::Ng
