// The framework lock: one process-wide recursive lock that measures how
// long it is held.
//
// Every framework service, the client engine, the calls and most callbacks
// take this lock before they touch shared state, so the program behaves as
// if one thread at a time ran its logic. It is the outer lock of the
// program: a thread that also needs a lock of its own (a queue's, the thread
// pool's) takes the framework lock first.
//
//   void CSomething::OnEvent() {
//     Zorv::Ng::CFrameworkLock lock;        // held for the scope
//     ...
//     {
//       Zorv::Ng::CFrameworkUnlock unlock;  // given up completely, e.g. to join
//       thread.Join();                      // a thread that needs the lock
//     }                                     // every level taken back
//   }
//
// The lock measures how long it is held (only the outermost acquire and
// release of a thread count), on the kernel's coarse monotonic clock, which
// costs no thread and no wake-up; the lock-usage watch
// (framework/LockUsageWatch.h) looks at the held share of every ten-second
// period.
//
// This is the lowest layer of the framework: it uses the platform only.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/CoarseCounter.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Synchronization {

// The framework lock itself: a recursive lock that adds up how long it is
// held. The measurement fields are written only by the owning thread while
// it holds the lock and read by the watch under the lock.
//
// Every framework service takes it, so the outermost acquire and release
// are kept near the cost of a plain mutex: the thread id is an inline
// thread-local read, the levels are counted here by the owner alone (no
// atomic read-modify-write beyond the mutex's own), and the hold is timed
// on the coarse clock, a vDSO read of a few nanoseconds. The object has cache
// lines of its own, so no neighbour's writes pull them away from the owner.
class alignas(64) MeasuredCriticalSection {
 public:
  // `clock` drives the measurement (tests pass a fake clock); nullptr uses
  // the coarse clock (platform/CoarseCounter.h): the ten-second shares the
  // watch computes need no finer steps than a few milliseconds, and a
  // precise clock read per acquire and release would cost more than the
  // lock itself.
  explicit MeasuredCriticalSection(Platform::IClock* clock = nullptr);
  MeasuredCriticalSection(const MeasuredCriticalSection&) = delete;
  MeasuredCriticalSection& operator=(const MeasuredCriticalSection&) = delete;

  // Waits without limit whatever the time-out says; always true.
  bool Lock(uint32_t = Platform::kInfinite) {
    const Platform::ThreadId self = Platform::CurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++levels_;
      return true;
    }
    mutex_.Lock();
    owner_.store(self, std::memory_order_relaxed);
    levels_ = 1;
    acquiredAt_ = ReadCounter();
    return true;
  }
  // Takes the lock when it is free or held by the caller already; false at
  // once when another thread holds it. For a waiter that must be able to
  // give up (a timer thread asked to stop by a holder of the lock).
  bool TryLock() {
    const Platform::ThreadId self = Platform::CurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++levels_;
      return true;
    }
    if (!mutex_.TryLock()) return false;
    owner_.store(self, std::memory_order_relaxed);
    levels_ = 1;
    acquiredAt_ = ReadCounter();
    return true;
  }
  // Releases one level; false, and nothing done, on a thread that does not
  // hold the lock.
  bool Unlock() {
    // A non-holder would otherwise end another thread's hold.
    if (!IsHeldByCurrentThread()) return false;
    if (--levels_ == 0) Release();
    return true;
  }

  bool IsHeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == Platform::CurrentThreadId();
  }
  // The levels the calling thread holds (0 when it holds none).
  uint32_t RecursionCount() const { return IsHeldByCurrentThread() ? levels_ : 0; }
  // The thread that acquired the lock from free, 0 while free.
  Platform::ThreadId Owner() const { return owner_.load(std::memory_order_relaxed); }

  // Releases every level the calling thread holds and answers how many; the
  // hold is measured as ending here. 0 and nothing done for a non-holder.
  uint32_t UnlockAll();
  // Takes the lock `levels` times; the hold is measured from here.
  void LockLevels(uint32_t levels);

  // Measurement, read under the lock. Counter ticks of Frequency() per second.
  int64_t Frequency() const { return frequency_; }
  int64_t AcquiredAt() const { return acquiredAt_; }
  uint64_t HeldTicks() const { return heldTicks_; }
  int64_t LastHold() const { return lastHold_; }
  // Answers the held ticks and starts counting from 0 again.
  uint64_t TakeHeldTicks();
  // The counter now.
  int64_t ReadCounter() const { return clock_ ? clock_->PerformanceCounter() : Platform::CoarseCounter(); }
  // Measures from now: nothing held so far counts, and the caller's hold in
  // progress (when it holds the lock) counts from here. Called by the
  // holder, or with no other thread using the lock.
  void RestartMeasurement();

 private:
  void Release() {
    lastHold_ = ReadCounter() - acquiredAt_;
    if (lastHold_ > 0) heldTicks_ += static_cast<uint64_t>(lastHold_);
    owner_.store(0, std::memory_order_relaxed);
    mutex_.Unlock();
  }

  // What an outermost acquire touches fills the first cache line; the
  // release adds the two sums on the second.
  //
  // Taken once per outermost hold; the levels above it are counted in
  // levels_.
  Platform::CAdaptiveMutex mutex_;
  // Written by the owner only, while it holds mutex_. Only the owner can
  // find its own id here, so a relaxed read answers "do I hold it" exactly.
  std::atomic<Platform::ThreadId> owner_{0};
  uint32_t levels_ = 0;
  Platform::IClock* const clock_;
  int64_t acquiredAt_ = 0;
  // 64 bits: a 32-bit sum of nanosecond ticks would wrap within seconds.
  uint64_t heldTicks_ = 0;
  int64_t lastHold_ = 0;
  const int64_t frequency_;
};

