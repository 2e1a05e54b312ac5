#include "audio/VoiceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioBackEnd.h"
#include "voice/SpeakerResample.h"

namespace Zorv::Audio {
namespace {

using Testing::SEngineOwner;

// Every pipeline test runs on both device styles: a row each.
std::string BackEndName(const ::testing::TestParamInfo<EAudioBackEnd>& info) {
  return info.param == EAudioBackEnd::CoreAudio ? "CoreAudio" : "Classic";
}

// One microphone and one speaker that run at the call's rate (the chip
// family that the devices open at 8000 Hz), so what the speaker plays can
// be compared sample by sample.
class AudioTestTest : public ::testing::TestWithParam<EAudioBackEnd> {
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

  bool CoreAudio() const { return GetParam() == EAudioBackEnd::CoreAudio; }

  CAudioBackEndOverride useBackEnd_{GetParam()};
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
};

INSTANTIATE_TEST_SUITE_P(Devices, AudioTestTest,
                         ::testing::Values(EAudioBackEnd::BufferQueue, EAudioBackEnd::CoreAudio), BackEndName);

// The decoded frames as the core-audio speaker's format converter hands
// them to a 16-bit mono device at `rate`, frame by frame.
std::vector<int16_t> ThroughSpeakerConverter(const std::vector<int16_t>& frames, int rate) {
  const auto format = Platform::TWaveFormat::Plain(Platform::kWaveFormatPcm, 1, static_cast<uint32_t>(rate), 16);
  Voice::CSpeakerResample converter;
  std::vector<int16_t> out;
  if (!converter.Start(format, rate)) return out;
  const int frame = rate / 50;
  for (size_t at = 0; at + frame <= frames.size(); at += frame) {
    const uint8_t* block = nullptr;
    size_t bytes = 0;
    converter.Resample(rate, frames.data() + at, frame, &block, &bytes);
    const size_t old = out.size();
    out.resize(old + bytes / 2);
    std::memcpy(out.data() + old, block, bytes);
  }
  return out;
}

TEST_P(AudioTestTest, MicrophoneThroughALawAndBackPlaysExactlyTheDecodedFrames) {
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
  const uint64_t startTick = clock_.TickCount64();
  ASSERT_TRUE(engine.Start(1, &owner));
  // Frame k leaves at (k + 1) * 20 ms. Each is waited for before the clock
  // moves on: a capture thread whose wake-up the scheduler holds back for a
  // moment looks asleep to AdvanceAndQuiet, and would read a later time.
  for (uint64_t elapsed = 10; elapsed <= 1500; elapsed += 10) {
    ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 10));
    if (elapsed % 20 == 0) {
      ASSERT_TRUE(Platform::Eventually([&] { return owner.PayloadCount() >= elapsed / 20; }))
          << "frame " << elapsed / 20 - 1 << " never left";
    }
  }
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
  // The received audio loses its DC offset on the way, frame after frame.
  CDcRemovalFilter dc;
  dc.Process(expected.data(), static_cast<int>(expected.size()));
  const std::vector<float> air = sound_.Air("spk");
  std::vector<int16_t> played(air.size());
  for (size_t i = 0; i < air.size(); ++i) played[i] = static_cast<int16_t>(std::lround(air[i] * 32768));
  // The jitter buffer lengthens the first frame up to its start delay; from
  // the second frame on the classic speaker plays the frames exactly as
  // decoded, one after the other.
  size_t start = 0;
  if (!CoreAudio()) {
    auto first = std::search(played.begin(), played.end(), expected.begin() + 160, expected.begin() + 320);
    ASSERT_NE(first, played.end()) << "the second frame never played";
    start = static_cast<size_t>(first - played.begin());
    const size_t compared = std::min(played.size() - start, expected.size() - 160);
    ASSERT_GE(compared, 50u * 160);
    size_t equal = 0;
    while (equal < compared && played[start + equal] == expected[160 + equal]) ++equal;
    EXPECT_EQ(equal, compared) << "the speaker left the decoded frames at sample " << equal;
  } else {
    // The core-audio speaker hands the frames through its format converter,
    // which keeps the device's own rate but is not bit-exact, and its queue
    // is measured in the device's periods, so the jitter buffer now and then
    // shortens or lengthens a frame on its way to its target. Every other
    // frame plays as the converter turns it out, within a few steps, in
    // order; the first of them found gives the latency.
    const std::vector<int16_t> reference = ThroughSpeakerConverter(expected, 8000);
    ASSERT_GE(reference.size(), 51u * 160);
    size_t found = 0, at = 0, firstFound = 0;
    for (size_t k = 1; k <= 50; ++k) {
      const size_t from = k * 160;
      for (size_t p = at; p + 160 <= played.size(); ++p) {
        size_t i = 0;
        while (i < 160 && std::abs(played[p + i] - reference[from + i]) <= 8) ++i;
        if (i < 160) continue;
        if (found++ == 0) {
          firstFound = k;
          start = p - (k - 1) * 160;
        }
        at = p + 160;
        break;
      }
    }
    ASSERT_GE(firstFound, 1u) << "no frame played";
    EXPECT_LE(firstFound, 3u) << "the first frames never played";
    EXPECT_GE(found, 40u) << "of 50 frames";
  }

