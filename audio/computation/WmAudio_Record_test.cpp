#include "audio/computation/WmAudio_Record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "audio/computation/FakeDeviceTestSupport.h"
#include "audio/computation/WmAudio_Play.h"
#include "audio/devices/FakeSoundSystem.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

struct SFrame {
  std::vector<int16_t> samples;
  int64_t time;
  bool modified;
};

struct SConsumer {
  std::mutex mutex;
  std::vector<SFrame> frames;
  static void Consume(void* context, const int16_t* samples, uint32_t bytes, int64_t time, bool modified) {
    auto* self = static_cast<SConsumer*>(context);
    std::lock_guard lock(self->mutex);
    self->frames.push_back({std::vector<int16_t>(samples, samples + bytes / 2), time, modified});
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  std::vector<std::pair<int, int>> events;  // (event, sound id) of the sound inserter
  static void Notify(void* context, int event, int soundId) {
    auto* self = static_cast<SConsumer*>(context);
    std::lock_guard lock(self->mutex);
    self->events.emplace_back(event, soundId);
  }
};

double RmsDb(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t s : samples) sum += (s / 32768.0) * (s / 32768.0);
  return 10 * std::log10(sum / static_cast<double>(samples.size()));
}

class WmAudioRecordTest : public ::testing::Test {
 protected:
  WmAudioRecordTest() {
    sound_.AddDevice({"mic", "USB Microphone", EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"odd", "Old Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 11025}});
    sound_.SetGenerator("mic", CFakeSoundSystem::Tone(1000, 0.5));
  }
  ~WmAudioRecordTest() override { CAudioSessions::ResetForTest(); }

  bool Start(CWmAudio_Record& mic, const std::string& name = "USB Microphone") {
    return mic.Start(kProgramAudioSession, 640, 16000, name, true, &consumer_, &SConsumer::Consume, nullptr);
  }
  // Moves the clock in 20 ms steps, each once the capture thread sleeps,
  // until the consumer holds `count` frames.
  void CaptureUntil(size_t count) {
    ASSERT_TRUE(Platform::Eventually([&] { return clock_.Waiters() > 0; }));
    for (int step = 0; step < 1000 && consumer_.Count() < count; ++step)
      ASSERT_TRUE(sound_.AdvanceAndSettle(clock_, 20));
    ASSERT_GE(consumer_.Count(), count);
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  SConsumer consumer_;
};

TEST_F(WmAudioRecordTest, DeliversFramesAtThePipelineRateWithTheirCaptureTimes) {
  CWmAudio_Record mic;
  ASSERT_TRUE(Start(mic));
  EXPECT_EQ(mic.DeviceName(), "USB Microphone");
  EXPECT_FALSE(mic.IsCapturing());
  const int64_t started = Now100ns();
  ASSERT_TRUE(mic.Start());
  EXPECT_TRUE(mic.IsCapturing());
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(10));
  mic.Cancel();
  EXPECT_FALSE(mic.IsCapturing());

  std::lock_guard lock(consumer_.mutex);
  for (size_t i = 0; i < consumer_.frames.size(); ++i) {
    const SFrame& frame = consumer_.frames[i];
    ASSERT_EQ(frame.samples.size(), 320u) << i;
    EXPECT_FALSE(frame.modified);
    EXPECT_NEAR(static_cast<double>(frame.time - started), static_cast<double>(i) * 200000, 200000.0) << i;
  }
  // Past the converter's start, a 1 kHz tone at half scale: -9 dB.
  EXPECT_NEAR(RmsDb(consumer_.frames[5].samples), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
}

TEST_F(WmAudioRecordTest, MutedMicrophoneDeliversSilenceMarkedAsReplaced) {
  CWmAudio_Record mic;
  ASSERT_TRUE(Start(mic));
  mic.SetMicMuted(true);
  EXPECT_TRUE(mic.IsMicMuted());
  ASSERT_TRUE(mic.Start());
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(3));
  mic.Cancel();
  std::lock_guard lock(consumer_.mutex);
  for (const SFrame& frame : consumer_.frames) {
    EXPECT_TRUE(frame.modified);
    EXPECT_TRUE(std::all_of(frame.samples.begin(), frame.samples.end(), [](int16_t s) { return s == 0; }));
  }
}

// A microphone with a DC offset: the offset decays from the frames. A sound
// played while the microphone is muted still goes out in place of the
// silence, converted to the pipeline's rate, with its events.
TEST_F(WmAudioRecordTest, TheDcOffsetGoesAndSoundsReplaceEvenMutedFrames) {
  sound_.SetGenerator("mic", [](uint64_t, uint32_t) { return 0.25f; });
  CWmAudio_Record mic;
  ASSERT_TRUE(mic.Start(kProgramAudioSession, 640, 16000, "USB Microphone", true, &consumer_, &SConsumer::Consume,
                        &SConsumer::Notify));
  ASSERT_TRUE(mic.Start());
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(150));  // 3 s: more than four time constants of the filter
  const auto mean = [&](size_t index) {
    std::lock_guard lock(consumer_.mutex);
    double sum = 0;
    for (int16_t v : consumer_.frames[index].samples) sum += v;
    return sum / static_cast<double>(consumer_.frames[index].samples.size());
  };
  EXPECT_GT(mean(2), 0.2 * 32768);
  EXPECT_LT(std::abs(mean(consumer_.Count() - 1)), 0.02 * 0.25 * 32768);

  mic.SetMicMuted(true);
  // 100 ms of 1000 Hz at half scale, 8000 Hz 16-bit mono.
  std::vector<int16_t> tone(800);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 8000));
  const size_t before = consumer_.Count();
  ASSERT_TRUE(mic.PlayStart(reinterpret_cast<const uint8_t*>(tone.data()), 1600,
                            Platform::TWaveFormat::Plain(Platform::kWaveFormatPcm, 1, 8000, 16), false, 7));
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(before + 10));
  mic.Cancel();
  std::lock_guard lock(consumer_.mutex);
  const std::vector<std::pair<int, int>> events = {{2, 7}, {0, 7}, {1, 7}};
  EXPECT_EQ(consumer_.events, events);
  size_t withTone = 0;
  for (size_t i = before; i < consumer_.frames.size(); ++i) {
    const SFrame& frame = consumer_.frames[i];
    EXPECT_TRUE(frame.modified) << i;
    if (std::any_of(frame.samples.begin(), frame.samples.end(), [](int16_t v) { return v != 0; })) {
      ++withTone;
      EXPECT_NEAR(RmsDb(frame.samples), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0) << i;
    }
  }
  EXPECT_EQ(withTone, 5u) << "100 ms of sound in 20 ms frames";
}

