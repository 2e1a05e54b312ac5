#include "voice/SpeakerResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "voice/VoiceTestSupport.h"

namespace {

using namespace Zorv::Voice;
using Zorv::Platform::TWaveFormat;
namespace P = Zorv::Platform;
using Testing::Db;
using Testing::FitSine;
using Testing::Sine;

TWaveFormat Pcm16(int rate, int channels = 1) { return TWaveFormat::Plain(P::kWaveFormatPcm, channels, rate, 16); }

// Plays a call signal in 20 ms frames at `outputRate` (a function of the
// frame's index) and collects the device bytes.
template <typename Rate>
std::vector<uint8_t> Play(CSpeakerResample& speaker, const std::vector<int16_t>& call, int callRate, Rate outputRate) {
  std::vector<uint8_t> out;
  const size_t frame = static_cast<size_t>(callRate / 50);
  for (size_t start = 0, index = 0; start < call.size(); start += frame, ++index) {
    const uint8_t* block = nullptr;
    size_t bytes = 0;
    speaker.Resample(outputRate(index), call.data() + start, static_cast<int>(std::min(frame, call.size() - start)),
                     &block, &bytes);
    if (bytes > 0) out.insert(out.end(), block, block + bytes);
  }
  return out;
}

std::vector<int16_t> Mono16(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct TRateCase {
  int deviceRate, callRate, intermediateRate;
};

const TRateCase kRateCases[] = {
    {8000, 8000, 16000},    {8000, 16000, 32000},   {16000, 8000, 32000},   {16000, 16000, 32000},
    {22050, 8000, 32000},   {22050, 16000, 32000},  {32000, 8000, 48000},   {32000, 16000, 48000},
    {44100, 8000, 48000},   {44100, 16000, 48000},  {48000, 8000, 96000},   {48000, 16000, 96000},
    {88200, 8000, 96000},   {88200, 16000, 96000},  {96000, 8000, 192000},  {96000, 16000, 192000},
    {176400, 8000, 192000}, {176400, 16000, 192000}, {192000, 8000, 192000}, {192000, 16000, 192000},
};

// What may stand beside a tone in the output, as a share of its amplitude:
// the parabola's error, at most 0.0642 w^3 for a tone of w radians per
// intermediate sample; and the images of the raised signal (one fewer than
// the up factor), each at least 60 dB down and folded into the device's
// band by the step.
double InterpolationError(const TRateCase& c, double tone) {
  const double w = 2 * std::numbers::pi * tone / c.intermediateRate;
  return 0.0642 * w * w * w;
}
double LeastSnrDb(const TRateCase& c, double tone) {
  const double images = c.intermediateRate / c.callRate - 1;
  const double error = InterpolationError(c, tone);
  const double noise = images * 1e-6 + error * error;
  return std::min(80.0, -10 * std::log10(noise) - 1);
}

TEST(SpeakerResampleTest, EveryDeviceRatePlaysTheCallsTonesCleanly) {
  for (const TRateCase& c : kRateCases) {
    SCOPED_TRACE(::testing::Message() << c.callRate << " Hz call on a " << c.deviceRate << " Hz device");
    for (double tone : {1000.0 * c.callRate / 8000, 2500.0 * c.callRate / 8000}) {
      // A device below the call's rate plays only what lies under its half
      // rate (the next test).
      if (tone > 0.45 * c.deviceRate) continue;
      CSpeakerResample speaker;
      ASSERT_TRUE(speaker.Start(Pcm16(c.deviceRate), c.callRate));
      EXPECT_EQ(speaker.IntermediateRate(), c.intermediateRate);
      const std::vector<int16_t> call = Sine(tone, c.callRate, c.callRate, 16000, 0.2);
      const std::vector<int16_t> out =
          Mono16(Play(speaker, call, c.callRate, [&](size_t) { return c.deviceRate; }));
      // The last two samples stay behind for the next frame.
      EXPECT_NEAR(static_cast<double>(out.size()), c.deviceRate, 2.0 * c.deviceRate / c.callRate + 1);
      const size_t from = out.size() / 4, to = out.size() * 9 / 10;
      const Testing::TSineFit fit = FitSine(out, from, tone, c.deviceRate, to);
      // Within the filter's 1 dB of ripple, give or take the parabola's error.
      const double slack = Db(1 + InterpolationError(c, tone)) + 0.1;
      EXPECT_NEAR(Db(fit.amplitude / 16000), -0.5, 0.5 + slack) << tone << " Hz";
      EXPECT_GE(fit.snrDb, LeastSnrDb(c, tone)) << tone << " Hz";
      const std::vector<int16_t> reference = Testing::ReferenceResample(call, c.callRate, c.deviceRate);
      EXPECT_GE(FitSine(reference, from, tone, c.deviceRate, to).snrDb, 85.0) << "the measurement's own floor";
      if (c.deviceRate > c.callRate) {
        // The first image, mirrored around half the call's rate, and the one
        // the step folds onto it, each 60 dB down.
        const double image = c.callRate - tone;
        EXPECT_LT(Db(FitSine(out, from, image, c.deviceRate, to).amplitude / 16000),
                  std::max(-54.0, Db(InterpolationError(c, tone))))
            << image << " Hz";
      }
    }
  }
}

// A 16000 Hz call on an 8000 Hz device: what lies above the device's half
// rate, from the low-pass filter's stop-band edge (4052 Hz) up, is filtered
// away before the step down and does not fold back into the band (it came
// out at 0.5 to 3 kHz, 0.1 to 1 dB down, when only the raised signal's
// images were filtered); what lies in the band still plays.
TEST(SpeakerResampleTest, ACallAboveTheDeviceRateFoldsNothingIntoItsBand) {
  struct Case {
    double tone;
    bool inBand;
  } cases[] = {{1000, true}, {3000, true}, {3600, true}, {4100, false}, {4500, false}, {5000, false},
               {5500, false}, {6000, false}, {6500, false}, {7000, false}, {7500, false}, {7900, false}};
  constexpr int kCallRate = 16000;
  constexpr int kDeviceRate = 8000;
  constexpr double kAmplitude = 16000;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tone << " Hz");
    CSpeakerResample speaker;
    ASSERT_TRUE(speaker.Start(Pcm16(kDeviceRate), kCallRate));
    const std::vector<int16_t> call = Sine(c.tone, kCallRate, kCallRate * 2, kAmplitude, 0.2);
    const std::vector<int16_t> out = Mono16(Play(speaker, call, kCallRate, [](size_t) { return kDeviceRate; }));
    ASSERT_GT(out.size(), static_cast<size_t>(kDeviceRate));
    // Everything that comes out, past the filter's start, against the tone.
    double power = 0;
    const size_t from = out.size() / 4;
    for (size_t i = from; i < out.size(); ++i) power += static_cast<double>(out[i]) * out[i];
    const double levelDb = 10 * std::log10(power / static_cast<double>(out.size() - from) /
                                           (kAmplitude * kAmplitude / 2) + 1e-30);
    if (c.inBand)
      EXPECT_NEAR(levelDb, -1, 1.1) << "within the two filters' ripple of 1 dB each";
    else
      EXPECT_LT(levelDb, -60) << "folded into the band";
    std::printf("%5.0f Hz: %.1f dB\n", c.tone, levelDb);
  }
}

