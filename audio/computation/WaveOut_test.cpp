/*
 * Drives the buffer-queue speaker against a fake sound system on a fake clock, partly as the bare
 * CWaveOut and partly through CSpeaker_waveout. The tests queue tone frames, step the clock and
 * compare sizes, play position, pending bytes and the measured rate with what the elapsed time
 * calls for. The last two tests leave the device out and feed the rate estimator and the position
 * predictor hand-made readings, so their expected values follow from plain arithmetic.
 */
#include "audio/computation/WaveOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>

#include "audio/computation/FakeDeviceTestSupport.h"
#include "audio/computation/Speaker_waveout.h"
#include "audio/devices/FakeSoundSystem.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace Zorv::Audio {
namespace {

// Members are built top to bottom and destroyed in reverse, so the clock and the sound system
// exist before the override that takes each, and outlive it.
class WaveOutTest : public ::testing::Test {
 protected:
  WaveOutTest() {
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"ess", "ESS 1969 Solo-1", EDataFlow::Render, {ESampleType::Int16, 1, 22050}});
  }

  // phase_ runs on from call to call, so frames written one after the other join into one unbroken
  // sine. At 8000 Hz a cycle takes 20 samples.
  std::vector<int16_t> Tone(size_t samples, int rate) {
    std::vector<int16_t> tone(samples);
    for (size_t i = 0; i < samples; ++i)
      tone[i] = static_cast<int16_t>(8192 * std::sin(2 * std::numbers::pi * 400.0 * static_cast<double>(phase_++) / rate));
    return tone;
  }
  // A failed ASSERT returns from Step alone; the test that called it carries on.
  void Step(uint64_t ms) { ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, ms)); }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  uint64_t phase_ = 0;
};

// At 48000 Hz 20 ms are 960 samples or 1920 bytes; an 8000 Hz call has factor 48000 / 8000 = 6 and
// input buffers of 1920 / 6 = 320 bytes. 48000 is no whole multiple of 22050, so that call gets
// factor 1 and equal buffer sizes.
TEST_F(WaveOutTest, DeviceRateBuffersAndFactorFollowTheDeviceAndTheCallRate) {
  struct Case {
    const char* name;
    int device, callRate;
    int deviceRate, factor, deviceBuffer, inputBuffer;
  } cases[] = {
      {"8 kHz call on an ordinary device", 0, 8000, 48000, 6, 1920, 320},
      {"16 kHz call", 0, 16000, 48000, 3, 1920, 640},
      {"22050 Hz call plays at its own rate", 0, 22050, 22050, 1, 880, 880},
      {"the chip that plays at the call's rate", 1, 8000, 8000, 1, 320, 320},
  };
  for (const Case& c : cases) {
    CWaveOut out;
    ASSERT_TRUE(out.Start(c.device, c.callRate, 20, 3000)) << c.name;
    EXPECT_EQ(out.DeviceRate(), c.deviceRate) << c.name;
    EXPECT_EQ(out.Factor(), c.factor) << c.name;
    EXPECT_EQ(out.DeviceBufferBytes(), c.deviceBuffer) << c.name;
    EXPECT_EQ(out.InputBufferBytes(), c.inputBuffer) << c.name;
    EXPECT_EQ(out.BufferCount(), 150) << c.name;
    EXPECT_EQ(out.GetLatency(), 60) << c.name;
  }
  EXPECT_TRUE(trace_.Contains("Spk - Audiodevice is manufactured by ESS, special handling activated"));
  CWaveOut out;
  EXPECT_FALSE(out.Start(5, 8000, 20, 3000));
  EXPECT_TRUE(trace_.Contains("CWaveOut::Open - Could not open device [The device number is not in the list"));
  EXPECT_EQ(out.GetPendingBytes(), 0u);
}