TEST_F(WmAudioRecordTest, RefusedDevicesLeaveItClosed) {
  struct Case {
    const char* name;
    std::string device;
    std::string trace;
  } cases[] = {
      {"unknown device", "Headset", "CWmAudio_Record::Start - Could not init audio device [No matching device present]"},
      {"11025 Hz", "Old Microphone", "CWmAudio_Record::Start - Samplerate of 11025 khz can not be supported [Old Microphone]"},
  };
  for (const Case& c : cases) {
    CWmAudio_Record mic;
    EXPECT_FALSE(Start(mic, c.device)) << c.name;
    EXPECT_TRUE(trace_.Contains(c.trace)) << c.name;
    EXPECT_FALSE(mic.IsOpen()) << c.name;
    EXPECT_EQ(sound_.OpenStreams("odd"), 0u) << c.name;
  }
}

TEST_F(WmAudioRecordTest, FormatChangeRestartsWithTheSameConsumer) {
  CWmAudio_Record mic;
  ASSERT_TRUE(Start(mic));
  ASSERT_TRUE(mic.Start());
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(3));
  sound_.ChangeFormat("mic", {ESampleType::Int16, 1, 44100});
  ASSERT_TRUE(Platform::Eventually([&] { return trace_.Contains("CWmAudio_Record::AsyncCommandHandler - restarting"); }));
  const size_t before = consumer_.Count();
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(before + 5));
  EXPECT_TRUE(mic.IsCapturing());
  std::lock_guard lock(consumer_.mutex);
  EXPECT_EQ(consumer_.frames.back().samples.size(), 320u);
  EXPECT_NEAR(RmsDb(consumer_.frames.back().samples), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
}

TEST_F(WmAudioRecordTest, SessionDisconnectRestartsOnlyForAFormatChange) {
  CWmAudio_Record mic;
  ASSERT_TRUE(Start(mic));  // prepared, not capturing
  const SSessionKey key{kProgramAudioSession, EDataFlow::Capture, "USB Microphone"};
  CAudioSessions::Disconnect(key, EDisconnectReason::DeviceRemoval);
  CAudioSessions::Disconnect(key, EDisconnectReason::FormatChanged);
  ASSERT_TRUE(Platform::Eventually([&] { return trace_.Contains("CWmAudio_Record::AsyncCommandHandler - restarting"); }));
  // The restart holds the framework lock until it is done.
  { Ng::CFrameworkLock wait; }
  EXPECT_EQ(trace_.Lines().size(), 1u);
  EXPECT_TRUE(mic.IsOpen());
  EXPECT_FALSE(mic.IsCapturing());
  EXPECT_EQ(sound_.OpenStreams("mic"), 1u);
}

TEST_F(WmAudioRecordTest, MicrophoneVolumeIsTheCaptureSessionsVolume) {
  CWmAudio_Record mic;
  EXPECT_FALSE(mic.SetMicVolume(32768));  // not started
  ASSERT_TRUE(Start(mic));
  ASSERT_TRUE(mic.SetMicVolume(32768));
  ASSERT_TRUE(mic.Start());
  ASSERT_NO_FATAL_FAILURE(CaptureUntil(8));
  mic.Cancel();
  std::lock_guard lock(consumer_.mutex);
  EXPECT_NEAR(RmsDb(consumer_.frames[6].samples), 20 * std::log10(0.25 / std::sqrt(2.0)), 0.5);
}

