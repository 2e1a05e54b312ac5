// The local conference's state machine over a recording mixer: which calls
// join, what joining and leaving do to the calls, and where the frames go.
#include "calls/Conference.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <functional>
#include <netinet/in.h>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "calls/ConferenceTestSupport.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;

// Records what the conference asks of its mixer into the rig's media log
// ("mix init", "mix add 1 -> 1", "mix out 1", ...).
class CRecordingMixer final : public IConferenceMixer {
 public:
  // The log is the rig's own, shared by reference, so mixer lines and the calls' lines stand in
  // one sequence and a test can check the order between them. The log must outlive the mixer.
  explicit CRecordingMixer(Log& log) : log_(log) {}
  // A test clears this or addOk to make the matching step fail; both are read at the moment of the
  // call, so they can change between calls.
  bool initOk = true;
  bool addOk = true;
  void* owner = nullptr;
  StreamCallback streams = nullptr;

  bool InitConference(const std::string&, uint32_t headerRoom, const std::string&, const std::string&, void* o,
                      EventCallback, StreamCallback s, bool) override {
    log_.push_back(Join("mix init %u", headerRoom));
    owner = o;
    streams = s;
    // After a failed start IsInitialised stays false, as the conference would see with a mixer
    // that did not come up.
    initialised_ = initOk;
    return initOk;
  }
  bool IsInitialised() override { return initialised_; }
  bool AddToConference(uint32_t codec, int32_t& streamId) override {
    if (!addOk) {
      // A failure is logged without a stream id; streamId stays untouched and no number is used
      // up.
      log_.push_back(Join("mix add %u failed", codec));
      return false;
    }
    // Ids count up from 1 and are not reused, even after a stop, so the first call added in a test
    // is stream 1 and the second is stream 2.
    streamId = nextStream_++;
    log_.push_back(Join("mix add %u -> %d", codec, streamId));
    return true;
  }
  void StartConferenceOutput(int32_t streamId) override { log_.push_back(Join("mix out %d", streamId)); }
  void RemoveFromConference(int32_t streamId) override { log_.push_back(Join("mix remove %d", streamId)); }
  void WriteConferenceFrame(int32_t streamId, const uint8_t*, uint32_t length, uint16_t sequence) override {
    log_.push_back(Join("mix frame %d %u %u", streamId, length, sequence));
  }
  void StopAndShutdown() override {
    log_.push_back("mix stop");
    initialised_ = false;
  }
  bool GetStatistics(void*) override { return true; }
  bool RetrieveFilter(uint8_t*, uint32_t, uint32_t&) override { return true; }
  bool GetPeakLevels(float (&levels)[4]) override {
    // A fixed level that a test can recognise as coming from the mixer and not from a call's own
    // pipeline.
    for (float& level : levels) level = -6;
    return true;
  }
  // The mixer's thread delivering one stream's frame.
  void Deliver(int32_t streamId, uint8_t* frame, uint32_t length) { streams(owner, streamId, frame, length); }

 private:
  Log& log_;
  bool initialised_ = false;
  int32_t nextStream_ = 1;
};

// The program reaches the service through VTP: the rig's facade, with the
// gateway's address known and the connection type VTP.
class CVtpFacade final : public CForwardingCallP2P {
 public:
  using CForwardingCallP2P::CForwardingCallP2P;
  uint32_t GetConnectionType() override { return CCall::kConnectionVtp; }
  bool GetPSTNGatewayAddress(int, sockaddr_in& address) override {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(5000);
    address.sin_addr.s_addr = htonl(0x7f000001);
    return true;
  }
};

// RTP sessions over VTP that keep what they are given to send.
class CRecordingRtpSessions final : public ICallRtpSessions {
 public:
  bool SessionStart(const std::string&, int32_t, uint8_t, int32_t, int32_t payloadSize, Vtp::Rtp::IRtp*,
                    Vtp::CVtpChannel*& session, std::string&) override {
    // Kept because Send receives a payload without its length. There is one size for all sessions,
    // so a later SessionStart with another size would change how much Send copies for earlier
    // ones.
    payloadSize_ = static_cast<size_t>(payloadSize);
    // The handle is just a non-null token made from a member's address. Nothing here dereferences
    // it as a channel, and every session gets the same one.
    session = reinterpret_cast<Vtp::CVtpChannel*>(&payloadSize_);
    return true;
  }
  // The bytes are copied, so a test can compare them after the caller's buffer has changed or
  // gone.
  void Send(Vtp::CVtpChannel*, const uint8_t* payload) override { sent.emplace_back(payload, payload + payloadSize_); }
  void Cancel(Vtp::CVtpChannel*) override {}
  std::vector<std::vector<uint8_t>> sent;

