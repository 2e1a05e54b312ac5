#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

constexpr uint64_t kBeforeWrap = 0xFFFFFF00;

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
      {"beyond 32 bits", uint64_t{1} << 40, 0, kInfinite - 1},
      {"exactly the infinite wait away", kInfinite, 0, kInfinite - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(WaitUntil(c.expiry, c.now), c.wait) << c.name;
}

TEST(FakeClock, CrossesThe32BitTickWrap) {
  CFakeClock clock(kBeforeWrap);
  CTickCount64 counter(&clock);
  EXPECT_EQ(counter.Read(), 0u);  // counts from its first use
  EXPECT_EQ(clock.TickCount(), 0xFFFFFF00u);
  EXPECT_EQ(clock.TickCount64(), kBeforeWrap);

  clock.Advance(0x200);
  EXPECT_EQ(clock.TickCount(), 0x100u);
  EXPECT_EQ(clock.MultimediaTime(), 0x100u);
  EXPECT_EQ(clock.TickCount64(), 0x100000100u);
  EXPECT_EQ(counter.Read(), 0x200u);

  clock.Advance(0x100);
  EXPECT_EQ(counter.Read(), 0x300u);
}

// The 64-bit count adds each forward step of the 32-bit tick count that is
// below 0x80000000; a backward step (a larger difference) adds nothing.
TEST(TickCount64, AddsForwardStepsAndIgnoresBackwardOnes) {
  struct Case {
    const char* name;
    std::vector<uint64_t> times;  // fake clock settings, one reading each
    std::vector<uint64_t> totals;
  };
  const Case cases[] = {
      {"steady steps", {1000, 1010, 1500}, {0, 10, 500}},
      {"across the wrap", {0xFFFFFFF0, 0x100000010, 0x100000020}, {0, 0x20, 0x30}},
      {"backward step adds nothing, counting resumes from there", {5000, 4000, 4100}, {0, 0, 100}},
      {"largest forward step", {0, 0x7FFFFFFF}, {0, 0x7FFFFFFF}},
      {"a step of 2^31 counts as backward", {0, 0x80000000}, {0, 0}},
      {"no change", {77, 77}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeClock clock(c.times[0]);
    CTickCount64 counter(&clock);
    for (size_t i = 0; i < c.times.size(); ++i) {
      clock.SetTime(c.times[i]);
      EXPECT_EQ(counter.Read(), c.totals[i]) << "reading " << i;
    }
  }
}

TEST(TickCount64, FollowsTheProcessWideClock) {
  CFakeClock fake(kBeforeWrap);
  CTickCount64 counter;  // no clock given: Clock()
  {
    CClockOverride use(fake);
    EXPECT_EQ(&Clock(), &fake);
    EXPECT_EQ(counter.Read(), 0u);
    fake.Advance(0x200);
    EXPECT_EQ(counter.Read(), 0x200u);
  }
  EXPECT_NE(&Clock(), &fake);
}

TEST(FakeClock, WaitEventWakesWhenAdvancePassesTheDeadlineAcrossTheWrap) {
  CFakeClock clock(kBeforeWrap);
  CEvent event;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = clock.WaitEvent(event, 0x300) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));

  clock.Advance(0x200);  // tick count wrapped to 0x100, deadline 0x100000200 not reached
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(clock.Waiters(), 1);

  clock.Advance(0x100);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(clock.Waiters(), 0);
  EXPECT_EQ(clock.TickCount64(), 0x100000200u);
}

TEST(FakeClock, WaitEventAnswersTrueWhenTheEventIsSetBeforeTheDeadline) {
  CFakeClock clock;
  CEvent event;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = clock.WaitEvent(event, 1000) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
  clock.Advance(999);
  event.Set();
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(event.IsSet());  // consumed by the wait

  // An already set event wins even with the deadline passed at once.
  event.Set();
  EXPECT_TRUE(clock.WaitEvent(event, 0));
  EXPECT_FALSE(clock.WaitEvent(event, 0));
}

// A deadline on the 64-bit tick count: reached exactly, it ends the wait;
// one already passed ends it at once unless the event is set.
TEST(FakeClock, WaitEventUntilEndsAtTheDeadlineTick) {
  CFakeClock clock(kBeforeWrap);
  CEvent event;
  EXPECT_FALSE(clock.WaitEventUntil(event, kBeforeWrap - 1));
  event.Set();
  EXPECT_TRUE(clock.WaitEventUntil(event, kBeforeWrap));

  const uint64_t deadline = kBeforeWrap + 0x300;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = clock.WaitEventUntil(event, deadline) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
  clock.Advance(0x2FF);
  EXPECT_EQ(result, -1);
  clock.Advance(1);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(clock.Waiters(), 0);
}

