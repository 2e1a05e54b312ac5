#include "framework/timers/TimerThread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/SteppedClock.h"

namespace Zorv::Ng {
namespace {

using Id = std::array<uint32_t, 4>;

// An owner as the client engine is one: woken without a lock, it takes the
// framework lock and one due timer per wake-up.
class COwner {
 public:
  explicit COwner(Testing::CSteppedClock& clock) : clock_(clock) {}

  static void Wake(void* self) { static_cast<COwner*>(self)->OnWake(); }
  void OnWake() {
    CFrameworkLock lock;
    ++wakes;
    wakeTimes.push_back(clock_.NowMs());
    Id id{};
    if (timers.GetExpiredTimer(id[0], id[1], id[2], id[3])) taken.push_back({id, clock_.NowMs()});
  }

  struct STaken {
    Id id;
    uint64_t at;
  };
  Testing::CSteppedClock& clock_;
  CTimerThread timers{&clock_};
  // Guarded by the framework lock.
  int wakes = 0;
  std::vector<uint64_t> wakeTimes;
  std::vector<STaken> taken;
};

class TimerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.timers.Start(&COwner::Wake, &owner);
    ASSERT_TRUE(clock.Settle());
  }
  void TearDown() override { owner.timers.Stop(); }

  void RunTo(uint64_t ms) {
    while (clock.NowMs() < ms) {
      ASSERT_TRUE(clock.Settle());
      clock.Advance(1);
    }
    ASSERT_TRUE(clock.Settle());
  }
  void Start(uint32_t id0, uint32_t timeout, bool repeating = false) {
    CFrameworkLock lock;
    owner.timers.StartTimer(id0, 0, 0, 0, timeout, repeating);
  }
  bool Take(Id& id) {
    CFrameworkLock lock;
    return owner.timers.GetExpiredTimer(id[0], id[1], id[2], id[3]);
  }

  Testing::CSteppedClock clock;
  COwner owner{clock};
};

// GetExpiredTimer hands a timer out from its expiry on, never before; the
// thread wakes the owner 16 ms after the expiry.
TEST_F(TimerThreadTest, HandsOutOnlyDueTimersAndWakesAfterTheExpiry) {
  Start(7, 100);
  RunTo(99);
  Id id{};
  EXPECT_FALSE(Take(id));
  RunTo(100);
  EXPECT_TRUE(Take(id));
  EXPECT_EQ(id, (Id{7, 0, 0, 0}));
  Start(8, 100);  // due at 200
  RunTo(215);
  {
    CFrameworkLock lock;
    EXPECT_EQ(owner.wakes, 0);
  }
  RunTo(300);
  CFrameworkLock lock;
  EXPECT_EQ(owner.wakeTimes, std::vector<uint64_t>{216});
  ASSERT_EQ(owner.taken.size(), 1u);
  EXPECT_EQ(owner.taken[0].id[0], 8u);
}

// The clock moves on between the thread's reading and its wait: the wake-up
// still comes 16 ms after the expiry, not that much later.
TEST_F(TimerThreadTest, ClockMovingBeforeTheWaitDoesNotDelayTheWakeUp) {
  clock.AdvanceAfterNextReadElsewhere(60);
  Start(7, 100);
  RunTo(116);
  CFrameworkLock lock;
  EXPECT_EQ(owner.wakeTimes, std::vector<uint64_t>{116});
}

// A repeating timer taken late is re-armed from its schedule: taken at
// 1012, it is due again at 2000, not 2012.
TEST_F(TimerThreadTest, RepeatingTimerKeepsItsSchedule) {
  Start(1, 1000, true);
  RunTo(1012);
  Id id{};
  EXPECT_TRUE(Take(id));
  RunTo(1999);
  EXPECT_FALSE(Take(id));
  RunTo(2000);
  EXPECT_TRUE(Take(id));
  CFrameworkLock lock;
  EXPECT_TRUE(owner.taken.empty());  // the test took each one before the wake-up
  owner.timers.StopTimer(1, 0, 0, 0);
}

// Several due timers: the owner takes one per wake-up and is woken again at
// once until every one is taken, in expiry and then arming order.
TEST_F(TimerThreadTest, DueTimersComeOneByOneInArmingOrder) {
  Start(3, 50);
  Start(1, 50);
  Start(2, 40);
  RunTo(80);
  CFrameworkLock lock;
  ASSERT_EQ(owner.taken.size(), 3u);
  EXPECT_EQ(owner.taken[0].id[0], 2u);
  EXPECT_EQ(owner.taken[1].id[0], 3u);
  EXPECT_EQ(owner.taken[2].id[0], 1u);
  // Woken at 40 + 16, when the other two are due as well: three wake-ups at once.
  EXPECT_EQ(owner.wakeTimes, (std::vector<uint64_t>{56, 56, 56}));
}