// What the release scope (CFrameworkUnlock) needs of the trace: the calling
// thread's trace indentation, closed before the lock is given up and opened
// again once it is back, so that a thread taking the lock in between starts
// unindented. The trace installs it with the first indentation any thread
// opens; until then no thread has an indentation to close.
class IUnlockIndentation {
 public:
  // Closes every level the calling thread has open; answers how many.
  virtual uint32_t CloseAll() = 0;
  // Opens `levels` levels again.
  virtual void Reopen(uint32_t levels) = 0;

 protected:
  ~IUnlockIndentation() = default;
};
void SetUnlockIndentation(IUnlockIndentation* indentation);

// The process-wide framework lock; never destroyed: threads and static
// destructors may still take it while the process ends.
MeasuredCriticalSection& ProcessFrameworkLock();

}  // namespace Zorv::Ng::Synchronization

namespace Zorv::Ng {

// The process-wide framework lock. Inline with the scope guard below: it
// is taken on every framework path.
inline Synchronization::MeasuredCriticalSection& FrameworkLock() {
  static Synchronization::MeasuredCriticalSection& lock = Synchronization::ProcessFrameworkLock();
  return lock;
}

// Holds the framework lock for a scope.
class CFrameworkLock {
 public:
  CFrameworkLock() { FrameworkLock().Lock(); }
  ~CFrameworkLock() { FrameworkLock().Unlock(); }
  CFrameworkLock(const CFrameworkLock&) = delete;
  CFrameworkLock& operator=(const CFrameworkLock&) = delete;
};

// Gives the framework lock up completely for a scope (every level the
// calling thread holds) and takes the same number back afterwards, around a
// modal loop or a wait for a thread that may need the lock. The trace
// indentation is taken away with the levels and restored with them, so a
// thread that takes the lock in between starts unindented. On a thread that
// does not hold the lock it does nothing: releasing would free another
// thread's lock.
class CFrameworkUnlock {
 public:
  CFrameworkUnlock();
  ~CFrameworkUnlock();
  CFrameworkUnlock(const CFrameworkUnlock&) = delete;
  CFrameworkUnlock& operator=(const CFrameworkUnlock&) = delete;

 private:
  uint32_t levels_ = 0;
  uint32_t traceDepth_ = 0;
};

}  // namespace Zorv::Ng
