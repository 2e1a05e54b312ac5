#include "voice/MicResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "voice/Resample48khz.h"
#include "voice/VoiceTestSupport.h"

namespace {

using namespace Zorv::Voice;
using Zorv::Platform::TWaveFormat;
namespace P = Zorv::Platform;
using Testing::Db;
using Testing::FitSine;
using Testing::Rms;
using Testing::Sine;

TWaveFormat Pcm16(int rate, int channels = 1) { return TWaveFormat::Plain(P::kWaveFormatPcm, channels, rate, 16); }

std::vector<uint8_t> AsBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Feeds the device signal in blocks of `frames` frames and collects the
// call's samples.
std::vector<int16_t> Capture(CMicResample& mic, const std::vector<uint8_t>& bytes, size_t frameBytes, size_t frames) {
  std::vector<int16_t> out;
  for (size_t start = 0; start < bytes.size(); start += frames * frameBytes) {
    const size_t length = std::min(frames * frameBytes, bytes.size() - start);
    const int16_t* result = nullptr;
    int count = -1;
    mic.Resample(bytes.data() + start, length, &result, &count);
    EXPECT_GE(count, 0);
    if (count > 0) out.insert(out.end(), result, result + count);
  }
  return out;
}

// --- Taking samples apart -------------------------------------------------

// Two channels of known values, written in the device's format; the copy
// path (8000 Hz to 8000 Hz) shows what the first step made of them.
struct TFormatCase {
  const char* name;
  TWaveFormat format;
  // Writes frame n (left l, right r, as 16-bit values) into `frame`.
  std::function<void(uint8_t* frame, int16_t l, int16_t r)> write;
  // What the first step must make of it.
  std::function<int16_t(int16_t l, int16_t r)> expected;
};

void PutWord(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
void PutFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
int16_t Truncated(double v) { return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0)); }