  // Where the time goes, on the fake clock (the devices started with it):
  // each frame leaves the moment its last sample was captured, and waits
  // for the next frame's arrival (the jitter buffer plays one frame behind
  // the newest) on top of the speaker's queue. That queue is held between
  // the start delay (the device's 60 ms latency + 20 ms) and a frame more,
  // give or take the tenth of a frame by which targets are not stretched.
  // The core-audio speaker starts its stream once two frames are queued:
  // one frame later than the classic speaker, which starts with the first.
  constexpr double kFrameMs = 20;
  const double kStartDelayMs = 60 + 20 + (CoreAudio() ? kFrameMs : 0);
  {
    std::lock_guard lock(owner.mutex);
    for (size_t k = 0; k < owner.times.size(); ++k)
      ASSERT_EQ(owner.times[k] - startTick, kFrameMs * (k + 1)) << "frame " << k << " left late";
  }
  // Frame 1 was captured from 20 ms on and is heard from `start`.
  const double latencyMs = static_cast<double>(start) / 8.0 - kFrameMs;
  EXPECT_GE(latencyMs, kFrameMs + kFrameMs + kStartDelayMs);
  EXPECT_LE(latencyMs, kFrameMs + kFrameMs + kStartDelayMs + kFrameMs * 1.2);
  std::printf("audio test (%s): microphone to speaker %.1f ms (capture %.0f + one frame behind %.0f + speaker queue %.1f)\n",
              CoreAudio() ? "core audio" : "classic", latencyMs, kFrameMs, kFrameMs, latencyMs - 2 * kFrameMs);
}

