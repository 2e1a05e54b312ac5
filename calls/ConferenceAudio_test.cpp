// The local conference on the audio engine's own mixer (fake sound devices
// on a fake clock): telephone calls on A-law join, each other party hears
// the user and every other party but not itself, the user's speaker plays
// them all, and a party joins and leaves while the others talk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "audio/VoiceEngineTestSupport.h"
#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "calls/ConferenceTestSupport.h"
#include "calls/Conference.h"
#include "calls/ConferenceVoiceEngine.h"
#include "framework/lock/FrameworkLock.h"
#include "voice/G711.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;
using Audio::CFakeSoundSystem;
using Audio::EDataFlow;
using Audio::ESampleType;

// The rig's facade, with each call's sent media kept by call id.
class CFramesByCall final : public CForwardingCallP2P {
 public:
  using CForwardingCallP2P::CForwardingCallP2P;
  struct SSent {
    uint16_t sequence;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
  };
  std::vector<SSent> Sent(int id) {
    std::lock_guard lock(mutex_);
    return sent_[id];
  }
  bool SendMediaMessage(int id, uint16_t sequence, uint32_t timestamp, uint8_t* frame, uint32_t length) override {
    std::lock_guard lock(mutex_);
    sent_[id].push_back({sequence, timestamp, std::vector<uint8_t>(frame + CCall::kFrameHeaderRoom, frame + length)});
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::vector<SSent>> sent_;
};

// One other party: its call and the tone it speaks.
struct SParty {
  CCall* call;
  double tone;
  uint16_t sequence = 0;
  size_t phase = 0;
};

class ConferenceAudioTest : public ::testing::Test {
 protected:
  static constexpr double kLocalTone = 300;
  // A tone of amplitude 0.15 measures about -20 dB; one not heard, below -50.
  static constexpr double kHeardDb = -30;