// A device clock that runs 50 Hz fast takes proportionally more samples;
// the position carries the fraction from frame to frame, and a change of
// rate mid-stream leaves the tone whole.
TEST(SpeakerResampleTest, FollowsAChangingOutputRate) {
  const std::vector<int16_t> call = Sine(440, 8000, 8000 * 10, 12000, 0.2);
  for (int rate : {44150, 44050, 44100}) {
    CSpeakerResample speaker;
    ASSERT_TRUE(speaker.Start(Pcm16(44100), 8000));
    const size_t produced = Mono16(Play(speaker, call, 8000, [&](size_t) { return rate; })).size();
    EXPECT_NEAR(static_cast<double>(produced), 10.0 * rate, 8) << rate << " Hz";
  }
  CSpeakerResample speaker;
  ASSERT_TRUE(speaker.Start(Pcm16(44100), 8000));
  // Five seconds at 44150 Hz, five at 44050 Hz.
  const std::vector<int16_t> out =
      Mono16(Play(speaker, call, 8000, [](size_t frame) { return frame < 250 ? 44150 : 44050; }));
  EXPECT_NEAR(static_cast<double>(out.size()), 5.0 * 44150 + 5.0 * 44050, 8);
  const size_t switchAt = 5 * 44150;
  // In each stretch the tone lies at 440 Hz of that stretch's rate.
  EXPECT_GT(FitSine(out, 22050, 440, 44150, switchAt).snrDb, 55.0);
  std::vector<int16_t> second(out.begin() + switchAt, out.end());
  EXPECT_GT(FitSine(second, 0, 440, 44050).snrDb, 55.0);
}