 private:
  size_t payloadSize_ = 0;
};

// Each test gets a fresh rig and a conference that owns a recording mixer. The tests drive the
// calls and the conference, then compare the lines returned by Take with the exact sequence
// expected.
class ConferenceTest : public ::testing::Test {
 protected:
  ConferenceTest() {
    auto mixer = std::make_unique<CRecordingMixer>(rig_.media);
    // The raw pointer is taken before ownership moves to the conference; it is valid only as long
    // as conference_ lives.
    mixer_ = mixer.get();
    conference_ = std::make_unique<CConference>(std::move(mixer));
  }
  // The conference goes first, while the rig's calls and the log its mixer writes to still exist.
  // Declaring conference_ last gives the same order; the reset makes it explicit.
  ~ConferenceTest() override { conference_.reset(); }

  // An outbound telephone call in `slot` on A-law: connected, or held by
  // the user, or only accepted by the gateway.
  enum EStage { kAccepted, kConnected, kHeld };
  // Sets the slot as the rig's next id, then plays the gateway's messages up to the wanted stage.
  CCall& Call(int slot, EStage stage) {
    rig_.p2p.nextId = slot;
    CCall& call = rig_.NewCall();
    EXPECT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
    call.MessageFromOtherParty(StartResponse(1, GatewayMedia(5000, {1})));
    // The stages are ordered, so kHeld passes through here as well: such a call is first connected
    // and then held below.
    if (stage >= kConnected) {
      call.MessageFromOtherParty(CallRinging());
      call.MessageFromOtherParty(CallConnected());
    }
    if (stage == kHeld) call.Hold(true, false);
    return call;
  }
  // Keeps the mixer lines, the starts and stops of a call's own pipeline and the media sent, and
  // drops the rest of the rig's log. A zero result from rfind at position 0 is a prefix test,
  // needed where a number follows, as in "ve start 1". Successive calls see only newer lines,
  // which the tests rely on.
  Log Take() {
    Log lines;
    for (const std::string& line : rig_.TakeMedia())
      if (line.rfind("mix ", 0) == 0 || line == "ve stop" || line.rfind("ve start", 0) == 0 ||
          line.rfind("media", 0) == 0)
        lines.push_back(line);
    return lines;
  }

  // The path to the service through VTP, for the calls that use it; they
  // outlive the rig's calls.
  std::unique_ptr<CVtpFacade> vtp_;
  // Declared before rig_, and so destroyed after it, because calls in the rig may still hold a
  // session from here.
  CRecordingRtpSessions sessions_;
  CCallRig rig_;
  CRecordingMixer* mixer_ = nullptr;
  std::unique_ptr<CConference> conference_;
};

TEST_F(ConferenceTest, TheFirstHeldCallStartsTheMixerAndTalksAgainASecondJoins) {
  CCall& a = Call(3, kHeld);
  CCall& b = Call(5, kConnected);
  // Without this check a call that was never held would also end up connected, and the test of
  // resuming would prove nothing.
  ASSERT_EQ(a.GetState(), kCallLocalHeld);
  rig_.Clear();

  EXPECT_TRUE(conference_->Add(a));
  EXPECT_EQ(conference_->GetState(), CConference::kRunning);
  EXPECT_EQ(a.GetState(), kCallConnected) << "resumed";
  EXPECT_TRUE(a.IsInConference());
  // The comparison fixes the order too: the call's own pipeline stops after its stream has been
  // added and before the mixer's output for it starts.
  EXPECT_EQ(Take(), (Log{"mix init 18", "mix add 1 -> 1", "ve stop", "mix out 1"}));

  EXPECT_TRUE(conference_->Add(b));
  EXPECT_EQ(conference_->GetCount(), 2);
  // No second "mix init": the running mixer is reused, and the second call differs only in its
  // stream id.
  EXPECT_EQ(Take(), (Log{"mix add 1 -> 2", "ve stop", "mix out 2"}));

  // Adding a call that is in changes nothing.
  EXPECT_TRUE(conference_->Add(b));
  EXPECT_EQ(conference_->GetCount(), 2);
  EXPECT_TRUE(Take().empty());

  // While in, the calls' queries follow the conference.
  float levels[4] = {};
  EXPECT_TRUE(a.GetPeakLevels(levels));
  // -6 is the recording mixer's value, so the query was answered by the conference.
  EXPECT_EQ(levels[0], -6);
}