TEST(MicResampleTest, TakesEverySampleFormatApart) {
  constexpr uint8_t kBelow = 0xA5;  // bits below the top 16 of a container: never read
  const TFormatCase cases[] = {
      {"8-bit mono", TWaveFormat::Plain(P::kWaveFormatPcm, 1, 8000, 8),
       [](uint8_t* f, int16_t l, int16_t) { f[0] = static_cast<uint8_t>((l >> 8) + 128); },
       [](int16_t l, int16_t) { return static_cast<int16_t>((l >> 8) * 256); }},
      {"8-bit stereo", TWaveFormat::Plain(P::kWaveFormatPcm, 2, 8000, 8),
       [](uint8_t* f, int16_t l, int16_t r) {
         f[0] = static_cast<uint8_t>((l >> 8) + 128);
         f[1] = static_cast<uint8_t>((r >> 8) + 128);
       },
       [](int16_t l, int16_t r) { return static_cast<int16_t>((l >> 8) * 128 + (r >> 8) * 128); }},
      {"16-bit mono", Pcm16(8000), [](uint8_t* f, int16_t l, int16_t) { PutWord(f, l); },
       [](int16_t l, int16_t) { return l; }},
      {"16-bit stereo", Pcm16(8000, 2),
       [](uint8_t* f, int16_t l, int16_t r) {
         PutWord(f, l);
         PutWord(f + 2, r);
       },
       [](int16_t l, int16_t r) { return static_cast<int16_t>((l >> 1) + (r >> 1)); }},
      {"24-bit mono", TWaveFormat::Plain(P::kWaveFormatPcm, 1, 8000, 24),
       [](uint8_t* f, int16_t l, int16_t) {
         f[0] = kBelow;
         PutWord(f + 1, l);
       },
       [](int16_t l, int16_t) { return l; }},
      {"24-bit stereo", TWaveFormat::Plain(P::kWaveFormatPcm, 2, 8000, 24),
       [](uint8_t* f, int16_t l, int16_t r) {
         f[0] = f[3] = kBelow;
         PutWord(f + 1, l);
         PutWord(f + 4, r);
       },
       [](int16_t l, int16_t r) { return static_cast<int16_t>((l >> 1) + (r >> 1)); }},
      {"32-bit mono", TWaveFormat::Plain(P::kWaveFormatPcm, 1, 8000, 32),
       [](uint8_t* f, int16_t l, int16_t) {
         f[0] = f[1] = kBelow;
         PutWord(f + 2, l);
       },
       [](int16_t l, int16_t) { return l; }},
      {"32-bit stereo", TWaveFormat::Plain(P::kWaveFormatPcm, 2, 8000, 32),
       [](uint8_t* f, int16_t l, int16_t r) {
         f[0] = f[1] = f[4] = f[5] = kBelow;
         PutWord(f + 2, l);
         PutWord(f + 6, r);
       },
       [](int16_t l, int16_t r) { return static_cast<int16_t>((l >> 1) + (r >> 1)); }},
      {"24 valid bits in 32-bit containers (extensible)",
       TWaveFormat::Extensible(P::kWaveSubFormatPcm, 2, 8000, 32, 24),
       [](uint8_t* f, int16_t l, int16_t r) {
         f[0] = f[4] = 0;
         f[1] = f[5] = kBelow;
         PutWord(f + 2, l);
         PutWord(f + 6, r);
       },
       [](int16_t l, int16_t r) { return static_cast<int16_t>((l >> 1) + (r >> 1)); }},
      {"six channels: the first two count", TWaveFormat::Plain(P::kWaveFormatPcm, 6, 8000, 16),
       [](uint8_t* f, int16_t l, int16_t r) {
         PutWord(f, l);
         PutWord(f + 2, r);
         for (int c = 2; c < 6; ++c) PutWord(f + 2 * c, 31000);
       },
       [](int16_t l, int16_t r) { return static_cast<int16_t>((l >> 1) + (r >> 1)); }},
      // Floats of a little more than the 16-bit value, truncated.
      {"float mono", TWaveFormat::Plain(P::kWaveFormatIeeeFloat, 1, 8000, 32),
       [](uint8_t* f, int16_t l, int16_t) { PutFloat(f, (l + 0.7f) / 32768.0f); },
       [](int16_t l, int16_t) { return Truncated((l + 0.7f) / 32768.0f * 32768.0); }},
      {"float stereo (extensible)", TWaveFormat::Extensible(P::kWaveSubFormatIeeeFloat, 2, 8000, 32, 32),
       [](uint8_t* f, int16_t l, int16_t r) {
         PutFloat(f, (l + 0.7f) / 32768.0f);
         PutFloat(f + 4, r / 32768.0f);
       },
       [](int16_t l, int16_t r) {
         return Truncated(Truncated((l + 0.7f) / 32768.0f * 16384.0) + Truncated(r / 32768.0f * 16384.0));
       }},
  };
  // Full scale both ways, zero, and values whose low bits matter.
  std::vector<std::pair<int16_t, int16_t>> values = {
      {32767, 32767}, {-32768, -32768}, {0, 0}, {1, -1}, {-1, -2}, {255, -257}, {32767, -32768}, {-3, 32767}};
  for (int n = 0; n < 200; ++n) values.emplace_back(static_cast<int16_t>(n * 331 - 30000), static_cast<int16_t>(n * -297 + 29000));
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(values.size() * c.format.blockAlign);
    for (size_t n = 0; n < values.size(); ++n) c.write(&bytes[n * c.format.blockAlign], values[n].first, values[n].second);
    CMicResample mic;
    ASSERT_TRUE(mic.Start(c.format, 8000));
    const std::vector<int16_t> out = Capture(mic, bytes, c.format.blockAlign, 80);
    ASSERT_EQ(out.size(), values.size());
    for (size_t n = 0; n < values.size(); ++n)
      ASSERT_EQ(out[n], c.expected(values[n].first, values[n].second)) << values[n].first << ", " << values[n].second;
  }
}