// With device control the level controller steers the microphone's level:
// down from its starting 45000 for a signal that overloads, up for a quiet
// one; the captured audio follows. The classic microphone's level is its
// mixer's, and the level found at the start is put back when the call ends;
// the core-audio microphone's is its capture session's volume, which stays.
TEST_P(AudioTestTest, TheLevelControllerSetsTheMicrophoneLevel) {
  struct Case {
    const char* name;
    double amplitude;
    bool lowered;
  };
  for (const Case c : {Case{"an overloading signal", 1.0, true}, Case{"a quiet signal", 0.03, false}}) {
    SCOPED_TRACE(c.name);
    CAudioSessions::ResetForTest();
    sound_.SetGenerator("mic", CFakeSoundSystem::Tone(440, c.amplitude));
    SEngineOwner owner;
    CVoiceEngine engine;
    ASSERT_TRUE(engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, 0, 0, &owner, &SEngineOwner::OnEvent,
                            &SEngineOwner::OnFrame, true));
    ASSERT_TRUE(engine.Start(9, &owner));  // linear PCM: the payloads are the sent samples
    // A steady tone is what the noise canceller removes.
    engine.SetNoiseCancellingOn(false);
    EXPECT_FALSE(engine.IsMicBoostOn()) << "no boost on this platform";
    Run(1000);
    const SSessionKey capture{kProgramAudioSession, EDataFlow::Capture, "ESS 1969 Solo-1"};
    const auto level = CoreAudio() ? static_cast<uint32_t>(std::lround(CAudioSessions::Volume(capture) * 65535))
                                   : CAudioSessions::MicrophoneLevel("ESS 1969 Solo-1");
    if (c.lowered)
      EXPECT_LT(level, 45000u - 2000u);
    else
      EXPECT_GT(level, 45000u + 2000u);
    // The last frame sent carries the tone at the level now set.
    std::vector<uint8_t> last;
    {
      std::lock_guard lock(owner.mutex);
      ASSERT_GE(owner.payloads.size(), 40u);
      last = owner.payloads.back();
    }
    int peak = 0;
    for (size_t i = 0; i + 1 < last.size(); i += 2)
      peak = std::max(peak, std::abs(static_cast<int16_t>(last[i] | (last[i + 1] << 8))));
    EXPECT_NEAR(peak / 32768.0, c.amplitude * level / 65535.0, 0.1 * c.amplitude) << "level " << level;
    engine.StopAndShutdown();
    if (!CoreAudio()) {
      EXPECT_EQ(CAudioSessions::MicrophoneLevel("ESS 1969 Solo-1"), 65535u) << "the level is given back";
    }
  }
}

