#include "voice/FftCorrelator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Zorv::Voice::CFftCorrelator;

std::vector<int16_t> Noise(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-20000, 20000);
  std::vector<int16_t> x(count);
  for (int16_t& v : x) v = static_cast<int16_t>(value(random));
  return x;
}

TEST(FftCorrelatorTest, EveryLagMatchesTheSumOfProducts) {
  struct Case {
    int n;
    int transformLength;
  };
  // The packet stretcher's segments: 2 * (3N / 4) for frames of N = 80,
  // 160, 240 and 320 samples; and small ones.
  const Case cases[] = {{1, 2}, {3, 8}, {120, 256}, {240, 512}, {360, 1024}, {480, 1024}, {512, 1024}, {513, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    CFftCorrelator correlator;
    ASSERT_TRUE(correlator.Init(c.n));
    EXPECT_EQ(correlator.TransformLength(), c.transformLength);
    const std::vector<int16_t> a = Noise(c.n, 1), b = Noise(c.n, 2);
    std::vector<float> out(c.n);
    ASSERT_TRUE(correlator.Correlate(a.data(), b.data(), out.data()));
    for (int k = 0; k < c.n; ++k) {
      double sum = 0;
      for (int j = 0; j + k < c.n; ++j) sum += static_cast<double>(a[j]) * b[j + k];
      sum /= 32768.0 * 32768.0;
      // The float transform's error grows with the segment's energy.
      EXPECT_NEAR(out[k], sum, 2e-6 * c.n) << "lag " << k;
    }
  }
}

TEST(FftCorrelatorTest, FindsTheLagOfADelayedCopy) {
  const int n = 360;
  const std::vector<int16_t> signal = Noise(2 * n, 5);
  CFftCorrelator correlator;
  ASSERT_TRUE(correlator.Init(n));
  std::vector<float> out(n);
  for (int delay : {0, 1, 37, 120, 200}) {
    // b[j + delay] == a[j]: the candidates lag the reference by `delay`.
    std::vector<int16_t> a(signal.begin() + n, signal.end());
    std::vector<int16_t> b(n);
    for (int j = 0; j < n; ++j) b[j] = signal[n - delay + j];
    ASSERT_TRUE(correlator.Correlate(a.data(), b.data(), out.data()));
    EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), delay);
  }
}

TEST(FftCorrelatorTest, RefusesSegmentsItCannotHold) {
  CFftCorrelator correlator;
  ASSERT_TRUE(correlator.Init(120));
  EXPECT_FALSE(correlator.Init(0));
  std::vector<int16_t> a(120, 1);
  std::vector<float> out(120);
  EXPECT_FALSE(correlator.Correlate(a.data(), a.data(), out.data())) << "a failed set-up leaves it empty";
  EXPECT_FALSE(correlator.Init(1 << 16));
}

}  // namespace