// Floats at and beyond full scale saturate instead of wrapping; NaN is
// silence.
TEST(MicResampleTest, FloatsBeyondFullScaleSaturate) {
  const float in[] = {1.0f, -1.0f, 2.5f, -7.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
  const int16_t mono[] = {32767, -32768, 32767, -32768, 0, 16384};
  const float left[] = {1.0f, 1.0f, -1.0f, 3.0f}, right[] = {1.0f, -1.0f, -1.0f, 3.0f};
  const int16_t stereo[] = {32767, 0, -32768, 32767};
  CMicResample mic;
  ASSERT_TRUE(mic.Start(TWaveFormat::Plain(P::kWaveFormatIeeeFloat, 1, 8000, 32), 8000));
  std::vector<uint8_t> bytes(sizeof in);
  std::memcpy(bytes.data(), in, sizeof in);
  EXPECT_EQ(Capture(mic, bytes, 4, 100), std::vector<int16_t>(std::begin(mono), std::end(mono)));
  ASSERT_TRUE(mic.Start(TWaveFormat::Plain(P::kWaveFormatIeeeFloat, 2, 8000, 32), 8000));
  bytes.assign(32, 0);
  for (int n = 0; n < 4; ++n) {
    std::memcpy(&bytes[8 * n], &left[n], 4);
    std::memcpy(&bytes[8 * n + 4], &right[n], 4);
  }
  EXPECT_EQ(Capture(mic, bytes, 8, 100), std::vector<int16_t>(std::begin(stereo), std::end(stereo)));
}

// 960 frames of 48000 Hz 16-bit stereo give 320 samples at 16000 Hz: the
// channels' average, low-pass filtered and decimated by 3.
TEST(MicResampleTest, StereoAt48000HzBecomesTheFilteredAverageAt16000Hz) {
  const std::vector<int16_t> left = Sine(1000, 48000, 960 * 5, 9000, 0.1), right = Sine(9000, 48000, 960 * 5, 9000);
  std::vector<int16_t> interleaved, average;
  for (size_t n = 0; n < left.size(); ++n) {
    interleaved.push_back(left[n]);
    interleaved.push_back(right[n]);
    average.push_back(static_cast<int16_t>((left[n] >> 1) + (right[n] >> 1)));
  }
  CMicResample mic;
  ASSERT_TRUE(mic.Start(Pcm16(48000, 2), 16000));
  CResample48khz reference;
  ASSERT_TRUE(reference.Start(48000, 16000));
  const std::vector<uint8_t> bytes = AsBytes(interleaved);
  std::vector<int16_t> expected(320);
  for (int block = 0; block < 5; ++block) {
    const int16_t* result;
    int count;
    mic.Resample(bytes.data() + block * 960 * 4, 960 * 4, &result, &count);
    ASSERT_EQ(count, 320);
    int produced;
    reference.Resample(average.data() + block * 960, 960, expected.data(), &produced);
    EXPECT_EQ(std::vector<int16_t>(result, result + count), expected) << "block " << block;
  }
}

// --- Changing the rate ----------------------------------------------------

struct TRateCase {
  int deviceRate, callRate;
};

const TRateCase kRateCases[] = {
    {8000, 8000},   {8000, 16000},  {11025, 8000},  {11025, 16000}, {16000, 8000},  {16000, 16000},
    {22050, 8000},  {22050, 16000}, {32000, 8000},  {32000, 16000}, {44100, 8000},  {44100, 16000},
    {48000, 8000},  {48000, 16000}, {88200, 8000},  {88200, 16000}, {96000, 8000},  {96000, 16000},
    {176400, 8000}, {176400, 16000}, {192000, 8000}, {192000, 16000},
};

// Device blocks of 10 ms (40 ms at 11025 Hz, whose 10 ms are no whole
// number of samples).
size_t BlockFrames(int rate) { return rate == 11025 ? 441 : static_cast<size_t>(rate / 100); }

std::vector<int16_t> CaptureMono(int deviceRate, int callRate, const std::vector<int16_t>& signal) {
  CMicResample mic;
  EXPECT_TRUE(mic.Start(Pcm16(deviceRate), callRate));
  return Capture(mic, AsBytes(signal), 2, BlockFrames(deviceRate));
}

// A tone in the pass band keeps its level within the filter's 1 dB of
// ripple, and a little that the parabola and the 16-bit samples take.
constexpr double kPassBandMiddleDb = -0.5, kPassBandHalfWidthDb = 0.6;

// How cleanly a tone comes through each way to the call's rate, beside
// libsamplerate's medium-quality converter on the same signal. Whole ratios
// are limited by the 16-bit samples and the filter's 60 dB; interpolated
// ones by the parabola, whose error for a tone of w radians per sample is at
// most 0.0642 w^3 of its amplitude.
double LeastSnrDb(const TRateCase& c, double tone) {
  if (c.deviceRate == c.callRate) return 90;
  if (c.deviceRate == 8000) return 60;  // doubled: images 60 dB down
  if (c.deviceRate % c.callRate == 0) return 80;
  const double interpolationRate = c.deviceRate == 11025 ? 22050 : c.deviceRate;
  const double w = 2 * std::numbers::pi * tone / interpolationRate;
  return std::min(80.0, -Db(0.0642 * w * w * w));
}

TEST(MicResampleTest, EveryDeviceRateGivesTheCallRateWithTonesKeptAndAliasesGone) {
  for (const TRateCase& c : kRateCases) {
    SCOPED_TRACE(::testing::Message() << c.deviceRate << " Hz to " << c.callRate << " Hz");
    // One second: the first quarter settles the filter, libsamplerate's
    // last tenth rings out.
    const size_t from = c.callRate / 4, to = c.callRate * 9 / 10;
    // Speech's middle, and high in the band of the call or of the device.
    for (double tone : {1000.0 * c.callRate / 8000, std::min(2700.0 * c.callRate / 8000, 0.34 * c.deviceRate)}) {
      const std::vector<int16_t> in = Sine(tone, c.deviceRate, c.deviceRate, 16000, 0.2);
      const std::vector<int16_t> ours = CaptureMono(c.deviceRate, c.callRate, in);
      ASSERT_EQ(ours.size(), static_cast<size_t>(c.callRate)) << "one second in, one second out";
      const Testing::TSineFit fit = FitSine(ours, from, tone, c.callRate, to);
      EXPECT_NEAR(Db(fit.amplitude / 16000), kPassBandMiddleDb, kPassBandHalfWidthDb) << tone << " Hz";
      EXPECT_GE(fit.snrDb, LeastSnrDb(c, tone)) << tone << " Hz";
      const std::vector<int16_t> reference = Testing::ReferenceResample(in, c.deviceRate, c.callRate);
      EXPECT_GE(FitSine(reference, from, tone, c.callRate, to).snrDb, 85.0) << "the measurement's own floor";
    }
    // Everything between the filter's stop-band edge and the device's
    // half rate would fold back into the call's band.
    const double stopEdge = c.callRate == 8000 ? 4100 : 8100;
    if (c.deviceRate / 2.0 > stopEdge + 200) {
      const std::vector<int16_t> sweep = Testing::Sweep(stopEdge + 100, c.deviceRate / 2.0 - 100, c.deviceRate,
                                                        c.deviceRate, 16000);
      const std::vector<int16_t> ours = CaptureMono(c.deviceRate, c.callRate, sweep);
      EXPECT_LE(Db(Rms(ours, from, to) / (16000 / std::sqrt(2.0))), -59.0) << "aliases";
      const std::vector<int16_t> reference = Testing::ReferenceResample(sweep, c.deviceRate, c.callRate);
      EXPECT_LE(Db(Rms(reference, from, to) / (16000 / std::sqrt(2.0))), -59.0) << "libsamplerate's aliases";
    }
  }
}

// 11025 Hz doubled to 22050 Hz mirrors a tone around 5512 Hz; at a 16000 Hz
// call the mirror image must not come through.
TEST(MicResampleTest, ElevenKilohertzCaptureLeavesNoImageAtSixteenKilohertz) {
  const std::vector<int16_t> in = Sine(4000, 11025, 11025, 16000, 0.2);
  const std::vector<int16_t> out = CaptureMono(11025, 16000, in);
  EXPECT_NEAR(Db(FitSine(out, 4000, 4000, 16000).amplitude / 16000), kPassBandMiddleDb, kPassBandHalfWidthDb);
  EXPECT_LT(Db(FitSine(out, 4000, 11025 - 4000, 16000).amplitude / 16000), -59.0);
}

// Device blocks of any length give the samples that blocks of 20 ms give:
// the decimation phase, the interpolation position and its two samples of
// history carry over. (The signal never falls silent, which the filter
// would pass over.)
TEST(MicResampleTest, BlocksOfAnyLengthGiveTheSameSamples) {
  struct Case {
    int deviceRate, callRate;
  };
  for (const Case c : {Case{44100, 8000}, Case{48000, 16000}, Case{11025, 8000}, Case{22050, 16000}}) {
    SCOPED_TRACE(::testing::Message() << c.deviceRate << " Hz to " << c.callRate << " Hz");
    std::vector<int16_t> signal = Sine(440, c.deviceRate, c.deviceRate / 2, 12000, 0.3);
    for (int16_t& v : signal) v = static_cast<int16_t>(v + 13000);
    const std::vector<uint8_t> bytes = AsBytes(signal);
    CMicResample whole;
    ASSERT_TRUE(whole.Start(Pcm16(c.deviceRate), c.callRate));
    const std::vector<int16_t> expected = Capture(whole, bytes, 2, signal.size());
    EXPECT_EQ(expected.size(), static_cast<size_t>(c.callRate / 2));
    for (size_t frames : {size_t{1}, size_t{7}, size_t{441}, size_t{1024}}) {
      CMicResample pieces;
      ASSERT_TRUE(pieces.Start(Pcm16(c.deviceRate), c.callRate));
      EXPECT_EQ(Capture(pieces, bytes, 2, frames), expected) << "blocks of " << frames;
    }
  }
  // 882 samples at 44100 Hz are 160 at 8000 Hz.
  CMicResample mic;
  ASSERT_TRUE(mic.Start(Pcm16(44100), 8000));
  const std::vector<uint8_t> block = AsBytes(Sine(300, 44100, 882, 5000));
  const int16_t* result;
  int count;
  for (int i = 0; i < 3; ++i) {
    mic.Resample(block.data(), block.size(), &result, &count);
    EXPECT_EQ(count, 160);
  }
}

// A clipped full-scale tone drives the parabola beyond full scale between
// samples: it saturates there, where wrapping would turn a sample near one
// rail into a spike at the other.
TEST(MicResampleTest, InterpolationBeyondFullScaleSaturates) {
  CMicResample mic;
  ASSERT_TRUE(mic.Start(Pcm16(44100), 8000));
  const std::vector<int16_t> out = Capture(mic, AsBytes(Sine(300, 44100, 44100, 50000)), 2, 441);
  ASSERT_EQ(out.size(), 8000u);
  int atFullScale = 0, spikes = 0;
  for (size_t n = 1; n + 1 < out.size(); ++n) {
    atFullScale += out[n] == 32767 || out[n] == -32768;
    const bool againstBoth = (out[n] < -16000 && out[n - 1] > 16000 && out[n + 1] > 16000) ||
                             (out[n] > 16000 && out[n - 1] < -16000 && out[n + 1] < -16000);
    spikes += againstBoth;
  }
  EXPECT_GT(atFullScale, 100);
  EXPECT_EQ(spikes, 0);
}

TEST(MicResampleTest, RefusesWhatItCannotConvertWithTheReason) {
  struct Case {
    const char* name;
    TWaveFormat format;
    int callRate;
    const char* message;
  };
  TWaveFormat twelveBits = TWaveFormat::Plain(P::kWaveFormatPcm, 1, 48000, 12);
  twelveBits.blockAlign = 2;
  TWaveFormat adpcm = Pcm16(8000);
  adpcm.formatTag = 2;
  TWaveFormat badAlign = Pcm16(48000, 2);
  badAlign.blockAlign = 2;
  const Case cases[] = {
      {"12-bit samples", twelveBits, 8000,
       "Could not start lowlevel microphone device due to the fact 12 bits are not supported"},
      {"12000 Hz", Pcm16(12000), 8000,
       "Could not start lowlevel microphone device due to the fact that a sample frequency of 12000 Hz is not "
       "supported"},
      {"64-bit floats", TWaveFormat::Plain(P::kWaveFormatIeeeFloat, 1, 48000, 64), 8000,
       "Could not start lowlevel microphone device due to the fact 64 bits are not supported"},
      {"a compressed format", adpcm, 8000, "CMicResample::Start - format tag 0x0002 is not supported"},
      {"an extensible format of another kind", TWaveFormat::Extensible(P::WaveSubFormatForTag(2), 1, 8000, 16, 16),
       8000, "CMicResample::Start - an extensible format that is neither PCM nor float is not supported"},
      {"frames too small for their channels", badAlign, 8000,
       "CMicResample::Start - 2 channels in frames of 2 bytes do not fit 16-bit samples"},
      {"a call at 22050 Hz", Pcm16(44100), 22050, "CMicResample::Start - a call rate of 22050 Hz is not supported"},
  };
  for (const Case& c : cases) {
    Testing::CRecordingTrace trace;
    CMicResample mic;
    EXPECT_FALSE(mic.Start(c.format, c.callRate)) << c.name;
    EXPECT_TRUE(trace.Contains(c.message)) << c.name;
    const std::vector<uint8_t> bytes(960, 1);
    EXPECT_TRUE(Capture(mic, bytes, 2, 480).empty()) << c.name << ": no output without a start";
  }
}

TEST(MicResampleTest, ACallAtAnotherRateTakesBlocksOfItsOwnRateUnchanged) {
  CMicResample mic;
  ASSERT_TRUE(mic.Start(Pcm16(22050), 22050));
  std::vector<int16_t> block(441);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i * 37 - 8000);
  const int16_t* out = nullptr;
  int count = 0;
  mic.Resample(reinterpret_cast<const uint8_t*>(block.data()), block.size() * 2, &out, &count);
  ASSERT_EQ(count, 441);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), out));
}

}  // namespace
