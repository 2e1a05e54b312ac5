/*
 * Feeds the echo canceller synthetic far-end and microphone signals and checks what it removes,
 * learns and reports. Where an echo is needed, the far end is convolved with a random decaying
 * room response and both signals go through Cancel block by block; the results are then judged by
 * energy ratios in dB or by reading back taps and per-bin state. The speech test also needs
 * external programs to make its signal.
 */
#include "voice/StatFdaf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "voice/TestSignals.h"
#include "voice/VoiceTestSupport.h"

namespace Zorv::Voice {
namespace {

// The seed fixes the signal only within one standard library, because the algorithm of
// std::normal_distribution is left to the implementation.
std::vector<float> WhiteNoise(size_t count, double rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> value(0, rms);
  std::vector<float> x(count);
  for (float& v : x) v = static_cast<float>(value(random));
  return x;
}

std::vector<float> ToFloat(const std::vector<int16_t>& samples) {
  std::vector<float> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
  return out;
}

// An exponentially decaying random room response: `decayMs` to -60 dB,
// `delay` samples of bulk delay, peak gain `gain`.
std::vector<float> RoomResponse(int rate, double decayMs, int delay, double gain, unsigned seed) {
  const size_t length = static_cast<size_t>(delay + rate * decayMs / 1000);
  std::vector<float> h(length);
  std::mt19937 random(seed);
  std::normal_distribution<double> value(0, 1);
  // ln(1000) is 60 dB in amplitude. At 8000 Hz and 40 ms the decay spans 320 samples, so the
  // exponent grows by 6.908 / 320 = 0.0216 per sample and the envelope ends near 0.001 of its
  // start.
  const double perSample = std::log(1000.0) / (rate * decayMs / 1000);
  for (size_t i = static_cast<size_t>(delay); i < length; ++i)
    h[i] = static_cast<float>(gain * value(random) * std::exp(-perSample * static_cast<double>(i - delay)));
  return h;
}

std::vector<float> Convolve(const std::vector<float>& x, const std::vector<float>& h) {
  std::vector<float> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double sum = 0;
    // Input before the first sample counts as silence, so y[0] = h[0] * x[0]. The tail beyond the
    // end of x is dropped, which keeps the echo aligned with the far end and equally long.
    const size_t taps = std::min(h.size(), i + 1);
    for (size_t j = 0; j < taps; ++j) sum += static_cast<double>(h[j]) * x[i - j];
    y[i] = static_cast<float>(sum);
  }
  return y;
}

double Energy(const float* x, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

// Runs the canceller over whole signals, block by block.
std::vector<float> Cancel(CStatFdaf& fdaf, const std::vector<float>& far, const std::vector<float>& mic, bool adapt = true) {
  const size_t b = static_cast<size_t>(fdaf.BlockLength());
  std::vector<float> out(mic.size());
  // A last part shorter than one block is not processed and stays zero in the output. The far end
  // must be at least as long as the microphone signal, since only the latter bounds the loop.
  for (size_t at = 0; at + b <= mic.size(); at += b) fdaf.Process(&far[at], &mic[at], &out[at], adapt, nullptr);
  return out;
}

TEST(StatFdaf, CancelsTheEchoOfWhiteNoise) {
  CStatFdaf fdaf;
  ASSERT_TRUE(fdaf.Init(8000, 160, 1024));
  const auto far = WhiteNoise(8000 * 4, 0.1, 1);
  const auto mic = Convolve(far, RoomResponse(8000, 40, 20, 0.5, 2));
  const auto out = Cancel(fdaf, far, mic);
  // The first two seconds are left out so that convergence does not count. Above 25 dB, the
  // remaining energy is less than 1/316 of the microphone's.
  const size_t from = 8000 * 2;
  const double erle = 10 * std::log10(Energy(&mic[from], mic.size() - from) / Energy(&out[from], out.size() - from));
  EXPECT_GT(erle, 25) << "ERLE after 2 s of far-end noise";
}

TEST(StatFdaf, SilentFarEndAdaptsNothing) {
  CStatFdaf fdaf;
  ASSERT_TRUE(fdaf.Init(8000, 160, 1024));
  const std::vector<float> far(160, 0.0f);
  const auto mic = WhiteNoise(160, 0.1, 3);
  std::vector<float> out(160);
  EXPECT_FALSE(fdaf.Process(far.data(), mic.data(), out.data(), true, nullptr));
  for (int k = 0; k < fdaf.Bins(); ++k) {
    EXPECT_EQ(fdaf.Filter(k), std::complex<float>());
    EXPECT_EQ(fdaf.Step(k), 0.0f);
  }
  // With every step at zero nothing is suppressed, but the block still passes through the
  // transforms, hence a tolerance for rounding instead of equality.
  for (size_t i = 0; i < 160; ++i) EXPECT_NEAR(out[i], mic[i], 1e-5);
  EXPECT_EQ(fdaf.AdaptedBlocks(), 0);
}

TEST(StatFdaf, FirstBlockStartsTheStepControlAtItsInitialValue) {
  CStatFdaf fdaf;
  ASSERT_TRUE(fdaf.Init(16000, 320, 2048));
  const auto far = WhiteNoise(320, 0.3, 4);
  const auto mic = WhiteNoise(320, 0.1, 5);
  std::vector<float> out(320);
  EXPECT_TRUE(fdaf.Process(far.data(), mic.data(), out.data(), true, nullptr));
  for (int k = 0; k < fdaf.Bins(); ++k) EXPECT_FLOAT_EQ(fdaf.StepControl(k), 0.1f) << k;
}

// The far history is made of whole periods of `bins` cosines, so exactly
// that many bins carry power above the threshold.
TEST(StatFdaf, SettlesOnlyOnBlocksWithMoreThanTwentyBins) {
  struct Case {
    int bins;
    int settled;
  } cases[] = {{20, 0}, {21, 1}};
  for (const Case& c : cases) {
    CStatFdaf fdaf;
    // A block of 128 divides the transform length, so eight blocks fill the history of 1024
    // exactly; with 160 they would not.
    ASSERT_TRUE(fdaf.Init(8000, 128, 1024));
    std::vector<float> far(1024 + 128);
    for (size_t i = 0; i < far.size(); ++i)
      for (int k = 1; k <= c.bins; ++k)
        far[i] += 0.01f * static_cast<float>(std::cos(2 * std::numbers::pi * k * static_cast<double>(i) / 1024));
    std::vector<float> mic(128), out(128);
    // Adaptation stays off while the history fills: a partly filled one holds no whole periods,
    // and its edge would spread power into other bins. The ninth block only slides the window
    // along a signal of period 1024, so the bin count holds.
    for (size_t at = 0; at < 1024; at += 128) fdaf.Process(&far[at], mic.data(), out.data(), false, nullptr);
    // True in both cases, because one adapted bin is enough for the result; only the settle count
    // needs more than 20.
    EXPECT_TRUE(fdaf.Process(&far[1024], mic.data(), out.data(), true, nullptr));
    EXPECT_EQ(fdaf.AdaptedBlocks(), c.settled) << c.bins << " bins";
  }
}

TEST(StatFdaf, StepSizeNeverPassesItsLimit) {
  CStatFdaf fdaf;
  ASSERT_TRUE(fdaf.Init(8000, 160, 1024));
  const auto far = WhiteNoise(8000, 0.5, 6);
  // A silent microphone and an empty filter leave no error, so only the regulariser remains in the
  // divisor. With |X|^2 = 1 and P = 0.1 the step would be 0.1 / 0.01 = 10, which the limit must
  // cut to 0.95.
  const std::vector<float> mic(far.size(), 0.0f);
  std::vector<float> out(160);
  for (size_t at = 0; at + 160 <= far.size(); at += 160) {
    fdaf.Process(&far[at], &mic[at], out.data(), true, nullptr);
    for (int k = 0; k < fdaf.Bins(); ++k) ASSERT_LE(fdaf.Step(k), 0.95f);
  }
}

TEST(StatFdaf, ShiftMovesTheFilter) {
  CStatFdaf fdaf;
  ASSERT_TRUE(fdaf.Init(8000, 160, 1024));
  const auto far = WhiteNoise(8000, 0.1, 7);
  Cancel(fdaf, far, Convolve(far, RoomResponse(8000, 20, 5, 0.5, 8)));
  std::vector<std::complex<float>> before(static_cast<size_t>(fdaf.Bins()));
  for (int k = 0; k < fdaf.Bins(); ++k) before[static_cast<size_t>(k)] = fdaf.Filter(k);

  // A shift by zero keeps the filter within rounding, yet still restarts the step control and
  // clears the steps.
  EXPECT_TRUE(fdaf.Shift(0));
  for (int k = 0; k < fdaf.Bins(); ++k) {
    EXPECT_NEAR(std::abs(fdaf.Filter(k) - before[static_cast<size_t>(k)]), 0, 1e-4) << k;
    EXPECT_EQ(fdaf.StepControl(k), 0.1f);
    EXPECT_EQ(fdaf.Step(k), 0.0f);
  }
  // One sample later: every bin turns by one sample's phase, less the last
  // tap, which falls off the filter's end.
  std::vector<float> taps(512);
  int count = 0;
  fdaf.GetTaps(taps.data(), 512, count);
  EXPECT_TRUE(fdaf.Shift(1));
  for (int k = 0; k < fdaf.Bins(); ++k) {
    // Tap 511 would move to index 512, where its term in bin k is exp(-i * pi * k): +1 for even k,
    // -1 for odd k. Subtracting it gives the spectrum of the 512 taps that remain.
    const auto turned = before[static_cast<size_t>(k)] * std::polar(1.0f, static_cast<float>(-2 * std::numbers::pi * k / 1024)) -
                        taps[511] * (k % 2 ? -1.0f : 1.0f);
    EXPECT_NEAR(std::abs(fdaf.Filter(k) - turned), 0, 1e-3) << k;
  }
  // 512 is N / 2, the first distance refused in either direction. The refusal also empties the
  // filter, so the checks below ask for exact zeros.
  EXPECT_FALSE(fdaf.Shift(512));
  EXPECT_FALSE(fdaf.Shift(-512));
  for (int k = 0; k < fdaf.Bins(); ++k) EXPECT_EQ(fdaf.Filter(k), std::complex<float>());
  EXPECT_EQ(fdaf.AdaptedBlocks(), 0);
}

TEST(StatFdaf, TapsAreTheLastAdaptationsLeadingHalf) {
  CStatFdaf fdaf;
  ASSERT_TRUE(fdaf.Init(8000, 160, 1024));
  const auto far = WhiteNoise(8000 * 3, 0.1, 9);
  const auto h = RoomResponse(8000, 20, 30, 0.5, 10);
  Cancel(fdaf, far, Convolve(far, h));
  std::vector<float> taps(2000);
  int count = 0;
  fdaf.GetTaps(taps.data(), 2000, count);
  EXPECT_EQ(count, 512);
  // The learned filter is the room's response.
  double error = 0, energy = 0;
  // The response has 30 + 160 = 190 taps, well inside the 512 copied. The limit of -15 dB allows
  // an error of about 3% of its energy.
  for (size_t i = 0; i < h.size(); ++i) error += (taps[i] - h[i]) * (taps[i] - h[i]), energy += h[i] * h[i];
  EXPECT_LT(10 * std::log10(error / energy), -15);
  fdaf.GetTaps(taps.data(), 7, count);
  EXPECT_EQ(count, 7);
}

TEST(StatFdaf, RejectsLengthsThatDoNotFit) {
  CStatFdaf fdaf;
  EXPECT_FALSE(fdaf.Init(8000, 160, 1000));
  // Two blocks of 600 need 1200 samples, more than the transform's 1024, although that is a power
  // of two.
  EXPECT_FALSE(fdaf.Init(8000, 600, 1024));
  EXPECT_FALSE(fdaf.IsInitialised());
}

// Speech at both ends: the far end's echo goes, the near end's speech stays.
TEST(StatFdaf, DoubleTalkKeepsTheNearEnd) {
  for (const int rate : {8000, 16000}) {
    CStatFdaf fdaf;
    const int block = rate / 50;
    ASSERT_TRUE(fdaf.Init(rate, block, rate == 8000 ? 1024 : 2048));
    const auto far = ToFloat(TestSignals::Speech(rate, 12));
    ASSERT_FALSE(far.empty()) << "espeak-ng and sox make the test speech";
    // The delay is 2 ms, so the response has 416 taps at 8000 Hz and 832 at 16000 Hz, within the
    // filter's 512 and 1024.
    const auto echo = Convolve(far, RoomResponse(rate, 50, rate / 500, 0.7, 11));
    // Near-end speech from the same text, later in it, from 6 s on.
    std::vector<float> near(far.size());
    // At 6 s the near end speaks what the far end said at 2 s, at half amplitude. A lag of 4 s is
    // far beyond the filter's 64 ms, so it cannot be modelled as echo.
    for (size_t i = static_cast<size_t>(6 * rate); i < near.size(); ++i) near[i] = 0.5f * far[i - static_cast<size_t>(4 * rate)];
    std::vector<float> mic(far.size());
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = echo[i] + near[i];
    const auto out = Cancel(fdaf, far, mic);
    const size_t two = static_cast<size_t>(2 * rate), six = static_cast<size_t>(6 * rate);
    // Between 2 s and 6 s the near end is silent, so whatever is left in the output counts as
    // residual echo.
    const double erle = 10 * std::log10(Energy(&echo[two], six - two) / Energy(&out[two], six - two));
    EXPECT_GT(erle, 20) << rate << " Hz: ERLE from 2 s of far-end speech on";
    // The part of the output that is the near end's speech: its projection.
    double cross = 0, nearEnergy = 0;
    for (size_t i = six; i < out.size(); ++i) cross += static_cast<double>(out[i]) * near[i], nearEnergy += static_cast<double>(near[i]) * near[i];
    // The quotient is the gain at which the near-end speech appears in the output: 1 gives 0 dB,
    // and the limit of -6 dB is about half the amplitude. A negative correlation gives NaN, which
    // fails the comparison too.
    const double kept = 20 * std::log10(cross / nearEnergy);
    EXPECT_GT(kept, -6) << rate << " Hz: near-end speech kept in double talk";
  }
}

}  // namespace
}  // namespace Zorv::Voice
