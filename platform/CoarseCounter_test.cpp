#include "platform/CoarseCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/LastError.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv::Platform {
namespace {

int64_t MonotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

// The ticker runs while anyone has started it and stands still once the
// last user has stopped it; it is current as soon as a start answers, and
// never ahead of the monotonic clock (steady_clock here).
TEST(CoarseTicker, RunsFromTheFirstStartToTheLastStop) {
  ASSERT_FALSE(IsCoarseTickerRunning());
  const int64_t before = MonotonicNow();
  ASSERT_TRUE(StartCoarseTicker());
  const int64_t started = CoarseTicker();
  EXPECT_GE(started, before);
  EXPECT_LE(started, MonotonicNow());
  ASSERT_TRUE(StartCoarseTicker());  // a second user
  EXPECT_TRUE(Eventually([&] { return CoarseTicker() > started; }));

  StopCoarseTicker();
  EXPECT_TRUE(IsCoarseTickerRunning());
  const int64_t moving = CoarseTicker();
  EXPECT_TRUE(Eventually([&] { return CoarseTicker() > moving; }));
  EXPECT_LE(CoarseTicker(), MonotonicNow());

  StopCoarseTicker();
  EXPECT_FALSE(IsCoarseTickerRunning());
  const int64_t stopped = CoarseTicker();
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * kCoarseTickerPeriodMs));
  EXPECT_EQ(CoarseTicker(), stopped);
  StopCoarseTicker();  // one stop too many does nothing
  EXPECT_FALSE(IsCoarseTickerRunning());

  // Started again, it is current again at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * kCoarseTickerPeriodMs));
  const int64_t again = MonotonicNow();
  ASSERT_TRUE(StartCoarseTicker());
  EXPECT_GE(CoarseTicker(), again);
  StopCoarseTicker();
}

TEST(CoarseTicker, AThreadThatCannotStartIsReportedAndNotCounted) {
  ASSERT_FALSE(IsCoarseTickerRunning());
  CThread::FailNextStartsForTest(1);
  EXPECT_FALSE(StartCoarseTicker());
  EXPECT_EQ(GetLastError(), kErrorNotEnoughMemory);
  EXPECT_FALSE(IsCoarseTickerRunning());
  ASSERT_TRUE(StartCoarseTicker());
  EXPECT_TRUE(IsCoarseTickerRunning());
  StopCoarseTicker();
  EXPECT_FALSE(IsCoarseTickerRunning());
}

}  // namespace
}  // namespace Zorv::Platform
