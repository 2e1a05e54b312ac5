#include "voice/DriftEstimator.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Zorv::Voice