TEST_F(WaveOutTest, PositionAndPendingBytesFollowTheClockAndADrainedDeviceUnderruns) {
  CSpeaker_waveout speaker;
  EXPECT_EQ(speaker.GetPendingBytes(), 0u);  // before Start
  ASSERT_TRUE(speaker.Start(nullptr, 320 * 9, 320, 8000, 3000, 50, 0, "Speakers"));
  EXPECT_TRUE(trace_.Contains("CSpeaker_waveout::Start - Init [Speakers] ok"));
  // 100 ms queued, then one frame per 20 ms.
  for (int i = 0; i < 5; ++i) speaker.Write(Tone(160, 8000).data(), 320);
  uint32_t worstPending = 0;
  double worstPositionMs = 0;
  // Four steps of 5 ms play one 20 ms frame and one frame is written back, so the queue stays near
  // the five frames it began with.
  for (int period = 1; period <= 50; ++period) {
    for (int quarter = 0; quarter < 4; ++quarter) Step(5);
    speaker.Write(Tone(160, 8000).data(), 320);
    // Played so far: 20 ms per period, what the device had queued ahead aside.
    const double positionMs = speaker.GetPlayOutPosition(0) / 16.0;
    if (period > 5) {
      worstPositionMs = std::max(worstPositionMs, std::fabs(positionMs - 20.0 * period));
      worstPending = std::max(worstPending, speaker.GetPendingBytes());
    }
  }
  // Within one 20 ms period of the clock, with 100 ms queued ahead.
  EXPECT_LT(worstPositionMs, 20.0 + 1.0);
  // 1920 bytes are 120 ms at 16 bytes per ms: the five queued frames and one frame of tolerance.
  EXPECT_LE(worstPending, 5u * 320 + 320);
  double ratio = 0;
  // One second gives about 50 readings, half of what the estimator's ring needs for its first
  // estimate.
  EXPECT_FALSE(speaker.GetRateRatio(ratio));  // 500 estimates take ten seconds

  for (int i = 0; i < 40; ++i) Step(5);  // drains
  uint32_t taken = 0;
  bool underrun = false;
  const std::vector<int16_t> frame = Tone(160, 8000);
  CSpeaker_waveout::WriteToDeviceItf(&speaker, frame.data(), 320, taken, underrun);
  EXPECT_TRUE(underrun);
  EXPECT_EQ(taken, 320u);
  EXPECT_TRUE(trace_.Contains("CWaveOut::Write - Underrun detected"));
}

TEST_F(WaveOutTest, MutedSpeakerPlaysSilenceButCountsAndCancelClearsTheMute) {
  CWaveOut out;
  ASSERT_TRUE(out.Start(0, 16000, 20, 3000));
  out.Mute(true);
  uint32_t taken = 0;
  bool underrun = false;
  const std::vector<int16_t> frame = Tone(640, 16000);  // two input buffers
  out.Write(frame.data(), 1280, taken, underrun);
  EXPECT_EQ(taken, 1280u);
  for (int i = 0; i < 12; ++i) Step(5);
  const std::vector<float> air = sound_.Air("spk");
  EXPECT_TRUE(std::all_of(air.begin(), air.end(), [](float v) { return v == 0.0f; }));
  uint64_t position = 0;
  // 60 ms have passed but only 40 ms were written. At 32 bytes per ms the clock alone would give
  // 1920; the limit by what was written keeps the answer near 1280.
  ASSERT_TRUE(out.GetPlayPosition(position, 0));
  EXPECT_NEAR(static_cast<double>(position), 1280.0, 640.0);
  out.Cancel();
  EXPECT_FALSE(out.IsMuted());
}

