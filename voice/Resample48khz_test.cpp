/*
 * Runs sines through the resampler in blocks and measures what comes out: the wanted tone must
 * keep its level, and aliases or images must stay far below it. Further tests compare different
 * block sizes sample for sample, which exercises the phase carried between calls, and confirm that
 * the source block is overwritten when going down. The last one checks that a refused Start leaves
 * Resample producing nothing.
 */
#include "voice/Resample48khz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/VoiceTestSupport.h"

namespace {

using namespace Zorv::Voice;
using Testing::Db;
using Testing::FitSine;
using Testing::Rms;
using Testing::Sine;

// Converts a whole signal block by block, as the pipelines do.
std::vector<int16_t> Convert(CResample48khz& resampler, std::vector<int16_t> source, int block) {
  std::vector<int16_t> out, target(resampler.MaxTargetCount(block));
  for (size_t start = 0; start < source.size(); start += block) {
    // The last block may be shorter than the rest; the target buffer, sized for a full block,
    // still holds its output.
    const int count = static_cast<int>(std::min<size_t>(block, source.size() - start));
    int produced = -1;
    resampler.Resample(source.data() + start, count, target.data(), &produced);
    EXPECT_LE(produced, resampler.MaxTargetCount(count));
    out.insert(out.end(), target.begin(), target.begin() + produced);
  }
  return out;
}

TEST(Resample48khzTest, ConvertsWholeRatiosKeepingTonesAndRemovingAliasesAndImages) {
  struct Case {
    int from, to;
    double tone;      // kept, within the pass-band ripple
    double unwanted;  // down: a tone above the target's half; up: the image of `tone`
  };
  // Going down, the unwanted tone would fold into the output: 12000 Hz sampled at 16000 Hz appears
  // at 4000 Hz. Going up, the image mirrors the tone about the source rate: 8000 - 3500 = 4500 Hz.
  const Case cases[] = {
      {16000, 8000, 1000, 6000}, {48000, 16000, 7000, 12000}, {48000, 8000, 440, 9000},
      {32000, 16000, 5000, 9000}, {8000, 16000, 3500, 4500},   {16000, 48000, 2500, 13500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    CResample48khz resampler;
    ASSERT_TRUE(resampler.Start(c.from, c.to));
    EXPECT_EQ(resampler.IsUp(), c.to > c.from);
    const int block = c.from / 50;  // 20 ms
    std::vector<int16_t> out = Convert(resampler, Sine(c.tone, c.from, c.from, 16000), block);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.to)) << "one second in, one second out";
    const Testing::TSineFit fit = FitSine(out, out.size() / 2, c.tone, c.to);
    EXPECT_NEAR(Db(fit.amplitude / 16000), 0.0, 1.0) << "level";
    EXPECT_GT(fit.snrDb, 55.0) << "images and aliases stay 60 dB down";
    if (resampler.IsUp()) {
      EXPECT_LT(Db(FitSine(out, out.size() / 2, c.unwanted, c.to).amplitude / 16000), -59.0) << "image";
    } else {
      // A second Start on the same object sets up the filter again and returns the phase to zero
      // before the unwanted tone goes in.
      ASSERT_TRUE(resampler.Start(c.from, c.to));
      out = Convert(resampler, Sine(c.unwanted, c.from, c.from, 16000), block);
      // An alias comes out at another frequency than it went in, so the whole output's level is
      // measured. A sine of amplitude 16000 has an RMS near 11314, and 59 dB below that is about
      // 12.7.
      EXPECT_LT(Db(Rms(out, out.size() / 2) / (16000 / std::sqrt(2.0))), -59.0) << "alias";
    }
  }
}

// The decimation phase carries over: blocks of any size give the samples
// that one long block gives (none of them silent, which the filter would
// pass over).
TEST(Resample48khzTest, BlocksOfAnySizeGiveTheSameSamples) {
  const std::vector<int16_t> source = Sine(700, 48000, 4800, 12000, 0.3);
  CResample48khz whole;
  ASSERT_TRUE(whole.Start(48000, 8000));
  const std::vector<int16_t> expected = Convert(whole, source, 4800);
  ASSERT_EQ(expected.size(), 800u);
  // The factor is 6, so with blocks of 1 five calls in six only count the phase down and write
  // nothing. Blocks of 7 and 441 move the first kept index from call to call, while 960 leaves it
  // at 0.
  for (int block : {1, 5, 7, 441, 960}) {
    CResample48khz pieces;
    ASSERT_TRUE(pieces.Start(48000, 8000));
    EXPECT_EQ(Convert(pieces, source, block), expected) << "blocks of " << block;
  }
}

TEST(Resample48khzTest, DownSamplingFiltersTheCallersBlockInPlace) {
  std::vector<int16_t> block = Sine(6000, 16000, 320, 10000);
  const std::vector<int16_t> original = block;
  CResample48khz resampler;
  ASSERT_TRUE(resampler.Start(16000, 8000));
  std::vector<int16_t> target(160);
  int produced = 0;
  resampler.Resample(block.data(), 320, target.data(), &produced);
  ASSERT_EQ(produced, 160);
  EXPECT_NE(block, original);
  for (int i = 0; i < 160; ++i) EXPECT_EQ(target[i], block[2 * i]) << "every second filtered sample";
}

TEST(Resample48khzTest, RefusesPairsItCannotConvertExactly) {
  Testing::CRecordingTrace trace;
  struct Case {
    const char* name;
    int from, to;
  };
  // The last two pairs fail for different reasons: equal rates pass the ratio check and are turned
  // down by the filter's set-up, while a rate of 0 is stopped before any division.
  const Case cases[] = {
      {"22050 Hz against 8000 Hz is not a whole ratio", 22050, 8000},
      {"nor against 16000 Hz", 16000, 22050},
      {"whole, but no filter for the pair", 12000, 6000},
      {"the same rate", 8000, 8000},
      {"no rate", 0, 8000},
  };
  for (const Case& c : cases) {
    CResample48khz resampler;
    EXPECT_FALSE(resampler.Start(c.from, c.to)) << c.name;
    std::vector<int16_t> source(320, 1000), target(1000);
    // The count starts at -1, so a 0 afterwards proves that Resample wrote it even though it
    // converted nothing.
    int produced = -1;
    resampler.Resample(source.data(), 320, target.data(), &produced);
    EXPECT_EQ(produced, 0) << c.name << ": no output without a start";
  }
  EXPECT_TRUE(trace.Contains("CAudioPassFilter - No filter for SourceFreq=12000 FilterFreq=6000"));
}

}  // namespace
