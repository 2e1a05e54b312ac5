#include "framework/timers/TimerServiceThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Clock.h"

namespace Zorv::Ng {
namespace {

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
