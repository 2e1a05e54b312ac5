// A call with the real voice engine on the fake sound system: the voicemail
// greeting and beep go out to the caller, the caller's voice is recorded,
// and the credit beep comes on time while the pipeline runs.
#include "calls/CallVoiceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/VoiceEngineTestSupport.h"
#include "audio/sounds/WaveFile.h"
#include "audio/sounds/WaveSound.h"
#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"
#include "voice/Vocoder.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;
using Audio::CFakeSoundSystem;

// The four tones differ in pitch, so a tone found in the audio names its source. Each fits a whole
// number of cycles into the 160-sample (20 ms) windows FirstHeard looks at: 300 Hz makes 6, 400
// makes 8, 600 makes 12 and 1000 makes 20.
constexpr int kRate = 8000;
constexpr double kGreetingTone = 600;
constexpr double kBeepTone = 1000;  // the built-in beep
constexpr double kCallerTone = 400;
constexpr double kMicrophoneTone = 300;

std::vector<int16_t> Tone(double frequency, size_t samples, double amplitude = 8000) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i)
    pcm[i] = static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
  return pcm;
}

// Joins the call rig, the fake sound system and the real engine on one clock, rig_.clock. A test
// makes its call with NewCall, moves time with Run and reads what was sent with SentAudio. Members
// are built in the order declared, so each override comes after the object it refers to.
class CallVoiceEngineTest : public ::testing::Test {
 protected:
  CallVoiceEngineTest() {
    sound_.AddDevice({"mic", "Microphone", Audio::EDataFlow::Capture, {Audio::ESampleType::Int16, 1, kRate}});
    sound_.AddDevice({"spk", "Speakers", Audio::EDataFlow::Render, {Audio::ESampleType::Int16, 1, kRate}});
    sound_.SetGenerator("mic", CFakeSoundSystem::Tone(kMicrophoneTone, 0.3));
    // Has to happen before a call starts, because the call makes its engine through this
    // environment.
    UseCallVoiceEngine(rig_.env);
    rig_.env.userFolder = [this] { return folder_.Path(); };
    caller_.Init(1, 320, false);
  }
  ~CallVoiceEngineTest() override { Audio::CAudioSessions::ResetForTest(); }

  // `ms` of the call in steps of `stepMs`: the timers, one frame of the
  // caller's voice, then everything the pipeline's threads do by then.
  void Run(CCall& call, uint64_t ms, uint64_t stepMs = 20) {
    // With the default step, one 160-sample frame per 20 ms is the caller speaking in real time. A
    // larger step still sends one frame: 59000 ms in steps of 500 gives 118 frames, enough to show
    // the caller is there but not continuous speech.
    for (uint64_t t = 0; t < ms; t += stepMs) {
      {
        // The lock covers the timers and the incoming frame, and must be free again before
        // AdvanceAndQuiet: the engine's event thread takes the framework lock to deliver, so
        // waiting for it with the lock held would block.
        Ng::CFrameworkLock lock;
        rig_.Advance(stepMs);
        {
          int16_t pcm[160];
          // Counting on from callerPosition_ keeps the sine's phase continuous from one frame to
          // the next.
          for (size_t i = 0; i < 160; ++i)
            pcm[i] = static_cast<int16_t>(
                8000 * std::sin(2 * std::numbers::pi * kCallerTone * static_cast<double>(callerPosition_ + i) / kRate));
          uint8_t frame[160];
          int32_t size = sizeof frame;
          caller_.Encode(pcm, 320, frame, size);
          callerPosition_ += 160;
          call.RemoteData(frame, static_cast<uint32_t>(size), callerSequence_++);
        }
      }
      ASSERT_TRUE(Audio::Testing::AdvanceAndQuiet(rig_.clock, 0));
    }
  }

  // What went out to the gateway so far, decoded.
  std::vector<int16_t> SentAudio() {
    // Decodes from the first frame still in rig_.p2p.frames with a new decoder, so sample 0 is the
    // moment a test last cleared that list. The payload starts after the header room.
    Ng::CFrameworkLock lock;
    CVocoder decoder;
    EXPECT_TRUE(decoder.Init(1, 320, false));
    std::vector<int16_t> audio;
    for (const auto& frame : rig_.p2p.frames) {
      int16_t pcm[160];
      int32_t bytes = sizeof pcm;
      decoder.Decode(frame.data() + CCall::kFrameHeaderRoom, static_cast<int32_t>(frame.size() - CCall::kFrameHeaderRoom),
                     pcm, bytes);
      audio.insert(audio.end(), pcm, pcm + bytes / 2);
    }
    return audio;
  }