// Every channel carries the same sample: 16-bit values as they are, 24 and
// 32-bit ones in the container's top bytes behind zeros, floats as value /
// 32768.
TEST(SpeakerResampleTest, WritesEveryFormatWithEveryChannelAlike) {
  struct Case {
    const char* name;
    TWaveFormat format;
  };
  const Case cases[] = {
      {"16-bit mono", Pcm16(48000)},
      {"16-bit stereo", Pcm16(48000, 2)},
      {"24-bit stereo", TWaveFormat::Plain(P::kWaveFormatPcm, 2, 48000, 24)},
      {"32-bit stereo", TWaveFormat::Plain(P::kWaveFormatPcm, 2, 48000, 32)},
      {"24 valid bits in 32 (extensible)", TWaveFormat::Extensible(P::kWaveSubFormatPcm, 2, 48000, 32, 24)},
      {"float stereo", TWaveFormat::Plain(P::kWaveFormatIeeeFloat, 2, 48000, 32)},
      {"float, six channels (extensible)", TWaveFormat::Extensible(P::kWaveSubFormatIeeeFloat, 6, 48000, 32, 32)},
  };
  const std::vector<int16_t> call = Sine(700, 8000, 1600, 30000, 0.4);
  CSpeakerResample plain;
  ASSERT_TRUE(plain.Start(Pcm16(48000), 8000));
  const std::vector<int16_t> expected = Mono16(Play(plain, call, 8000, [](size_t) { return 48000; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSpeakerResample speaker;
    ASSERT_TRUE(speaker.Start(c.format, 8000));
    const std::vector<uint8_t> out = Play(speaker, call, 8000, [](size_t) { return 48000; });
    const size_t align = c.format.blockAlign, container = c.format.bitsPerSample / 8;
    ASSERT_EQ(out.size(), expected.size() * align);
    for (size_t n = 0; n < expected.size(); ++n) {
      const uint8_t* frame = &out[n * align];
      for (size_t ch = 1; ch < c.format.channels; ++ch)
        ASSERT_EQ(std::memcmp(frame, frame + ch * container, container), 0) << "frame " << n << " channel " << ch;
      int16_t value;
      if (c.format.formatTag == P::kWaveFormatIeeeFloat || c.format.subFormat == P::kWaveSubFormatIeeeFloat) {
        float f;
        std::memcpy(&f, frame, 4);
        ASSERT_EQ(f * 32768.0f, std::trunc(f * 32768.0f));
        value = static_cast<int16_t>(f * 32768.0f);
      } else {
        for (size_t b = 0; b + 2 < container; ++b) ASSERT_EQ(frame[b], 0) << "below the top 16 bits";
        value = static_cast<int16_t>(frame[container - 2] | (frame[container - 1] << 8));
      }
      ASSERT_EQ(value, expected[n]) << "frame " << n;
    }
  }
}

TEST(SpeakerResampleTest, RefusesWhatItCannotPlayWithTheReason) {
  struct Case {
    const char* name;
    TWaveFormat format;
    int callRate;
    bool starts;
    std::vector<std::string> messages;
  };
  TWaveFormat adpcm = Pcm16(48000);
  adpcm.formatTag = 2;
  const Case cases[] = {
      {"12000 Hz", Pcm16(12000), 8000, false,
       {"The samplefrequency of 12000 configured for this speaker device is not supported",
        "CSpeakerResample - Lowpass filter init failed, not enough memory"}},
      {"88200 Hz is named unsupported, yet plays", Pcm16(88200), 16000, true,
       {"The samplefrequency of 88200 configured for this speaker device is not supported"}},
      {"8-bit samples", TWaveFormat::Plain(P::kWaveFormatPcm, 2, 48000, 8), 8000, false,
       {"CSpeakerResample::Start - 8-bit integer samples are not supported"}},
      {"a compressed format", adpcm, 8000, false, {"CSpeakerResample::Start - format tag 0x0002 is not supported"}},
      {"an extensible format of another kind", TWaveFormat::Extensible(P::WaveSubFormatForTag(2), 1, 48000, 16, 16),
       8000, false, {"CSpeakerResample::Start - an extensible format that is neither PCM nor float is not supported"}},
      {"a call at 22050 Hz", Pcm16(48000), 22050, false,
       {"CSpeakerResample::Start - a call rate of 22050 Hz is not supported"}},
  };
  for (const Case& c : cases) {
    Testing::CRecordingTrace trace;
    CSpeakerResample speaker;
    EXPECT_EQ(speaker.Start(c.format, c.callRate), c.starts) << c.name;
    for (const std::string& message : c.messages) EXPECT_TRUE(trace.Contains(message)) << c.name << ": " << message;
    const std::vector<int16_t> call(160, 1000);
    const size_t bytes = Play(speaker, call, c.callRate, [&](size_t) { return 48000; }).size();
    EXPECT_EQ(bytes > 0, c.starts) << c.name;
  }
  // An output rate of zero or less gives nothing, and the next frame plays.
  Testing::CRecordingTrace trace;
  CSpeakerResample speaker;
  ASSERT_TRUE(speaker.Start(Pcm16(48000), 8000));
  const std::vector<int16_t> call = Sine(500, 8000, 160, 8000);
  EXPECT_TRUE(Play(speaker, call, 8000, [](size_t) { return 0; }).empty());
  EXPECT_TRUE(trace.Contains("CSpeakerResample::Resample - an output rate of 0 Hz gives no output"));
  EXPECT_NEAR(static_cast<double>(Play(speaker, call, 8000, [](size_t) { return 48000; }).size()), 960 * 2, 2 * 12);
}

}  // namespace
