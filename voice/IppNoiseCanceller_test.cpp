/*
 * Exercises the noise canceller through its public calls, with synthetic noise, tones and prepared
 * speech as input. The signal tests share one path: Start with a frame length and rate, let the
 * first three non-silent frames fill the six learning steps, then judge what comes out afterwards.
 * Expected values come from closed formulas, from the gain table itself, or from speexdsp run on
 * the same input. A canceller carries its noise estimate and history from frame to frame, so each
 * scenario builds its own, and the random generators here have fixed seeds so that runs repeat.
 */
#include "voice/IppNoiseCanceller.h"

#include <gtest/gtest.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "voice/NoiseGainTable.h"
#include "voice/NoiseSuppressionMeasure.h"
#include "voice/SampleConversion.h"
#include "voice/TestSignals.h"
#include "voice/VoiceTestSupport.h"

namespace Zorv::Voice {
namespace {

// Zero-mean noise whose standard deviation is `rms`. The generator is local and seeded by the
// caller, so equal arguments give equal samples, and two calls with one seed are not independent
// noise.
std::vector<float> GaussianNoise(size_t count, double rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> value(0, rms);
  std::vector<float> x(count);
  for (float& v : x) v = static_cast<float>(value(random));
  return x;
}

// Frames of `frame` floats through the canceller, the output in a copy.
std::vector<float> Process(IppNoiseCanceller& canceller, std::vector<float> signal, int frame) {
  // Only whole frames are processed; a remainder shorter than `frame` stays in the result as it
  // came in. `signal` is taken by value, which lets callers compare the result with their
  // untouched input.
  for (size_t start = 0; start + frame <= signal.size(); start += frame) canceller.ProcessFrame(signal.data() + start);
  return signal;
}

TEST(IppNoiseCancellerTest, CleansNoisySpeechAndLagsByHalfAFrame) {
  const std::vector<int16_t>& speech = TestSignals::Speech(8000, 10);
  ASSERT_FALSE(speech.empty());
  const Testing::TNoisyCase noisy = Testing::MakeNoisyCase(speech, TestSignals::Noise(8000, 20), 8000, 10);
  IppNoiseCanceller canceller;
  canceller.Start(160, 8000, false);
  const std::vector<int16_t> out =
      Testing::RunFrames(noisy.noisy, 160, [&](int16_t* frame) { canceller.ProcessFrame16(frame); });
  const Testing::TSuppression m = Testing::MeasureSuppression(noisy, out, 320);
  // Half of the 160-sample frame, the delay that overlap-add brings.
  EXPECT_EQ(m.lag, 80);
  EXPECT_GT(m.attenuationDb, 10);
  EXPECT_GT(m.segmentalSnrGainDb, 3);
}

// The expected transform is the smallest power of two, from 256 up, that holds the frame. The
// history is 0.8 s of hops rounded down: 240 samples at 8000 Hz give 6400 / 120 = 53.3, so 53
// rows. At 99 Hz, 79.2 / 80 leaves no whole row, and Start must refuse.
TEST(IppNoiseCancellerTest, ConfigurationFollowsFrameLengthAndRate) {
  struct Case {
    const char* name;
    int frameLength, rate;
    bool started;
    int fftSize, bins, hop, history;
  } cases[] = {
      {"20 ms at 8000 Hz", 160, 8000, true, 256, 129, 80, 80},
      {"20 ms at 16000 Hz", 320, 16000, true, 512, 257, 160, 80},
      {"30 ms at 8000 Hz", 240, 8000, true, 256, 129, 120, 53},
      {"a 256-sample frame still fits 256 points", 256, 16000, true, 256, 129, 128, 100},
      {"1024 samples at 48000 Hz", 1024, 48000, true, 1024, 513, 512, 75},
      {"the shortest frame", 2, 8000, true, 256, 129, 1, 6400},
      {"odd length: no middle to split at", 161, 8000, false, 0, 0, 0, 0},
      {"longer than the largest transform", 1026, 48000, false, 0, 0, 0, 0},
      {"no samples", 0, 8000, false, 0, 0, 0, 0},
      {"no rate", 160, 0, false, 0, 0, 0, 0},
      {"too low a rate for one frame in 0.8 s", 160, 99, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IppNoiseCanceller canceller;
    canceller.Start(c.frameLength, c.rate, false);
    EXPECT_EQ(canceller.IsStarted(), c.started);
    // For a refused configuration only IsStarted is checked; the zeros in those rows are never
    // compared.
    if (!c.started) continue;
    EXPECT_EQ(canceller.FftSize(), c.fftSize);
    EXPECT_EQ(canceller.Bins(), c.bins);
    EXPECT_EQ(canceller.Hop(), c.hop);
    EXPECT_EQ(canceller.HistoryLength(), c.history);
  }
}

TEST(IppNoiseCancellerTest, SilentStartAndInitialisationPassThroughThenOutputLagsByHalfAFrame) {
  IppNoiseCanceller canceller;
  canceller.Start(160, 8000, false);
  // Digital silence first: out as it went in, not counted.
  std::vector<float> silence(160, 0.0f);
  // Five silent frames would be ten analysis frames, enough to end the learning if they counted.
  // The counter staying at 0 shows that the noise below still gets all six steps.
  for (int i = 0; i < 5; ++i) canceller.ProcessFrame(silence.data());
  EXPECT_EQ(canceller.FrameCounter(), 0u);
  EXPECT_EQ(silence, std::vector<float>(160, 0.0f));
  // Three frames of quiet noise: two analysis frames each, passed through
  // sample for sample while the noise is learnt.
  const std::vector<float> noise = GaussianNoise(3 * 160, 0.0005, 1);
  // Exact float equality: while learning, the samples must not even take a round trip through the
  // transform.
  EXPECT_EQ(Process(canceller, noise, 160), noise);
  EXPECT_EQ(canceller.FrameCounter(), 6u);
  // Then a tone 50 dB above the noise: it comes out whole, 80 samples late.
  std::vector<float> tone(20 * 160);
  for (size_t n = 0; n < tone.size(); ++n) {
    tone[n] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 8000.0));
    // One generator per sample, seeded with n + 7. A fixed seed would return the same first value
    // each time and add a constant offset instead of noise. The level equals the learnt one, so
    // the noise estimate still fits.
    tone[n] += GaussianNoise(1, 0.0005, static_cast<unsigned>(n + 7))[0];
  }
  const std::vector<float> out = Process(canceller, tone, 160);
  EXPECT_EQ(canceller.FrameCounter(), 6u + 40u);
  double error = 0, power = 0;
  // The first four frames are left out of the sums, so the change from pass-through to delayed
  // output does not weigh on the error. The limit of -30 dB allows an error power of one
  // thousandth of the signal's.
  for (size_t n = 4 * 160; n < tone.size(); ++n) {
    const double e = out[n] - tone[n - 80];
    error += e * e;
    power += static_cast<double>(tone[n]) * tone[n];
  }
  EXPECT_LT(10 * std::log10(error / power), -30) << "not the input 80 samples late";
}

TEST(IppNoiseCancellerTest, RestartLearnsTheNoiseAgainWhilePassingTheSignal) {
  IppNoiseCanceller canceller;
  canceller.Start(320, 16000, false);
  // Ten frames go past the learning, so Restart has both a finished estimate and signal history to
  // forget.
  Process(canceller, GaussianNoise(10 * 320, 0.001, 2), 320);
  EXPECT_EQ(canceller.FrameCounter(), 20u);
  canceller.Restart();
  EXPECT_EQ(canceller.FrameCounter(), 0u);
  EXPECT_EQ(canceller.Bins(), 257);
  std::vector<float> silence(320, 0.0f);
  canceller.ProcessFrame(silence.data());
  EXPECT_EQ(canceller.FrameCounter(), 0u);
  const std::vector<float> louder = GaussianNoise(3 * 320, 0.01, 3);
  EXPECT_EQ(Process(canceller, louder, 320), louder);
  // The new estimate is the louder noise's: about 100 times the power.
  const double expected = 0.01 * 0.01 * 320 / 2.0;  // sigma^2 * sum of w^2
  double mean = 0;
  // Bins 0 and 256, the two ends of the spectrum, are left out, hence the divisor 255. An estimate
  // still at the old level would give a ratio near 0.01. The first analysis frame is half silence
  // and holds about half the power, which pulls the mean of six toward 5.5 / 6 = 0.92, within the
  // tolerance.
  for (int k = 1; k < 256; ++k) mean += canceller.NoisePower(k);
  EXPECT_NEAR(mean / 255 / expected, 1.0, 0.2);
}

TEST(IppNoiseCancellerTest, TableDecibelsRoundHalvesAwayFromZeroAndClamp) {
  struct Case {
    float decibels;
    int step;
  } cases[] = {
      {-2.5f, -3},
      {2.5f, 3},
      {-2.4f, -2},
      {2.4f, 2},
      {-0.5f, -1},
      {0.49f, 0},
      {49.5f, 50},
      {50.4f, 50},
      {500.0f, 50},
      {-39.5f, -40},
      {-40.4f, -40},
      {-1000.0f, -40},
      {-std::numeric_limits<float>::infinity(), -40},  // a bin with no energy
      {std::numeric_limits<float>::infinity(), 50},
      {std::numeric_limits<float>::quiet_NaN(), -40},
  };
  for (const Case& c : cases) EXPECT_EQ(IppNoiseCanceller::TableDecibels(c.decibels), c.step) << c.decibels;

  // The lookup finds the step from the ratio's bits: the same as rounding
  // 10 log10 of it, right at every boundary and anywhere between.
  auto reference = [](float ratio) { return IppNoiseCanceller::TableDecibels(10.0f * std::log10(ratio)); };
  // The boundaries run from -40.5 to 51.5 dB, so they take in every rounding step of the table and
  // also points beyond both clamps. For db = 0 the boundary ratio is 10^0.05, about 1.122.
  for (int db = -41; db <= 51; ++db) {
    const float boundary = static_cast<float>(std::pow(10.0, (db + 0.5) / 10));
    uint32_t bits;
    std::memcpy(&bits, &boundary, 4);
    // Neighbouring bit patterns of positive floats are neighbouring values, so this visits the 300
    // closest floats on either side of the boundary, where a slip of one unit in the last place
    // would show.
    for (uint32_t b = bits - 300; b <= bits + 300; ++b) {
      float ratio;
      std::memcpy(&ratio, &b, 4);
      ASSERT_EQ(IppNoiseCanceller::RatioDecibels(ratio), reference(ratio)) << ratio;
    }
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<double> exponent(-60, 60);
  for (int i = 0; i < 100000; ++i) {
    const float ratio = static_cast<float>(std::pow(10.0, exponent(random) / 10));
    ASSERT_EQ(IppNoiseCanceller::RatioDecibels(ratio), reference(ratio)) << ratio;
  }
  // Extremes the random range cannot reach: zero, whose logarithm is -infinity, two subnormal
  // values, a ratio near the float maximum, and infinity.
  for (float ratio : {0.0f, 1e-45f, 1e-38f, 1e38f, std::numeric_limits<float>::infinity()})
    EXPECT_EQ(IppNoiseCanceller::RatioDecibels(ratio), reference(ratio)) << ratio;

  IppNoiseCanceller canceller;
  canceller.Start(160, 8000, false);
  // Rows follow the a posteriori SNR and columns the a priori SNR, with -40 dB at index 0. For
  // (10, -10) that is row 50, column 30. Swapped arguments in the lookup would read a different
  // cell.
  auto cell = [](int gammaDb, int xiDb) {
    return static_cast<float>(kNoiseGainTable[(gammaDb + 40) * kNoiseGainSide + xiDb + 40]);
  };
  EXPECT_EQ(canceller.LookUpGain(0.0f, 1.0f), cell(-40, 0));
  EXPECT_EQ(canceller.LookUpGain(1e9f, 1e9f), cell(50, 50));
  EXPECT_EQ(canceller.LookUpGain(10.0f, 0.1f), cell(10, -10));
  EXPECT_EQ(canceller.LookUpGain(2.0f, 0.5f), cell(3, -3));
}

TEST(IppNoiseCancellerTest, IncompleteGammaExactAndApproximated) {
  for (float r : {1e-6f, 1e-3f, 0.01f, 0.1f, 0.35f, 0.5f, 1.0f}) {
    // The same function as 1 - e^-r (1 + r), in double and with expm1. At r = 1e-6 the result is
    // about 5e-13, the small difference of two terms near 1e-6, which float arithmetic would lose.
    const double expected = -std::expm1(-static_cast<double>(r)) - r * std::exp(-static_cast<double>(r));
    EXPECT_NEAR(IppNoiseCanceller::IncompleteGamma2(r, false) / expected, 1.0, 1e-6) << r;
  }
  // Checked apart from the loop, whose ratio would be 0 / 0 here.
  EXPECT_EQ(IppNoiseCanceller::IncompleteGamma2(0.0f, false), 0.0f);
  // The approximation is piecewise, and these three points each fall in a different piece: linear,
  // quadratic and constant. At r = 0.0001 the quadratic would give about -0.00057, a negative
  // value; the constant 0.0005 stands in its place.
  EXPECT_FLOAT_EQ(IppNoiseCanceller::IncompleteGamma2(0.5f, true), 0.29988f * 0.5f - 0.034325f);
  EXPECT_FLOAT_EQ(IppNoiseCanceller::IncompleteGamma2(0.1f, true), 0.3488f * 0.01f + 0.020127f * 0.1f - 0.00057356f);
  EXPECT_FLOAT_EQ(IppNoiseCanceller::IncompleteGamma2(0.0001f, true), 0.0005f);
}

// Where the estimator's formulas divide by zero: silence after the noise is
// learnt (every bin's noisy power 0), and a noise estimate of 0 (the
// learning frames' power too small for a float). Both must leave a finite
// signal that still passes speech.
TEST(IppNoiseCancellerTest, ZeroPowerAndZeroNoiseStayFinite) {
  struct Case {
    const char* name;
    double learningRms;
    int silentFrames;
  } cases[] = {
      {"digital silence after learning", 0.001, 400},
      {"noise too weak to register", 1e-25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IppNoiseCanceller canceller;
    canceller.Start(160, 8000, false);
    // Samples near 1e-25 are not exactly zero, so the frames count as learning frames, yet their
    // squares near 1e-50 lie below the smallest float and the measured power becomes 0.
    Process(canceller, GaussianNoise(3 * 160, c.learningRms, 4), 160);
    // 400 frames are 8 s, ten times the 0.8 s history, so the minimum over it consists of silence
    // alone. With a count of 0 the vector is empty and nothing is processed.
    Process(canceller, std::vector<float>(static_cast<size_t>(c.silentFrames) * 160, 0.0f), 160);
    std::vector<float> tone(50 * 160);
    for (size_t n = 0; n < tone.size(); ++n)
      tone[n] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 700.0 * static_cast<double>(n) / 8000.0));
    const std::vector<float> out = Process(canceller, tone, 160);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    for (int k = 0; k < canceller.Bins(); ++k)
      ASSERT_TRUE(std::isfinite(canceller.NoisePower(k)) && canceller.NoisePower(k) > 0);
    // The tone passes until the 0.8 s minimum takes it for noise.
    const std::vector<float> passed(out.begin() + 2 * 160, out.begin() + 30 * 160);
    // Frames 2 to 29 end 0.6 s into the tone, before it can fill the 0.8 s history.
    EXPECT_NEAR(Testing::FitSine(passed, 0, 700.0, 8000.0).amplitude, 0.3, 0.005);
  }
}

TEST(IppNoiseCancellerTest, SixteenBitPathRoundsAndSaturatesTheFloatPath) {
  std::vector<int16_t> pcm(10 * 160);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int16_t& v : pcm) v = static_cast<int16_t>(value(random));
  std::vector<float> floats(pcm.size());
  // Dividing by a power of two is exact in float, so both cancellers start from identical values.
  for (size_t i = 0; i < pcm.size(); ++i) floats[i] = pcm[i] / 32768.0f;
  // Two instances, because each call changes the noise estimate and history; one canceller fed
  // both versions would not give comparable results.
  IppNoiseCanceller a, b;
  a.Start(160, 8000, false);
  b.Start(160, 8000, false);
  const std::vector<int16_t> out16 = Testing::RunFrames(pcm, 160, [&](int16_t* f) { a.ProcessFrame16(f); });
  const std::vector<float> outFloat = Process(b, floats, 160);
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(out16[i], FloatToPcm(outFloat[i])) << i;
}

