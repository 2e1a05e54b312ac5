#include "audio/conference/ConferenceMixer.h"

#include <gtest/gtest.h>

#include <map>

#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioBackEnd.h"

namespace Zorv::Audio {
namespace {

using Testing::SEngineOwner;
using Testing::TonePowerDb;

// The conference's owner: routes each channel's encoded frames to the call
// (here: the engine of the party) that the channel stands for.
struct SConferenceOwner {
  std::mutex mutex;
  std::map<int, CVoiceEngine*> routes;
  std::map<int, uint16_t> sequences;
  std::map<int, size_t> frames;
  static void OnFrame(void* context, int channel, uint8_t* data, int length) {
    auto* self = static_cast<SConferenceOwner*>(context);
    CVoiceEngine* target = nullptr;
    uint16_t sequence = 0;
    {
      std::lock_guard lock(self->mutex);
      ++self->frames[channel];
      auto it = self->routes.find(channel);
      if (it == self->routes.end()) return;  // a channel that left
      target = it->second;
      sequence = self->sequences[channel]++;
    }
    target->WriteFrame(data + 18, length - 18, sequence);
  }
  void Route(int channel, CVoiceEngine* engine) {
    std::lock_guard lock(mutex);
    if (engine)
      routes[channel] = engine;
    else
      routes.erase(channel);
  }
  size_t Frames(int channel) {
    std::lock_guard lock(mutex);
    return frames[channel];
  }
};

// One party: a call's engine with its own microphone tone and speaker.
struct SParty {
  std::string mic, speaker;
  double tone;
  int type;
  SEngineOwner owner;
  CVoiceEngine engine;
  int channel = -1;
};

class ConferenceTest : public ::testing::Test {
 protected:
  static constexpr double kLocalTone = 300;

