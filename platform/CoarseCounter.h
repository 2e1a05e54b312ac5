// Cheap monotonic counters for hot paths that add up many short intervals.
//
// The framework lock measures every hold it makes, with one reading per
// outermost acquire and one per outermost release, so a reading must cost
// next to nothing. Two counters serve that:
//
// - CoarseCounter(): the kernel's coarse monotonic clock, a few nanoseconds
//   per reading, in nanoseconds but moving only once per kernel tick (1 to
//   10 ms).
// - CoarseTicker(): one relaxed atomic load (well under a nanosecond) of a
//   process-wide nanosecond count that a ticker thread refreshes from the
//   monotonic clock every kCoarseTickerPeriodMs while someone has started it
//   (StartCoarseTicker). It stands still while the ticker is stopped.
//
// A sum of many intervals measured with either is right on average: an
// interval shorter than a step counts either nothing or one whole step,
// with the probability that matches its length. Single short intervals are
// not measurable with them.
#pragma once

#include <atomic>
#include <cstdint>

namespace Zorv::Platform {

// Nanoseconds since an arbitrary start, moving once per kernel tick.
int64_t CoarseCounter();
// Counts per second of both counters (1e9).
int64_t CoarseCounterFrequency();

// As fine as the coarse clock on the common 250 Hz kernels. Every step is
// a wake-up of the ticker thread: a 1 ms period would cost the process
// four times the processor time for no better ten-second shares.
inline constexpr uint32_t kCoarseTickerPeriodMs = 4;

namespace _Private {
// On a cache line of its own: the ticker writes it every period, and the
// lines of the locks that read it must not be pulled away with it.
struct alignas(64) STickerCount {
  std::atomic<int64_t> now{0};
};
extern constinit STickerCount gTickerCount;
}  // namespace _Private

// The monotonic clock's nanoseconds as the ticker last saw them: at most a
// period (plus scheduling delay) behind while the ticker runs, standing
// still while it does not. 0 before the ticker first started.
inline int64_t CoarseTicker() { return _Private::gTickerCount.now.load(std::memory_order_relaxed); }

// Starts the ticker thread, or counts one more user of a running one; the
// count is current when this returns. False, with the reason as the last
// error and nothing counted, when the thread cannot be created.
bool StartCoarseTicker();
// One user fewer; the last one stops the thread and waits for it to end.
void StopCoarseTicker();
bool IsCoarseTickerRunning();

}  // namespace Zorv::Platform
