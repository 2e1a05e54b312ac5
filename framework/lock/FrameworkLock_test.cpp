#include "framework/lock/FrameworkLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Synchronization {
namespace {

using Platform::CFakeClock;
using Platform::CThread;

// Answers whether another thread can take the framework lock right now.
bool OtherThreadCanTakeFrameworkLock() {
  std::atomic<bool> taken{false};
  CThread thread;
  EXPECT_TRUE(thread.Start("probe", [&] {
    CFrameworkLock lock;
    taken = true;
  }));
  EXPECT_TRUE(thread.Join());
  return taken;
}

TEST(FrameworkLock, ScopesNestAndCountLevels) {
  MeasuredCriticalSection& lock = FrameworkLock();
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
  {
    CFrameworkLock outer;
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    EXPECT_EQ(lock.RecursionCount(), 1u);
    {
      CFrameworkLock inner;
      EXPECT_EQ(lock.RecursionCount(), 2u);
    }
    EXPECT_EQ(lock.RecursionCount(), 1u);
  }
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
  EXPECT_TRUE(OtherThreadCanTakeFrameworkLock());
}

// Releasing on a thread that does not hold the lock would free another
// thread's lock; it must do nothing.
TEST(FrameworkLock, UnlockOnANonHolderDoesNothing) {
  Platform::CEvent held(Platform::CEvent::EReset::Manual);
  Platform::CEvent release(Platform::CEvent::EReset::Manual);
  CThread holder;
  ASSERT_TRUE(holder.Start("holder", [&] {
    CFrameworkLock lock;
    held.Set();
    release.Wait();
  }));
  held.Wait();
  {
    CFrameworkUnlock unlock;
    EXPECT_NE(FrameworkLock().Owner(), 0u);
    EXPECT_FALSE(FrameworkLock().IsHeldByCurrentThread());
  }
  EXPECT_NE(FrameworkLock().Owner(), 0u);
  release.Set();
  ASSERT_TRUE(holder.Join());
}

// TryLock takes a free lock and a level of one the caller holds, and gives
// up at once on another thread's.
TEST(FrameworkLock, TryLockNeverWaitsForAnotherHolder) {
  MeasuredCriticalSection lock;
  ASSERT_TRUE(lock.TryLock());
  ASSERT_TRUE(lock.TryLock());
  EXPECT_EQ(lock.RecursionCount(), 2u);
  std::atomic<bool> otherTook{true};
  CThread other;
  ASSERT_TRUE(other.Start("other", [&] { otherTook = lock.TryLock(); }));
  ASSERT_TRUE(other.Join());
  EXPECT_FALSE(otherTook);
  lock.Unlock();
  lock.Unlock();
  CThread later;
  ASSERT_TRUE(later.Start("later", [&] {
    otherTook = lock.TryLock();
    if (otherTook) lock.Unlock();
  }));
  ASSERT_TRUE(later.Join());
  EXPECT_TRUE(otherTook);
}

TEST(MeasuredCriticalSection, MeasuresOnlyOutermostHolds) {
  CFakeClock clock(5000);
  MeasuredCriticalSection lock(&clock);
  lock.Lock();
  clock.Advance(30);
  lock.Lock();
  clock.Advance(20);
  lock.Unlock();  // inner: nothing measured yet
  EXPECT_EQ(lock.HeldTicks(), 0u);
  clock.Advance(10);
  lock.Unlock();
  const int64_t perMs = clock.PerformanceFrequency() / 1000;
  EXPECT_EQ(lock.LastHold(), 60 * perMs);
  EXPECT_EQ(lock.HeldTicks(), static_cast<uint64_t>(60 * perMs));

  clock.Advance(100);  // free time is not counted
  lock.Lock();
  clock.Advance(40);
  EXPECT_EQ(lock.UnlockAll(), 1u);
  EXPECT_EQ(lock.HeldTicks(), static_cast<uint64_t>(100 * perMs));
  lock.LockLevels(2);
  clock.Advance(5);
  EXPECT_EQ(lock.UnlockAll(), 2u);
  EXPECT_EQ(lock.TakeHeldTicks(), static_cast<uint64_t>(105 * perMs));
  EXPECT_EQ(lock.HeldTicks(), 0u);
}

}  // namespace
}  // namespace Zorv::Ng::Synchronization
