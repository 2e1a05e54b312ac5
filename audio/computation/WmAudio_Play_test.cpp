/*
 * Drives the speaker against a fake sound system and a fake clock, so queueing and play-out can be
 * checked to the millisecond without hardware. Each test writes frames of a tone, advances the
 * clock, then compares what the fake device played with the speaker's own counts. The tests cover
 * normal play-out, a format change handled on the command thread, and failures to open or prepare
 * the device.
 */
#include "audio/computation/WmAudio_Play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/devices/FakeSoundSystem.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

constexpr int kRate = 16000;
constexpr uint32_t kFrameBytes = 640;  // 20 ms at 16 kHz

class WmAudioPlayTest : public ::testing::Test {
 protected:
  WmAudioPlayTest() {
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    // 500 Hz at 16 kHz is 32 samples a cycle, so the 320-sample frame holds ten whole cycles and
    // repeated frames join without a jump. The amplitude 16384 of 32768 is the 0.5 the peak checks
    // expect.
    for (size_t i = 0; i < tone_.size(); ++i)
      tone_[i] = static_cast<int16_t>(16384 * std::sin(2 * std::numbers::pi * 500.0 * i / kRate));
  }
  ~WmAudioPlayTest() override { CAudioSessions::ResetForTest(); }

  bool Init(CWmAudio_Play& speaker) {
    return speaker.Init(nullptr, kProgramAudioSession, kFrameBytes * 9, kFrameBytes, kRate, 3000, 50, "Speakers");
  }
  // The count is capped at the samples there are, so the unsigned subtraction cannot wrap; with
  // nothing played the peak is 0.
  float Peak(size_t fromEnd) {
    const std::vector<float> air = sound_.Air("spk");
    float peak = 0;
    for (size_t i = air.size() - std::min(fromEnd, air.size()); i < air.size(); ++i) peak = std::max(peak, std::fabs(air[i]));
    return peak;
  }

  // Declaration order matters: members are destroyed in reverse, so each override goes before the
  // fake it refers to.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  std::vector<int16_t> tone_ = std::vector<int16_t>(kFrameBytes / 2);
};

TEST_F(WmAudioPlayTest, PlaysFromTheSecondBlockAndReportsPositionsInPipelineBytes) {
  CWmAudio_Play speaker;
  uint32_t played = 1;
  bool underrun = true;
  speaker.WriteToDevice(tone_.data(), kFrameBytes, played, underrun);
  EXPECT_EQ(played, 0u);  // before Init
  ASSERT_TRUE(Init(speaker));
  EXPECT_EQ(speaker.GetLatency(), 60u);
  speaker.WriteToDevice(tone_.data(), kFrameBytes, played, underrun);
  EXPECT_EQ(played, kFrameBytes);
  clock_.Advance(20);
  EXPECT_EQ(Peak(960), 0.0f);  // one block queued: not started
  EXPECT_EQ(speaker.GetPendingBytes(), kFrameBytes);
  speaker.Write(tone_.data(), kFrameBytes);
  // Pipeline audio runs at 32 bytes a millisecond: of the 1280 bytes queued, about 1120 are left
  // after 5 ms and none after 40 ms. One frame of tolerance is allowed.
  for (int ms = 5; ms <= 40; ms += 5) {
    clock_.Advance(5);
    EXPECT_NEAR(static_cast<double>(speaker.GetPendingBytes()), 2.0 * kFrameBytes - 32.0 * ms, kFrameBytes) << ms;
    const uint32_t position = speaker.GetLastSpeakerPlayOutPosition(0);
    EXPECT_EQ(position % 2, 0u);
    EXPECT_NEAR(static_cast<double>(position), 32.0 * ms, kFrameBytes) << ms;
  }
  EXPECT_NEAR(Peak(1920), 0.5f, 0.02f);

  clock_.Advance(100);  // ran dry
  speaker.WriteToDevice(tone_.data(), kFrameBytes, played, underrun);
  EXPECT_TRUE(underrun);
  speaker.Stop();
  speaker.WriteToDevice(tone_.data(), kFrameBytes, played, underrun);
  EXPECT_EQ(played, 0u);
}

TEST_F(WmAudioPlayTest, FormatChangeReopensTheDeviceAndPlaysUnmutedAtOnce) {
  CWmAudio_Play speaker;
  ASSERT_TRUE(Init(speaker));
  speaker.Write(tone_.data(), kFrameBytes);
  speaker.Write(tone_.data(), kFrameBytes);
  speaker.Mute(true);
  EXPECT_TRUE(speaker.IsMuted());
  clock_.Advance(20);
  sound_.ChangeFormat("spk", {ESampleType::Int16, 1, 44100});
  speaker.Write(tone_.data(), kFrameBytes);  // finds the stream broken
  // The trace shows only that the command thread has got to work; the framework lock taken next
  // holds the test until the change is done.
  ASSERT_TRUE(Platform::Eventually([&] { return trace_.Contains("CWmAudio_Play::AsyncCommandHandler"); }));
  { Ng::CFrameworkLock waitForTheChange; }
  EXPECT_FALSE(speaker.IsMuted());
  // Plays on at once: one block is enough now.
  speaker.Write(tone_.data(), kFrameBytes);
  clock_.Advance(10);
  // At the new 44100 Hz mono format, 441 samples are the 10 ms just played.
  EXPECT_NEAR(Peak(441), 0.5f, 0.02f);
  EXPECT_EQ(sound_.OpenStreams("spk"), 1u);
}

TEST_F(WmAudioPlayTest, FailedInitTracesTheReason) {
  CWmAudio_Play speaker;
  EXPECT_FALSE(speaker.Init(nullptr, kProgramAudioSession, 0, kFrameBytes, kRate, 3000, 50, "Headset"));
  EXPECT_TRUE(trace_.Contains("CWmAudio_Play::Init - Could not initialize device [Headset-No matching device present]"));
  // The device is found this time but refuses its configuration, so the failure comes from the
  // prepare step; -EINVAL is the -22 in the trace.
  sound_.SetConfigureError("spk", -EINVAL);
  EXPECT_FALSE(Init(speaker));
  EXPECT_TRUE(trace_.Contains("CWmAudio_Play::Play_prepare for [Speakers] failed, reason [Failed Initializing device [-22]]"));
  EXPECT_EQ(speaker.GetPendingBytes(), 0u);
}

}  // namespace
}  // namespace Zorv::Audio
