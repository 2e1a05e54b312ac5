/*
 * Runs ConvertDuration over a table of durations and checks the returned flag, the value and the
 * unit after each call. The rows cover both directions of scaling, the 32-bit wrap and the refused
 * units.
 */
#include "app/DurationConversion.h"

#include <gtest/gtest.h>

namespace Zorv::App {
namespace {

// The wrapping row works out as 72 * 60000000 = 4320000000, less 2^32 = 4294967296, which leaves
// 25032704. For a refused conversion the expected value repeats the input, since the pair must
// stay untouched.
TEST(DurationConversion, RescalesAsTheTableSays) {
  struct Case {
    const char* name;
    uint16_t unit;
    uint32_t value;
    int32_t target;
    bool converts;
    uint32_t expected;
  } cases[] = {
      {"seconds to minutes truncate", kDurationSeconds, 119, kDurationMinutes, true, 1},
      {"milliseconds to minutes truncate to 0", kDurationMilliseconds, 59999, kDurationMinutes, true, 0},
      {"hours to minutes", kDurationHours, 2, kDurationMinutes, true, 120},
      {"hours to milliseconds", kDurationHours, 2, kDurationMilliseconds, true, 7200000},
      {"the smallest unit is a thousandth of a millisecond", kDurationNanoSeconds, 5000, kDurationMilliseconds, true,
       5},
      {"minutes to the smallest unit keep the low 32 bits", kDurationMinutes, 72, kDurationNanoSeconds, true,
       static_cast<uint32_t>(72ull * 60000000ull)},
      {"the same unit", kDurationSeconds, 42, kDurationSeconds, true, 42},
      {"hours to the smallest unit fail", kDurationHours, 2, kDurationNanoSeconds, false, 2},
      {"the smallest unit to hours fails", kDurationNanoSeconds, 5, kDurationHours, false, 5},
      {"an unspecified unit never converts", 0, 10, kDurationSeconds, false, 10},
      {"an unknown unit never converts", 6, 10, kDurationSeconds, false, 10},
      {"nor to an unknown target", kDurationSeconds, 10, 0, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SLegacyInterval duration{c.unit, c.value};
    EXPECT_EQ(ConvertDuration(duration, c.target), c.converts);
    EXPECT_EQ(duration.value, c.expected);
    // The unit may change only together with the value, so a refused row must still carry its
    // source unit.
    EXPECT_EQ(duration.unit, c.converts ? c.target : c.unit);
  }
}

}  // namespace
}  // namespace Zorv::App