// The measured play rate is asked for by the pipeline's threads while the
// calibration thread measures it: a reader on the same 20 ms ticks as the
// calibration thread reads it throughout (ThreadSanitizer sees any read the
// position lock does not order), and after twelve seconds it is ready and
// nominal.
TEST_F(WaveOutTest, TheMeasuredRateIsReadWhileTheCalibrationThreadMeasuresIt) {
  CSpeaker_waveout speaker;
  ASSERT_TRUE(speaker.Start(nullptr, 320 * 9, 320, 8000, 3000, 50, 0, "Speakers"));
  for (int i = 0; i < 5; ++i) speaker.Write(Tone(160, 8000).data(), 320);
  Platform::CEvent stop{Platform::CEvent::EReset::Manual};
  std::atomic<int> reads{0};
  Platform::CThread reader;
  ASSERT_TRUE(reader.Start("rate reader", [&] {
    double ratio = 0;
    // The wait doubles as the 20 ms tick and the exit: it returns true once stop is set, so stop
    // must be set before the Join.
    while (!Platform::Clock().WaitEvent(stop, 20)) {
      speaker.GetRateRatio(ratio);
      ++reads;
    }
  }));
  double ratio = 0;
  // 650 periods are 13 seconds. The ring gives its first estimate at the 100th reading, so the
  // 500th comes at the 599th, about 12 seconds in; the rest is margin.
  for (int period = 0; period < 650; ++period) {
    Step(20);
    speaker.Write(Tone(160, 8000).data(), 320);
  }
  stop.Set();
  reader.Join();
  EXPECT_GE(reads.load(), 600);
  ASSERT_TRUE(speaker.GetRateRatio(ratio));
  EXPECT_NEAR(ratio, 1.0, 0.01);
}

TEST(PlayRateEstimatorTest, MeasuresTheRateAfterItsReadings) {
  struct Case {
    const char* name;
    int rate;
    double actual;  // bytes per second
    double ratio;
  } cases[] = {
      {"nominal 48 kHz", 48000, 96000, 1.0},
      {"8 kHz device 0.5 % fast", 8000, 16080, 1.005},
  };
  // The second case moves 16080 / 50 = 321.6 bytes per reading against a nominal 320, hence 1.005.
  // After 550 readings there are 451 estimates, still short of 500; after 1000 there are 901.
  for (const Case& c : cases) {
    CPlayRateEstimator estimator;
    estimator.Init(c.rate);
    double ratio = 0;
    for (int i = 1; i <= 1000; ++i) {
      const uint64_t time = static_cast<uint64_t>(i) * 200000;  // every 20 ms
      estimator.Add(time, static_cast<uint64_t>(c.actual * i / 50));
      if (i == 550) {
        EXPECT_FALSE(estimator.GetRatio(ratio)) << c.name;
      }
    }
    ASSERT_TRUE(estimator.GetRatio(ratio)) << c.name;
    EXPECT_NEAR(ratio, c.ratio, 0.002) << c.name;
  }
}

TEST(WavePosPredictionTest, PredictsBetweenReadingsAndFollowsTheWrap) {
  Platform::CFakeClock clock(0x10000);
  Platform::CClockOverride useClock(clock);
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace;
  CWavePosPrediction prediction;
  prediction.Reset(8000);  // 16 bytes per ms
  // Starts 896 bytes below 2^32. At 320 bytes a reading the third lies 256 below the wrap and the
  // fourth reads 64, so the wrap falls between them.
  uint32_t raw = 0xFFFFFF00u - 16 * 40;
  const auto read = [&](uint32_t& bytes) {
    bytes = raw;
    return true;
  };
  uint64_t samples = 0;
  prediction.PredictPosition(~uint64_t{0}, samples, 0);
  EXPECT_EQ(samples, 0u);
  for (int i = 0; i < 6; ++i) {
    prediction.TakeAPosition(read);
    clock.Advance(20);
    raw += 16 * 20;  // crosses 2^32 on the way
  }
  EXPECT_TRUE(trace.Contains("CWavePosPrediction::TakeAPosition - Play pos has wrapped"));
  prediction.PredictPosition(~uint64_t{0}, samples, 0);
  // The last change lies halfway between the last two readings, 10 ms before
  // the last one, which was 20 ms ago: 30 ms on from the midpoint.
  const uint64_t last = (uint64_t{1} << 32) + (raw - 16 * 20);
  const double midpoint = static_cast<double>(last) - 16 * 10;
  EXPECT_NEAR(static_cast<double>(samples), (midpoint + 16 * 30) / 2, 2.0);
  prediction.PredictPosition(1000, samples, 0);
  EXPECT_EQ(samples, 500u);  // limited by what was written
}

}  // namespace
}  // namespace Zorv::Audio