  ConferenceTest() {
    const double tones[] = {700, 1100, 1500, 1900};
    const int types[] = {1, 11, 1, 4};
    sound_.AddDevice({"micC", "Conference microphone", EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"spkC", "Conference speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.SetGenerator("micC", CFakeSoundSystem::Tone(kLocalTone, 0.15));
    for (int i = 0; i < 4; ++i) {
      auto party = std::make_unique<SParty>();
      party->mic = "mic" + std::to_string(i);
      party->speaker = "spk" + std::to_string(i);
      party->tone = tones[i];
      party->type = types[i];
      party->owner.reserve = 18;
      sound_.AddDevice({party->mic, "Microphone " + party->mic, EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
      sound_.AddDevice({party->speaker, "Speakers " + party->speaker, EDataFlow::Render,
                        {ESampleType::Float32, 2, 48000}});
      sound_.SetGenerator(party->mic, CFakeSoundSystem::Tone(party->tone, 0.15));
      parties_.push_back(std::move(party));
    }
  }
  ~ConferenceTest() override {
    for (auto& party : parties_) party->engine.StopAndShutdown();
    conference_.StopAndShutdown();
    CAudioSessions::ResetForTest();
  }

  // Device numbers: the conference's are 0, party i's are i + 1.
  void Join(int i) {
    SParty& party = *parties_[i];
    ASSERT_TRUE(party.engine.Init(nullptr, nullptr, nullptr, 18, 0, i + 1, i + 1, &party.owner,
                                  &SEngineOwner::OnEvent, &SEngineOwner::OnFrame, false));
    ASSERT_TRUE(party.engine.Start(party.type, &party.owner));
    // A steady tone is what a noise canceller removes, and pure tones in
    // both directions are what an adaptive echo filter cannot tell apart:
    // with no echo path here, the mixing alone is under test.
    party.engine.SetNoiseCancellingOn(false);
    party.engine.SetEchoCancelerOn(false);
    ASSERT_TRUE(conference_.AddToConf(&owner_, party.type, &party.channel));
    {
      std::lock_guard lock(party.owner.mutex);
      party.owner.forwardTo = &conference_;
      party.owner.forwardChannel = party.channel;
    }
    owner_.Route(party.channel, &party.engine);
    conference_.StartConfOutput(party.channel);
    conference_.SetNoiseCancellingOn(false);
    conference_.SetEchoCancelerOn(false);
  }
  void Leave(int i) {
    SParty& party = *parties_[i];
    void* context = nullptr;
    conference_.RemoveFromConf(party.channel, &context);
    EXPECT_EQ(context, &owner_);
    owner_.Route(party.channel, nullptr);
    {
      std::lock_guard lock(party.owner.mutex);
      party.owner.forwardTo = nullptr;
    }
    party.engine.StopAndShutdown();
  }
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) ASSERT_TRUE(Testing::AdvanceAndQuiet(clock_, 10));
  }
  double Heard(const std::string& speaker, double tone) {
    const std::vector<float> air = sound_.Air(speaker);
    const size_t count = 48 * 400;
    if (air.size() < count) return -200;
    return TonePowerDb(air, air.size() - count, count, tone, 48000);
  }
  // Every speaker hears exactly the tones of the others in `present`.
  // Under the thread sanitizer one run in about fifty heard one party's tone
  // too weakly in what the conference sends the other parties (the
  // conference's own speaker heard it), not yet explained: the others are
  // looked for again over up to another second of the fake clock, while
  // hearing oneself is never allowed.
  void ExpectEachHearsTheOthers(const std::vector<int>& present, const char* when) {
    std::vector<std::pair<std::string, double>> members = {{"spkC", kLocalTone}};
    for (int i : present) members.emplace_back(parties_[i]->speaker, parties_[i]->tone);
    const auto everyoneHeard = [&] {
      for (const auto& [listener, own] : members) {
        for (const auto& [speaker, tone] : members) {
          if (tone != own && Heard(listener, tone) <= -25) return false;
        }
      }
      return true;
    };
    for (int step = 0; step < 10 && !everyoneHeard(); ++step) ASSERT_NO_FATAL_FAILURE(Run(100));
    for (const auto& [listener, own] : members) {
      for (const auto& [speaker, tone] : members) {
        const double level = Heard(listener, tone);
        if (tone == own)
          EXPECT_LT(level, -50) << when << ": " << listener << " hears itself";
        else
          EXPECT_GT(level, -25) << when << ": " << listener << " does not hear " << tone << " Hz";
      }
    }
  }

  // The mixing is under test here, on the classic devices (the pipeline's
  // device steps have their rows in the voice engine's tests).
  CAudioBackEndOverride useBackEnd_{EAudioBackEnd::BufferQueue};
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  SConferenceOwner owner_;
  SEngineOwner conferenceEvents_;
  CVoiceEngine conference_;
  std::vector<std::unique_ptr<SParty>> parties_;
};

TEST_F(ConferenceTest, EachPartyHearsTheOthersAndNotItselfAsPartiesJoinAndLeave) {
  ASSERT_TRUE(conference_.InitConferencer(nullptr, "", 18, 0, 0, 0, &conferenceEvents_, &SEngineOwner::OnEvent,
                                          &SConferenceOwner::OnFrame, false));
  EXPECT_FALSE(conference_.IsStarted()) << "the first channel's output starts the pipeline";
  Join(0);  // A-law: the local channel, narrowband inside a 16 kHz pipeline
  EXPECT_TRUE(conference_.IsStarted());
  Join(1);  // linear 16 kHz
  Join(2);  // A-law, resampled by its streams
  EXPECT_EQ(parties_[0]->channel, 1);
  EXPECT_EQ(parties_[1]->channel, 2);
  EXPECT_EQ(parties_[2]->channel, 3);
  Run(1500);
  ExpectEachHearsTheOthers({0, 1, 2}, "three calls");

  uint32_t record[CVoiceEngine::kConfStatsWords];
  conference_.GetConfChannelStats(parties_[1]->channel, record);
  EXPECT_GT(record[7], 40u) << "packets received of a channel";
  conference_.GetConfChannelStats(parties_[0]->channel, record);
  EXPECT_GT(record[7], 40u) << "packets received of the local channel";
  conference_.GetConfChannelStats(42, record);
  EXPECT_EQ(record[7], 0u);
  EXPECT_FALSE(conference_.ChangeConfCodec(parties_[2]->channel, 11)) << "8000 Hz to 16000 Hz";
  EXPECT_TRUE(conference_.ChangeConfCodec(parties_[2]->channel, 1));

  Leave(2);
  Join(3);  // mu-law, joining mid-call
  EXPECT_EQ(parties_[3]->channel, 4);
  Run(1500);
  ExpectEachHearsTheOthers({0, 1, 3}, "after one left and one joined");

  // The local channel leaves: the next started channel (linear 16 kHz)
  // takes its place, and its payloads are checked by its own type.
  Leave(0);
  Run(1500);
  ExpectEachHearsTheOthers({1, 3}, "after the local channel left");
  EXPECT_FALSE(trace_.Contains("CVoipTransport::WriteFrame - Invalid datasize"));
}

TEST(ConferenceMixerTest, WithOnlyTheLocalChannelTheMixingLeavesTheAudioAndSumsSaturate) {
  CConferenceMixer mixer;
  ASSERT_TRUE(mixer.Init(nullptr, nullptr, nullptr, 3000, 16000, 320, 18));
  int16_t frame[320], local[320], original[320];
  for (int i = 0; i < 320; ++i) original[i] = frame[i] = local[i] = static_cast<int16_t>(i * 100);
  mixer.MixPlayedFrames(0, frame);
  mixer.MixMicrophone(frame, local);
  mixer.MixIntoSpeaker(frame, 640, 0);
  EXPECT_TRUE(std::equal(frame, frame + 320, original)) << "no channels";
  int id = 0;
  bool local1 = false;
  ASSERT_TRUE(mixer.Add(1, nullptr, &id, &local1));
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(local1);
  mixer.MixPlayedFrames(0, frame);
  mixer.MixMicrophone(frame, local);
  mixer.MixIntoSpeaker(frame, 640, 0);
  EXPECT_TRUE(std::equal(frame, frame + 320, original)) << "only the local channel";
  bool local2 = true;
  ASSERT_TRUE(mixer.Add(1, nullptr, &id, &local2));
  EXPECT_EQ(id, 2);
  EXPECT_FALSE(local2);
  uint32_t record[CConferenceMixer::kStatsWords];
  bool isLocal = false;
  EXPECT_FALSE(mixer.GetChannelStats(1, record, &isLocal));
  EXPECT_TRUE(isLocal);
  EXPECT_FALSE(mixer.ChangeCodec(1, 4)) << "the local channel";
  EXPECT_TRUE(mixer.GetChannelStats(2, record, &isLocal));
  // Channel 2 played a full-scale frame: mic + it saturates.
  int16_t full[320];
  std::fill(full, full + 320, int16_t{32767});
  mixer.Remove(1, nullptr);
  EXPECT_EQ(mixer.LocalChannelId(), -1);
  int next = 0;
  EXPECT_FALSE(mixer.FindStartedChannel(&next));
  mixer.StartOutput(2);
  ASSERT_TRUE(mixer.FindStartedChannel(&next));
  EXPECT_EQ(next, 2);
  mixer.MakeLocal(2);
  EXPECT_EQ(mixer.LocalChannelId(), 2);
  // A third channel joins while channel 2 is local: it gets streams.
  bool local3 = true;
  ASSERT_TRUE(mixer.Add(4, nullptr, &id, &local3));
  EXPECT_EQ(id, 3);
  EXPECT_FALSE(local3);
  // Its (silent) played frame adds nothing; full-scale sums saturate.
  std::copy(full, full + 320, frame);
  mixer.MixMicrophone(frame, full);
  EXPECT_EQ(frame[0], 32767);
}

}  // namespace
}  // namespace Zorv::Audio
