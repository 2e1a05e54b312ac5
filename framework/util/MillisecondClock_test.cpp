/*
 * Drives the clock and the stopwatch with a fake 32-bit timer, so that wraps and long waits take
 * no real time. A fake is installed through an override, the object under test is built on it, and
 * readings are compared after each change of the fake's time. The last test counts the timer
 * period calls instead of reading time.
 */
#include "framework/util/MillisecondClock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"

namespace Zorv::Ng {
namespace {

using Platform::CClockOverride;
using Platform::CFakeClock;

// The clock reads the 32-bit multimedia time: only a step from the upper
// half down into the lower half counts as a wrap.
TEST(MillisecondClock, CountsEachWrapOnceAndFollowsSmallBackwardSteps) {
  // In "two wraps", the step from 0xF0000000 to 0x10 adds 0x100000000 and gives 0x100000010; the
  // climb back to 0xF0000000 adds nothing, and the drop to 0x20 brings the offset to 0x200000000.
  struct Case {
    const char* name;
    std::vector<uint32_t> readings;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"across the wrap", {0xFFFFFF00, 0x00000100, 0x00000200}, {0xFFFFFF00, 0x100000100, 0x100000200}},
      {"two wraps", {0xF0000000, 0x10, 0xF0000000, 0x20}, {0xF0000000, 0x100000010, 0x1F0000000, 0x200000020}},
      {"small backward step steps back", {0x90000000, 0x8FFFFFF0, 0x90000010}, {0x90000000, 0x8FFFFFF0, 0x90000010}},
      {"backward within the lower half is no wrap", {0x7000, 0x6000}, {0x7000, 0x6000}},
      {"from exactly 0x80000000 is no wrap", {0x80000000, 0x10}, {0x80000000, 0x10}},
      {"down to exactly 0x80000000 is no wrap", {0x90000000, 0x80000000}, {0x90000000, 0x80000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeClock fake(c.readings[0]);
    // Must stand before the clock is built, because the clock binds its timer in the constructor.
    // Being declared earlier, it also outlives the clock, whose destructor may still call the
    // timer.
    CClockOverride use(fake);
    CMillisecondClock clock;
    for (size_t i = 0; i < c.readings.size(); ++i) {
      fake.SetTime(c.readings[i]);
      EXPECT_EQ(clock.Now(), c.expected[i]) << "reading " << i;
    }
    // Reads the unchanged time once more: equal readings are no backward step, so the last wrap is
    // not counted twice.
    EXPECT_EQ(clock.Now100ns(), c.expected.back() * 10000);
  }
}

TEST(MillisecondStopwatch, MeasuresFromItsMark) {
  CFakeClock fake(0xFFFFFFF0);
  CClockOverride use(fake);
  CMillisecondStopwatch watch;
  // The timer goes from 0xFFFFFFF0 to 0x10; the counted wrap makes that 0x100000010, which is 0x20
  // past the mark.
  fake.Advance(0x20);  // across the wrap
  EXPECT_EQ(watch.ElapsedMs(), 0x20u);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 0x20u * 1000);

  // Called for its new mark alone, so that the next result covers just the 5 ms that follow.
  watch.ElapsedMicrosecondsAndMark();
  fake.Advance(5);
  EXPECT_EQ(watch.ElapsedMicrosecondsAndMark(), 5000u);
  EXPECT_EQ(watch.ElapsedMicrosecondsAndMark(), 0u);

  // Microseconds are cut to 32 bits: 5,000,000,000 comes back modulo 2^32.
  fake.Advance(5'000'000);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 5'000'000'000u);
  // 5,000,000,000 less 4,294,967,296 leaves 705,032,704. The line before did not move the mark, so
  // both see the same interval.
  EXPECT_EQ(watch.ElapsedMicrosecondsAndMark(), static_cast<uint32_t>(5'000'000'000u));

  fake.Advance(7);
  const uint64_t mark = watch.Mark();
  EXPECT_EQ(watch.ElapsedMs(), 0u);
  fake.Advance(3);
  EXPECT_EQ(watch.ElapsedMs(), 3u);
  EXPECT_EQ(mark + 3, watch.Mark());
}

TEST(MillisecondClock, RaisesTheTimerPeriodForItsLifeOnlyWhenTheCapsAreKnown) {
  for (const bool available : {true, false}) {
    SCOPED_TRACE(available ? "caps available" : "caps unavailable");
    CFakeClock fake;
    fake.SetTimerCapsAvailable(available);
    CClockOverride use(fake);
    {
      CMillisecondClock clock;
      EXPECT_EQ(fake.BeginPeriodCalls(), available ? 1 : 0);
      EXPECT_EQ(fake.EndPeriodCalls(), 0);
    }
    EXPECT_EQ(fake.EndPeriodCalls(), available ? 1 : 0);
    {
      CMillisecondStopwatch watch;  // its clock raises and releases the same way
    }
    // The counts run on from the first clock, hence 2 and not 1.
    EXPECT_EQ(fake.BeginPeriodCalls(), available ? 2 : 0);
    EXPECT_EQ(fake.EndPeriodCalls(), available ? 2 : 0);
  }
}

}  // namespace
}  // namespace Zorv::Ng
