#include "vtp/ApplicationTimers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "framework/timers/SteppedClock.h"
#include "platform/TestSupport.h"

namespace Vtp::win32 {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::FrameworkLock;
using Zorv::Ng::Testing::CSteppedClock;

struct SFired {
  uintptr_t id;
  uint64_t at;
  bool lockHeld;
};

// Records each expiry with the time and whether the framework lock was held.
class COwner : public IApplicationTimers {
 public:
  explicit COwner(CSteppedClock& clock) : clock_(clock) {}
  void IApplicationTimers_TimerFired(uintptr_t id) override {
    std::lock_guard lock(mutex_);
    fired_.push_back({id, clock_.NowMs(), FrameworkLock().IsHeldByCurrentThread()});
  }
  std::vector<SFired> Fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  CSteppedClock& clock_;
  std::mutex mutex_;
  std::vector<SFired> fired_;
};

class ApplicationTimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timers.Init(FrameworkLock());
    ASSERT_TRUE(clock.Settle());
  }
  void TearDown() override { timers.Exit(); }

  void Start(uintptr_t id, uint32_t timeoutMs, IApplicationTimers* owner) {
    CFrameworkLock lock;
    timers.IOs_ApplicationTimers_StartTimer(id, timeoutMs, owner);
  }
  void Stop(uintptr_t id, IApplicationTimers* owner) {
    CFrameworkLock lock;
    timers.IOs_ApplicationTimers_StopTimer(id, owner);
  }
  // Moves the clock on in steps, letting the timer thread catch up each time.
  void RunTo(uint64_t ms, uint64_t step = 1) {
    while (clock.NowMs() < ms) {
      ASSERT_TRUE(clock.Settle());
      clock.Advance(std::min(step, ms - clock.NowMs()));
    }
    ASSERT_TRUE(clock.Settle());
  }

  CSteppedClock clock;
  CApplicationTimers timers{&clock};
  COwner owner{clock};
};

// A restart replaces the running timer: 5000 ms, then 10 ms, fires once,
// after 10 ms (and the thread's margin of 16 ms), under the framework lock.
TEST_F(ApplicationTimersTest, RestartedTimerFiresOnceAtItsNewTime) {
  Start(1, 5000, &owner);
  Start(1, 10, &owner);
  RunTo(9);
  EXPECT_TRUE(owner.Fired().empty());
  RunTo(40);
  ASSERT_EQ(owner.Fired().size(), 1u);
  EXPECT_EQ(owner.Fired()[0].id, 1u);
  EXPECT_GE(owner.Fired()[0].at, 10u);
  EXPECT_LE(owner.Fired()[0].at, 26u);
  EXPECT_TRUE(owner.Fired()[0].lockHeld);
  RunTo(6000, 50);
  EXPECT_EQ(owner.Fired().size(), 1u);
}

// A timer is named by its id and its callback: the same id with two owners
// makes two timers; each fires once, in expiry order; a stopped one never.
TEST_F(ApplicationTimersTest, IdAndCallbackNameATimerAndEachFiresOnce) {
  COwner other(clock);
  const uintptr_t wideId = uintptr_t{0xABCD0000'00001234};
  Start(wideId, 200, &owner);
  Start(wideId, 100, &other);
  Start(3, 150, &owner);
  Stop(3, &owner);
  Stop(4, &owner);  // not running: nothing
  RunTo(1000, 5);
  ASSERT_EQ(owner.Fired().size(), 1u);
  ASSERT_EQ(other.Fired().size(), 1u);
  EXPECT_EQ(owner.Fired()[0].id, wideId);
  EXPECT_EQ(other.Fired()[0].id, wideId);
  EXPECT_LT(other.Fired()[0].at, owner.Fired()[0].at);
  EXPECT_TRUE(owner.Fired()[0].lockHeld && other.Fired()[0].lockHeld);
}

// A timer started with 0 ms from inside a callback fires on the next
// wake-up of the thread, not inside the callback that started it.
TEST_F(ApplicationTimersTest, TimerStartedInsideACallbackFiresOnTheNextWakeup) {
  // Guarded by the framework lock, which every callback holds.
  class CChaining final : public IApplicationTimers {
   public:
    explicit CChaining(CApplicationTimers& timers) : timers_(timers) {}
    void IApplicationTimers_TimerFired(uintptr_t id) override {
      maxDepth = std::max(maxDepth, ++depth);
      fired.push_back(id);
      if (id == 1) timers_.IOs_ApplicationTimers_StartTimer(2, 0, this);
      --depth;
    }
    std::vector<uintptr_t> fired;
    int depth = 0;
    int maxDepth = 0;

   private:
    CApplicationTimers& timers_;
  } chaining(timers);
  Start(1, 50, &chaining);
  RunTo(100);
  CFrameworkLock lock;
  EXPECT_EQ(chaining.fired, (std::vector<uintptr_t>{1, 2}));
  EXPECT_EQ(chaining.maxDepth, 1);
}

// The application exits holding the framework lock while a due timer's
// callback waits for it: the exit returns and the callback never runs.
TEST_F(ApplicationTimersTest, ExitWhileACallbackWaitsForTheLockReturns) {
  Start(1, 10, &owner);
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    clock.Advance(100);
    ASSERT_TRUE(Zorv::Platform::Eventually([&] { return timers.LockWaits() > 0; }));
    timers.Exit();
  }
  EXPECT_TRUE(owner.Fired().empty());
  // Started again, it runs new timers and none of the old ones.
  timers.Init(FrameworkLock());
  Start(5, 10, &owner);
  RunTo(200, 5);
  ASSERT_EQ(owner.Fired().size(), 1u);
  EXPECT_EQ(owner.Fired()[0].id, 5u);
}

}  // namespace
}  // namespace Vtp::win32
