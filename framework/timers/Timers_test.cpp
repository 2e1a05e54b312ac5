#include "framework/timers/Timers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Timers {
namespace {

struct SFired {
  const void* key;
  uint64_t at;
  bool running;  // IsTimerRunning on the key inside the callback
  bool locked;
};

class CRecorder final : public ITimers {
 public:
  CRecorder(Testing::CSteppedClock& clock, CTimers& timers) : clock_(clock), timers_(timers) {}
  void ITimersExpiry(const void* key) override {
    fired.push_back({key, clock_.NowMs(), timers_.IsTimerRunning(key),
                     FrameworkLock().IsHeldByCurrentThread()});
    if (action) action(key);
  }
  std::vector<SFired> fired;  // written on the timer thread under the framework lock
  std::function<void(const void*)> action;

 private:
  Testing::CSteppedClock& clock_;
  CTimers& timers_;
};

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(timers.Start());
    ASSERT_TRUE(clock.Settle());
  }
  void TearDown() override {
    {
      CFrameworkLock lock;
      timers.Stop();
    }
    pool.JoinAll();
  }
  void RunTo(uint64_t ms) {
    while (clock.NowMs() < ms) {
      ASSERT_TRUE(clock.Settle());
      clock.Advance(1);
    }
    ASSERT_TRUE(clock.Settle());
  }
  void Start(ITimers* owner, const void* key, uint32_t timeout, bool repeating = false) {
    CFrameworkLock lock;
    timers.StartTimer(owner, key, timeout, repeating);
  }
  void Stop(const void* key) {
    CFrameworkLock lock;
    timers.StopTimer(key);
  }
  std::vector<uint64_t> FiredAt() {
    CFrameworkLock lock;
    std::vector<uint64_t> at;
    for (const SFired& f : owner.fired) at.push_back(f.at);
    return at;
  }
  std::vector<const void*> FiredKeys() {
    CFrameworkLock lock;
    std::vector<const void*> keys;
    for (const SFired& f : owner.fired) keys.push_back(f.key);
    return keys;
  }
  // Waits ended by a change of the earliest expiry, once the thread has settled.
  uint64_t Wakes() {
    EXPECT_TRUE(clock.Settle());
    return clock.EventWakes();
  }

  Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  CTimers timers{&clock, &pool};
  CRecorder owner{clock, timers};
  int keys[4] = {};
};

TEST_F(TimersTest, OneShotAndRepeatingTimersFireWithTheLockHeld) {
  Start(&owner, &keys[0], 30);
  Start(&owner, &keys[1], 20, true);
  RunTo(60);
  CFrameworkLock lock;
  ASSERT_EQ(owner.fired.size(), 4u);
  const SFired expected[] = {{&keys[1], 20, true, true},
                             {&keys[0], 30, false, true},
                             {&keys[1], 40, true, true},
                             {&keys[1], 60, true, true}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(owner.fired[i].key, expected[i].key) << i;
    EXPECT_EQ(owner.fired[i].at, expected[i].at) << i;
    EXPECT_EQ(owner.fired[i].running, expected[i].running) << i;
    EXPECT_TRUE(owner.fired[i].locked) << i;
  }
  EXPECT_FALSE(timers.IsTimerRunning(&keys[0]));
  EXPECT_TRUE(timers.IsTimerRunning(&keys[1]));
  timers.StopTimer(&keys[1]);
}

// The clock moves on between the timer thread's reading and its wait: the
// timer still fires at its expiry, not that much later.
TEST_F(TimersTest, ClockMovingBeforeTheWaitDoesNotDelayTheTimer) {
  clock.AdvanceAfterNextReadElsewhere(60);
  Start(&owner, &keys[0], 100);
  RunTo(100);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{100});
}

TEST_F(TimersTest, EqualExpiriesFireInKeyAddressOrder) {
  for (int i = 3; i >= 0; --i) Start(&owner, &keys[i], 50);
  RunTo(50);
  EXPECT_EQ(FiredKeys(), (std::vector<const void*>{&keys[0], &keys[1], &keys[2], &keys[3]}));
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>(4, 50)));
}

