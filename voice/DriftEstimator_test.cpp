#include "voice/DriftEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <climits>

#include "voice/VoiceTestSupport.h"

namespace Zorv::Voice {
namespace {

TEST(DriftEstimatorTest, InitSizesTheFiveBuffersAndReleaseFreesThem) {
  CDriftEstimator drift;
  EXPECT_FALSE(drift.IsStarted());
  EXPECT_TRUE(drift.EstimateBuffer().Empty());
  ASSERT_TRUE(drift.Init(320));
  EXPECT_EQ(drift.EstimateBuffer().Size(), 322u);
  EXPECT_EQ(drift.ErrorBuffer().Size(), 321u);
  EXPECT_EQ(drift.SlopeBuffer().Size(), 320u);
  EXPECT_EQ(drift.ProductBuffer().Size(), 320u);
  EXPECT_EQ(drift.StepBuffer().Size(), 321u);
  EXPECT_EQ(drift.EstimateBuffer()[321], 0.0f);
  EXPECT_EQ(drift.ErrorBuffer()[320], 0.0f);
  EXPECT_EQ(drift.StepBuffer()[0], 0.2f);
  EXPECT_EQ(drift.StepBuffer()[320], 0.2f);
  ASSERT_TRUE(drift.Init(160));  // again, smaller
  EXPECT_EQ(drift.EstimateBuffer().Size(), 162u);
  drift.Release();
  EXPECT_FALSE(drift.IsStarted());
  for (auto* buffer : {&drift.EstimateBuffer(), &drift.ErrorBuffer(), &drift.SlopeBuffer(), &drift.ProductBuffer(),
                       &drift.StepBuffer()}) {
    EXPECT_TRUE(buffer->Empty());
  }
  drift.Release();  // harmless

  Testing::CRecordingTrace trace;
  EXPECT_FALSE(drift.Init(INT_MAX));
  EXPECT_TRUE(trace.Contains("CDriftEstimator::Init - Not enough memory"));
  EXPECT_FALSE(drift.IsStarted());
  EXPECT_TRUE(drift.EstimateBuffer().Empty());
}


// The error carries the echo estimate's slope when the reference runs early
// (the estimate leads the echo: error = -slope) or late (+slope); the factor
// moves to take the reference back, and stays put on an error without it.
TEST(DriftEstimatorTest, MovesTheFactorAgainstTheSlopeInTheError) {
  struct Case {
    double errorPerSlope;
    int direction;
  } cases[] = {{-0.5, -1}, {0.5, 1}, {0.0, 0}};
  for (const Case& c : cases) {
    CDriftEstimator drift;
    ASSERT_TRUE(drift.Init(160));
    double factor = 1.0;
    std::vector<float> estimate(160), error(160);
    double phase = 0;
    for (int frame = 0; frame < 50; ++frame) {
      for (int i = 0; i < 160; ++i, phase += 0.2) {
        estimate[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(phase));
        // The slope at the sample before, as the estimator centres it.
        error[static_cast<size_t>(i)] = static_cast<float>(c.errorPerSlope * 0.3 * 0.2 * std::cos(phase));
      }
      drift.Update(error.data(), estimate.data(), factor);
    }
    if (c.direction == 0) {
      EXPECT_EQ(factor, 1.0);
    } else {
      EXPECT_GT(c.direction * (factor - 1.0), 1e-7) << c.errorPerSlope;
    }
    drift.Reset();
    EXPECT_EQ(drift.StepBuffer()[0], CDriftEstimator::kInitialStep);
    EXPECT_EQ(drift.EstimateBuffer()[161], 0.0f);
  }
}

}  // namespace
}  // namespace Zorv::Voice
