/*
 * Drives the control with a fixed read position and a chosen difference, and checks states,
 * factors, hook calls and traces at the exact frame counts where they change. A subclass stands in
 * for the devices and records what the hooks receive. The resampler is tested apart from the
 * control, by reading a sine block by block and comparing the output with the same sine computed
 * at the shifted, scaled positions.
 */
#include "audio/computation/ResamplingControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace Zorv::Audio {
namespace {

constexpr int kN = 160;  // 8000 Hz frames; the tolerance is 160 bytes

class CTestControl : public CResamplingControl {
 public:
  uint32_t expected = 0;
  // While false, both ratio getters fail, which sends the control down its branches without
  // measured rates.
  bool ratesKnown = false;
  double speakerRatio = 1.0, micRatio = 1.0;
  // Difference and resetDrift of each OnPositionMoved call, in order.
  std::vector<std::pair<int32_t, bool>> moves;
  int echoResets = 0;
  // Factor and frame count of each save, in order.
  std::vector<std::pair<double, uint32_t>> saved;

  // Frames on the echo path with a read position of 1000 and the estimator
  // factor `x`; the expected position is 1000 + `difference` at each check.
  // The last result.
  uint32_t Run(int frames, int32_t difference, double x = 1.0) {
    // A negative difference works through unsigned wrap: -161 gives 839.
    expected = 1000 + static_cast<uint32_t>(difference);
    uint32_t result = 0;
    // The corrected position is not fed back, so the same difference shows up again at the next
    // check, like a drift that persists.
    for (int i = 0; i < frames; ++i) result = Step(1000, x, 0);
    return result;
  }