TEST_F(TimersTest, RepeatingTimerCatchesUpFromItsSchedule) {
  owner.action = [&](const void*) {
    if (owner.fired.size() == 1) clock.Advance(250);
  };
  Start(&owner, &keys[0], 100, true);
  RunTo(400);
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{100, 350, 350, 400}));
  Stop(&keys[0]);
}

// The thread is woken only when the earliest expiry changes.
TEST_F(TimersTest, WakesOnlyForAChangedEarliestExpiry) {
  Start(&owner, &keys[0], 100);
  Start(&owner, &keys[1], 500);
  uint64_t wakes = Wakes();
  Start(&owner, &keys[0], 300);  // the earliest moves later: wake
  EXPECT_EQ(Wakes(), ++wakes);
  Start(&owner, &keys[1], 600);  // the earliest stays: no wake
  EXPECT_EQ(Wakes(), wakes);
  Start(&owner, &keys[2], 300);  // equal to the earliest: no wake
  EXPECT_EQ(Wakes(), wakes);
  Stop(&keys[0]);  // the new earliest has the same expiry: no wake
  EXPECT_EQ(Wakes(), wakes);
  RunTo(300);
  EXPECT_EQ(FiredKeys(), std::vector<const void*>{&keys[2]});
  Stop(&keys[1]);  // the table empties: wake
  EXPECT_EQ(Wakes(), ++wakes);
}

// A new earliest timer of 0 ms wakes the thread; the pass after the wake-up
// fires it, with no time passing.
TEST_F(TimersTest, ZeroTimeoutFiresInThePassAfterTheWakeUp) {
  const uint64_t wakes = Wakes();
  Start(&owner, &keys[0], 0);
  EXPECT_EQ(Wakes(), wakes + 1);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{0});
}

TEST_F(TimersTest, ReArmingKeepsTheFirstOwner) {
  CRecorder other(clock, timers);
  Start(&owner, &keys[0], 10);
  Start(&other, &keys[0], 20);
  RunTo(30);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{20});
  CFrameworkLock lock;
  EXPECT_TRUE(other.fired.empty());
}

// Inside the callback a repeating timer is re-armed already: StartTimer
// moves it from now with the new timeout, StopTimer ends it.
TEST_F(TimersTest, CallbackReArmsOrStopsARepeatingTimer) {
  owner.action = [&](const void* key) {
    if (owner.fired.size() == 1) timers.StartTimer(&owner, key, 25, true);
    if (owner.fired.size() == 3) timers.StopTimer(key);
  };
  Start(&owner, &keys[0], 10, true);
  RunTo(200);
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{10, 35, 60}));
  CFrameworkLock lock;
  EXPECT_FALSE(timers.IsTimerRunning(&keys[0]));
}

TEST_F(TimersTest, NothingFiresAfterStop) {
  Start(&owner, &keys[0], 10);
  {
    CFrameworkLock lock;
    timers.Stop();
  }
  pool.JoinAll();
  clock.Advance(100);
  EXPECT_TRUE(FiredAt().empty());
}

// A thread that cannot be created is reported: the framework start learns
// of it, a later Start tries again, and the destructor waits for no thread
// that never ran.
TEST(Timers, StartReportsAThreadThatCannotBeCreated) {
  Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  pool.Init();
  {
    CTimers unstarted(&clock, &pool);
    Platform::CThread::FailNextStartsForTest(1);
    ASSERT_FALSE(unstarted.Start());
  }
  CTimers timers(&clock, &pool);
  CRecorder owner(clock, timers);
  Platform::CThread::FailNextStartsForTest(1);
  ASSERT_FALSE(timers.Start());
  ASSERT_TRUE(timers.Start());
  int key = 0;
  {
    CFrameworkLock lock;
    timers.StartTimer(&owner, &key, 10, false);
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
}  // namespace Zorv::Ng::Timers
