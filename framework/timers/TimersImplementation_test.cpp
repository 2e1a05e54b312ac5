#include "framework/timers/TimersImplementation.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "platform/Thread.h"

namespace Zorv::Ng::TimersV2 {
namespace {

using _Private::TimersImplementation;

struct SFired {
  TimerHandle handle;
  void* context;
  uint64_t at;
  bool locked;
};

// Records every expiry; an optional action runs inside the callback.
class CRecorder final : public ITimers {
 public:
  explicit CRecorder(Testing::CSteppedClock& clock) : clock_(clock) {}
  void ITimersTimerExpired(TimerHandle handle, void* context) override {
    fired.push_back({handle, context, clock_.NowMs(),
                     FrameworkLock().IsHeldByCurrentThread()});
    if (action) action(handle);
  }
  std::vector<SFired> fired;  // written on the timer thread under the framework lock
  std::function<void(TimerHandle)> action;

 private:
  Testing::CSteppedClock& clock_;
};

class TimersV2Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(timers.Init()); }
  void TearDown() override {
    {
      CFrameworkLock lock;
      timers.Stop();
    }
    pool.JoinAll();
  }

  // Lets the clock run to `ms` after the start, one millisecond at a time.
  void RunTo(uint64_t ms) {
    while (clock.NowMs() < ms) {
      ASSERT_TRUE(clock.Settle());
      clock.Advance(1);
    }
    ASSERT_TRUE(clock.Settle());
  }
  std::vector<uint64_t> FiredAt() {
    CFrameworkLock lock;
    std::vector<uint64_t> at;
    for (const SFired& f : owner.fired) at.push_back(f.at);
    return at;
  }
  size_t TimerCount() {
    CFrameworkLock lock;
    return timers.GetTimerCount();
  }

  Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  TimersImplementation timers{&clock, &pool};
  CRecorder owner{clock};
};

TEST_F(TimersV2Test, OneShotFiresOnceAtItsExpiryWithTheLockHeld) {
  int context = 0;
  TimerHandle handle = kNoTimer;
  {
    CFrameworkLock lock;
    timers.StartTimer(100, &owner, &context, &handle, "one shot");
  }
  EXPECT_NE(handle, kNoTimer);
  RunTo(99);
  EXPECT_TRUE(FiredAt().empty());
  RunTo(300);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{100});
  CFrameworkLock lock;
  EXPECT_EQ(owner.fired[0].handle, handle);
  EXPECT_EQ(owner.fired[0].context, &context);
  EXPECT_TRUE(owner.fired[0].locked);
  EXPECT_EQ(timers.GetTimerCount(), 0u);  // the record is gone
}

// The clock moves on between the timer thread's reading and its wait: the
// timer still fires at its expiry, not that much later.
TEST_F(TimersV2Test, ClockMovingBeforeTheWaitDoesNotDelayTheTimer) {
  int context = 0;
  TimerHandle handle = kNoTimer;
  clock.AdvanceAfterNextReadElsewhere(60);
  {
    CFrameworkLock lock;
    timers.StartTimer(100, &owner, &context, &handle, "late wait");
  }
  RunTo(100);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{100});
}

TEST_F(TimersV2Test, EqualExpiriesFireInRecordAddressOrder) {
  TimerHandle handles[4] = {};
  {
    CFrameworkLock lock;
    for (TimerHandle& handle : handles) timers.StartTimer(50, &owner, nullptr, &handle, "same");
  }
  RunTo(50);
  std::vector<TimerHandle> expected(std::begin(handles), std::end(handles));
  std::sort(expected.begin(), expected.end());
  CFrameworkLock lock;
  ASSERT_EQ(owner.fired.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(owner.fired[i].handle, expected[i]);
}

// A 100 ms timer whose callback takes 250 ms fires at once until it has
// caught up; every next expiry is the previous one plus 100 ms.
TEST_F(TimersV2Test, RepeatingTimerKeepsItsScheduleWhenLate) {
  TimerHandle handle = kNoTimer;
  std::vector<uint64_t> nextExpiries;
  owner.action = [&](TimerHandle h) {
    nextExpiries.push_back(timers.GetExpiry(h));
    if (nextExpiries.size() == 1) clock.Advance(250);
  };
  uint64_t start;
  {
    CFrameworkLock lock;
    start = timers.Now();
    timers.StartTimer(100, true, &owner, nullptr, &handle, "repeating");
  }
  RunTo(400);
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{100, 350, 350, 400}));
  CFrameworkLock lock;
  EXPECT_EQ(nextExpiries, (std::vector<uint64_t>{start + 200, start + 300, start + 400, start + 500}));
  timers.StopTimer(handle);
}

