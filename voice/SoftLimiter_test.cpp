/*
 * Runs single samples of both signs through one limiter and compares the results with values
 * worked out from the compression line.
 */
#include "voice/SoftLimiter.h"

#include <gtest/gtest.h>

namespace Zorv::Voice {
namespace {

TEST(SoftLimiterTest, CompressesAboveTheThresholdUpToTheCeiling) {
  CSoftLimiter limiter;
  limiter.Init(27700, 28400);
  struct Case {
    const char* name;
    float in;
    float out;  // in 16-bit units
  } cases[] = {
      {"below the threshold", 27000, 27000},
      {"just below the threshold", 27699.9f, 27699.9f},
      {"at the threshold", 27700, 27700},
      {"between threshold and full scale", 30000, 27700 + 2300.0f * 700 / 5068},  // about 28018
      {"just below full scale", 32767.9f, 27700 + 5067.9f * 700 / 5068},
      {"full scale: the ceiling, without a step", 32768, 28400},
      {"beyond full scale", 50000, 28400},
      {"negative, compressed", -30000, -(27700 + 2300.0f * 700 / 5068)},
      {"negative beyond full scale", -40000, -28400},
      {"negative below the threshold", -100, -100},
      {"zero", 0, 0},
  };
  for (const Case& c : cases) {
    float sample = c.in / 32768.0f;
    limiter.Process(&sample, 1);
    // Compared in 16-bit units; the tolerance of 0.01 leaves room for float rounding.
    EXPECT_NEAR(sample * 32768.0f, c.out, 0.01f) << c.name;
  }
  EXPECT_NEAR(limiter.Slope(), 700.0f / 5068.0f, 1e-7f);
  float thirty = 30000 / 32768.0f;
  limiter.Process(&thirty, 1);
  // 30000 lies 2300 above the threshold, and 2300 * 700 / 5068 is about 317.7, so 28017.7 rounds
  // to 28018. Adding 0.5 before the cast rounds correctly because the sample is positive.
  EXPECT_EQ(static_cast<int>(thirty * 32768.0f + 0.5f), 28018);
}

}  // namespace
}  // namespace Zorv::Voice
