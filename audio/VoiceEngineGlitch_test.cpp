// The call's audio against a framework lock that others hold for long: the
// real voice engine on the fake sound system, the lock held across many
// frames of the fake clock. How the audio keeps up in real time while the
// client engine loads its contacts and history and a window keeps the lock
// is bench/VoiceEngineGlitch_bench.cpp's to measure.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/VoiceEngine.h"
#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioBackEnd.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using Testing::SLockingOwner;
using Testing::TonePowerDb;

constexpr double kTone = 440;

class GlitchTest : public ::testing::TestWithParam<EAudioBackEnd> {
 protected:
  GlitchTest() {
    Platform::SetEnv("XDG_DATA_HOME", folder_.Path());
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.SetGenerator("mic", CFakeSoundSystem::Tone(kTone, 0.3));
  }
  ~GlitchTest() override { CAudioSessions::ResetForTest(); }

  // Moves the clock a frame at a time, each time until every other thread
  // sleeps again: a thread that waits for the framework lock sleeps too, and
  // falls behind the clock as it would behind the devices.
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 20) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 20));
  }

  Platform::CTestTempFolder folder_;
  CAudioBackEndOverride useBackEnd_{GetParam()};
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
};

INSTANTIATE_TEST_SUITE_P(Devices, GlitchTest, ::testing::Values(EAudioBackEnd::BufferQueue, EAudioBackEnd::CoreAudio),
                         [](const ::testing::TestParamInfo<EAudioBackEnd>& info) {
                           return std::string(info.param == EAudioBackEnd::CoreAudio ? "CoreAudio" : "Classic");
                         });

// During a call the framework lock stays taken for 600 ms on end (the
// client engine loading its contacts and history, a busy window): no audio
// thread waits for it, so the microphone's frames are all handled in time,
// the speaker never runs dry and no captured audio is lost. The payloads
// wait for it on their way to the owner, and reach it, all of them, once the
// lock is free; the far end's voice plays on.
TEST_P(GlitchTest, AFrameworkLockHeldForLongLeavesNoGapInTheAudio) {
  SLockingOwner owner;
  CVoiceEngine engine;
  owner.engine = &engine;
  ASSERT_TRUE(engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SLockingOwner::OnEvent,
                          &SLockingOwner::OnFrame, false));
  ASSERT_TRUE(engine.Start(1, &owner));
  engine.SetNoiseCancellingOn(false);  // a steady tone is what it removes
  engine.SetEchoCancelerOn(false);     // no echo path here
  Run(600);
  engine.ClearStats();
  const uint16_t sentBefore = owner.sequence;
  {
    Ng::CFrameworkLock busy;
    Run(600);
    EXPECT_EQ(owner.sequence, sentBefore) << "the payloads waited for the lock";
  }
  Run(1000);

  VoiceEngineStatistics stats;
  engine.GetStatistics(stats);
  EXPECT_EQ(stats.captureOverruns, 0u);
  EXPECT_EQ(stats.playbackUnderruns, 0u);
  EXPECT_EQ(stats.lateFrames, 0u);
  EXPECT_EQ(stats.glitches, 0u);
  EXPECT_GE(static_cast<uint16_t>(owner.sequence - sentBefore), (600 + 1000) / 20 - 2) << "every frame went out";
  const std::vector<float> air = sound_.Air("spk");
  ASSERT_GT(air.size(), 48000u / 2);
  EXPECT_GT(TonePowerDb(air, air.size() - 48000 / 2, 48000 / 2, kTone, 48000), -20) << "the loop plays on";
  engine.StopAndShutdown();
}

// The counters count: a clock that jumps ahead leaves the microphone's
// frames to be handled late, lets the speaker run dry, and, once it jumps
// further than the capture device holds (the classic device's ring 100 ms,
// the core-audio one's buffer 3 s), loses captured audio.
TEST_P(GlitchTest, FramesHandledLateASpeakerRunDryAndLostCaptureAreCounted) {
  SLockingOwner owner;
  CVoiceEngine engine;
  owner.engine = &engine;
  ASSERT_TRUE(engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SLockingOwner::OnEvent,
                          &SLockingOwner::OnFrame, false));
  ASSERT_TRUE(engine.Start(1, &owner));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 20));
  VoiceEngineStatistics stats;
  engine.GetStatistics(stats);
  EXPECT_EQ(stats.glitches, 0u) << "a steady clock";

  ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 300));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 20));
  engine.GetStatistics(stats);
  EXPECT_GT(stats.lateFrames, 0u);
  EXPECT_GT(stats.playbackUnderruns, 0u);
  const bool classic = GetParam() == EAudioBackEnd::BufferQueue;
  EXPECT_EQ(stats.captureOverruns > 0, classic);

  const uint32_t overruns = stats.captureOverruns;
  ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 4000));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 20));
  engine.GetStatistics(stats);
  EXPECT_GT(stats.captureOverruns, overruns);
  EXPECT_EQ(stats.glitches, stats.captureOverruns + stats.playbackUnderruns + stats.lateFrames);

  engine.ClearStats();
  engine.GetStatistics(stats);
  EXPECT_EQ(stats.glitches, 0u);
  engine.StopAndShutdown();
}

}  // namespace
}  // namespace Zorv::Audio
