// The audio device test on a real sound server: a PulseAudio daemon of the
// test's own with a null sink, whose monitor is the microphone. A tone
// played into the sink (by paplay, as another program would) shows on the
// microphone's level reports and comes back from the recording; the
// speaker stays muted while recording, so the sink carries only the tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/PulseAudioTestServer.h"
#include "audio/devices/SinkMonitorTestSupport.h"
#include "audio/devices/WaveDevices.h"
#include "audio/sounds/WaveFile.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "ui/options/audio/AudioTest.h"

namespace Zorv::Options {
namespace {

struct SOwner {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, float>> reports;
  static void Report(void* context, uint32_t code, uint32_t value) {
    auto* self = static_cast<SOwner*>(context);
    std::lock_guard lock(self->mutex);
    self->reports.emplace_back(code, std::bit_cast<float>(value));
  }
  bool Has(uint32_t code) {
    std::lock_guard lock(mutex);
    return std::any_of(reports.begin(), reports.end(), [&](const auto& r) { return r.first == code; });
  }
  float LoudestLevel() {
    std::lock_guard lock(mutex);
    float loudest = -200;
    for (const auto& r : reports)
      if (r.first == CAudioTest::kReportMicrophoneLevel) loudest = std::max(loudest, r.second);
    return loudest;
  }
};

TEST(AudioTestOnPulseAudio, AToneIntoTheMicrophoneShowsOnTheMeterAndComesBackFromTheRecording) {
#if defined(__SANITIZE_THREAD__)
  // As the voice engine's own test on the sound server: under the thread
  // sanitizer the pipeline falls behind real time; its threads are checked
  // on the fake devices instead.
  GTEST_SKIP() << "real-time capture on the sound server is not checked under the thread sanitizer";
#endif
  Audio::Testing::CPulseAudioTestServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.Output();
  const std::string server = "PulseAudio Sound Server";
  const int playback = Audio::Testing::WaveDeviceNamed(Audio::EDataFlow::Render, server),
            capture = Audio::Testing::WaveDeviceNamed(Audio::EDataFlow::Capture, server);
  ASSERT_GE(playback, 0);
  ASSERT_GE(capture, 0);

  // Bursts of 1000 Hz at -10 dB of full scale: a steady tone would be taken
  // for noise by the pipeline's noise canceller.
  Platform::CTestTempFolder folder;
  const std::string tone = folder / "tone.wav";
  ASSERT_EQ(TestPeers::RunCommand({TestPeers::FindProgram("sox"), "-n", "-r", "48000", "-c", "1", "-b", "16", tone,
                                     "synth", "0.3", "sine", "1000", "vol", "0.3", "pad", "0", "0.2", "repeat", "40"},
                                  nullptr),
            0);
  TestPeers::CPeerProcess player;
  ASSERT_TRUE(player.Start({TestPeers::FindProgram("paplay"), std::string("--device=") +
                                                                   Audio::Testing::CPulseAudioTestServer::kSink, tone},
                           folder.Path()));

  Ng::CFrameworkThreadPool pool;
  Ng::TimersV2::_Private::TimersImplementation timers(nullptr, &pool);
  ASSERT_TRUE(timers.Init());
  SOwner owner;
  const std::string recording = folder / "AT_Recording.wav";
  {
    CAudioTest test(&timers);
    ASSERT_TRUE(test.Init(&SOwner::Report, &owner));
    test.TestInputDevice(capture, playback, 4, recording);
    EXPECT_TRUE(Platform::Eventually([&] { return owner.Has(CAudioTest::kReportRecordingToFileFinished); },
                                     std::chrono::seconds(60)));
    test.Shutdown();
  }
  timers.Stop();
  Audio::CAudioSessions::ResetForTest();
  EXPECT_GT(owner.LoudestLevel(), -30.0f) << "the tone did not show on the meter";

  Audio::SWaveFormat format;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Audio::ReadWaveFile(recording, format, bytes, nullptr));
  ASSERT_EQ(format.samplesPerSec, 8000u);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  // The server's streams start late and a loaded machine loses periods: the
  // file holds less than the four seconds the recording ran, but more than one.
  ASSERT_GT(samples.size(), 8000u);
  // The loudest burst of the recording is the tone.
  double best = -200;
  for (size_t at = 0; at + 1600 <= samples.size(); at += 400)
    best = std::max(best, Audio::Testing::TonePowerDb(samples, at, 1600, 1000, 8000));
  EXPECT_GT(best, -30) << "the tone is not in the recording";
}

}  // namespace
}  // namespace Zorv::Options