  ConferenceAudioTest() {
    sound_.AddDevice({"micC", "Conference microphone", EDataFlow::Capture, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"spkC", "Conference speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.SetGenerator("micC", CFakeSoundSystem::Tone(kLocalTone, 0.15));
    rig_.env.p2p = &frames_;
    const double tones[] = {700, 1100, 1900};
    for (int i = 0; i < 3; ++i) parties_.push_back({&Connected(3 + 2 * i), tones[i]});
  }
  ~ConferenceAudioTest() override {
    conference_.reset();
    Audio::CAudioSessions::ResetForTest();
  }

  CCall& Connected(int slot) {
    rig_.p2p.nextId = slot;
    CCall& call = rig_.NewCall();
    EXPECT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
    call.MessageFromOtherParty(StartResponse(1, GatewayMedia(5000, {1})));
    call.MessageFromOtherParty(CallRinging());
    call.MessageFromOtherParty(CallConnected());
    EXPECT_EQ(call.GetSelectedCodec(), 1u);
    return call;
  }

  // Every 20 ms each party's A-law frame arrives for its call.
  void Talk(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 20) {
      for (SParty& party : parties_) {
        int16_t samples[160];
        for (int16_t& sample : samples)
          sample = static_cast<int16_t>(0.15 * 32767 *
                                        std::sin(2 * std::numbers::pi * party.tone * party.phase++ / 8000.0));
        uint8_t frame[160];
        ::G711::EncodeAlaw(samples, 160, frame);
        party.call->RemoteData(frame, sizeof frame, party.sequence++);
      }
      ASSERT_TRUE(Audio::Testing::AdvanceAndQuiet(clock_, 20));
    }
  }
  // The tone's level in what the party was sent over the last 800 ms: the
  // median of the frames' levels, so that a frame or two the machine's
  // load made the mixer send before a stream's frame arrived do not count.
  double HeardBy(const SParty& party, double tone) {
    const auto sent = frames_.Sent(party.call->GetId());
    if (sent.size() < 40) return -200;
    std::vector<double> levels;
    for (size_t i = sent.size() - 40; i < sent.size(); ++i) {
      std::vector<int16_t> decoded(sent[i].payload.size());
      ::G711::DecodeAlaw(sent[i].payload.data(), decoded.size(), decoded.data());
      levels.push_back(Audio::Testing::TonePowerDb(decoded, 0, decoded.size(), tone, 8000));
    }
    std::nth_element(levels.begin(), levels.begin() + 20, levels.end());
    return levels[20];
  }
  double HeardLocally(double tone) {
    const std::vector<float> air = sound_.Air("spkC");
    const size_t count = 48 * 400;
    if (air.size() < count) return -200;
    return Audio::Testing::TonePowerDb(air, air.size() - count, count, tone, 48000);
  }
  // Each party in `present` hears the user and the others, not itself; the
  // user hears them all.
  void ExpectEachHearsTheOthers(const std::vector<int>& present, const char* when) {
    for (int i : present) {
      EXPECT_GT(HeardBy(parties_[i], kLocalTone), kHeardDb) << when << ": party " << i << " does not hear the user";
      EXPECT_GT(HeardLocally(parties_[i].tone), kHeardDb) << when << ": the user does not hear party " << i;
      for (int j : present) {
        const double level = HeardBy(parties_[i], parties_[j].tone);
        if (i == j)
          EXPECT_LT(level, -50) << when << ": party " << i << " hears itself";
        else
          EXPECT_GT(level, kHeardDb) << when << ": party " << i << " does not hear party " << j;
      }
    }
  }
  void Add(int i) {
    Ng::CFrameworkLock lock;
    EXPECT_TRUE(conference_->Add(*parties_[i].call));
    // Pure tones are what a noise canceller removes and what an adaptive
    // echo filter cannot tell apart; with no echo path here, the mixing
    // alone is under test.
    mixer_->VoiceEngine().SetNoiseCancellingOn(false);
    mixer_->VoiceEngine().SetEchoCancelerOn(false);
  }
  static std::unique_ptr<CConference> MakeConference(CConferenceVoiceEngine*& mixer) {
    auto engine = std::make_unique<CConferenceVoiceEngine>();
    mixer = engine.get();
    return std::make_unique<CConference>(std::move(engine));
  }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace trace_;
  CCallRig rig_;
  CFramesByCall frames_{rig_.p2p};
  std::vector<SParty> parties_;
  CConferenceVoiceEngine* mixer_ = nullptr;
  std::unique_ptr<CConference> conference_ = MakeConference(mixer_);
};

TEST_F(ConferenceAudioTest, EachPartyHearsTheOthersAndTheUserAsAPartyJoinsAndLeaves) {
  Add(0);
  Add(1);
  EXPECT_EQ(conference_->GetState(), CConference::kRunning);
  Talk(1500);
  ExpectEachHearsTheOthers({0, 1}, "two calls");

  Add(2);
  Talk(1500);
  ExpectEachHearsTheOthers({0, 1, 2}, "a third joined");

  // The third is pulled out: held on its own pipeline, sent nothing more,
  // and no longer heard by the others.
  {
    Ng::CFrameworkLock lock;
    conference_->PullFromConference(*parties_[2].call);
    EXPECT_EQ(parties_[2].call->GetState(), kCallLocalHeld);
  }
  const size_t sentToThird = frames_.Sent(parties_[2].call->GetId()).size();
  Talk(1500);
  ExpectEachHearsTheOthers({0, 1}, "the third left");
  EXPECT_LT(HeardBy(parties_[0], parties_[2].tone), -50);
  EXPECT_LT(HeardLocally(parties_[2].tone), -50);
  EXPECT_LE(frames_.Sent(parties_[2].call->GetId()).size(), sentToThird + 1) << "a frame in flight at most";

  // Each call's frames carry its own RTP numbering without a gap.
  const auto sent = frames_.Sent(parties_[0].call->GetId());
  ASSERT_GT(sent.size(), 200u);
  for (size_t i = 1; i < sent.size(); ++i) {
    ASSERT_EQ(static_cast<uint16_t>(sent[i].sequence - sent[i - 1].sequence), 1) << i;
    ASSERT_EQ(sent[i].timestamp - sent[i - 1].timestamp, 160u) << i;
  }

  // Both end: the mixer stops with the last.
  for (int i : {0, 1}) {
    parties_[i].call->MessageFromOtherParty(SessionEnd(1));
    EXPECT_EQ(parties_[i].call->GetState(), kCallFinal);
  }
  EXPECT_EQ(conference_->GetState(), CConference::kNull);
  EXPECT_EQ(conference_->GetCount(), 0);
}

}  // namespace
}  // namespace Zorv::Calls