// The call's gain control sets the microphone's volume from inside the
// frame consumer, on the capture thread, while the call's stop cancels the
// microphone without the framework lock. The consumer waits in its first
// frame until the cancel is under way and only then sets the volume, so
// that (under ThreadSanitizer) the volume's look at the microphone's state
// meets the cancel's change of it with nothing ordering the two.
TEST_F(WmAudioRecordTest, TheConsumerMaySetTheVolumeWhileAStopWithoutTheLockCancels) {
  struct SVolumeFollower {
    CWmAudio_Record* mic = nullptr;
    std::atomic<int> frames{0};
    std::atomic<bool> cancelling{false};
    static void Consume(void* context, const int16_t*, uint32_t, int64_t, bool) {
      auto* self = static_cast<SVolumeFollower*>(context);
      if (self->frames.fetch_add(1, std::memory_order_relaxed) == 0) {
        // Relaxed on purpose: seeing the flag orders nothing.
        (void)Platform::Eventually([&] { return self->cancelling.load(std::memory_order_relaxed); },
                                   std::chrono::seconds(30), std::chrono::milliseconds(0));
      }
      self->mic->SetMicVolume(32768);
    }
  } follower;
  CWmAudio_Record mic;
  follower.mic = &mic;
  ASSERT_TRUE(mic.Start(kProgramAudioSession, 640, 16000, "USB Microphone", true, &follower,
                        &SVolumeFollower::Consume, nullptr));
  ASSERT_TRUE(mic.Start());
  // A period at a time, each once the capture thread waits for it.
  ASSERT_TRUE(Platform::Eventually([&] {
    if (follower.frames.load(std::memory_order_relaxed) > 0) return true;
    if (clock_.Waiters() > 0) clock_.Advance(20);
    return false;
  }, std::chrono::seconds(30)));
  follower.cancelling.store(true, std::memory_order_relaxed);
  mic.Cancel();
  EXPECT_FALSE(mic.IsCapturing());
  // Nothing reaches the consumer once Cancel has returned.
  const int frames = follower.frames.load();
  clock_.Advance(100);
  EXPECT_EQ(follower.frames.load(), frames);
  EXPECT_FALSE(mic.SetMicVolume(32768));
}

// A call's audio from a WAVE file through the microphone, and the speaker's
// play into one: the fake devices' files in and out.
TEST_F(WmAudioRecordTest, CapturesAWaveFileAndPlaysIntoOne) {
  Platform::CTestTempFolder folder;
  std::vector<int16_t> speech(48000);  // one second: a 300 Hz tone, then 0.5 s of silence
  for (size_t i = 0; i < 24000; ++i) speech[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 300 * i / 48000.0));
  SWaveFormat format;
  MakePcmFormat(false, 48000, 16, format);
  ASSERT_TRUE(WriteWaveFile(folder / "in.wav", format, reinterpret_cast<const uint8_t*>(speech.data()), 96000));
  std::string reason;
  ASSERT_TRUE(Testing::CaptureFromWave(sound_, "mic", folder / "in.wav", false, reason)) << reason;
  EXPECT_FALSE(Testing::CaptureFromWave(sound_, "odd", folder / "in.wav", false, reason));
  EXPECT_EQ(reason, "the file's rate is not the device's");

  sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, 16000}});
  CWmAudio_Play speaker;
  ASSERT_TRUE(speaker.Init(nullptr, kProgramAudioSession, 0, 640, 16000, 3000, 50, "Speakers"));
  struct SLoop {
    CWmAudio_Play* speaker;
    static void Consume(void* context, const int16_t* samples, uint32_t bytes, int64_t, bool) {
      static_cast<SLoop*>(context)->speaker->Write(samples, bytes);
    }
  } loop{&speaker};
  CWmAudio_Record mic;
  ASSERT_TRUE(mic.Start(kProgramAudioSession, 640, 16000, "USB Microphone", false, &loop, &SLoop::Consume, nullptr));
  ASSERT_TRUE(mic.Start());
  ASSERT_TRUE(Platform::Eventually([&] { return clock_.Waiters() > 0; }));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(sound_.AdvanceAndSettle(clock_, 20));
  mic.Cancel();
  ASSERT_TRUE(Testing::WriteAirToWave(sound_, "spk", folder / "out.wav"));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWaveFile(folder / "out.wav", format, bytes, &reason)) << reason;
  EXPECT_EQ(format.samplesPerSec, 16000u);
  const auto* played = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t count = bytes.size() / 2;
  size_t onset = count, end = 0;
  for (size_t i = 0; i < count; ++i)
    if (std::abs(played[i]) > 3000) {
      onset = std::min(onset, i);
      end = i;
    }
  ASSERT_LT(onset, count);
  // Half a second of tone went through microphone and speaker.
  EXPECT_NEAR(static_cast<double>(end - onset), 8000.0, 160.0);
}

}  // namespace
}  // namespace Zorv::Audio
