// A cheap monotonic counter for hot paths that add up many short intervals.
//
// The framework lock measures every hold it makes, twice per outermost
// acquire and release, so the reading must cost next to nothing. This one is
// the kernel's coarse monotonic clock: a few nanoseconds per reading, in
// nanoseconds but moving only once per kernel tick (1 to 10 ms). A sum of
// many intervals measured with it is right on average: an interval shorter
// than a tick counts either nothing or one whole tick, with the probability
// that matches its length. Single short intervals are not measurable with it.
#pragma once

#include <cstdint>

namespace Zorv::Platform {

// Nanoseconds since an arbitrary start, moving once per kernel tick.
int64_t CoarseCounter();
// Counts per second (1e9).
int64_t CoarseCounterFrequency();

}  // namespace Zorv::Platform
