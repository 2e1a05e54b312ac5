#include "platform/CoarseCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Zorv::Platform {
namespace {

// It never goes back, and it follows real time within a kernel tick (at
// most 10 ms).
TEST(CoarseCounter, FollowsRealTimeWithinATick) {
  constexpr int64_t kTickNs = 10'000'000;
  EXPECT_EQ(CoarseCounterFrequency(), 1'000'000'000);
  const int64_t first = CoarseCounter();
  const auto start = std::chrono::steady_clock::now();
  int64_t previous = first;
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = CoarseCounter();
    ASSERT_GE(now, previous);
    previous = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int64_t elapsed = CoarseCounter() - first;
  const int64_t real = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(elapsed, 30'000'000 - kTickNs);
  EXPECT_LE(elapsed, real + kTickNs);
}

}  // namespace
}  // namespace Zorv::Platform
