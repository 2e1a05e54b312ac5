/*
 * Covers the less frequent work of the framework lock: giving up all levels at once, taking them
 * back, and resetting the hold measurement. The unlock scope ties these together, carrying the
 * level count and trace depth from its constructor to its destructor. The constructor closes the
 * indentation before it releases, and the destructor relocks before it reopens it, so the trace is
 * touched only while the lock is held.
 */
#include "framework/lock/FrameworkLock.h"

#include "platform/CoarseCounter.h"

namespace Zorv::Ng::Synchronization {

// ---- MeasuredCriticalSection ----------------------------------------------

MeasuredCriticalSection::MeasuredCriticalSection(Platform::IClock* clock)
    : clock_(clock), frequency_(clock ? clock->PerformanceFrequency() : Platform::CoarseCounterFrequency()) {}

uint32_t MeasuredCriticalSection::UnlockAll() {
  if (!IsHeldByCurrentThread()) return 0;
  // Copied before Release, because once the mutex is free another thread may write levels_ for its
  // own hold.
  const uint32_t levels = levels_;
  levels_ = 0;
  Release();
  return levels;
}

void MeasuredCriticalSection::LockLevels(uint32_t levels) {
  if (levels == 0) return;
  Lock();
  // Lock has already counted one level, so LockLevels(2) on a free lock ends at 1 + 1 = 2.
  levels_ += levels - 1;
}

uint64_t MeasuredCriticalSection::TakeHeldTicks() {
  const uint64_t held = heldTicks_;
  heldTicks_ = 0;
  return held;
}

void MeasuredCriticalSection::RestartMeasurement() {
  heldTicks_ = 0;
  if (IsHeldByCurrentThread()) acquiredAt_ = ReadCounter();
}

MeasuredCriticalSection& ProcessFrameworkLock() {
  static MeasuredCriticalSection* const lock = new MeasuredCriticalSection;
  return *lock;
}

namespace {
std::atomic<IUnlockIndentation*> gUnlockIndentation{nullptr};
}  // namespace

void SetUnlockIndentation(IUnlockIndentation* indentation) { gUnlockIndentation.store(indentation); }

}  // namespace Zorv::Ng::Synchronization

namespace Zorv::Ng {

CFrameworkUnlock::CFrameworkUnlock() {
  Synchronization::MeasuredCriticalSection& lock = FrameworkLock();
  if (!lock.IsHeldByCurrentThread()) return;
  // The indentation goes first: closing it may write a separator line,
  // which still belongs to this thread's locked section.
  if (Synchronization::IUnlockIndentation* indentation = Synchronization::gUnlockIndentation.load()) {
    traceDepth_ = indentation->CloseAll();
  }
  levels_ = lock.UnlockAll();
}

CFrameworkUnlock::~CFrameworkUnlock() {
  if (levels_ == 0) return;
  FrameworkLock().LockLevels(levels_);
  if (traceDepth_ == 0) return;
  if (Synchronization::IUnlockIndentation* indentation = Synchronization::gUnlockIndentation.load()) {
    indentation->Reopen(traceDepth_);
  }
}

}  // namespace Zorv::Ng
