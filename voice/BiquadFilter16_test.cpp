#include "voice/BiquadFilter16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Zorv::Voice::CBiquadFilter16;

// Each section as its own difference equation (direct form I) over the
// whole signal in long double, then the result rounded half to even and
// saturated.
std::vector<int16_t> Reference(const std::vector<float>& taps, int sections, const std::vector<int16_t>& x,
                               double gain = 1.0) {
  std::vector<long double> v(x.begin(), x.end());
  for (int s = 0; s < sections; ++s) {
    const float* t = &taps[6 * s];
    std::vector<long double> y(v.size());
    for (size_t n = 0; n < v.size(); ++n) {
      long double sum = t[0] * v[n];
      if (n >= 1) sum += t[1] * v[n - 1] - t[4] * y[n - 1];
      if (n >= 2) sum += t[2] * v[n - 2] - t[5] * y[n - 2];
      y[n] = sum / t[3];
    }
    v = y;
  }
  std::vector<int16_t> out(v.size());
  for (size_t n = 0; n < v.size(); ++n) {
    const long double r = std::nearbyintl(v[n] * gain);
    out[n] = static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
  }
  return out;
}

std::vector<int16_t> Noise(size_t count, int amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-amplitude, amplitude);
  std::vector<int16_t> x(count);
  for (int16_t& v : x) v = static_cast<int16_t>(value(random));
  return x;
}

const std::vector<float> kLowPass = {
    // two resonant sections and a first-order one, a0 of the second not 1
    0.2f, 0.4f, 0.2f, 1.0f, -0.6f, 0.4f,  //
    0.6f, 1.2f, 0.6f, 2.0f, -1.1f, 0.9f,  //
    0.3f, 0.3f, 0.0f, 1.0f, -0.4f, 0.0f};

TEST(BiquadFilter16Test, MatchesTheCascadeOfDifferenceEquationsInBlocksOfAnySize) {
  const std::vector<int16_t> x = Noise(3000, 12000, 3);
  const std::vector<int16_t> expected = Reference(kLowPass, 3, x);
  for (int block : {1, 7, 160, 3000}) {
    CBiquadFilter16 filter;
    ASSERT_TRUE(filter.Init(kLowPass.data(), 3));
    std::vector<int16_t> y = x;
    for (int start = 0; start < 3000; start += block)
      filter.Filter(y.data() + start, std::min(block, 3000 - start));
    int differing = 0;
    for (size_t n = 0; n < y.size(); ++n) differing += y[n] != expected[n];
    EXPECT_EQ(differing, 0) << "blocks of " << block;
  }
}

TEST(BiquadFilter16Test, RoundsHalfToEvenAndSaturatesOnlyTheOutput) {
  struct Case {
    const char* name;
    std::vector<float> taps;
    std::vector<int16_t> in, out;
  };
  const Case cases[] = {
      {"halves round to even", {0.5f, 0, 0, 1, 0, 0}, {1, 3, 5, -1, -3}, {0, 2, 2, 0, -2}},
      {"gain saturates, never wraps", {4.0f, 0, 0, 1, 0, 0}, {10000, -10000, 8191, -8192}, {32767, -32768, 32764, -32768}},
      // The first section overshoots beyond 16 bits, the second brings it
      // back: nothing is clipped between sections.
      {"no saturation between sections", {4.0f, 0, 0, 1, 0, 0, 0.25f, 0, 0, 1, 0, 0}, {20000, -30000}, {20000, -30000}},
  };
  for (const Case& c : cases) {
    CBiquadFilter16 filter;
    ASSERT_TRUE(filter.Init(c.taps.data(), static_cast<int>(c.taps.size() / 6)));
    std::vector<int16_t> y = c.in;
    filter.Filter(y.data(), static_cast<int>(y.size()));
    EXPECT_EQ(y, c.out) << c.name;
  }
}

TEST(BiquadFilter16Test, AnOutputGainIsAppliedBeforeTheOneRounding) {
  const std::vector<int16_t> x = Noise(500, 3000, 9);
  CBiquadFilter16 filter;
  ASSERT_TRUE(filter.Init(kLowPass.data(), 3));
  std::vector<int16_t> y = x;
  filter.Filter(y.data(), 500, 3.0);
  EXPECT_EQ(y, Reference(kLowPass, 3, x, 3.0));
}

TEST(BiquadFilter16Test, RefusesWhatItCannotRun) {
  const float a0Zero[] = {1, 0, 0, 0, 0, 0};
  CBiquadFilter16 filter;
  EXPECT_FALSE(filter.Init(a0Zero, 1));
  EXPECT_FALSE(filter.Init(kLowPass.data(), 0));
  EXPECT_FALSE(filter.Init(kLowPass.data(), CBiquadFilter16::kMaxSections + 1));
  std::vector<int16_t> y = {100, 200};
  filter.Filter(y.data(), 2);
  EXPECT_EQ(y, (std::vector<int16_t>{100, 200})) << "no filter, no change";
}

}  // namespace