 protected:
  uint32_t GetExpectedPosition(uint64_t) override { return expected; }
  // The comma expression writes the ratio first and then returns ratesKnown.
  bool GetMicRateRatio(double& ratio) override { return ratio = micRatio, ratesKnown; }
  bool GetSpeakerRateRatio(double& ratio) override { return ratio = speakerRatio, ratesKnown; }
  void OnPositionMoved(int32_t difference, bool resetDrift) override { moves.emplace_back(difference, resetDrift); }
  void OnResetEchoTracking() override { ++echoResets; }
  void SaveCorrection(double factor, uint32_t frames) override { saved.emplace_back(factor, frames); }
};

// The rows sit on both sides of the 3000 and 6000 frame limits and on the factor limits 0.975 and
// 1.025. Factor 0 ignores its 9999 frames, and 1.03 is taken as 1.0.
TEST(ResamplingControl, StartsInTheStateItsStoredValuesCallFor) {
  struct Case {
    double factor;
    uint32_t frames;
    int state;
    double current;
  } cases[] = {
      {0, 9999, CResamplingControl::kStartNoHistory, 1.0},  {1.03, 100, CResamplingControl::kStartNormal, 1.0},
      {1.0, 3000, CResamplingControl::kStartNormal, 1.0},   {1.0, 3001, CResamplingControl::kProbingNormal, 1.0},
      {1.0, 6000, CResamplingControl::kProbingNormal, 1.0}, {1.0, 6001, CResamplingControl::kRunningNormal, 1.0},
      {1.001, 3000, CResamplingControl::kStartResampling, 1.001},
      {1.001, 3001, CResamplingControl::kProbingResampling, 1.001},
      {0.975, 6000, CResamplingControl::kProbingResampling, 0.975},
      {1.025, 6001, CResamplingControl::kRunningResampling, 1.025},
  };
  for (const Case& c : cases) {
    CTestControl control;
    control.Start(kN, c.factor, c.frames);
    EXPECT_EQ(control.State(), c.state) << c.factor << " " << c.frames;
    EXPECT_EQ(control.CurrentFactor(), c.current) << c.factor << " " << c.frames;
    EXPECT_TRUE(control.IsStarted());
  }
}

// The first run reaches frame 5010 but is saved with 0, because Start clears the count before it
// calls Stop. The second Stop adds no entry.
TEST(ResamplingControl, StopSavesTheRunOnceAndAStartSavesAnActiveRunWithNoFrames) {
  CTestControl control;
  control.Start(kN, 1.0004, 5000);
  // The factor is passed again because Step replaces the stored one in a resampling state. Frames
  // 5001 to 5010 contain no check.
  control.Run(10, 0, 1.0004);
  control.Start(kN, 1.0, 100);
  control.Stop();
  control.Stop();
  ASSERT_EQ(control.saved.size(), 2u);
  EXPECT_EQ(control.saved[0], std::make_pair(1.0004, 0u));
  EXPECT_EQ(control.saved[1], std::make_pair(1.0, 100u));
}

// A difference equal to the limit is tolerated and one byte more is not, in both directions. The
// limit is 160 bytes, or 320 while running with resampling.
TEST(ResamplingControl, ChecksEveryTwoHundredFiftyFramesWithinTheTolerance) {
  struct Case {
    double factor;
    uint32_t frames;
    int32_t difference;
    bool moved;
  } cases[] = {
      {1.0, 0, 160, false}, {1.0, 0, -160, false}, {1.0, 0, 161, true}, {1.0, 0, -161, true},
      {1.001, 7000, 320, false},  // running with resampling: twice the tolerance
      {1.001, 7000, 321, true},
  };
  for (const Case& c : cases) {
    CTestControl control;
    control.Start(kN, c.factor, c.frames);
    // Frames up to the next multiple of 250, so the run below stops one frame short of the check
    // and the single frame after it triggers it.
    const int frames = 250 - static_cast<int>(c.frames % 250);
    EXPECT_EQ(control.Run(frames - 1, c.difference, c.factor), 1000u);
    EXPECT_TRUE(control.moves.empty());
    const uint32_t result = control.Run(1, c.difference, c.factor);
    EXPECT_EQ(result, c.moved ? 1000 + static_cast<uint32_t>(c.difference) : 1000u) << c.difference;
    EXPECT_EQ(control.moves.size(), c.moved ? 1u : 0u) << c.difference;
  }
}

// The run starts at 4000 and is checked at 4250, a span of 250 frames. A difference of 320 is
// exactly twice the tolerance and still moves the position, while 480 in either direction resets
// the echo tracking.
TEST(ResamplingControl, ProbingWithResamplingCorrectsTheFrequency) {
  struct Case {
    int32_t difference;
    const char* trace;
    bool moved;
  } cases[] = {{480, "Diff = 480 State:Probing_Resampling (Freq-reset)", false},
               {320, "Diff = 320 State:Probing_Resampling (Freq-move)", true},
               {-480, "Diff = -480 State:Probing_Resampling (Freq-reset)", false}};
  for (const Case& c : cases) {
    VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace;
    CTestControl control;
    control.Start(kN, 1.001, 4000);
    control.Run(250, c.difference, 1.001);
    EXPECT_TRUE(trace.Contains(c.trace)) << c.trace;
    EXPECT_EQ(control.echoResets, c.moved ? 0 : 1);
    ASSERT_EQ(control.moves.size(), c.moved ? 1u : 0u);
    // The drift estimate is to be reset along with the move, hence the true.
    if (c.moved) {
      EXPECT_EQ(control.moves[0], std::make_pair(c.difference, true));
    }
    // (d >> 1) / (2 N span) is far more than the largest step: cut to it.
    EXPECT_NEAR(control.Factor(), 1.001 + std::copysign(0.00025, c.difference), 1e-12);
    // Back to 3000, which gives the corrected factor a new probing phase.
    EXPECT_EQ(control.FrameCount(), 3000u);
    EXPECT_EQ(control.State(), CResamplingControl::kProbingResampling);
  }
}

// The last 200 factors decide whether resampling goes on: a full history
// that sits at 1.0 stops it, one factor fewer does not yet.
TEST(ResamplingControl, AHistoryAtOneStopsResampling) {
  // Both runs end at the check of frame 6250: from 6050 the history holds exactly 200 factors,
  // from 6051 it holds 199. The factor is 1.0 in both because Step copies the estimator's value.
  struct Case {
    uint32_t startFrames;
    int state;
    double factor;
  } cases[] = {{6050, CResamplingControl::kRunningNormal, 1.0}, {6051, CResamplingControl::kRunningResampling, 1.0}};
  for (const Case& c : cases) {
    CTestControl control;
    control.Start(kN, 1.001, c.startFrames);
    control.Run(static_cast<int>(6250 - c.startFrames), 0, 1.0);
    EXPECT_EQ(control.State(), c.state) << c.startFrames;
    EXPECT_EQ(control.Factor(), c.factor);
  }
}

TEST(ResamplingControl, LearnsTheFactorFromTheRatesOnceTheDriftPersists) {
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace;
  CTestControl control;
  control.ratesKnown = true;
  // These ratios give a factor of about 1.0002, well inside the limits, so no clamping hides the
  // division.
  control.speakerRatio = 1.0001;
  control.micRatio = 0.9999;
  control.Start(kN, 0, 0);
  // The six checks fall at frames 250 to 1500, and the last still belongs to the early phase.
  control.Run(1500, 400);  // early on, a drift only moves the read position
  EXPECT_EQ(control.moves.size(), 6u);
  EXPECT_EQ(control.State(), CResamplingControl::kStartNoHistory);
  // The check at frame 1750 is the first that may use the rates. It returns the expected position,
  // 1000 + 400.
  EXPECT_EQ(control.Run(250, 400), 1400u);
  EXPECT_EQ(control.State(), CResamplingControl::kStartResampling);
  EXPECT_NEAR(control.Factor(), 1.0001 / 0.9999, 1e-12);
  EXPECT_EQ(control.echoResets, 1);
  EXPECT_TRUE(trace.Contains("Diff = 400 State:Start_Resampling (resampling)"));
}

TEST(ResamplingControl, RunningStateRestartsAfterSevenMissesInARow) {
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace;
  CTestControl control;
  control.Start(kN, 1.0, 7000);
  // 7000 is a multiple of 250, so this runs 1500 frames with six checks, which raise the restart
  // counter from -3 to 3.
  control.Run(250 * 6 - 7000 % 250, 500);
  EXPECT_EQ(control.moves.size(), 6u);
  EXPECT_EQ(control.State(), CResamplingControl::kRunningNormal);
  // The seventh miss restarts the machine but still returns the expected position. The trace names
  // the state that was left.
  EXPECT_EQ(control.Run(250, 500), 1500u);
  EXPECT_EQ(control.State(), CResamplingControl::kStartNoHistory);
  EXPECT_EQ(control.FrameCount(), 0u);
  EXPECT_TRUE(trace.Contains("Diff = 500 State:Running_Normal (restarted)"));
}

TEST(ResamplingControl, AnUnanchoredPositionCountsNothing) {
  CTestControl control;
  control.Start(kN, 1.0, 10);
  // Position 0 comes back unchanged and the count stays at the stored 10 frames.
  EXPECT_EQ(control.Step(0, 1.0, 0), 0u);
  EXPECT_EQ(control.FrameCount(), 10u);
  // 6 is the last state, so 7 is the first number without a name.
  EXPECT_STREQ(CResamplingControl::GetStateName(7), "unknown state");
}

// A sine of amplitude 10000 sampled at 8000 Hz, far enough below full scale that the resampler's
// clipping plays no part.
std::vector<int16_t> Sine(double frequency, size_t count) {
  std::vector<int16_t> x(count);
  for (size_t i = 0; i < count; ++i)
    x[i] = static_cast<int16_t>(std::lrint(10000 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / 8000)));
  return x;
}

