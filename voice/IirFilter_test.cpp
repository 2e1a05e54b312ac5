#include "voice/IirFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Zorv::Voice::CIirFilter;

// The difference equation as written, with the whole input and output
// history at hand.
std::vector<double> DifferenceEquation(const std::vector<float>& taps, int order, const std::vector<float>& x) {
  std::vector<double> y(x.size());
  const double a0 = taps[order + 1];
  for (size_t n = 0; n < x.size(); ++n) {
    double sum = 0;
    for (int k = 0; k <= order && k <= static_cast<int>(n); ++k) sum += taps[k] * static_cast<double>(x[n - k]);
    for (int k = 1; k <= order && k <= static_cast<int>(n); ++k) sum -= taps[order + 1 + k] * y[n - k];
    y[n] = sum / a0;
  }
  return y;
}

TEST(IirFilterTest, FollowsTheDifferenceEquation) {
  struct Case {
    const char* name;
    int order;
    std::vector<float> taps;  // b0..bN, a0..aN
  };
  const Case cases[] = {
      {"first-order smoother", 1, {0.1f, 0.0f, 1.0f, -0.9f}},
      {"a0 other than 1 divides every tap", 1, {0.2f, 0.2f, 2.0f, -1.2f}},
      {"the play-rate estimate's Butterworth", 2,
       {3.913021e-5f, 7.826041e-5f, 3.913021e-5f, 1.0f, -1.9822289f, 0.98238546f}},
      {"fourth order", 4, {0.05f, 0.1f, 0.15f, 0.1f, 0.05f, 1.0f, -1.2f, 0.9f, -0.3f, 0.05f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<float> x(500);
    for (float& v : x) v = value(random);
    const std::vector<double> expected = DifferenceEquation(c.taps, c.order, x);
    CIirFilter filter;
    ASSERT_TRUE(filter.Init(c.taps.data(), c.order));
    for (size_t n = 0; n < x.size(); ++n) {
      float y;
      filter.FilterOne(x[n], &y);
      ASSERT_NEAR(y, expected[n], 1e-4 * (1 + std::abs(expected[n]))) << "sample " << n;
    }
  }
}

// The play-rate estimate presets the delay line to the steady state of an
// output of 1920 and feeds 1920: the output stays there from the first
// sample on (within what the single-precision taps change of the filter's
// gain at 0 Hz; without the preset it would start at 0).
TEST(IirFilterTest, APresetDelayLineStartsFromItsSteadyState) {
  const float taps[] = {3.913021e-5f, 7.826041e-5f, 3.913021e-5f, 1.0f, -1.9822289f, 0.98238546f};
  CIirFilter filter;
  ASSERT_TRUE(filter.Init(taps, 2));
  const float steady[] = {1919.9249f, -1886.105f};
  filter.SetDelayLine(steady);
  double gain = (double{taps[0]} + taps[1] + taps[2]) / (double{taps[3]} + taps[4] + taps[5]);
  const double drift = std::abs(gain - 1) * 1920;
  ASSERT_GT(drift, 0.05) << "the rounded taps do change the gain";
  for (int n = 0; n < 2000; ++n) {
    float y;
    filter.FilterOne(1920.0f, &y);
    ASSERT_NEAR(y, 1920.0f, 2 * drift) << n;
  }
  float kept[2];
  filter.GetDelayLine(kept);
  EXPECT_NEAR(kept[0], steady[0], 2 * drift);
  EXPECT_NEAR(kept[1], steady[1], 2 * drift);
}

// Saving the delay line and loading it into a fresh filter continues the
// same output, as the microphone does from call to call.
TEST(IirFilterTest, ASavedDelayLineContinuesTheFilter) {
  const float taps[] = {0.05f, 0.1f, 0.05f, 1.0f, -1.4f, 0.6f};
  CIirFilter first, second;
  ASSERT_TRUE(first.Init(taps, 2));
  ASSERT_TRUE(second.Init(taps, 2));
  float y;
  for (int n = 0; n < 50; ++n) first.FilterOne(static_cast<float>(n % 7), &y);
  float line[2];
  first.GetDelayLine(line);
  second.SetDelayLine(line);
  for (int n = 0; n < 50; ++n) {
    float a, b;
    first.FilterOne(3.0f, &a);
    second.FilterOne(3.0f, &b);
    ASSERT_NEAR(a, b, 1e-5f);
  }
  second.SetDelayLine(nullptr);
  second.GetDelayLine(line);
  EXPECT_EQ(line[0], 0.0f);
  EXPECT_EQ(line[1], 0.0f);
}

TEST(IirFilterTest, RefusesFiltersItCannotRun) {
  const float a0Zero[] = {1.0f, 0.5f, 0.0f, 0.3f};
  const float fine[] = {1.0f, 0.0f, 1.0f, 0.0f};
  CIirFilter filter;
  ASSERT_TRUE(filter.Init(fine, 1));
  EXPECT_FALSE(filter.Init(a0Zero, 1)) << "a0 = 0";
  float y = 0;
  filter.FilterOne(5.0f, &y);
  EXPECT_EQ(y, 5.0f) << "a failed set-up leaves no filter";
  EXPECT_FALSE(filter.Init(fine, 0)) << "order 0";
  EXPECT_FALSE(filter.Init(nullptr, 1)) << "no taps";
}

}  // namespace
