/*
 * Drives the timers with a fake clock, so due times are exact and nothing waits. One test follows
 * repeating, setting again and killing; the other changes timers from inside an expiry.
 */
#include "app/MainTimers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"

namespace Zorv::App {
namespace {

TEST(MainTimersTest, TimersRepeatOnTheClockUntilKilledAndASetAgainStartsFromNow) {
  Platform::CFakeClock clock;
  CMainTimers timers(&clock);
  std::vector<uint32_t> expired;
  int changes = 0;
  timers.SetExpiry([&](uint32_t id) { expired.push_back(id); });
  timers.SetScheduleChanged([&] { ++changes; });
  EXPECT_EQ(timers.NextDueInMs(), std::nullopt);
  timers.Set(4, 500);
  timers.Set(42, 30000);
  EXPECT_EQ(timers.NextDueInMs(), 500u);
  clock.Advance(499);
  EXPECT_EQ(timers.RunDue(), 0u);
  // Exactly 500 ms after Set: a timer is due at its time, not only past it.
  clock.Advance(1);
  EXPECT_EQ(timers.RunDue(), 1u);
  clock.Advance(500);
  timers.RunDue();
  EXPECT_EQ(expired, (std::vector<uint32_t>{4, 4}));
  // Set again: the interval is replaced and counts from now.
  clock.Advance(400);
  // Set at 1400, so it is due at 2400; the old schedule would have fired at 1500.
  timers.Set(4, 1000);
  clock.Advance(999);
  EXPECT_EQ(timers.RunDue(), 0u);
  EXPECT_EQ(timers.Interval(4), 1000u);
  timers.Kill(4);
  timers.Kill(4);  // harmless
  clock.Advance(30000);
  timers.RunDue();
  EXPECT_EQ(expired, (std::vector<uint32_t>{4, 4, 42}));
  EXPECT_GE(changes, 5);
}

TEST(MainTimersTest, AnExpiryThatKillsOrSetsAnotherDueTimerIsObeyed) {
  Platform::CFakeClock clock;
  CMainTimers timers(&clock);
  std::vector<uint32_t> expired;
  timers.SetExpiry([&](uint32_t id) {
    expired.push_back(id);
    if (id == 100) {
      timers.Kill(100);
      timers.Kill(102);    // due at the same moment: it does not fire
      timers.Set(5, 1000);  // set anew: not due now
    }
  });
  // All three fall due together, and 100 expires first because it was armed first, although 5
  // comes first in the map. Timer 5 then gets a new generation and is passed over.
  timers.Set(100, 1000);
  timers.Set(102, 1000);
  timers.Set(5, 1000);
  clock.Advance(1000);
  timers.RunDue();
  EXPECT_EQ(expired, std::vector<uint32_t>{100});
  EXPECT_FALSE(timers.IsRunning(100));
  EXPECT_TRUE(timers.IsRunning(5));
}

}  // namespace
}  // namespace Zorv::App
