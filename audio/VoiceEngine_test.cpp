#include "audio/VoiceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/VoiceEngineTestSupport.h"

namespace Zorv::Audio {
namespace {

using Testing::SEngineOwner;

// One microphone and one speaker that run at the call's rate (the chip
// family that the devices open at 8000 Hz), so what the speaker plays can
// be compared sample by sample.
class AudioTestTest : public ::testing::Test {
 protected:
  AudioTestTest() {
    sound_.AddDevice({"mic", "ESS 1969 Solo-1", EDataFlow::Capture, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"spk", "ESS 1969 Solo-1", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.SetGenerator("mic", CFakeSoundSystem::Tone(440, 0.3));
  }
  ~AudioTestTest() override { CAudioSessions::ResetForTest(); }

  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 10));
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
};

TEST_F(AudioTestTest, MicrophoneThroughALawAndBackPlaysExactlyTheDecodedFrames) {
  // A signal that never repeats, so each frame is found in one place only.
  std::vector<float> noise(8000 * 5);
  uint32_t seed = 12345;
  for (float& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(seed >> 16) - 32768) / 32768.0f * 0.25f;
  }
  sound_.SetSource("mic", std::move(noise), true);
  SEngineOwner owner;
  CVoiceEngine engine;
  owner.forwardTo = &engine;
  ASSERT_TRUE(engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SEngineOwner::OnEvent,
                          &SEngineOwner::OnFrame, true));
  EXPECT_TRUE(trace_.Contains("No previous device configuration loaded"));
  ASSERT_TRUE(engine.Start(1, &owner));
  Run(1500);
  engine.StopAndShutdown();

  std::vector<int16_t> expected;
  {
    CVocoder decoder;
    ASSERT_TRUE(decoder.Init(1, 320, false));
    std::lock_guard lock(owner.mutex);
    ASSERT_GE(owner.payloads.size(), 60u);
    for (const auto& payload : owner.payloads) {
      ASSERT_EQ(payload.size(), 160u);
      int16_t pcm[320];
      int32_t bytes = 0;
      decoder.Decode(payload.data(), 160, pcm, bytes);
      expected.insert(expected.end(), pcm, pcm + bytes / 2);
    }
  }
  const std::vector<float> air = sound_.Air("spk");
  std::vector<int16_t> played(air.size());
  for (size_t i = 0; i < air.size(); ++i) played[i] = static_cast<int16_t>(std::lround(air[i] * 32768));
  // The jitter buffer lengthens the first frame up to its start delay; from
  // the second frame on the speaker plays the frames exactly as decoded, one
  // after the other.
  auto first = std::search(played.begin(), played.end(), expected.begin() + 160, expected.begin() + 320);
  ASSERT_NE(first, played.end()) << "the second frame never played";
  const size_t start = static_cast<size_t>(first - played.begin());
  const size_t compared = std::min(played.size() - start, expected.size() - 160);
  ASSERT_GE(compared, 50u * 160);
  size_t equal = 0;
  while (equal < compared && played[start + equal] == expected[160 + equal]) ++equal;
  EXPECT_EQ(equal, compared) << "the speaker left the decoded frames at sample " << equal;
  // Captured at 20 ms of the microphone's stream, played at `start`.
  std::printf("audio test: microphone to speaker %.1f ms\n", (static_cast<double>(start) - 160) / 8.0);
}

TEST_F(AudioTestTest, LifeCycleAndFailures) {
  SEngineOwner owner;
  CVoiceEngine engine;
  EXPECT_FALSE(engine.Start(1, &owner)) << "never initialised";
  EXPECT_FALSE(engine.StopAndShutdown()) << "idle";
  EXPECT_FALSE(engine.Init(nullptr, nullptr, nullptr, 0, 0, 5, 0, &owner, &SEngineOwner::OnEvent,
                           &SEngineOwner::OnFrame, false));
  EXPECT_TRUE(trace_.Contains("CVoipTransport::Init - Specified microphone devicenr 5 not found"));
  EXPECT_FALSE(engine.Init(nullptr, nullptr, nullptr, 0, 0, 0, 7, &owner, &SEngineOwner::OnEvent,
                           &SEngineOwner::OnFrame, false));
  EXPECT_TRUE(trace_.Contains("CVoipTransport::Init - Specified speaker devicenr 7 not found"));
  EXPECT_FALSE(engine.IsInitialised());
  ASSERT_TRUE(engine.Init(nullptr, nullptr, nullptr, 18, 0, 0, 0, &owner, &SEngineOwner::OnEvent,
                          &SEngineOwner::OnFrame, false));
  EXPECT_TRUE(engine.IsInitialised());
  engine.SetSpeakerMute(true);
  ASSERT_TRUE(engine.Start(1, &owner));
  EXPECT_TRUE(engine.Start(4, &owner)) << "a second start changes nothing";
  EXPECT_TRUE(engine.IsSpeakerMuted()) << "the mute survives the start";
  int high = 0, low = 0;
  CVoiceEngine::GetVersion(high, low);
  EXPECT_EQ(high, 7);
  EXPECT_EQ(low, 8);
  EXPECT_TRUE(engine.StopAndShutdown());
  EXPECT_TRUE(engine.IsInitialised()) << "a started pipeline stops to initialised";
  EXPECT_TRUE(engine.StopAndShutdown());
  EXPECT_FALSE(engine.IsInitialised());
}

TEST_F(AudioTestTest, ReceivedLengthsAreCheckedByTheTypeInUse) {
  struct Case {
    const char* name;
    int type;
    int length;
    bool accepted;
  } cases[] = {
      {"A-law 159 bytes", 1, 159, false},
      {"A-law 160 bytes", 1, 160, true},
      {"linear 8 kHz 320 bytes", 9, 320, true},
      {"G.726-16 80 bytes", 3, 80, false},
      {"G.729 any length", 16, 30, true},
  };
  for (const Case& c : cases) {
    SEngineOwner owner;
    CVoiceEngine engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr, nullptr, 0, 0, 0, 0, &owner, &SEngineOwner::OnEvent,
                            &SEngineOwner::OnFrame, false));
    std::vector<uint8_t> payload(static_cast<size_t>(c.length), 0x55);
    engine.WriteFrame(payload.data(), c.length, 0);  // before the microphone captures: dropped
    if (!VocoderTypeAvailable(static_cast<uint32_t>(c.type))) continue;
    ASSERT_TRUE(engine.Start(c.type, &owner)) << c.name;
    for (uint16_t s = 0; s < 10; ++s) engine.WriteFrame(payload.data(), c.length, s);
    Run(300);
    VoiceEngineStatistics stats;
    engine.GetStatistics(stats);
    EXPECT_EQ(stats.packetsReceived > 0, c.accepted) << c.name << " " << stats.packetsReceived;
    engine.StopAndShutdown();
  }
  EXPECT_TRUE(trace_.Contains("CVoipTransport::WriteFrame - Invalid datasize [159] received ignored, 160 bytes expected"));
  EXPECT_TRUE(trace_.Contains("CVoipTransport::WriteFrame - Invalid datasize [80] received ignored, 40 bytes expected"));
}

}  // namespace
}  // namespace Zorv::Audio