// The resampler reads the history block by block at the read position and
// gives the signal the factor asks for: at 1.0 the block itself, a few
// samples late; otherwise the history taken faster or slower.
TEST(SpeakerBufferResampler, FollowsTheReadPositionAtItsFactor) {
  // The factors cover plain copying, a slow build-up of the fractional phase, a frame that
  // consumes less than its length, and the upper limit.
  for (const double factor : {1.0, 1.0001, 0.98, 1.025}) {
    CSpeakerBufferResampler resampler;
    ASSERT_TRUE(resampler.Init(8000, kN));
    // Three seconds are 24000 samples, while the largest factor consumes about 16400 in 100
    // frames.
    const auto history = Sine(300, 8000 * 3);
    size_t position = 0;
    std::vector<int16_t> out;
    for (int frame = 0; frame < 100; ++frame) {
      const int16_t* result = nullptr;
      int consumed = 0;
      ASSERT_LE(resampler.SourceNeeded(factor), kN + 5);
      resampler.Resample(factor, &history[position], &result, &consumed);
      out.insert(out.end(), result, result + kN);
      // Advances by what was consumed, not by what was read. At 0.98 a call reads 160 samples but
      // consumes 156 or 157.
      position += static_cast<size_t>(consumed);
    }
    // The carried fraction stays below one sample, so the total may differ from the exact product
    // by less than 1.
    EXPECT_NEAR(static_cast<double>(position), 100 * kN * factor, 1.0) << factor;
    // Output sample j is the history at j * factor less the lag.
    double error = 0;
    // The first outputs lie before the start of the history, at -8 for j = 0, so the comparison
    // begins well after them.
    for (size_t j = 400; j < out.size(); ++j) {
      // Lag() is 9 for this frame length, which puts the output 8 samples behind.
      const double at = static_cast<double>(j) * factor - (resampler.Lag() - 1);
      const double expected = 10000 * std::sin(2 * std::numbers::pi * 300 * at / 8000);
      error = std::max(error, std::abs(out[j] - expected));
    }
    // 40 is 0.4 % of the amplitude and leaves room for rounding and interpolation error. A slip of
    // one sample would reach over 2000 where the sine is steepest.
    EXPECT_LT(error, 40) << factor;
  }
}

}  // namespace
}  // namespace Zorv::Audio