// The system clock turns the deadline into a time-out when it starts to wait.
TEST(SystemClock, WaitEventUntilEndsAtOnceForAPassedDeadlineAndOnTheEvent) {
  CSystemClock clock;
  CEvent event;
  EXPECT_FALSE(clock.WaitEventUntil(event, clock.TickCount64() - 1));
  event.Set();
  EXPECT_TRUE(clock.WaitEventUntil(event, clock.TickCount64() + 60'000));
}

// Read(clockTick) counts like Read() and hands out the clock reading it used.
TEST(TickCount64, ReadGivesTheClockTickItCameFrom) {
  CFakeClock fake(kBeforeWrap);
  CTickCount64 counter(&fake);
  uint64_t clockTick = 0;
  EXPECT_EQ(counter.Read(clockTick), 0u);
  EXPECT_EQ(clockTick, kBeforeWrap);
  fake.Advance(0x200);
  EXPECT_EQ(counter.Read(clockTick), 0x200u);
  EXPECT_EQ(clockTick, kBeforeWrap + 0x200);
  EXPECT_EQ(counter.Read(), 0x200u);
}

TEST(FakeClock, SleepAndInfiniteWaitsAreDrivenByAdvanceAndSet) {
  CFakeClock clock;
  std::atomic<bool> slept{false};
  std::thread sleeper([&] {
    clock.Sleep(50);
    slept = true;
  });
  CEvent event;
  std::atomic<bool> waited{false};
  std::thread waiter([&] { waited = clock.WaitEvent(event, kInfinite); });
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 2; }));
  clock.Advance(49);
  clock.Advance(1'000'000);  // an infinite wait outlasts any advance
  sleeper.join();
  EXPECT_TRUE(slept);
  EXPECT_EQ(clock.Waiters(), 1);
  EXPECT_FALSE(waited);
  event.Set();
  waiter.join();
  EXPECT_TRUE(waited);
}

TEST(FakeClock, CalendarAndCountersFollowTheFakeTime) {
  CFakeClock clock(1'500);
  clock.SetUnixTimeAtZero(1'700'000'000);  // 2023-11-14 22:13:20 UTC, a Tuesday
  const SSystemTime t = clock.UtcTime();
  EXPECT_EQ(t.year, 2023);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.day, 14);
  EXPECT_EQ(t.dayOfWeek, 2);
  EXPECT_EQ(t.hour, 22);
  EXPECT_EQ(t.minute, 13);
  EXPECT_EQ(t.second, 21);
  EXPECT_EQ(t.milliseconds, 500);
  EXPECT_EQ(clock.UnixTime(), 1'700'000'001);
  EXPECT_EQ(clock.PerformanceCounter() / (clock.PerformanceFrequency() / 1000), 1'500);

  STimerCaps caps;
  EXPECT_TRUE(clock.GetTimerCaps(caps));
  EXPECT_GE(caps.periodMin, 1u);
  clock.SetTimerCapsAvailable(false);
  EXPECT_FALSE(clock.GetTimerCaps(caps));
}

// Process-wide threads may still wait in a fake clock when the test that
// installed it ends. The clock's end hands their waits over to real time:
// what was left of a time-out, or no limit, and nothing of the freed clock
// is touched afterwards.
TEST(FakeClock, WaitsThatOutliveTheClockFinishInRealTime) {
  auto clock = std::make_unique<CFakeClock>();
  CFakeClock* const fake = clock.get();
  SetClock(fake);
  CEvent work;
  std::atomic<int> idleResult{-1};
  std::thread idle([&] { idleResult = fake->WaitEvent(work, kInfinite) ? 1 : 0; });
  std::atomic<int> sleptTo{-1};
  std::thread sleeper([&] {
    fake->Sleep(1000);
    sleptTo = 1;
  });
  ASSERT_TRUE(Eventually([&] { return fake->Waiters() == 2; }));
  fake->Advance(990);  // 10 ms of the sleep left

  clock.reset();  // returns once both waits have left the clock
  EXPECT_NE(&Clock(), static_cast<IClock*>(fake));
  sleeper.join();
  EXPECT_EQ(sleptTo, 1);
  EXPECT_EQ(idleResult, -1);  // no limit: still waiting, now in real time
  work.Set();
  idle.join();
  EXPECT_EQ(idleResult, 1);
}

TEST(SystemClock, ReadingsAreConsistent) {
  CSystemClock clock;
  const uint64_t first = clock.TickCount64();
  const uint32_t low = clock.TickCount();
  const uint64_t second = clock.TickCount64();
  EXPECT_LE(first, second);
  EXPECT_LE(static_cast<uint32_t>(low - static_cast<uint32_t>(first)), static_cast<uint32_t>(second - first));

  const int64_t counter = clock.PerformanceCounter();
  clock.Sleep(5);
  const int64_t elapsedUs = (clock.PerformanceCounter() - counter) * 1'000'000 / clock.PerformanceFrequency();
  EXPECT_GE(elapsedUs, 5'000);

  const SSystemTime utc = clock.UtcTime();
  EXPECT_GE(utc.year, 2024);
  EXPECT_GE(utc.month, 1);
  EXPECT_LE(utc.month, 12);
  EXPECT_LE(utc.milliseconds, 999);
  EXPECT_GT(clock.UnixTime(), 1'700'000'000);

  CEvent event;
  EXPECT_FALSE(clock.WaitEvent(event, 1));
  event.Set();
  EXPECT_TRUE(clock.WaitEvent(event, 0));
}

}  // namespace
}  // namespace Zorv::Platform