TEST(IppNoiseCancellerTest, ResetBeforeStartOnlyTraces) {
  Testing::CFrameworkTraceCapture trace;
  {
    // The inner block ends the canceller's life before the traces are counted, so the destructor's
    // trace is included. The capture is created first, to catch the constructor's trace too.
    IppNoiseCanceller canceller;
    canceller.Reset();
    std::vector<float> frame(160, 0.5f);
    canceller.ProcessFrame(frame.data());
    EXPECT_EQ(frame, std::vector<float>(160, 0.5f));
  }
  // Reset, and the destructor's Reset.
  EXPECT_EQ(trace.Count("IppNoiseCanceller::Reset - Not started yet"), 2);
  EXPECT_GE(trace.Count("IppNoiseCanceller::IppNoiseCanceller ("), 1);
}

// Noise attenuation and segmental SNR gain on the same signals as speexdsp's
// preprocessor (denoise on, its default suppression): the canceller must
// attenuate the noise at least as much, and improve the speech.
TEST(IppNoiseCancellerTest, AttenuatesAtLeastAsMuchAsSpeexdsp) {
  for (int rate : {8000, 16000}) {
    // A fiftieth of a second: 160 samples at 8000 Hz, 320 at 16000 Hz.
    const int frame = rate / 50;
    const std::vector<int16_t>& speech = TestSignals::Speech(rate, 12);
    ASSERT_FALSE(speech.empty());
    for (double snr : {0.0, 5.0, 10.0, 20.0}) {
      const Testing::TNoisyCase noisy = Testing::MakeNoisyCase(speech, TestSignals::Noise(rate, 20), rate, snr);
      IppNoiseCanceller canceller;
      canceller.Start(frame, rate, false);
      const Testing::TSuppression ours = Testing::MeasureSuppression(
          noisy, Testing::RunFrames(noisy.noisy, frame, [&](int16_t* f) { canceller.ProcessFrame16(f); }), 2 * frame);
      // A new state for each case, since the preprocessor adapts as it runs and would carry one
      // case's noise into the next. It works in place on the copies that RunFrames hands out, and
      // must be destroyed by hand.
      SpeexPreprocessState* speex = speex_preprocess_state_init(frame, rate);
      int on = 1;
      speex_preprocess_ctl(speex, SPEEX_PREPROCESS_SET_DENOISE, &on);
      const Testing::TSuppression anchor = Testing::MeasureSuppression(
          noisy, Testing::RunFrames(noisy.noisy, frame, [&](int16_t* f) { speex_preprocess_run(speex, f); }),
          2 * frame);
      speex_preprocess_state_destroy(speex);
      std::printf("%5d Hz, SNR %2.0f dB: attenuation %.1f dB (speexdsp %.1f), segmental SNR %+.1f dB (%+.1f)\n", rate,
                  snr, ours.attenuationDb, anchor.attenuationDb, ours.segmentalSnrGainDb, anchor.segmentalSnrGainDb);
      EXPECT_GE(ours.attenuationDb, anchor.attenuationDb) << rate << " Hz, " << snr << " dB";
      // Only a positive gain is required here; speexdsp's segmental SNR is printed for comparison
      // and not asserted.
      EXPECT_GT(ours.segmentalSnrGainDb, 0) << rate << " Hz, " << snr << " dB";
    }
  }
}

}  // namespace
}  // namespace Zorv::Voice