// Each case brings a new call to one state short of connected and offers it to a conference that
// has not started. The mixer must not even be initialised.
TEST_F(ConferenceTest, CallsThatAreStillBeingSetUpAreIgnored) {
  struct Case {
    const char* name;
    uint32_t state;
    std::function<void(CCall&)> start;
  };
  const Case cases[] = {
      {"inbound, the gateway's address still to come", kCallRemoteStarting,
       [](CCall& call) {
         const IEMediaInfoV2 media = GatewayMedia(0);
         EXPECT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
       }},
      {"inbound, accepted", kCallLocalAccepted,
       [](CCall& call) {
         const IEMediaInfoV2 media = GatewayMedia(5000);
         EXPECT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
       }},
      {"outbound, accepted by the gateway", kCallRemoteAccepted,
       [](CCall& call) {
         EXPECT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
         call.MessageFromOtherParty(StartResponse(1, GatewayMedia(5000, {1})));
       }},
  };
  int slot = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slots 3, 4 and 5 in turn, so the calls of earlier cases, which still exist in the rig, do
    // not share an id with the new one.
    rig_.p2p.nextId = slot++;
    CCall& call = rig_.NewCall();
    c.start(call);
    ASSERT_EQ(call.GetState(), c.state);
    rig_.Clear();
    EXPECT_TRUE(conference_->Add(call)) << "true, though ignored";
    EXPECT_EQ(conference_->GetState(), CConference::kNull);
    EXPECT_FALSE(call.IsInConference());
    EXPECT_TRUE(Take().empty());
  }
}

TEST_F(ConferenceTest, AFailingMixerLeavesTheCallOutsideAndHeld) {
  struct Case {
    const char* name;
    bool initOk, addOk;
    Log mixer;
  };
  const Case cases[] = {
      {"initialisation fails", false, true, {"mix init 18"}},
      {"the stream cannot be added", true, false, {"mix init 18", "mix add 1 failed", "mix stop"}},
  };
  int slot = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCall& call = Call(slot++, kHeld);
    rig_.Clear();
    // Both switches are set in every round, so no case inherits the previous one's failure.
    mixer_->initOk = c.initOk;
    mixer_->addOk = c.addOk;
    // Add returns true even when the mixer fails, so its result does not tell whether the call
    // joined; the state and IsInConference do.
    EXPECT_TRUE(conference_->Add(call));
    EXPECT_EQ(conference_->GetState(), CConference::kNull);
    EXPECT_EQ(call.GetState(), kCallLocalHeld);
    EXPECT_FALSE(call.IsInConference());
    // Only the second case has "mix stop", because only there did the mixer start. Neither has "ve
    // stop": the call's own pipeline is left alone until its stream exists.
    EXPECT_EQ(Take(), c.mixer);
  }
}

TEST_F(ConferenceTest, APulledCallGetsItsOwnPipelineBackAndIsHeldTheOtherGoesOnAlone) {
  CCall& a = Call(3, kConnected);
  CCall& b = Call(5, kConnected);
  CCall& outside = Call(7, kConnected);
  conference_->Add(a);
  conference_->Add(b);
  rig_.Clear();

  conference_->Remove(outside);
  EXPECT_EQ(conference_->GetCount(), 2) << "a call that is not in changes nothing";
  EXPECT_TRUE(Take().empty());

  conference_->PullFromConference(b);
  // b joined second and so has stream 2. Its stream is removed before its own pipeline starts
  // again, and there is no "mix stop" while a remains.
  EXPECT_EQ(Take(), (Log{"mix remove 2", "ve start 1"}));
  EXPECT_EQ(b.GetState(), kCallLocalHeld);
  EXPECT_FALSE(b.IsInConference());
  EXPECT_EQ(conference_->GetState(), CConference::kRunning);
  EXPECT_EQ(conference_->GetCount(), 1);

  // The user holds the last call: it leaves the same way, the mixer stops.
  a.Hold(true, false);
  EXPECT_EQ(Take(), (Log{"mix remove 1", "ve start 1", "mix stop"}));
  EXPECT_EQ(a.GetState(), kCallLocalHeld);
  EXPECT_EQ(conference_->GetState(), CConference::kNull);
}