TEST_F(TimersV2Test, RestartPushesTheExpiryFromNow) {
  TimerHandle handle = kNoTimer;
  {
    CFrameworkLock lock;
    timers.StartTimer(100, true, &owner, nullptr, &handle, "restarted");
  }
  RunTo(80);
  {
    CFrameworkLock lock;
    timers.RestartTimer(handle);
  }
  RunTo(200);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{180});
  {
    CFrameworkLock lock;
    timers.RestartTimer(handle, 30);  // the new interval stays
  }
  RunTo(270);
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{180, 230, 260}));
  CFrameworkLock lock;
  timers.StopTimer(handle);
}

TEST_F(TimersV2Test, RepeatingTimerStoppedInItsCallbackEnds) {
  TimerHandle handle = kNoTimer;
  owner.action = [&](TimerHandle h) { timers.StopTimer(h); };
  {
    CFrameworkLock lock;
    timers.StartTimer(10, true, &owner, nullptr, &handle, "stops itself");
  }
  RunTo(100);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{10});
  EXPECT_EQ(TimerCount(), 0u);
}

// A new timer started from a callback fires in its turn.
TEST_F(TimersV2Test, CallbackMayStartAnotherTimer) {
  TimerHandle first = kNoTimer, second = kNoTimer;
  owner.action = [&](TimerHandle h) {
    if (h == first) timers.StartTimer(5, &owner, nullptr, &second, "second");
  };
  {
    CFrameworkLock lock;
    timers.StartTimer(20, &owner, nullptr, &first, "first");
  }
  RunTo(40);
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{20, 25}));
}

TEST_F(TimersV2Test, StopAndNothingFiresAfterIt) {
  TimerHandle kept = kNoTimer;
  {
    CFrameworkLock lock;
    timers.StartTimer(50, &owner, nullptr, &kept, "never");
    timers.Stop();
  }
  pool.JoinAll();
  clock.Advance(100);
  EXPECT_TRUE(FiredAt().empty());
  EXPECT_EQ(TimerCount(), 1u);  // freed by the destructor, without a callback
}

TEST(TimersV2, TimersArmedBeforeInitFireOnceTheThreadRuns) {
  Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  CRecorder owner(clock);
  TimersImplementation timers(&clock, &pool);
  TimerHandle handle = kNoTimer;
  {
    CFrameworkLock lock;
    timers.StartTimer(10, &owner, nullptr, &handle, "early");
  }
  clock.Advance(20);
  ASSERT_TRUE(timers.Init());
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    EXPECT_EQ(owner.fired.size(), 1u);
    timers.Stop();
  }
  pool.JoinAll();
}

// A thread that cannot be created is reported: the framework start learns
// of it, a later Init tries again, and the destructor waits for no thread
// that never ran.
TEST(TimersV2, InitReportsAThreadThatCannotBeCreated) {
  Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  pool.Init();
  CRecorder owner(clock);
  {
    TimersImplementation unstarted(&clock, &pool);
    Platform::CThread::FailNextStartsForTest(1);
    ASSERT_FALSE(unstarted.Init());
  }
  TimersImplementation timers(&clock, &pool);
  Platform::CThread::FailNextStartsForTest(1);
  ASSERT_FALSE(timers.Init());
  ASSERT_TRUE(timers.Init());
  TimerHandle handle = kNoTimer;
  {
    CFrameworkLock lock;
    timers.StartTimer(10, &owner, nullptr, &handle, "after the retry");
  }
  ASSERT_TRUE(clock.Settle());
  clock.Advance(10);
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    EXPECT_EQ(owner.fired.size(), 1u);
    timers.Stop();
  }
  pool.JoinAll();
}

}  // namespace
}  // namespace Zorv::Ng::TimersV2