  CCallRig rig_;
  Platform::CClockOverride useClock_{rig_.clock};
  CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  Platform::CTestTempFolder folder_;
  CVocoder caller_;
  size_t callerPosition_ = 0;
  uint16_t callerSequence_ = 1;
  // Declared last: the calls and their pipelines go before the devices.
  std::vector<std::unique_ptr<CCall>> calls_;

  // The fixture owns the call. The reference stays good when calls_ grows, since the vector moves
  // the pointers and not the calls.
  CCall& NewCall(int64_t credit = -1) {
    calls_.push_back(
        std::make_unique<CCall>(rig_.env, CCallRig::kWindow, CCallRig::kUiMessage, false, "", "", true, credit));
    return *calls_.back();
  }
};

// The first sample from which `tone` is clearly there (above `levelDb`) in
// a 20 ms window, or -1.
int64_t FirstHeard(const std::vector<int16_t>& audio, double tone, size_t from = 0, double levelDb = -30) {
  // Windows overlap by half, so the answer is exact to 80 samples (10 ms). In 400 samples the
  // windows start at 0, 80, 160 and 240; audio shorter than 160 samples gives -1.
  for (size_t at = from; at + 160 <= audio.size(); at += 80)
    if (Audio::Testing::TonePowerDb(audio, at, 160, tone, kRate) > levelDb) return static_cast<int64_t>(at);
  return -1;
}

// Follows a voicemail from ringing to the finished file. The 600 ms greeting and the beep must
// both finish within the 1200 ms run, because recording starts on the beep's play-complete event.
TEST_F(CallVoiceEngineTest, VoicemailGreetingAndBeepGoOutThenTheCallersVoiceIsRecorded) {
  const std::string greeting = folder_ / "greeting.wav";
  {
    const std::vector<int16_t> pcm = Tone(kGreetingTone, kRate * 6 / 10);  // 0.6 s
    Audio::SWaveFormat format;
    format.formatTag = Audio::kWaveFormatPcm;
    format.channels = 1;
    format.samplesPerSec = kRate;
    format.avgBytesPerSec = kRate * 2;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    ASSERT_TRUE(Audio::WriteWaveFile(greeting, format, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2));
  }
  rig_.env.customGreetingFile = [greeting] { return greeting; };
  CCall& call = NewCall();
  const IEMediaInfoV2 media = GatewayMedia(5000, {1}, false);
  {
    Ng::CFrameworkLock lock;
    ASSERT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
    ASSERT_TRUE(call.HasVoiceEngine());
  }
  Run(call, 200);
  {
    Ng::CFrameworkLock lock;
    ASSERT_EQ(kCallLocalRinging, call.GetState());
    // Drops what went out while ringing, so the samples checked below begin with the voicemail.
    rig_.p2p.frames.clear();
    call.Event(evtActivateVoiceMail);
    ASSERT_EQ("Playing welcome message", call.GetStateText());
  }
  Run(call, 1200);
  {
    Ng::CFrameworkLock lock;
    EXPECT_EQ("Recording voicemail message", call.GetStateText());
    EXPECT_TRUE(call.IsVoiceMailNew());
    EXPECT_TRUE(call.IsTimerRunning("VoiceMailLimit"));
  }
  // The caller heard the greeting, then the beep; the microphone stayed shut.
  const std::vector<int16_t> sent = SentAudio();
  const int64_t greetingAt = FirstHeard(sent, kGreetingTone);
  ASSERT_GE(greetingAt, 0) << "no greeting in " << sent.size() << " samples sent";
  const int64_t beepAt = FirstHeard(sent, kBeepTone, static_cast<size_t>(greetingAt));
  ASSERT_GE(beepAt, 0);
  // Half a second is 4000 samples against a greeting of 4800; the difference leaves room for the
  // coarse steps of the search.
  EXPECT_GE(beepAt - greetingAt, kRate / 2) << "the beep follows the whole greeting";
  EXPECT_EQ(-1, FirstHeard(sent, kMicrophoneTone));

  Run(call, 1000);
  {
    Ng::CFrameworkLock lock;
    call.End("Onhook button pressed", kEndNormal, 8000);
    EXPECT_FALSE(call.HasVoiceEngine());
  }
  // The recording is complete once the pipeline stopped.
  std::string recording;
  ASSERT_TRUE(call.GetRecording(&recording));
  EXPECT_EQ(0u, recording.rfind(folder_.Path() + "/vm_", 0)) << recording;
  Audio::SWaveFormat format;
  std::vector<uint8_t> bytes;
  std::string reason;
  ASSERT_TRUE(Audio::ReadWaveFile(recording, format, bytes, &reason)) << reason;
  std::vector<int16_t> recorded(bytes.size() / 2);
  std::memcpy(recorded.data(), bytes.data(), recorded.size() * 2);
  ASSERT_GT(recorded.size(), format.samplesPerSec / 2) << "at least half a second of the caller";
  // A fifth of a second from the end of the file, where the caller's tone must be steady. The
  // length check above keeps the subtraction from going below zero.
  const size_t window = format.samplesPerSec / 5;
  EXPECT_GT(Audio::Testing::TonePowerDb(recorded, recorded.size() - window, window, kCallerTone,
                                        static_cast<int>(format.samplesPerSec)),
            -30);
}