TEST_F(ConferenceTest, AnEndedCallLeavesWithoutItsPipelineAndTheLastStopsTheMixer) {
  CCall& a = Call(3, kConnected);
  CCall& b = Call(5, kConnected);
  conference_->Add(a);
  conference_->Add(b);
  rig_.Clear();

  b.MessageFromOtherParty(SessionEnd(1));
  EXPECT_EQ(b.GetState(), kCallFinal);
  // No "ve start" follows, unlike for a pulled call: a call that has ended needs no pipeline of
  // its own.
  EXPECT_EQ(Take(), (Log{"mix remove 2"}));
  EXPECT_EQ(conference_->GetCount(), 1);
  // Ending from this side takes two steps, the request and the other side's answer. The log is
  // read after both, so the test does not fix at which of them the call leaves.
  a.End("Onhook button pressed", kEndNormal, 8000);
  a.MessageFromOtherParty(SessionEndResponse());
  EXPECT_EQ(Take(), (Log{"mix remove 1", "mix stop"}));
  EXPECT_EQ(conference_->GetState(), CConference::kNull);
}

TEST_F(ConferenceTest, FramesGoBetweenTheCallsAndTheirStreams) {
  CCall& a = Call(3, kConnected);
  CCall& b = Call(5, kConnected);
  conference_->Add(a);
  conference_->Add(b);
  // A known starting position, so that the sequence number and timestamp of the sent frame can be
  // predicted.
  a.SetRtpPosition(7, 1000);
  rig_.Clear();

  // A mixed frame for a's stream goes out through a's own send function.
  std::vector<uint8_t> frame(18 + 160, 0xd5);
  mixer_->Deliver(1, frame.data(), static_cast<uint32_t>(frame.size()));
  EXPECT_EQ(Take(), (Log{"media 7 1000"}));
  EXPECT_EQ(a.GetRtpSequence(), 8u);
  // The timestamp moves by the payload alone: 1000 + 160 = 1160, with the 18 header bytes not
  // counted.
  EXPECT_EQ(a.GetRtpTimestamp(), 1160u);
  ASSERT_EQ(rig_.p2p.frames.size(), 1u);
  EXPECT_EQ(rig_.p2p.frames[0], frame);

  // A stream the conference does not know: dropped.
  mixer_->Deliver(9, frame.data(), static_cast<uint32_t>(frame.size()));
  EXPECT_TRUE(Take().empty());

  // A frame received for b feeds b's stream, not b's own pipeline.
  uint8_t payload[160] = {};
  // The received payload comes without header room, so the mixer is given the full 160 bytes, with
  // sequence number 44 passed on unchanged.
  b.RemoteData(payload, sizeof payload, 44);
  EXPECT_EQ(Take(), (Log{"mix frame 2 160 44"}));
}

TEST_F(ConferenceTest, AMixedFrameReachesACallCarriedOverVtpThroughItsRtpSession) {
  // The facade and the sessions are put into the environment before the call is created, so that
  // its setup already finds the VTP path.
  vtp_ = std::make_unique<CVtpFacade>(rig_.p2p);
  rig_.env.p2p = vtp_.get();
  rig_.env.rtp = &sessions_;
  CCall& a = Call(3, kConnected);
  ASSERT_TRUE(a.HasVtpSession());
  conference_->Add(a);
  a.SetRtpPosition(7, 1000);
  rig_.Clear();

  std::vector<uint8_t> frame(18 + 160);
  // The bytes run from 0 to 177 and are all different, so a payload cut at the wrong offset would
  // not match.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  // The call protects the payload with its media method (here the rig's
  // stream key at the frame's timestamp) before the session carries it.
  std::vector<uint8_t> payload(frame.begin() + 18, frame.end());
  // The mask uses the timestamp before the frame is sent, 1000 and not 1160. The cast keeps the
  // low eight bits of the sum, so 1000 contributes 232.
  for (uint8_t& byte : payload) byte ^= static_cast<uint8_t>(1000 + CCallRig::CFakeKeys::kStreamMask);
  mixer_->Deliver(1, frame.data(), static_cast<uint32_t>(frame.size()));
  // Checked with ASSERT because the next line reads the first element.
  ASSERT_EQ(sessions_.sent.size(), 1u);
  EXPECT_EQ(sessions_.sent[0], payload);
  EXPECT_TRUE(Take().empty()) << "nothing through the facade";
  EXPECT_EQ(a.GetRtpSequence(), 8u);
  EXPECT_EQ(a.GetRtpTimestamp(), 1160u);
}

}  // namespace
}  // namespace Zorv::Calls
