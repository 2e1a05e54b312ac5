#include "voice/VoiceActivityDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "voice/TestSignals.h"
#include "voice/VoiceTestSupport.h"
#include "voice/WebRtcAnchor.h"

namespace Zorv::Voice {
namespace {

std::vector<float> Noise(size_t count, double dbfs, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> value(0, std::pow(10.0, dbfs / 20));
  std::vector<float> x(count);
  for (float& v : x) v = static_cast<float>(value(random));
  return x;
}

// A sine of whole periods per 20 ms frame at 8000 Hz: every frame alike.
std::vector<float> Sine(size_t count, double hz, double peakDbfs) {
  std::vector<float> x(count);
  const double a = std::pow(10.0, peakDbfs / 20);
  for (size_t n = 0; n < count; ++n)
    x[n] = static_cast<float>(a * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 8000));
  return x;
}

std::vector<float> Concat(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The decision of every 160-sample frame.
std::vector<bool> Decide(CSpectralVad& vad, const std::vector<float>& signal) {
  std::vector<bool> decisions;
  float level, peak, noise;
  for (size_t start = 0; start + 160 <= signal.size(); start += 160)
    decisions.push_back(vad.Process(signal.data() + start, &level, &peak, &noise));
  return decisions;
}

TEST(SpectralVadTest, SpeechUntilTheFirstStationaryStretchHasEnded) {
  // Noise quiet enough that every frame is stationary, the first too (its
  // flux is its whole spectrum, compared with nothing): twelve frames pass
  // the run of 11, and frame 12 finds the run complete and takes its energy
  // range as the noise. A loud frame at frame 11 breaks a run of 11, which
  // is not enough; the frame after it changes the spectrum again, and the
  // next run of twelve ends with frame 25.
  struct Case {
    const char* name;
    std::vector<float> signal;
    int firstSilence;
  } cases[] = {
      {"steady quiet noise", Noise(40 * 160, -80, 1), 12},
      {"a run of 11 broken", Concat({Noise(11 * 160, -80, 1), Noise(160, -30, 2), Noise(28 * 160, -80, 3)}), 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSpectralVad vad;
    ASSERT_TRUE(vad.Init(8000, 160));
    const std::vector<bool> d = Decide(vad, c.signal);
    for (int i = 0; i < c.firstSilence; ++i) EXPECT_TRUE(d[i]) << "frame " << i;
    for (int i = c.firstSilence; i < 40; ++i) EXPECT_FALSE(d[i]) << "frame " << i;
    EXPECT_TRUE(vad.IsNoiseRangeKnown());
    EXPECT_NEAR(10 * std::log10(vad.NoiseMaximum()), -80, 1.5);
  }
}

TEST(SpectralVadTest, OnsetAndHangover) {
  struct Case {
    const char* name;
    std::vector<float> after;  // frames after the noise is learnt
    std::vector<bool> speech;
  } cases[] = {
      // The first quiet frame after the burst still changes the spectrum
      // (continuation); three frames of hangover follow it.
      {"one loud frame",
       Concat({Sine(160, 1000, -20), Noise(8 * 160, -80, 2)}),
       {true, true, true, true, true, false, false, false, false}},
      {"above the noise range but at -57 dBFS: not speech",
       Concat({Sine(160 * 6, 1000, -54), Noise(2 * 160, -80, 3)}),
       {false, false, false, false, false, false, false, false}},
      {"steady tone at -20 dBFS: speech while it lasts, then three frames",
       Concat({Sine(160 * 5, 1000, -20), Noise(6 * 160, -80, 4)}),
       {true, true, true, true, true, true, true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSpectralVad vad;
    ASSERT_TRUE(vad.Init(8000, 160));
    Decide(vad, Noise(20 * 160, -80, 5));
    ASSERT_TRUE(vad.IsNoiseRangeKnown());
    const std::vector<bool> d = Decide(vad, c.after);
    EXPECT_EQ(d, c.speech);
  }
}

TEST(SpectralVadTest, LongSteadyNoiseIsLearntAgainAfterFiveHundredFrames) {
  CSpectralVad vad;
  ASSERT_TRUE(vad.Init(8000, 160));
  Decide(vad, Noise(20 * 160, -80, 6));
  // A loud, perfectly steady hum starts: speech, until 500 frames of it
  // have passed; then its stationary frames become the noise range.
  const std::vector<bool> d = Decide(vad, Sine(700 * 160, 1000, -20));
  for (int i = 0; i <= 500; ++i) ASSERT_TRUE(d[i]) << "frame " << i;
  int off = 0;
  while (off < 700 && d[off]) ++off;
  EXPECT_LT(off, 530);
  for (int i = off; i < 700; ++i) ASSERT_FALSE(d[i]) << "frame " << i;
  EXPECT_NEAR(10 * std::log10(vad.NoiseMaximum()), -23.0, 0.1);  // the sine's mean square
}

TEST(SpectralVadTest, LevelsAndTheirFloors) {
  CSpectralVad vad;
  float level = 1, peak = 1, noise = 1;
  std::vector<float> silence(160, 0.0f);
  EXPECT_TRUE(vad.Process(silence.data(), &level, &peak, &noise)) << "speech before Init";
  EXPECT_EQ(level, 1);
  EXPECT_EQ(peak, 1);
  EXPECT_EQ(noise, 1);

  ASSERT_TRUE(vad.Init(8000, 160));
  // Digital silence learns a noise range of 0: the noise level's floor.
  for (int i = 0; i < 20; ++i) vad.Process(silence.data(), &level, &peak, &noise);
  EXPECT_EQ(level, -100.0f);
  EXPECT_NEAR(peak, -200.0f, 1e-3);
  EXPECT_EQ(noise, -300.0f);
  EXPECT_EQ(vad.Level(silence.data()), -std::numeric_limits<float>::infinity());
  const std::vector<float> tone = Sine(160, 1000, -6);
  EXPECT_NEAR(vad.Level(tone.data()), -9.0, 0.05);
  EXPECT_NEAR(vad.Peak(tone.data()), -6.0, 0.05);
  vad.Process(tone.data(), &level, &peak, &noise);
  EXPECT_NEAR(level, -9.0, 0.05);
  EXPECT_NEAR(peak, -6.0, 0.05);
}

// The flux sums six bands from bin 0, each a twelfth of the transform less
// one bin wide: 20 bins at 256 points. Recomputed here with a plain DFT of
// the zero-padded frame, it matches bands of 20 bins and not of 21 (a
// twelfth without the bin less).
TEST(SpectralVadTest, FluxSumsSixBandsOfTwentyBins) {
  auto bandSums = [](const std::vector<float>& frame, int perBand) {
    std::vector<double> sums(6, 0.0);
    for (int k = 0; k < 6 * perBand; ++k) {
      std::complex<double> x = 0;
      for (size_t n = 0; n < frame.size(); ++n)
        x += static_cast<double>(frame[n]) * std::polar(1.0, -2 * std::numbers::pi * k * static_cast<double>(n) / 256);
      sums[k / perBand] += std::abs(x);
    }
    return sums;
  };
  // White noise has energy in every bin, the bins 120 to 125 too.
  const std::vector<float> first = Noise(160, -20, 12), second = Noise(160, -20, 13);
  auto flux = [&](int perBand) {
    const std::vector<double> a = bandSums(first, perBand), b = bandSums(second, perBand);
    double sum = 0;
    for (int band = 0; band < 6; ++band) sum += std::fabs(b[band] - a[band]);
    return sum;
  };
  CSpectralVad vad;
  ASSERT_TRUE(vad.Init(8000, 160));
  float level, peak, noise;
  vad.Process(first.data(), &level, &peak, &noise);
  vad.Process(second.data(), &level, &peak, &noise);
  EXPECT_NEAR(vad.Flux(), flux(20), 1e-3 * flux(20));
  EXPECT_GT(std::fabs(flux(21) - flux(20)), 1e-2 * flux(20));
}

TEST(SpectralVadTest, InitSizesTheBandsOrGivesTheReason) {
  struct Case {
    int rate, frameLength;
    bool ok;
    int fftSize, binsPerBand;
    const char* reason;
  } cases[] = {
      {8000, 160, true, 256, 20, ""},
      {16000, 320, true, 512, 41, ""},
      {48000, 960, true, 1024, 84, ""},
      {8000, 17, true, 32, 1, ""},
      {8000, 16, false, 0, 0, "CSpectralVad::Init - Not supported frame length 16"},
      {8000, 0, false, 0, 0, "CSpectralVad::Init - Not supported frame length 0"},
  };
  for (const Case& c : cases) {
    CSpectralVad vad;
    EXPECT_EQ(vad.Init(c.rate, c.frameLength), c.ok) << c.frameLength;
    EXPECT_EQ(vad.IsStarted(), c.ok);
    EXPECT_EQ(vad.Reason(), c.reason);
    if (c.ok) {
      EXPECT_EQ(vad.FftSize(), c.fftSize);
      EXPECT_EQ(vad.BinsPerBand(), c.binsPerBand);
    }
  }
}

TEST(SpectralVadTest, DebugRecordingHoldsTheInputAndTheDecision) {
  Platform::CTestTempFolder folder;
  const std::string path = folder.Path() + "/vad.wav";
  CSpectralVad vad;
  vad.SetDebugRecording(true, path);  // before Init: reopened at Init's rate
  ASSERT_TRUE(vad.Init(8000, 160));
  ASSERT_TRUE(vad.IsDebugRecording());
  const std::vector<float> signal = Concat({Noise(20 * 160, -80, 7), Sine(160, 1000, -20), Noise(9 * 160, -80, 8)});
  const std::vector<bool> d = Decide(vad, signal);
  vad.SetDebugRecording(false, path);
  std::string bytes;
  ASSERT_TRUE(Platform::ReadWholeFile(path, bytes));
  ASSERT_EQ(bytes.size(), 44 + signal.size() * 4);
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u16(22), 2);     // channels
  EXPECT_EQ(u16(24), 8000);  // rate
  EXPECT_EQ(u16(34), 16);    // bits
  for (size_t n = 0; n < signal.size(); ++n) {
    const int16_t left = static_cast<int16_t>(u16(44 + 4 * n)), right = static_cast<int16_t>(u16(46 + 4 * n));
    ASSERT_EQ(left, static_cast<int16_t>(std::trunc(signal[n] * 32768.0))) << n;
    ASSERT_EQ(right, d[n / 160] ? 10000 : 0) << n;
  }
  EXPECT_TRUE(d[0]);    // learning counts as speech
  EXPECT_FALSE(d[15]);  // noise
  EXPECT_TRUE(d[20]);   // the tone
}

// Labelled sequences: espeak-ng speech at -26 dBFS active level, in pauses
// of 1.5 to 3 s, over digital silence or white noise at several levels.
// A frame's label is speech when the clean speech in it reaches -50 dBFS.
// The share of frames decided right, and the share of speech frames found,
// beside webrtc's voice detection on the same frames. The flux thresholds
// are absolute: white noise from about -65 dBFS up changes the band sums
// of a 20 ms frame by more than 0.2 from frame to frame, so no stationary
// stretch is ever seen, the noise range stays unknown and every frame
// counts as speech.
TEST(SpectralVadTest, AgreementWithLabelledSequencesBesideWebRtc) {
  struct Case {
    const char* name;
    double noiseDbfs;  // below -200: digital silence
    bool learns;
  } cases[] = {
      {"digital silence", -300, true},   {"noise at -70 dBFS", -70, true},  {"noise at -60 dBFS", -60, false},
      {"noise at -50 dBFS", -50, false}, {"noise at -40 dBFS", -40, false},
  };
  for (int rate : {8000, 16000})
    for (const Case& c : cases) {
      const std::vector<int16_t>& speech = TestSignals::Speech(rate, 40);
      ASSERT_FALSE(speech.empty());
      const size_t n = static_cast<size_t>(rate / 50), ms = static_cast<size_t>(rate / 1000);
      // Speech pieces of 4 s between pauses.
      std::vector<int16_t> clean;
      std::mt19937 random(9);
      std::uniform_int_distribution<int> pause(1500, 3000);
      for (size_t at = 0; at + 4 * rate <= speech.size(); at += 4 * rate) {
        clean.insert(clean.end(), static_cast<size_t>(pause(random)) * ms, 0);
        clean.insert(clean.end(), speech.begin() + static_cast<long>(at),
                     speech.begin() + static_cast<long>(at + 4 * rate));
      }
      clean.insert(clean.end(), 2000 * ms, 0);
      const std::vector<float> noise = Noise(clean.size(), c.noiseDbfs, 10);
      int frames = 0, labelled = 0, oursRight = 0, oursFound = 0, peerRight = 0, peerFound = 0;
      CSpectralVad vad;
      ASSERT_TRUE(vad.Init(rate, static_cast<int>(n)));
      Testing::CWebRtcAnchor peer(rate, Testing::CWebRtcAnchor::EUse::kVoiceDetection);
      std::vector<float> frame(n);
      std::vector<int16_t> pcm(n);
      for (size_t start = 0; start + n <= clean.size(); start += n) {
        double cleanEnergy = 0;
        for (size_t i = 0; i < n; ++i) {
          const double v = clean[start + i] / 32768.0;
          cleanEnergy += v * v / static_cast<double>(n);
          pcm[i] = Testing::Clip(clean[start + i] + (c.noiseDbfs > -200 ? noise[start + i] * 32768.0 : 0.0));
          frame[i] = pcm[i] / 32768.0f;
        }
        const bool label = cleanEnergy >= 1e-5;
        float level, peak, noiseLevel;
        const bool ours = vad.Process(frame.data(), &level, &peak, &noiseLevel);
        const bool theirs = peer.Process(pcm.data());
        ++frames;
        labelled += label;
        oursRight += ours == label;
        peerRight += theirs == label;
        oursFound += ours && label;
        peerFound += theirs && label;
      }
      const double ours = static_cast<double>(oursRight) / frames, theirs = static_cast<double>(peerRight) / frames;
      std::printf("%5d Hz, %-18s agreement %.3f (webrtc %.3f), speech found %.3f (webrtc %.3f), %d frames, %d speech\n",
                  rate, c.name, ours, theirs, static_cast<double>(oursFound) / labelled,
                  static_cast<double>(peerFound) / labelled, frames, labelled);
      EXPECT_EQ(vad.IsNoiseRangeKnown(), c.learns) << rate << " Hz, " << c.name;
      if (c.learns) {
        EXPECT_GE(ours, 0.85) << rate << " Hz, " << c.name;
        EXPECT_GE(static_cast<double>(oursFound) / labelled, 0.98) << rate << " Hz, " << c.name;
      } else {
        EXPECT_EQ(oursFound, labelled) << rate << " Hz, " << c.name;
        EXPECT_EQ(oursRight, labelled) << rate << " Hz, " << c.name << ": every frame speech";
      }
    }
}

}  // namespace
}  // namespace Zorv::Voice