TEST_P(AudioTestTest, LifeCycleAndFailures) {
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

TEST_P(AudioTestTest, ReceivedLengthsAreCheckedByTheTypeInUse) {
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

namespace Zorv::Audio {
namespace {

using Testing::SEngineOwner;
using Testing::TonePowerDb;

constexpr double kToneA = 500;
constexpr double kToneB = 1000;

// Two calls' pipelines in one process, each with its own microphone and
// speaker, the payloads of one handed to the other.
class BackToBackTest : public ::testing::TestWithParam<EAudioBackEnd> {
 protected:
  BackToBackTest() {
    for (const char* id : {"micA", "micB"})
      sound_.AddDevice({id, std::string("Microphone ") + id, EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    for (const char* id : {"spkA", "spkB"})
      sound_.AddDevice({id, std::string("Speakers ") + id, EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.SetGenerator("micA", CFakeSoundSystem::Tone(kToneA, 0.3));
    sound_.SetGenerator("micB", CFakeSoundSystem::Tone(kToneB, 0.3));
    a_.reserve = b_.reserve = 18;
    a_.forwardTo = &engineB_;
    b_.forwardTo = &engineA_;
  }
  ~BackToBackTest() override {
    engineA_.StopAndShutdown();
    engineB_.StopAndShutdown();
    CAudioSessions::ResetForTest();
  }

  void Start(int type) {
    ASSERT_TRUE(engineA_.Init(nullptr, nullptr, nullptr, 18, 0, 0, 0, &a_, &SEngineOwner::OnEvent,
                              &SEngineOwner::OnFrame, false));
    ASSERT_TRUE(engineB_.Init(nullptr, nullptr, nullptr, 18, 0, 1, 1, &b_, &SEngineOwner::OnEvent,
                              &SEngineOwner::OnFrame, false));
    ASSERT_TRUE(engineA_.Start(type, &a_));
    ASSERT_TRUE(engineB_.Start(type, &b_));
    // A steady tone is what a noise canceller removes, and pure tones in
    // both directions are what an adaptive echo filter cannot tell apart:
    // with no echo path here, the pipeline alone is under test.
    for (CVoiceEngine* engine : {&engineA_, &engineB_}) {
      engine->SetNoiseCancellingOn(false);
      engine->SetEchoCancelerOn(false);
    }
  }
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 10));
  }
  // The level of a tone in the last `ms` of a speaker's air (48 kHz).
  double Heard(const char* speaker, double tone, uint64_t ms = 400) {
    const std::vector<float> air = sound_.Air(speaker);
    const size_t count = static_cast<size_t>(48 * ms);
    if (air.size() < count) return -200;
    return TonePowerDb(air, air.size() - count, count, tone, 48000);
  }
  double HeardBetween(const char* speaker, double tone, size_t from, size_t to) {
    return TonePowerDb(sound_.Air(speaker), from, to - from, tone, 48000);
  }

  CAudioBackEndOverride useBackEnd_{GetParam()};
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  SEngineOwner a_, b_;
  CVoiceEngine engineA_, engineB_;
};

INSTANTIATE_TEST_SUITE_P(Devices, BackToBackTest,
                         ::testing::Values(EAudioBackEnd::BufferQueue, EAudioBackEnd::CoreAudio), BackEndName);

TEST_P(BackToBackTest, EachCodecCarriesBothVoicesAndNeitherHearsItself) {
  for (int type : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 16, 18}) {
    if (!VocoderTypeAvailable(static_cast<uint32_t>(type))) continue;
    SCOPED_TRACE(::testing::Message() << "vocoder type " << type);
    Start(type);
    Run(1200);
    // The tones reach the other side at about their level (-10.5 dB), the
    // own tone is not played back.
    EXPECT_GT(Heard("spkB", kToneA), -20);
    EXPECT_GT(Heard("spkA", kToneB), -20);
    EXPECT_LT(Heard("spkB", kToneB), Heard("spkB", kToneA) - 20);
    EXPECT_LT(Heard("spkA", kToneA), Heard("spkA", kToneB) - 20);
    VoiceEngineStatistics stats;
    engineB_.GetStatistics(stats);
    EXPECT_GT(stats.packetsReceived, 40u);
    EXPECT_EQ(stats.effectiveSampleRate, VocoderTypeToSampleRate(static_cast<uint32_t>(type)));
    engineA_.StopAndShutdown();
    engineB_.StopAndShutdown();
  }
}

TEST_P(BackToBackTest, MuteSilencesTheMicrophoneAndHoldStopsBothDirections) {
  Start(1);
  Run(600);
  EXPECT_GT(Heard("spkB", kToneA), -20);
  engineA_.SetMicMute(true);
  EXPECT_TRUE(engineA_.IsMicMuted());
  Run(600);
  EXPECT_LT(Heard("spkB", kToneA), -60) << "muted";
  engineA_.SetMicMute(false);
  Run(600);
  EXPECT_GT(Heard("spkB", kToneA), -20);

  // Held: A sends nothing and plays silence, whatever B sends; the window
  // ends with the resume.
  engineA_.Hold();
  const size_t sentBefore = a_.PayloadCount();
  const size_t holdStart = sound_.Air("spkA").size();
  Run(800);
  const size_t holdEnd = sound_.Air("spkA").size();
  EXPECT_EQ(a_.PayloadCount(), sentBefore) << "nothing is sent while held";
  // The speaker's queue (up to the start delay and a frame) drains first.
  EXPECT_LT(HeardBetween("spkA", kToneB, holdStart + 48 * 300, holdEnd), -60) << "silence while held";
  EXPECT_LT(Heard("spkB", kToneA, 300), -60) << "B hears nothing of A";
  VoiceEngineStatistics stats;
  engineA_.GetStatistics(stats);
  EXPECT_GE(stats.qualityLevel, 0) << "the held frames make the network quality known";
  engineA_.Resume();
  Run(800);
  EXPECT_GT(a_.PayloadCount(), sentBefore + 30);
  EXPECT_GT(Heard("spkA", kToneB), -20);
  EXPECT_GT(Heard("spkB", kToneA), -20);
}

TEST_P(BackToBackTest, SoundsAndDtmfTonesReplaceTheMicrophoneWithTheirEvents) {
  Start(1);
  Run(400);
  // 300 ms of 2000 Hz instead of the microphone.
  std::vector<int16_t> tone(2400);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(10000 * std::sin(2 * std::numbers::pi * 2000 * static_cast<double>(i) / 8000));
  ASSERT_TRUE(engineA_.PlayStart(reinterpret_cast<const uint8_t*>(tone.data()), 4800, 8000, false, 77));
  const size_t soundStart = sound_.Air("spkB").size();
  Run(600);
  const size_t soundEnd = sound_.Air("spkB").size();
  EXPECT_GT(HeardBetween("spkB", 2000, soundStart, soundEnd), -20);
  EXPECT_GT(Heard("spkB", kToneA, 200), -20) << "the microphone again after the sound";
  const std::vector<std::pair<int, int>> played = {{2, 77}, {0, 77}, {1, 77}};
  EXPECT_EQ(a_.Events(), played);

  // A looping sound until it is stopped.
  ASSERT_TRUE(engineA_.PlayStart(reinterpret_cast<const uint8_t*>(tone.data()), 4800, 8000, true, 78));
  Run(1000);
  EXPECT_GT(Heard("spkB", 2000), -20) << "still looping";
  engineA_.PlayStop();
  Run(300);
  // Each round of the loop starts it again (2); the stop ends it with 5
  // when its last chunk was still queued, or 1 when that chunk was in hand.
  std::vector<std::pair<int, int>> events = a_.Events();
  ASSERT_EQ(events.size(), 3u + 4u + 1u);
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ(events[i], std::make_pair(2, 78)) << i;
  EXPECT_TRUE(events[7] == std::make_pair(5, 78) || events[7] == std::make_pair(1, 78));

  // A sound in another format is converted to the call's: 300 ms of
  // 3000 Hz at 16000 Hz in stereo 16-bit samples.
  std::vector<int16_t> wide(2 * 4800);
  for (size_t i = 0; i < wide.size() / 2; ++i)
    wide[2 * i] = wide[2 * i + 1] =
        static_cast<int16_t>(10000 * std::sin(2 * std::numbers::pi * 3000 * static_cast<double>(i) / 16000));
  Platform::TWaveFormat stereo = Platform::TWaveFormat::Plain(Platform::kWaveFormatPcm, 2, 16000, 16);
  const size_t wideStart = sound_.Air("spkB").size();
  ASSERT_TRUE(engineA_.PlayStart(reinterpret_cast<const uint8_t*>(wide.data()), 4 * 4800, stereo, false, 79));
  Run(500);
  EXPECT_GT(HeardBetween("spkB", 3000, wideStart, sound_.Air("spkB").size()), -25);
  // A format the converter refuses is skipped: the microphone goes on.
  Platform::TWaveFormat adpcm = stereo;
  adpcm.formatTag = 2;
  ASSERT_TRUE(engineA_.PlayStart(reinterpret_cast<const uint8_t*>(wide.data()), 4 * 4800, adpcm, false, 80));
  Run(400);
  EXPECT_TRUE(trace_.Contains("SoundInsertion - Unsupported format"));
  EXPECT_GT(Heard("spkB", kToneA, 200), -20);

  // A muted microphone still sends the sounds played into the call.
  engineA_.SetMicMute(true);
  const size_t mutedStart = sound_.Air("spkB").size();
  ASSERT_TRUE(engineA_.PlayStart(reinterpret_cast<const uint8_t*>(tone.data()), 4800, 8000, false, 81));
  Run(500);
  EXPECT_GT(HeardBetween("spkB", 2000, mutedStart, sound_.Air("spkB").size()), -25);
  EXPECT_LT(Heard("spkB", kToneA, 200), -60);
  engineA_.SetMicMute(false);

  // A DTMF digit played into A's audio is detected in B's received audio.
  EXPECT_FALSE(engineA_.PlayDtmfDigit('x', 0));
  ASSERT_TRUE(engineA_.PlayDtmfDigit('#', 5));
  Run(600);
  events = b_.Events();
  ASSERT_EQ(std::count(events.begin(), events.end(), std::make_pair(3, static_cast<int>('#'))), 1);
  std::lock_guard lock(b_.mutex);
  EXPECT_EQ(b_.eventThreads.back(), "CallbackEvents");
}

// A's user picks another headset during the call: its microphone is
// stopped and restarted on the new device (the core-audio one cancelled and
// reopened in place) and its speaker moves, and both directions go on; then
// back to the first devices.
TEST_P(BackToBackTest, ChangingTheMicrophoneAndTheSpeakerMidCallKeepsBothDirections) {
  constexpr double kHeadsetTone = 1500;
  sound_.AddDevice({"micA2", "Headset microphone", EDataFlow::Capture, {ESampleType::Float32, 1, 16000}});
  sound_.AddDevice({"spkA2", "Headset earphones", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
  sound_.SetGenerator("micA2", CFakeSoundSystem::Tone(kHeadsetTone, 0.3));
  Start(1);
  Run(600);
  ASSERT_GT(Heard("spkB", kToneA), -20);
  ASSERT_GT(Heard("spkA", kToneB), -20);

  struct Step {
    const char* name;
    int device;  // capture and render number: the headset's are 2
    const char* mic;
    const char* speaker;
    const char* oldMic;
    const char* oldSpeaker;
    double heardByB;
    double notHeardByB;
  } steps[] = {
      {"to the headset", 2, "micA2", "spkA2", "micA", "spkA", kHeadsetTone, kToneA},
      {"back to the first devices", 0, "micA", "spkA", "micA2", "spkA2", kToneA, kHeadsetTone},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t sentBefore = a_.PayloadCount();
    ASSERT_TRUE(engineA_.ChangeDevice(step.device, step.device));
    EXPECT_EQ(engineA_.SpeakerDevice(), step.device);
    EXPECT_EQ(sound_.OpenStreams(step.oldMic), 0u);
    EXPECT_EQ(sound_.OpenStreams(step.oldSpeaker), 0u);
    EXPECT_EQ(sound_.OpenStreams(step.mic), 1u);
    EXPECT_EQ(sound_.OpenStreams(step.speaker), 1u);
    const size_t oldAir = sound_.Air(step.oldSpeaker).size();
    Run(800);
    EXPECT_GT(a_.PayloadCount(), sentBefore + 30) << "A keeps sending";
    EXPECT_GT(Heard("spkB", step.heardByB), -20) << "B hears A's new microphone";
    EXPECT_LT(Heard("spkB", step.notHeardByB, 300), Heard("spkB", step.heardByB, 300) - 30)
        << "and no longer the one A left";
    EXPECT_GT(Heard(step.speaker, kToneB), -20) << "A hears B on its new speaker";
    EXPECT_LT(HeardBetween(step.oldSpeaker, kToneB, oldAir, sound_.Air(step.oldSpeaker).size()), -60)
        << "A's old speaker plays nothing more of B";
  }
  EXPECT_FALSE(trace_.Contains("init failed"));
}

TEST_P(BackToBackTest, RecordingsAndStatistics) {
  Platform::CTestTempFolder folder;
  // B loses a burst of six payloads of A's after the 150th, and every 25th.
  a_.drop = [](uint16_t s) { return (s >= 150 && s < 156) || s % 25 == 24; };
  Start(1);
  VoiceEngineStatistics stats;
  engineB_.GetStatistics(stats);
  EXPECT_EQ(stats.packetsReceived, 0u);
  EXPECT_EQ(stats.lossPercentage, 0);
  EXPECT_EQ(stats.receivedRate, 0u);
  const std::string call = folder / "call.wav";
  const std::string speaker = folder / "speaker.wav";
  const std::string micSpeaker = folder / "VE_MicSpeaker.wav";
  // The level meters run with the echo canceller.
  engineB_.SetEchoCancelerOn(true);
  engineB_.RecordMicSpeaker(true, micSpeaker);  // before the start would do too
  ASSERT_TRUE(engineB_.StartCallRecording(call));
  ASSERT_TRUE(engineB_.StartSpeakerRecording(speaker));
  Run(4000);
  engineB_.StopCallRecording();
  engineB_.StopSpeakerRecording();
  engineB_.RecordMicSpeaker(false, micSpeaker);

  engineB_.GetStatistics(stats);
  EXPECT_GT(stats.packetsReceived, 150u);
  EXPECT_GE(stats.concealedFrames, 6u);
  EXPECT_GT(stats.lossPercentage, 2.0);
  EXPECT_EQ(stats.silenceEpisodes, 1u) << "the burst after 100 packets";
  EXPECT_GT(stats.bytesReceived, stats.packetsReceived * 160ull);
  // The network quality is measured only while held, from the silent frames
  // the pipeline feeds its own jitter buffer: a received stream leaves it
  // unknown.
  EXPECT_EQ(stats.qualityLevel, -1);
  float l1, l2, l3, l4;
  ASSERT_TRUE(engineB_.GetPeakLevels(l1, l2, l3, l4));
  EXPECT_GT(l1, -20);
  EXPECT_GT(l3, -20);
  ASSERT_TRUE(engineB_.GetPeakLevels(l1, l2, l3, l4));
  EXPECT_EQ(l1, -100);
  EXPECT_EQ(l4, -100);
  engineB_.ClearStats();
  engineB_.GetStatistics(stats);
  EXPECT_EQ(stats.packetsReceived, 0u);

  struct Case {
    const char* name;
    std::string path;
    uint16_t channels;
    double tone;
  } cases[] = {
      {"the speaker recording holds the far end", speaker, 1, kToneA},
      {"the call recording holds both ends", call, 1, kToneB},
      {"the call recording holds both ends", call, 1, kToneA},
      {"microphone and speaker side by side", micSpeaker, 2, kToneB},
  };
  for (const Case& c : cases) {
    SWaveFormat format;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWaveFile(c.path, format, bytes, nullptr)) << c.name;
    EXPECT_EQ(format.samplesPerSec, 8000u) << c.name;
    EXPECT_EQ(format.channels, c.channels) << c.name;
    std::vector<int16_t> samples(bytes.size() / 2 / c.channels);
    for (size_t i = 0; i < samples.size(); ++i) std::memcpy(&samples[i], &bytes[i * 2 * c.channels], 2);
    ASSERT_GT(samples.size(), 8000u * 3) << c.name;
    EXPECT_GT(TonePowerDb(samples, samples.size() - 8000, 8000, c.tone, 8000), -25) << c.name;
  }
}

}  // namespace
}  // namespace Zorv::Audio

#include "audio/devices/PulseAudioTestServer.h"
#include "audio/devices/SinkMonitorTestSupport.h"
#include "audio/devices/WaveDevices.h"

namespace Zorv::Audio {
namespace {

// The audio test on a real sound server: a PulseAudio daemon of the test's
// own with a null sink. The engine's microphone is the sink's monitor and
// stays muted (it would hear its own speaker); a tone played into the call
// goes through A-law, back into the engine and out of its speaker, and a
// second capture of the monitor finds it by cross-correlation.
TEST(VoiceEngineOnPulseAudio, AToneThroughTheWholePipelineIsHeardOnTheNullSinkAtItsLevel) {
#if defined(__SANITIZE_THREAD__)
  // Under the thread sanitizer the frame step falls behind real time (frames
  // reach the speaker 10 to 120 ms apart), so the speaker's stream has run
  // dry before every write ("CWaveOut::Write - Underrun detected" at each);
  // the tone is written to the speaker at its level, but the sink's monitor
  // hears only silence while the stream restarts write after write. The
  // pipeline's threads are checked on the fake devices instead.
  GTEST_SKIP() << "real-time playback on the sound server is not checked under the thread sanitizer";
#endif
  Testing::CPulseAudioTestServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.Output();
  const std::string server = "PulseAudio Sound Server";
  const int playback = Testing::WaveDeviceNamed(EDataFlow::Render, server),
            capture = Testing::WaveDeviceNamed(EDataFlow::Capture, server);
  ASSERT_GE(playback, 0);
  ASSERT_GE(capture, 0);

  Testing::CSinkMonitor monitor;
  ASSERT_TRUE(monitor.Start(capture));

  SEngineOwner owner;
  CVoiceEngine engine;
  owner.forwardTo = &engine;
  ASSERT_TRUE(engine.Init(nullptr, &kProgramAudioSession, "", 0, 0, capture, playback, &owner,
                          &SEngineOwner::OnEvent, &SEngineOwner::OnFrame, false));
  ASSERT_TRUE(engine.Start(1, &owner));
  engine.SetMicMute(true);
  // The monitor delivers in large blocks at first.
  ASSERT_TRUE(Platform::Eventually([&] { return monitor.Count() >= 16000; }, std::chrono::seconds(30)));

  // 400 ms of 1000 Hz at -12 dB of full scale (8192 peak).
  constexpr double kPeak = 8192;
  std::vector<int16_t> tone(3200);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(std::lround(kPeak * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 8000)));
  const size_t before = monitor.Count();
  ASSERT_TRUE(engine.PlayStart(reinterpret_cast<const uint8_t*>(tone.data()), 6400, 8000, false, 9));
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        const auto events = owner.Events();
        return std::find(events.begin(), events.end(), std::make_pair(1, 9)) != events.end();
      },
      std::chrono::seconds(30)));
  // Wait until most of the tone came through (a loaded machine's server may
  // be late), then half a second more; the level and the match are checked
  // below. A sine spends about 80 percent of its time above a quarter of its
  // peak, so half of the tone's samples leave room for the noise canceller's
  // and the level control's shaping and a period lost on the way.
  const auto loud = [&] { return monitor.CountLoud(2048, before); };
  EXPECT_TRUE(Platform::Eventually([&] { return loud() >= 3200 / 2; }, std::chrono::seconds(30))) << loud();
  const size_t heardTone = monitor.Count();
  ASSERT_TRUE(Platform::Eventually([&] { return monitor.Count() >= heardTone + 4000; }, std::chrono::seconds(30)));
  engine.StopAndShutdown();
  monitor.StopRequeue();
  monitor.Reset();
  monitor.Close();
  CAudioSessions::ResetForTest();

  const std::vector<int16_t> heard = monitor.Heard(before);
  // Cross-correlation with the tone's middle 200 ms, normalised.
  const size_t templateStart = 800, templateLength = 1600;
  double templateEnergy = 0;
  for (size_t i = 0; i < templateLength; ++i) templateEnergy += static_cast<double>(tone[templateStart + i]) * tone[templateStart + i];
  double best = 0;
  size_t bestLag = 0;
  for (size_t lag = 0; lag + templateLength <= heard.size(); ++lag) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < templateLength; ++i) {
      dot += static_cast<double>(heard[lag + i]) * tone[templateStart + i];
      energy += static_cast<double>(heard[lag + i]) * heard[lag + i];
    }
    const double score = energy > 0 ? dot / std::sqrt(energy * templateEnergy) : 0;
    if (score > best) {
      best = score;
      bestLag = lag;
    }
  }
  // A period the loaded server drops on the way lowers the match a little.
  EXPECT_GT(best, 0.8) << "the tone is not in what the sink played";
  // Counted in the monitor's stream, which itself lags the sink: never
  // before the tone was played, and within a second.
  const double delayMs = (static_cast<double>(bestLag) - static_cast<double>(templateStart)) / 8.0;
  EXPECT_GE(delayMs, 0.0);
  EXPECT_LT(delayMs, 1000.0);
  double energy = 0;
  for (size_t i = 0; i < templateLength; ++i) energy += static_cast<double>(heard[bestLag + i]) * heard[bestLag + i];
  const double levelDb = 10 * std::log10(energy / templateLength / (32768.0 * 32768.0));
  EXPECT_NEAR(levelDb, 20 * std::log10(kPeak / 32768.0 / std::sqrt(2.0)), 1.5);
  std::printf("null sink: tone heard %.1f ms after it was played, at %.1f dB (correlation %.3f)\n", delayMs, levelDb,
              best);
}

}  // namespace
}  // namespace Zorv::Audio
