/*
 * Checks the percentile tracker against hand-computed answers and against a brute-force reference
 * fed the same random samples. Reference rebuilds and sorts its window from the stream on each
 * call, so it shares no incremental state with the tracker, and a slip in the tracker's
 * bookkeeping shows up at the addition that caused it. The other tests pin what Get answers before
 * set-up, after Exit and after a refused Init.
 */
#include "voice/PercentileTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace {

using Zorv::Voice::CPercentileTracker;

TEST(PercentileTrackerTest, TracksTheNinetyFifthPercentileOfTheLastDelays) {
  CPercentileTracker delays(60.0f);
  ASSERT_TRUE(delays.Init(35, 0.05f));
  // With the samples 1 to 35 and one extended value below them, sorted position k holds k. The
  // position read is 36 * 0.95 = 34.2, which lies between 34 and 35.
  for (int x = 1; x <= 35; ++x) delays.Add(static_cast<float>(x));
  // One fifth of the way from the second-largest sample to the largest.
  EXPECT_NEAR(delays.Get(), 34.2f, 1e-4f);
  EXPECT_EQ(delays.Count(), 35u);
}

// The same percentile computed the plain way: the last n samples (the
// default value standing in for those not yet added), sorted, extended by
// two deviations at each end, interpolated at (n + 1)(1 - q).
float Reference(const std::deque<float>& recent, size_t n, float q, float defaultValue) {
  std::vector<double> window(n, defaultValue);
  // The newest sample goes first, and slots without a sample keep the default. Sorting follows, so
  // only which samples are in the window matters, not their order.
  for (size_t i = 0; i < std::min(n, recent.size()); ++i) window[i] = recent[recent.size() - 1 - i];
  double mean = 0;
  for (double x : window) mean += x;
  mean /= static_cast<double>(n);
  double squares = 0;
  for (double x : window) squares += (x - mean) * (x - mean);
  // The n - 1 divisor would be zero for a window of one, so sigma is then 0 and both extended ends
  // fall on the sample itself, save that the lower one is never below zero.
  const double sigma = n > 1 && squares > 0 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
  std::sort(window.begin(), window.end());
  std::vector<double> extended;
  extended.push_back(std::max(window.front() - 2 * sigma, 0.0));
  extended.insert(extended.end(), window.begin(), window.end());
  extended.push_back(window.back() + 2 * sigma);
  const double position = static_cast<double>(static_cast<float>(n + 1) * (1.0f - q));
  // Capping i at n keeps i + 1 on the last extended value. For n = 10 and q = 1e-9, 1 - q rounds
  // to 1 in float, so the position is 11, i is 10 and the fraction 1 gives the upper end exactly.
  const size_t i = std::min(static_cast<size_t>(position), n);
  return static_cast<float>(extended[i] + (extended[i + 1] - extended[i]) * (position - static_cast<double>(i)));
}

TEST(PercentileTrackerTest, EveryAdditionMatchesTheWindowComputedThePlainWay) {
  struct Case {
    const char* name;
    size_t n;
    float q;
  };
  const Case cases[] = {
      {"the jitter buffer's window", 35, 0.05f},
      {"median of an odd window", 9, 0.5f},
      {"q = 1 reads the lower extended end", 8, 1.0f},
      {"position below the first sample", 4, 0.9f},
      {"tiny q lands on the upper extended end", 10, 1e-9f},
      {"window of one", 1, 0.3f},
      {"window of two", 2, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPercentileTracker tracker(20.0f);
    ASSERT_TRUE(tracker.Init(c.n, c.q));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> delay(0.0f, 200.0f);
    std::deque<float> recent;
    EXPECT_NEAR(tracker.Get(), Reference(recent, c.n, c.q, 20.0f), 1e-3f);
    // Many times round the history, so that the window moves often.
    for (int i = 0; i < 10 * static_cast<int>(c.n) + 17; ++i) {
      const float x = delay(random);
      tracker.Add(x);
      recent.push_back(x);
      ASSERT_NEAR(tracker.Get(), Reference(recent, c.n, c.q, 20.0f), 2e-3f) << "after " << i + 1;
    }
    tracker.Reset();
    EXPECT_EQ(tracker.Count(), 0u);
    EXPECT_NEAR(tracker.Get(), Reference({}, c.n, c.q, 20.0f), 1e-3f);
  }
}

TEST(PercentileTrackerTest, AnswersItsDefaultUntilSamplesDisplaceIt) {
  CPercentileTracker tracker(42.0f);
  EXPECT_EQ(tracker.Get(), 42.0f) << "not set up";
  tracker.Add(5.0f);
  EXPECT_EQ(tracker.Get(), 42.0f) << "an addition before set-up changes nothing";
  ASSERT_TRUE(tracker.Init(35, 0.05f));
  EXPECT_EQ(tracker.Get(), 42.0f) << "a fresh window holds n copies of the default";
  for (int i = 0; i < 35; ++i) tracker.Add(7.0f);
  EXPECT_EQ(tracker.Get(), 7.0f);
  tracker.Exit();
  EXPECT_EQ(tracker.Get(), 42.0f);
}

TEST(PercentileTrackerTest, RefusesWindowsAndSharesItCannotServe) {
  struct Case {
    size_t n;
    float q;
  };
  for (const Case c : {Case{0, 0.05f}, Case{35, 0.0f}, Case{35, -0.1f}, Case{35, 1.5f}, Case{35, NAN}}) {
    CPercentileTracker tracker(3.0f);
    // A working window with a sample of 100 comes first, so the default can only return if the
    // refused Init also discards the earlier set-up.
    ASSERT_TRUE(tracker.Init(4, 0.5f));
    tracker.Add(100.0f);
    EXPECT_FALSE(tracker.Init(c.n, c.q)) << c.n << " " << c.q;
    EXPECT_EQ(tracker.Get(), 3.0f) << "a failed set-up leaves the tracker empty";
  }
}

}  // namespace
