/*
 * Checks the recursive mutex's level count, its owner as seen from inside and outside, and the
 * full release and retaking of its levels, first step by step and then under load from several
 * threads. The last test shows that the plain mutex works with std::lock_guard. Helper threads are
 * joined before the mutex they use goes out of scope.
 */
#include "platform/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv::Platform {
namespace {

TEST(RecursiveMutex, CountsLevelsOfItsOwner) {
  CRecursiveMutex mutex;
  EXPECT_EQ(mutex.Owner(), 0u);
  mutex.Lock();
  // A TryLock by the owner succeeds and adds a level like Lock, hence 3 below.
  EXPECT_TRUE(mutex.TryLock());
  mutex.Lock();
  EXPECT_EQ(mutex.Owner(), CurrentThreadId());
  EXPECT_TRUE(mutex.IsHeldByCurrentThread());
  EXPECT_EQ(mutex.RecursionCount(), 3u);
  mutex.Unlock();
  mutex.Unlock();
  EXPECT_EQ(mutex.RecursionCount(), 1u);
  mutex.Unlock();
  EXPECT_EQ(mutex.Owner(), 0u);
  EXPECT_FALSE(mutex.IsHeldByCurrentThread());
}

TEST(RecursiveMutex, OtherThreadsSeeTheOwnerAndCannotTakeOrReleaseIt) {
  CRecursiveMutex mutex;
  mutex.Lock();
  mutex.Lock();
  const ThreadId self = CurrentThreadId();
  std::thread other([&] {
    EXPECT_EQ(mutex.Owner(), self);
    EXPECT_FALSE(mutex.IsHeldByCurrentThread());
    // Fails on the inner std::mutex, since the owner id is another thread's.
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_EQ(mutex.UnlockAll(), 0u);
    mutex.Unlock();  // not the owner: nothing happens
  });
  other.join();
  EXPECT_EQ(mutex.Owner(), self);
  // Still 2: neither UnlockAll nor Unlock from the other thread took a level away.
  EXPECT_EQ(mutex.RecursionCount(), 2u);
  mutex.Unlock();
  mutex.Unlock();
}

// The framework lock gives itself up completely around a wait: a thread
// blocked on it gets in, and afterwards the owner takes back every level.
TEST(RecursiveMutex, UnlockAllLetsAWaitingThreadInAndLockLevelsRestoresTheCount) {
  CRecursiveMutex mutex;
  mutex.Lock();
  mutex.Lock();
  mutex.Lock();
  std::atomic<bool> otherHadIt{false};
  std::atomic<ThreadId> ownerSeenByOther{0};
  std::atomic<ThreadId> otherId{0};
  std::thread other([&] {
    // Published before Lock, so that the main thread knows whose sleep to look for.
    otherId = CurrentThreadId();
    mutex.Lock();
    // Read while the lock is held, so it must be the other thread's own id.
    ownerSeenByOther = mutex.Owner();
    otherHadIt = true;
    mutex.Unlock();
  });
  ASSERT_TRUE(Eventually([&] { return otherId != 0 && IsThreadAsleep(otherId); }));  // blocked in Lock
  EXPECT_FALSE(otherHadIt);

  // The other thread is asleep in Lock by now, so a release of only some of the three levels would
  // leave it there and otherHadIt false.
  const uint32_t levels = mutex.UnlockAll();
  EXPECT_EQ(levels, 3u);
  EXPECT_FALSE(mutex.IsHeldByCurrentThread());
  ASSERT_TRUE(Eventually([&] { return otherHadIt.load(); }));
  other.join();
  EXPECT_NE(ownerSeenByOther, 0u);
  EXPECT_NE(ownerSeenByOther, CurrentThreadId());

  mutex.LockLevels(levels);
  EXPECT_EQ(mutex.Owner(), CurrentThreadId());
  EXPECT_EQ(mutex.RecursionCount(), 3u);
  // Zero levels must not take the lock, or the count would rise to 4.
  mutex.LockLevels(0);
  EXPECT_EQ(mutex.RecursionCount(), 3u);
  for (uint32_t i = 0; i < levels; ++i) mutex.Unlock();
  EXPECT_EQ(mutex.Owner(), 0u);
}

TEST(RecursiveMutex, NestedLockingFromManyThreadsExcludesEachOther) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  CRecursiveMutex mutex;
  // A plain int on purpose: if two threads were ever inside together, lost increments could show
  // in the total.
  int counter = 0;  // guarded by mutex
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        mutex.Lock();
        mutex.Lock();
        ++counter;
        // True in 715 of the 5000 rounds. Other threads may enter between the two calls, which
        // does no harm because the increment is already done; both levels are back before the two
        // Unlocks.
        if (i % 7 == 0) {
          const uint32_t levels = mutex.UnlockAll();
          mutex.LockLevels(levels);
        }
        mutex.Unlock();
        mutex.Unlock();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(mutex.Owner(), 0u);
}

TEST(Mutex, WorksWithStandardLockGuards) {
  CMutex mutex;
  {
    std::lock_guard lock(mutex);
    // Asked from a second thread, because try_lock on a std::mutex the caller already holds is
    // undefined.
    std::thread other([&] { EXPECT_FALSE(mutex.TryLock()); });
    other.join();
  }
  // Succeeds only if the guard's destructor has let go.
  EXPECT_TRUE(mutex.TryLock());
  mutex.Unlock();
}

}  // namespace
}  // namespace Zorv::Platform
