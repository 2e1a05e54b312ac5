// A cheap monotonic counter for hot paths that add up many short intervals.
//
// The framework lock measures every hold it makes, with one reading per
// outermost acquire and one per outermost release, so a reading must cost
// next to nothing. CoarseCounter() reads the kernel's coarse monotonic clock
// (CLOCK_MONOTONIC_COARSE): a few nanoseconds through the vDSO, no system
// call and no thread of ours, in nanoseconds but moving only once per kernel
// tick (1 to 10 ms).
//
// A sum of many intervals measured with it is right on average: an interval
// shorter than a step counts either nothing or one whole step, with the
// probability that matches its length. Single short intervals are not
// measurable with it.
#pragma once

#include <time.h>

#include <cstdint>

namespace Zorv::Platform {

// Counts per second of CoarseCounter (1e9).
inline constexpr int64_t kCoarseCounterFrequency = 1'000'000'000;

// Nanoseconds since an arbitrary start, moving once per kernel tick.
inline int64_t CoarseCounter() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kCoarseCounterFrequency + ts.tv_nsec;
}
inline int64_t CoarseCounterFrequency() { return kCoarseCounterFrequency; }

}  // namespace Zorv::Platform
