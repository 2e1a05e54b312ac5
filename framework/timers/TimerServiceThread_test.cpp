#include "framework/timers/TimerServiceThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Clock.h"

namespace Zorv::Ng {
namespace {

TEST(WaitUntil, IsZeroWhenDueAndNeverInfinite) {
  struct Case {
    const char* name;
    uint64_t expiry;
    uint64_t now;
    uint32_t wait;
  } cases[] = {
      {"ahead", 1500, 1000, 500},
      {"due now", 1000, 1000, 0},
      {"overdue", 900, 1000, 0},
      {"beyond 32 bits", uint64_t{1} << 40, 0, Platform::kInfinite - 1},
      {"exactly the infinite wait away", Platform::kInfinite, 0, Platform::kInfinite - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(WaitUntil(c.expiry, c.now), c.wait) << c.name;
}

// The body of every timer service takes the framework lock to see the stop;
// an owner that stops it with the lock held must not wait forever. On a pool
// thread and on a thread of its own alike.
TEST(TimerServiceThread, StopsAndJoinsABodyThatNeedsTheFrameworkLock) {
  CFrameworkThreadPool pool;
  pool.Init();
  for (CFrameworkThreadPool* on : {&pool, static_cast<CFrameworkThreadPool*>(nullptr)}) {
    CTimerServiceThread thread;
    std::atomic<int> passes{0};
    ASSERT_TRUE(thread.Start(
        "TimerServiceThreadTest",
        [&] {
          for (;;) {
            thread.Wait(Platform::Clock(), Platform::kInfinite);
            CFrameworkLock lock;
            ++passes;
            if (thread.StopRequested()) return;
          }
        },
        on));
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_TRUE(thread.Start("again", [] {}, on));  // already running: nothing
    {
      CFrameworkLock lock;
      thread.RequestStop();
      thread.Join();
      EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    }
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(passes.load(), 1) << (on ? "pool thread" : "own thread");
  }
  pool.JoinAll();
}

}  // namespace
}  // namespace Zorv::Ng
