#include "platform/CoarseCounter.h"

#include <time.h>

namespace Zorv::Platform {

namespace {
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
}  // namespace

int64_t CoarseCounter() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

int64_t CoarseCounterFrequency() { return kNanosecondsPerSecond; }

}  // namespace Zorv::Platform