TEST_F(TimerThreadTest, StopRestartAndStopAll) {
  Start(1, 100);
  Start(2, 200);
  {
    CFrameworkLock lock;
    owner.timers.StopTimer(1, 0, 0, 0);
    EXPECT_FALSE(owner.timers.IsTimerRunning(1, 0, 0, 0));
    owner.timers.StopTimer(9, 9, 9, 9);  // unknown: nothing
  }
  RunTo(150);
  {
    CFrameworkLock lock;
    owner.timers.RestartTimer(2, 0, 0, 0);  // now due at 350
  }
  RunTo(365);
  {
    CFrameworkLock lock;
    EXPECT_TRUE(owner.taken.empty());
  }
  RunTo(366);
  {
    CFrameworkLock lock;
    ASSERT_EQ(owner.taken.size(), 1u);
    EXPECT_EQ(owner.taken[0].id[0], 2u);
  }
  // Emptying an empty table does not wake the thread; a full one does.
  uint64_t wakes = clock.EventWakes();
  {
    CFrameworkLock lock;
    owner.timers.StopAllTimers();
  }
  ASSERT_TRUE(clock.Settle());
  EXPECT_EQ(clock.EventWakes(), wakes);
  Start(4, 1000);
  ASSERT_TRUE(clock.Settle());
  wakes = clock.EventWakes();
  {
    CFrameworkLock lock;
    owner.timers.StopAllTimers();
    EXPECT_FALSE(owner.timers.IsTimerRunning(4, 0, 0, 0));
  }
  ASSERT_TRUE(clock.Settle());
  EXPECT_EQ(clock.EventWakes(), wakes + 1);
}

TEST_F(TimerThreadTest, StartAndStopAreIdempotent) {
  Start(1, 100);
  owner.timers.Start(&COwner::Wake, &owner);  // started: changes nothing
  {
    CFrameworkLock lock;
    EXPECT_TRUE(owner.timers.IsTimerRunning(1, 0, 0, 0));
  }
  owner.timers.Stop();
  owner.timers.Stop();
  {
    CFrameworkLock lock;
    EXPECT_TRUE(owner.timers.IsTimerRunning(1, 0, 0, 0));  // the tables stay
  }
  owner.timers.Start(&COwner::Wake, &owner);  // a new start empties them
  ASSERT_TRUE(clock.Settle());
  CFrameworkLock lock;
  EXPECT_FALSE(owner.timers.IsTimerRunning(1, 0, 0, 0));
}

class CWakeObject final : public ITimerThreadCallback {
 public:
  void TimerThreadCallback() override {
    CFrameworkLock lock;
    ++wakes;
    uint32_t id[4];
    timers->GetExpiredTimer(id[0], id[1], id[2], id[3]);
  }
  CTimerThread* timers = nullptr;
  std::atomic<int> wakes{0};
};

// Without a callback function the timer's own object is woken; re-arming a
// known id keeps the object it was first started with.
TEST(TimerThread, WakesTheTimersCallbackObject) {
  Testing::CSteppedClock clock;
  CWakeObject defaultObject, first, second;
  CTimerThread timers(&clock);
  defaultObject.timers = first.timers = second.timers = &timers;
  timers.Start(nullptr, nullptr, &defaultObject);
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    timers.StartTimer(1, 0, 0, 0, 10, &first, false);
    timers.StartTimer(1, 0, 0, 0, 20, &second, false);
  }
  for (int i = 0; i < 36; ++i) {
    ASSERT_TRUE(clock.Settle());
    clock.Advance(1);
  }
  ASSERT_TRUE(clock.Settle());
  EXPECT_EQ(first.wakes, 1);
  EXPECT_EQ(second.wakes, 0);
  EXPECT_EQ(defaultObject.wakes, 0);
  timers.Stop();
}

TEST(TimerThread, PointersTravelInTwoIdWords) {
  int target = 0;
  uint32_t low = 0, high = 0;
  SplitPointer(&target, low, high);
  EXPECT_EQ(JoinPointer<int>(low, high), &target);
  SplitPointer(nullptr, low, high);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0u);
}

}  // namespace
}  // namespace Zorv::Ng