TEST_F(CallVoiceEngineTest, WithoutAGreetingOfItsOwnTheCallerHearsTheBuiltInOneThenTheBeep) {
  Audio::CWaveSound builtIn;
  ASSERT_TRUE(builtIn.LoadFromResource(CCall::kSoundGreeting));
  // Bytes to 16-bit samples, then to the call's rate: 44100 bytes at 22050 Hz are 22050 samples,
  // or 8000 at 8000 Hz.
  const int64_t greetingSamples = builtIn.GetLength() / 2 * kRate / builtIn.GetSampleRate();
  CCall& call = NewCall();
  const IEMediaInfoV2 media = GatewayMedia(5000, {1}, false);
  {
    Ng::CFrameworkLock lock;
    ASSERT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
  }
  Run(call, 100);
  {
    Ng::CFrameworkLock lock;
    rig_.p2p.frames.clear();
    call.Event(evtActivateVoiceMail);
  }
  // The greeting's own length plus 600 ms for the beep: 16000 samples would give 2000 + 600 ms.
  Run(call, static_cast<uint64_t>(greetingSamples * 1000 / kRate) + 600);
  {
    Ng::CFrameworkLock lock;
    EXPECT_EQ("Recording voicemail message", call.GetStateText());
  }
  // The spoken greeting goes out whole (the caller hears it through most of
  // its length), and only then the beep (the voice has some of the beep's
  // pitch too, far below the beep's own level).
  const std::vector<int16_t> sent = SentAudio();
  const int64_t beepAt = FirstHeard(sent, kBeepTone, 0, -15);
  ASSERT_GE(beepAt, 0);
  EXPECT_GE(beepAt, greetingSamples - kRate / 10);
  int64_t spoken = 0;
  // Counts 20 ms blocks whose root mean square is above 100. Speech has pauses, so half the
  // greeting's length is enough.
  for (int64_t at = 0; at + 160 <= beepAt; at += 160) {
    double energy = 0;
    for (int64_t i = at; i < at + 160; ++i) energy += static_cast<double>(sent[i]) * sent[i];
    if (energy / 160 > 100.0 * 100.0) spoken += 160;
  }
  EXPECT_GT(spoken, greetingSamples / 2) << "of " << beepAt << " samples before the beep";
  Ng::CFrameworkLock lock;
  call.End("x", kEndNormal, 8000);
}

// The beep is due 60 s before the 120 s run out, so at 60 s. Coarse steps reach 59000 ms, fine
// ones 59980 ms, and the last 20 ms step lands exactly on the minute.
TEST_F(CallVoiceEngineTest, CreditBeepComesOneMinuteBeforeTheCreditRunsOutWhileTheEngineRuns) {
  // 120 s of credit: (1200 × 10) ÷ 100 × 1.
  CCall& call = NewCall(-1200);
  IEChargeInfoV2 charge;
  charge.iTariff = 100;
  charge.uiTariffInterval = 1;
  auto accept = StartResponse(1, GatewayMedia(5000, {1}, false));
  accept.SetPresent(CVoipSignalingMessageV2::ieChargeInfoV2);
  accept.m_tChargeInfoV2 = charge;
  {
    Ng::CFrameworkLock lock;
    ASSERT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
    call.MessageFromOtherParty(accept);
    call.MessageFromOtherParty(CallConnected());
    ASSERT_TRUE(call.HasVoiceEngine());
    ASSERT_TRUE(call.IsTimerRunning("BeepTimer"));
    rig_.Clear();
  }
  // Taking the log empties it, so a count covers the time since the previous one.
  auto beeps = [&] {
    Ng::CFrameworkLock lock;
    const Log media = rig_.TakeMedia();
    return std::count(media.begin(), media.end(), "local 0 874");
  };
  Run(call, 59000, 500);  // the pipeline catches up after each half second
  Run(call, 980);
  EXPECT_EQ(0, beeps()) << "not before the minute";
  Run(call, 20);
  EXPECT_EQ(1, beeps());
  {
    Ng::CFrameworkLock lock;
    EXPECT_FALSE(rig_.p2p.frames.empty()) << "the pipeline ran all along";
    float levels[4];
    EXPECT_TRUE(call.GetPeakLevels(levels));
    call.End("x", kEndNormal, 8000);
  }
}

}  // namespace
}  // namespace Zorv::Calls
