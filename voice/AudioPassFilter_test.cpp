#include "voice/AudioPassFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "voice/PassFilterTable.h"
#include "voice/VoiceTestSupport.h"

namespace {

using namespace Zorv::Voice;
using Testing::FitSine;
using Testing::Sine;

// The cascade's gain at `frequency`, in dB, from the single-precision taps.
double GainDb(const TPassFilterDesign& design, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / design.sourceRate;
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  std::complex<double> h = 1;
  for (const auto& t : design.taps) {
    const double b0 = t[0], b1 = t[1], b2 = t[2], a0 = t[3], a1 = t[4], a2 = t[5];
    h *= (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
  }
  return 20 * std::log10(std::abs(h));
}

// The response over a band, `steps` + 1 points from `from` to `to`.
template <typename Check>
void Sweep(double from, double to, int steps, Check check) {
  for (int i = 0; i <= steps; ++i) check(from + (to - from) * i / steps);
}

TEST(AudioPassFilterTest, EveryFilterMeetsItsRippleAndAttenuationAtTheTabledEdges) {
  // The tabled stop-band edges are those of exact designs of order 9
  // rounded to whole hertz; where rounding went down, no filter of that
  // order reaches 60 dB at the edge itself, only half a hertz above it.
  constexpr double kEdgeRoundingHz = 0.5;
  for (const TPassFilterDesign& design : kPassFilterDesigns) {
    SCOPED_TRACE(::testing::Message() << design.sourceRate << " Hz for " << design.filterRate << " Hz");
    EXPECT_NEAR(GainDb(design, 0), 0.0, 1e-3) << "unity gain at 0 Hz";
    double low = 0, high = -100;
    Sweep(0, design.passEdgeHz, 2000, [&](double f) {
      low = std::min(low, GainDb(design, f));
      high = std::max(high, GainDb(design, f));
    });
    EXPECT_LE(high - low, 1.0) << "pass-band ripple";
    double loudest = -300;
    Sweep(design.stopEdgeHz + kEdgeRoundingHz, design.sourceRate / 2.0, 20000,
          [&](double f) { loudest = std::max(loudest, GainDb(design, f)); });
    EXPECT_LE(loudest, -60.0) << "stop band";
    EXPECT_LE(GainDb(design, design.stopEdgeHz), -59.6) << "at the tabled edge";
    EXPECT_GT(design.stopEdgeHz, design.filterRate / 2) << "the stop band begins above half the filter rate";
    for (const auto& t : design.taps) EXPECT_EQ(t[3], 1.0f);
    EXPECT_EQ(design.taps[4][2], 0.0f) << "the fifth section is of first order";
    EXPECT_EQ(design.taps[4][5], 0.0f);
  }
}

// The filters as they run on 16-bit samples: a tone below the pass-band
// edge keeps its level, a tone in the stop band is gone.
TEST(AudioPassFilterTest, EveryFilterPassesAndStopsTonesOn16BitSamples) {
  for (const TPassFilterDesign& design : kPassFilterDesigns) {
    SCOPED_TRACE(::testing::Message() << design.sourceRate << " Hz for " << design.filterRate << " Hz");
    const double rate = design.sourceRate;
    const size_t count = static_cast<size_t>(rate / 5);  // 200 ms, of which the first half settles the filter
    CAudioPassFilter lowPass;
    ASSERT_TRUE(lowPass.Init(design.sourceRate, design.filterRate));
    std::vector<int16_t> passed = Sine(0.7 * design.passEdgeHz, rate, count, 20000);
    lowPass.Filter(passed.data(), static_cast<int>(count));
    EXPECT_NEAR(Testing::Db(FitSine(passed, count / 2, 0.7 * design.passEdgeHz, rate).amplitude / 20000), 0.0, 1.0);

    const double stopped = (design.stopEdgeHz + rate / 2) / 2;
    ASSERT_TRUE(lowPass.Init(design.sourceRate, design.filterRate));
    std::vector<int16_t> quiet = Sine(stopped, rate, count, 30000);
    lowPass.Filter(quiet.data(), static_cast<int>(count));
    EXPECT_LE(Testing::Db(Testing::Rms(quiet, count / 2) / (30000 / std::sqrt(2.0))), -59.5);
  }
}

TEST(AudioPassFilterTest, SilentBlocksPassUnchangedAndLeaveTheStateAlone) {
  const std::vector<int16_t> before = Sine(1000, 16000, 320, 8000);
  const std::vector<int16_t> after = Sine(1500, 16000, 320, 8000);
  CAudioPassFilter seesSilence, doesNot;
  ASSERT_TRUE(seesSilence.Init(16000, 8000));
  ASSERT_TRUE(doesNot.Init(16000, 8000));
  std::vector<int16_t> a = before, b = before;
  seesSilence.Filter(a.data(), 320);
  doesNot.Filter(b.data(), 320);
  for (const std::vector<int16_t>& silence :
       {std::vector<int16_t>(160, 0), std::vector<int16_t>{-1, 0, 1, 1, -1, 0, 0, 1}}) {
    std::vector<int16_t> block = silence;
    seesSilence.Filter(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(block, silence);
  }
  a = after;
  b = after;
  seesSilence.Filter(a.data(), 320);
  doesNot.Filter(b.data(), 320);
  EXPECT_EQ(a, b);
}

TEST(AudioPassFilterTest, APairWithoutAFilterIsRefusedWithItsRates) {
  Testing::CRecordingTrace trace;
  CAudioPassFilter lowPass;
  EXPECT_FALSE(lowPass.Init(12000, 8000));
  EXPECT_TRUE(trace.Contains("CAudioPassFilter - No filter for SourceFreq=12000 FilterFreq=8000"));
  EXPECT_FALSE(lowPass.Init(8000, 16000)) << "the source rate is the higher one";
  std::vector<int16_t> block = Sine(1000, 8000, 80, 8000);
  const std::vector<int16_t> unchanged = block;
  lowPass.Filter(block.data(), 80);
  EXPECT_EQ(block, unchanged);
}

}  // namespace
