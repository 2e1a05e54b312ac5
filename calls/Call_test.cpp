/*
 * Drives a call through its states by hand, without sound devices or a gateway. Gateway messages
 * go in through MessageFromOtherParty, media through RemoteData, sound events through the fake
 * engine's FireEvent, and time moves when rig.Advance is called. Results are read from the rig's
 * logs of window codes, sent messages and media; the Take methods empty the log they return, so an
 * expectation covers what happened since the last take or Clear. The rig must outlive its calls,
 * which use its environment and timers.
 */
#include "calls/Call.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "calls/CallTestSupport.h"
#include "voice/Vocoder.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;

// Header room plus 160 payload bytes of one value: these tests look at a frame's arrival or its
// counters, not at its sound.
std::vector<uint8_t> Frame() { return std::vector<uint8_t>(CCall::kFrameHeaderRoom + 160, 0x55); }

// A failed ASSERT in a helper leaves the helper but not the test that called it, so the test runs
// on with a call that did not start.
void StartOutbound(CCall& call) {
  ASSERT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
}

// The port picks the path: with 5000 the call accepts at once, with 0 it waits in
// kCallRemoteStarting for the gateway's media information.
void StartInbound(CCall& call, uint32_t publicPort) {
  const IEMediaInfoV2 media = GatewayMedia(publicPort);
  ASSERT_TRUE(call.StartInboundPSTN(SessionStart(&media), nullptr, 0));
}

// The far side sends a frame every `stepMs` for `totalMs`.
void MediaFor(CCallRig& rig, CCall& call, uint64_t totalMs, uint64_t stepMs = 1000) {
  // The frame comes before the step, so on return the last frame is already stepMs old: 3000 ms in
  // steps of 1000 sends at 0, 1000 and 2000. The step must stay below the silence limit of the
  // state, 5 s before the answer and 15 s once connected.
  for (uint64_t t = 0; t < totalMs; t += stepMs) {
    auto frame = Frame();
    call.RemoteData(frame.data(), static_cast<uint32_t>(frame.size()), 1);
    rig.Advance(stepMs);
  }
}

// ---- Scenarios ----

TEST(CallTest, OutboundCallIsAnsweredAndHungUp) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  int id = -1;
  ASSERT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", &id, nullptr, -1, false));
  // The id is written when the start succeeds; a failed start leaves the caller's variable as it
  // was.
  EXPECT_EQ(7, id);
  EXPECT_EQ((std::vector<uint32_t>{msgAddCallToUI, msgConnecting}), rig.TakeUiCodes());
  // The client's own list in the order for the rig's default connection speed.
  EXPECT_EQ((std::vector<int16_t>{1, 2, 16, 18}),
            std::vector<int16_t>(rig.kernel.lastMedia.tCodecs.Codecs.begin(),
                                 rig.kernel.lastMedia.tCodecs.Codecs.begin() + 4));
  EXPECT_EQ(40000u, rig.kernel.lastMedia.tPublicAddress.port);  // the facade's address goes out

  // The gateway lists 2 before 1, and 2 is selected although the client's own list begins with 1:
  // the order of the offer decides.
  auto accept = StartResponse(1, GatewayMedia(5000, {2, 1}));
  accept.SetPresent(CVoipSignalingMessageV2::ieDestinationV1);
  accept.m_tDestinationV1.sDestination = "Netherlands fixed";
  call.MessageFromOtherParty(accept);
  EXPECT_EQ(kCallRemoteAccepted, call.GetState());
  EXPECT_EQ(2u, call.GetSelectedCodec());
  EXPECT_EQ("Netherlands fixed", call.GetDestinationConfirmed());
  call.MessageFromOtherParty(CallRinging());
  EXPECT_TRUE(call.IsRinging());
  call.MessageFromOtherParty(CallConnected());
  EXPECT_EQ(kCallConnected, call.GetState());
  EXPECT_EQ((std::vector<uint32_t>{8}), rig.kernel.usageEvents);
  // Everything since the start was taken. The ring-back begins with the ringing message and stops
  // once the call is connected, after msgConnected.
  EXPECT_EQ((std::vector<uint32_t>{msgUpdateBanner, msgStartRingback, msgConnected, msgStopRingback}), rig.TakeUiCodes());

  MediaFor(rig, call, 3000);
  std::string duration;
  ASSERT_TRUE(call.GetDurationText(duration));
  EXPECT_EQ("00:00:03", duration);
  // With true the list also holds the view updates that the plain form leaves out: 3000 ms at one
  // per 500 ms makes 6.
  EXPECT_EQ(6u, rig.TakeUiCodes(true).size());  // a view update every 500 ms

  // Ending is a two-step matter here: the call stays in kCallLocalEnding until the gateway
  // answers, then becomes final and goes into the history. It returns to kCallNull 8000 ms later.
  call.End("Onhook button pressed", kEndNormal, 8000);
  EXPECT_EQ(kCallLocalEnding, call.GetState());
  call.MessageFromOtherParty(SessionEndResponse());
  EXPECT_EQ(kCallFinal, call.GetState());
  EXPECT_EQ((std::vector<uint32_t>{msgAppendToHistory, msgCallEnded}), rig.TakeUiCodes());
  EXPECT_EQ("Call ended (You ended the call)", call.GetStateText());
  rig.Advance(7999);
  EXPECT_EQ(kCallFinal, call.GetState());
  rig.Advance(1);
  EXPECT_EQ(kCallNull, call.GetState());
  EXPECT_EQ((std::vector<uint32_t>{msgCleanup}), rig.TakeUiCodes());
  // The answer to the end came without any time passing, so the duration is the 3 s of talk.
  EXPECT_EQ(3u, call.GetDuration());
  EXPECT_EQ((Log{"start", "end 1 1", "stats"}), rig.TakeSent());
  EXPECT_TRUE(call.AppendedToHistory());
}

TEST(CallTest, InboundCallWithAPublicPortRingsAtTheFirstMediaAndIsAnswered) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartInbound(call, 5000);
  EXPECT_EQ(kCallLocalAccepted, call.GetState());
  EXPECT_EQ("+31201234567", call.GetNumber());
  EXPECT_EQ((std::vector<uint32_t>{}), rig.TakeUiCodes());  // not shown before it rings
  // The first frame is what moves the call from accepted to ringing; until then the window knows
  // nothing of it.
  MediaFor(rig, call, 1000);
  EXPECT_EQ(kCallLocalRinging, call.GetState());
  EXPECT_EQ((std::vector<uint32_t>{msgAddCallToUI, msgPresentInboundCall}), rig.TakeUiCodes());
  call.Answer();
  EXPECT_EQ(kCallConnected, call.GetState());
  MediaFor(rig, call, 2000);
  // When the far side ends the call there is nothing to wait for: the response goes out and the
  // call is final at once.
  call.MessageFromOtherParty(SessionEnd(1, "", true));
  EXPECT_EQ(kCallFinal, call.GetState());
  EXPECT_EQ(kEndNormal, call.GetEndCause());
  EXPECT_EQ("The other party ended the call", call.GetEndCauseString());
  EXPECT_EQ((Log{"startresponse 0 1", "ringing", "connected", "endresponse", "stats"}), rig.TakeSent());
  rig.Advance(CCall::kCleanupMs);
  EXPECT_EQ(kCallNull, call.GetState());
}

TEST(CallTest, InboundCallWithoutAddressWaitsForTheSessionMediaInfo) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartInbound(call, 0);
  EXPECT_EQ(kCallRemoteStarting, call.GetState());
  // Of the offer 18, 2 the first is taken, and the call continues as if the port had been known
  // from the start.
  call.MessageFromOtherParty(SessionMediaInfo(GatewayMedia(6000, {18, 2})));
  EXPECT_EQ(kCallLocalAccepted, call.GetState());
  EXPECT_EQ(18u, call.GetSelectedCodec());
  MediaFor(rig, call, 1000);
  EXPECT_EQ(kCallLocalRinging, call.GetState());
  call.Answer();
  EXPECT_EQ(kCallConnected, call.GetState());
  // Without an address the answer carries the client's whole codec list. With a known port, as in
  // the test above, it carries a single codec.
  EXPECT_EQ((Log{"startresponse 0 1 2 16 18", "ringing", "connected"}), rig.TakeSent());
}

TEST(CallTest, RejectedInboundCallRecordsAndSendsRejected) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartInbound(call, 5000);
  MediaFor(rig, call, 1000);
  rig.Clear();
  // The button passes kEndNormal, but an inbound call that still rings was not answered, so the
  // call turns the cause into kEndRejected, 24 in both the message and the history record.
  call.End("Onhook button pressed", kEndNormal, 8000);
  call.MessageFromOtherParty(SessionEndResponse());
  EXPECT_EQ((Log{"end 1 24", "stats"}), rig.TakeSent());
  EXPECT_EQ(kEndRejected, call.GetEndCause());
  EXPECT_EQ(kEndAtClient, call.GetEndLocation());
  EXPECT_EQ("You rejected the call", call.GetEndCauseString());
  const CHistoryCall record = call.ToHistoryRecord();
  EXPECT_EQ(24, record.endCause);
  EXPECT_EQ(0, record.duration);
}

TEST(CallTest, ConnectedCallWithoutMediaEndsAfterFifteenSeconds) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartOutbound(call);
  call.MessageFromOtherParty(StartResponse(1));
  call.MessageFromOtherParty(CallConnected());
  MediaFor(rig, call, 10000);
  // The last frame of the 10 s came at 9000 ms. Another one at 10000 ms restarts the silence
  // watch, so it expires at exactly 25000 ms.
  auto frame = Frame();
  call.RemoteData(frame.data(), static_cast<uint32_t>(frame.size()), 1);
  rig.TakeSent();
  rig.Advance(CCall::kDataConnectedMs - 1);
  EXPECT_EQ(kCallConnected, call.GetState());
  rig.Advance(1);
  EXPECT_EQ(kCallLocalEnding, call.GetState());
  EXPECT_EQ("Sorry, no data received from the other party", call.GetEndCauseString());
  EXPECT_EQ(25u, call.GetDuration());  // talk time up to the end
  rig.Advance(CCall::kResponseExpectedMs);  // nobody answers the end either
  EXPECT_EQ(kCallFinal, call.GetState());
  rig.Advance(CCall::kCleanupMs);
  EXPECT_EQ(kCallNull, call.GetState());
  EXPECT_EQ((Log{"end 1 27", "stats"}), rig.TakeSent());
  // Final takes the time again: the unanswered end's wait counts too.
  EXPECT_EQ(55u, call.GetDuration());
}

TEST(CallTest, UnansweredCallEndsAsNoAnswerAfterTwoMinutesOfRinging) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartOutbound(call);
  call.MessageFromOtherParty(StartResponse(1));
  call.MessageFromOtherParty(CallRinging());
  rig.TakeSent();
  // Frames each second are needed, since 5 s of silence while ringing would end the call long
  // before the two minutes are over.
  MediaFor(rig, call, CCall::kNoAnswerMs - 1000);  // the ring-back keeps the media alive
  EXPECT_EQ(kCallRemoteRinging, call.GetState());
  MediaFor(rig, call, 1000);
  EXPECT_EQ(kCallLocalEnding, call.GetState());
  EXPECT_EQ((Log{"end 1 3"}), rig.TakeSent());
  EXPECT_EQ("The other party did not answer your call", call.GetEndCauseString());
}

TEST(CallTest, SessionMediaInformationWhileRingingMovesTheMediaAndEndsTheSilenceWatch) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartOutbound(call);
  call.MessageFromOtherParty(StartResponse(1, GatewayMedia(5000, {1})));
  call.MessageFromOtherParty(CallRinging());
  auto frame = Frame();
  call.OnMicrophoneFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  call.OnMicrophoneFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  // A frame from the microphone adds 1 to the sequence and its 160 samples to the timestamp, so
  // two frames give 2 and 320.
  EXPECT_EQ(2u, call.GetRtpSequence());
  EXPECT_EQ(320u, call.GetRtpTimestamp());
  rig.TakeP2P();
  call.MessageFromOtherParty(SessionMediaInfo(GatewayMedia(7000, {18})));
  EXPECT_EQ((Log{"modify 7000 m3 key"}), rig.TakeP2P());
  // A new media address starts the stream afresh: both counters go back to zero, and the next
  // frame goes out as sequence 0, timestamp 0.
  EXPECT_EQ(0u, call.GetRtpSequence());
  EXPECT_EQ(0u, call.GetRtpTimestamp());
  EXPECT_EQ(18u, call.GetSelectedCodec());
  call.OnMicrophoneFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  EXPECT_EQ((Log{"media 0 0"}), rig.TakeP2P());
  // 60 s is far beyond the 5 s silence limit for ringing, yet short of the 120 s after which an
  // unanswered call ends by itself.
  rig.Advance(60000);  // the moved media may stay silent: nothing ends the call
  EXPECT_EQ(kCallRemoteRinging, call.GetState());
}

TEST(CallTest, VoicemailPlaysTheGreetingThenTheBeepThenRecordsUntilTheLimit) {
  char folderTemplate[] = "/tmp/calls-vm-XXXXXX";
  // mkdtemp writes the name it chose over the X characters, so the template has to be a writable
  // array.
  ASSERT_NE(nullptr, mkdtemp(folderTemplate));
  const std::string folder = folderTemplate;
  CCallRig rig;
  rig.env.userFolder = [folder] { return folder; };
  CCall& call = rig.NewCall();
  StartInbound(call, 5000);
  MediaFor(rig, call, 1000);
  rig.Clear();
  call.Event(evtActivateVoiceMail);
  EXPECT_EQ(kCallConnected, call.GetState());
  EXPECT_EQ("Playing welcome message", call.GetStateText());
  EXPECT_EQ((Log{"connected"}), rig.TakeSent());
  rig.TakeMedia();
  // The fake engine does not finish sounds by itself; event 1 with a play id says that this sound
  // is complete. The greeting's event starts the beep, and the beep's event starts the recording.
  rig.lastVoiceEngine->FireEvent(1, CCall::kPlayGreeting);
  EXPECT_EQ((Log{"ve sound 874 id3"}), rig.TakeMedia());
  rig.lastVoiceEngine->FireEvent(1, CCall::kPlayBeep);
  const Log recording = rig.TakeMedia();
  ASSERT_EQ(1u, recording.size());
  EXPECT_EQ(0u, recording[0].rfind("ve record " + folder + "/vm_", 0)) << recording[0];
  EXPECT_EQ("Recording voicemail message", call.GetStateText());
  EXPECT_TRUE(call.IsVoiceMailNew());
  EXPECT_TRUE(call.IsTimerRunning("VoiceMailLimit"));
  // What a caller leaves is never played to a caller.
  EXPECT_FALSE(call.RemotePlayBackAllowed());

  // The frames keep the 15 s silence limit from ending the call before the recording limit does.
  MediaFor(rig, call, CCall::kVoiceMailLimitMs);
  EXPECT_EQ(kCallLocalEnding, call.GetState());
  EXPECT_EQ(kEndRecordingLimitReached, call.GetEndCause());
  EXPECT_EQ("The maximum recording time was reached", call.GetEndCauseString());
  EXPECT_EQ((Log{"end 1 38"}), rig.TakeSent());
  std::filesystem::remove_all(folder);
}

TEST(CallTest, HashSkipsTheGreetingAndTheBeep) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartInbound(call, 5000);
  MediaFor(rig, call, 1000);
  call.Event(evtActivateVoiceMail);
  rig.TakeMedia();
  // The digit by itself just stops the sound. The beep waits for the engine's event 5, so a
  // skipped greeting and a completed one lead to the same next step.
  rig.lastVoiceEngine->FireEvent(3, '#');
  EXPECT_EQ((Log{"ve playstop"}), rig.TakeMedia());
  rig.lastVoiceEngine->FireEvent(5, CCall::kPlayGreeting);  // the stop comes back as a cancelled sound
  EXPECT_EQ((Log{"ve sound 874 id3"}), rig.TakeMedia());
  rig.lastVoiceEngine->FireEvent(3, '5');  // other digits do nothing
  EXPECT_EQ((Log{}), rig.TakeMedia());
}

TEST(CallTest, HoldAndResumeOfATelephoneCallStayLocal) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartOutbound(call);
  call.MessageFromOtherParty(StartResponse(1));
  call.MessageFromOtherParty(CallConnected());
  rig.Clear();
  call.Hold(true, false);
  EXPECT_TRUE(call.IsHeld());
  call.Hold(true, true);  // already held: the flag of the first hold stays
  call.Hold(false, true);  // a group-wide resume leaves the user's own hold
  EXPECT_TRUE(call.IsHeld());
  // The resume has to match the way the call was held: the user's own hold ends with the user's
  // own resume.
  call.Hold(false, false);
  EXPECT_EQ(kCallConnected, call.GetState());
  EXPECT_EQ((Log{}), rig.TakeSent());  // no message to the gateway
  // The second hold and the group-wide resume leave no code here, because neither changed the
  // state.
  EXPECT_EQ((std::vector<uint32_t>{msgLocalHeld, msgConnected}), rig.TakeUiCodes());
}

// ---- Timers ----

struct TimerCase {
  const char* name;
  // Brings a new call to the state the case starts from. The clock does not move meanwhile, so
  // expiryMs counts from the moment it returns.
  void (*reach)(CCallRig& rig, CCall& call);
  uint64_t expiryMs;
  bool keepMedia;  // the far side sends a frame every second meanwhile
  uint32_t before;
  uint32_t after;
  // -1 leaves the cause unchecked, for cases where the timer does not end the call.
  int cause;
  // What goes out at the moment of expiry; before it, nothing may.
  Log sentAfter;
};

// These helpers build on one another, from starting to final, so a change in an early one shifts
// the starting point of the later cases. The inbound one stands apart.
void ToStarting(CCallRig&, CCall& call) { StartOutbound(call); }
void ToAccepted(CCallRig& rig, CCall& call) {
  ToStarting(rig, call);
  call.MessageFromOtherParty(StartResponse(1));
}
void ToRinging(CCallRig& rig, CCall& call) {
  ToAccepted(rig, call);
  call.MessageFromOtherParty(CallRinging());
}
void ToConnected(CCallRig& rig, CCall& call) {
  ToRinging(rig, call);
  call.MessageFromOtherParty(CallConnected());
}
void ToFinal(CCallRig& rig, CCall& call) {
  ToConnected(rig, call);
  call.MessageFromOtherParty(SessionEnd());
}
void ToInboundAccepted(CCallRig&, CCall& call) { StartInbound(call, 5000); }

// One row for a deadline. An expiry that leads to kCallLocalEnding sends an end and then awaits
// its response; one that leads straight to kCallFinal sends the statistics alone. The 120 s row
// keeps media flowing, as the 5 s silence limit would otherwise come first.
const TimerCase kTimerCases[] = {
    {"ticker plays after 5 s", ToStarting, CCall::kTickerMs, false, kCallLocalStarting, kCallLocalStarting, -1, {}},
    {"no answer to the start after 30 s", ToStarting, CCall::kResponseExpectedMs, false, kCallLocalStarting,
     kCallFinal, kEndNetworkFailure, {"stats"}},
    {"dialling longer than 40 s", ToAccepted, CCall::kDialingTimeoutMs, false, kCallRemoteAccepted, kCallFinal,
     kEndNetworkFailure, {"stats"}},
    {"ringing longer than 120 s", ToRinging, CCall::kNoAnswerMs, true, kCallRemoteRinging, kCallLocalEnding,
     kEndNoAnswer, {"end 1 3"}},
    {"no media for 5 s while ringing", ToRinging, CCall::kDataBeforeAnswerMs, false, kCallRemoteRinging,
     kCallLocalEnding, kEndNoMediaReceived, {"end 1 27"}},
    {"no first media for 5 s on an inbound call", ToInboundAccepted, CCall::kDataBeforeAnswerMs, false,
     kCallLocalAccepted, kCallLocalEnding, kEndNoMediaReceived, {"end 0 27"}},
    {"no media for 15 s while connected", ToConnected, CCall::kDataConnectedMs, false, kCallConnected,
     kCallLocalEnding, kEndNoMediaReceived, {"end 1 27"}},
    {"cleanup 8 s after the end", ToFinal, CCall::kCleanupMs, false, kCallFinal, kCallNull, -1, {}},
};

TEST(CallTest, TimersExpireOnTheFakeClock) {
  for (const TimerCase& c : kTimerCases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = rig.NewCall();
    c.reach(rig, call);
    rig.Clear();
    // Both ways stop 1 ms short of the deadline. With media, 120000 ms becomes 119000 + 999; the
    // last frame came at 118000, so the silence stays under 2 s.
    if (c.keepMedia) {
      MediaFor(rig, call, c.expiryMs - 1000);
      rig.Advance(999);
    } else {
      rig.Advance(c.expiryMs - 1);
    }
    // Comparing the names makes a failure readable, where the bare state numbers would not be.
    EXPECT_STREQ(CallStateToString(c.before), CallStateToString(call.GetState()));
    EXPECT_EQ((Log{}), rig.TakeSent());
    rig.Advance(1);
    EXPECT_STREQ(CallStateToString(c.after), CallStateToString(call.GetState()));
    if (c.cause >= 0) {
      EXPECT_EQ(static_cast<uint32_t>(c.cause), call.GetEndCause());
    }
    EXPECT_EQ(c.sentAfter, rig.TakeSent());
  }
}

TEST(CallTest, TickerPlaysTheTickerSoundOnce) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartOutbound(call);
  rig.TakeMedia();
  // Three ticker periods make 15 s, still below the 30 s in which the start must be answered, so a
  // repeated sound would show here.
  rig.Advance(CCall::kTickerMs * 3);
  EXPECT_EQ((Log{"local 0 718"}), rig.TakeMedia());
}

TEST(CallTest, CreditBeepOneMinuteBeforeTheCreditRunsOut) {
  CCallRig rig;
  // 1.00 of credit at 0.01 a minute... in the service's units: credit is
  // negated, in 1/100000; tariff in millionths per interval.
  auto& call = *new CCall(rig.env, CCallRig::kWindow, CCallRig::kUiMessage, false, {}, {}, true, -2000);
  // Takes ownership of the call. Declared after the rig, it is destroyed before it.
  std::unique_ptr<CCall> owned(&call);
  StartOutbound(call);
  IEChargeInfoV2 charge;
  charge.iSetupCharge = 0;
  charge.iTariff = 100;
  charge.uiTariffInterval = 1;
  auto accept = StartResponse(1);
  accept.SetPresent(CVoipSignalingMessageV2::ieChargeInfoV2);
  accept.m_tChargeInfoV2 = charge;
  call.MessageFromOtherParty(accept);
  call.MessageFromOtherParty(CallConnected());
  // (2000 × 10) ÷ 100 × 1 = 200 s of credit: the beep comes after 140 s.
  EXPECT_TRUE(call.IsTimerRunning("BeepTimer"));
  rig.TakeMedia();
  rig.TakeUiCodes();
  // Steps of 10 s stay below the 15 s silence limit, and the fourteenth ends exactly at 140 s,
  // when the beep is due.
  MediaFor(rig, call, 140000, 10000);
  EXPECT_EQ((std::vector<uint32_t>{msgOneMinuteLeft}), rig.TakeUiCodes());
  Log media = rig.TakeMedia();
  EXPECT_NE(media.end(), std::find(media.begin(), media.end(), "local 0 874"));
  call.End("x", kEndNormal, 8000);
}

// ---- Starting ----

TEST(CallTest, StartFailuresLeaveTheCallInNullWithTheirCause) {
  struct Case {
    const char* name;
    void (*setup)(CCallRig& rig);
    uint32_t cause;
    const char* text;
  };
  const Case cases[] = {
      {"not logged on", [](CCallRig& r) { r.kernel.loggedOn = false; }, kEndClientLoggedOff, ""},
      {"no voice engine", [](CCallRig& r) { r.voiceEngineAvailable = false; }, kEndSoundDeviceProblems,
       "Unable to init"},
      {"voice engine does not initialise", [](CCallRig& r) { r.voiceInitOk = false; }, kEndSoundDeviceProblems,
       "Unable to init"},
      {"key container does not open", [](CCallRig& r) { r.keysOpen = false; }, kEndCryptoError,
       "Failed to start encryption"},
      {"session key not taken", [](CCallRig& r) { r.keysImport = false; }, kEndCryptoError,
       "Failed to set the session key"},
  };
  // Each case breaks a single condition on a new rig. A failed start must leave the call as it
  // was, in kCallNull with nothing sent, and tell the reason through cause and text alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    c.setup(rig);
    CCall& call = rig.NewCall();
    // An unlikely value, to show that a failed start does not write the id.
    int id = 99;
    EXPECT_FALSE(call.StartOutboundPSTN("+3120", 528, false, "", &id, nullptr, -1, false));
    EXPECT_EQ(99, id);
    EXPECT_EQ(kCallNull, call.GetState());
    EXPECT_EQ(c.cause, call.GetEndCause());
    EXPECT_EQ(kEndAtClient, call.GetEndLocation());
    EXPECT_EQ(c.text, call.GetEndText());
    EXPECT_EQ((Log{}), rig.TakeSent());
    EXPECT_EQ((Log{}), rig.TakeP2P());
  }
}

TEST(CallTest, InboundNumberIsShownAsTheUserExpects) {
  struct Case {
    const char* source;
    bool restricted;
    const char* shown;
  };
  // Bare international digits gain a plus; a number that has one, or the 0031-20 form, stays as it
  // came. An empty source becomes a text, and the restriction wins over a number that was sent
  // along.
  const Case cases[] = {
      {"31201234567", false, "+31201234567"},
      {"+31201234567", false, "+31201234567"},
      {"0031-20", false, "0031-20"},
      {"", false, "No number"},
      {"31201234567", true, "private number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    CCallRig rig;
    CCall& call = rig.NewCall();
    const IEMediaInfoV2 media = GatewayMedia(5000);
    auto start = SessionStart(&media, c.source);
    start.m_tSourceV3.bPresentationRest = c.restricted;
    ASSERT_TRUE(call.StartInboundPSTN(start, nullptr, 0));
    EXPECT_EQ(c.shown, call.GetNumber());
  }
}

TEST(CallTest, InboundStartWithoutMediaInformationIsRefusedWithoutAnswer) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  // The refusal shows in the return value and the end cause. No message tells the gateway, as the
  // empty log below confirms.
  EXPECT_FALSE(call.StartInboundPSTN(SessionStart(nullptr), nullptr, 0));
  EXPECT_EQ(kEndClientSystemError, call.GetEndCause());
  EXPECT_EQ("Missing MediaInfo", call.GetEndText());
  EXPECT_EQ((Log{}), rig.TakeSent());
  EXPECT_EQ(kCallNull, call.GetState());
}

// ---- The object ----

TEST(CallTest, SettingTheSameStateDoesNothing) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartOutbound(call);
  rig.Clear();
  call.SetState(kCallLocalStarting);
  // Asks for the view updates too, since a real change of state posts msgUpdateCall and would
  // otherwise pass unseen.
  EXPECT_EQ((std::vector<uint32_t>{}), rig.TakeUiCodes(true));
  call.SetState(kCallRemoteAccepted);
  EXPECT_EQ((std::vector<uint32_t>{msgUpdateCall}), rig.TakeUiCodes(true));
}

TEST(CallTest, UiCodesToAClosedWindowAreDropped) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  // The window goes before the call starts, so neither starting nor ending may leave a post
  // behind.
  rig.ui.RemoveWindow(CCallRig::kWindow);
  StartOutbound(call);
  call.End("x", kEndNormal, 8000);
  EXPECT_EQ(0u, rig.ui.Posts().size());
}

TEST(CallTest, DisplayNameFallsBackToNumberThenToTheId) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  // Before the start there is neither name nor number, and the id is still -1.
  EXPECT_EQ("Callid -1", call.GetDisplayName());
  StartOutbound(call);
  EXPECT_EQ("+31201234567", call.GetDisplayName());
  call.SetName("Anna");
  EXPECT_EQ("Anna", call.GetDisplayName());
  call.End("x", kEndNormal, 8000);
}

TEST(CallTest, DeletingALiveCallReportsItAndStopsItsTimers) {
  CCallRig rig;
  {
    CCall call(rig.env, CCallRig::kWindow, CCallRig::kUiMessage);
    StartOutbound(call);
    call.MessageFromOtherParty(StartResponse(1));
    call.MessageFromOtherParty(CallConnected());
    // Makes sure timers were running, so that the zero after the block proves the destructor
    // stopped them.
    EXPECT_NE(0u, rig.timers.Count());
  }
  EXPECT_EQ(0u, rig.timers.Count());
  EXPECT_EQ((Log{"Call not in state NULL yet|State = Connected"}), rig.kernel.reports);
}

TEST(CallTest, EndToneIsBusyForABusyFailureAndNoneOnceConnected) {
  struct Case {
    const char* name;
    uint32_t cause;
    bool connectForASecond;
    const char* tone;  // nullptr: none
  };
  const Case cases[] = {
      {"busy before the answer", kEndBusy, false, "local 1 182"},
      {"failure before the answer", kEndRejected, false, "local 1 183"},
      {"answered elsewhere", kEndAnswered, false, nullptr},
      {"after a second of talk", kEndNormal, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallRig rig;
    CCall& call = rig.NewCall();
    StartOutbound(call);
    call.MessageFromOtherParty(StartResponse(1));
    if (c.connectForASecond) {
      call.MessageFromOtherParty(CallConnected());
      MediaFor(rig, call, 1000);
    }
    rig.TakeMedia();
    // The cause is set before the state, because the tone is chosen on entering kCallFinal. Doing
    // both by hand skips the ending messages.
    call.SetEndCause(c.cause, kEndAtFarSide, {});
    call.SetState(kCallFinal);
    const Log media = rig.TakeMedia();
    // Matches by prefix, so any end tone counts and not just the two in the table.
    const bool played = std::find_if(media.begin(), media.end(), [](const std::string& l) {
                          return l.rfind("local 1 ", 0) == 0;
                        }) != media.end();
    if (c.tone == nullptr) {
      EXPECT_FALSE(played);
    } else {
      EXPECT_NE(media.end(), std::find(media.begin(), media.end(), c.tone));
    }
  }
}

TEST(CallTest, DtmfGoesAsSignallingOrIntoTheVoiceEngine) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  StartOutbound(call);
  rig.TakeMedia();
  // Here the digit goes into the voice engine and the result is true. The setting is looked at for
  // each digit, so switching it during the call takes effect at once; a false result then does not
  // mean the digit was lost.
  EXPECT_TRUE(call.DTMF('5'));
  EXPECT_EQ((Log{"ve dtmf 5"}), rig.TakeMedia());
  rig.kernel.dtmfSignalling = true;
  EXPECT_FALSE(call.DTMF('#'));  // sent all the same
  EXPECT_EQ((Log{"start", "dtmf #"}), rig.TakeSent());
  call.End("x", kEndNormal, 8000);
}

TEST(CallTest, AddContactOfferOnlyForTelephoneCallsWithTheSettingOn) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  call.SetAutoAddContactTimer(1000);  // no type yet: nothing
  EXPECT_FALSE(call.IsTimerRunning("AutoAddContact"));
  StartOutbound(call);
  call.SetAutoAddContactTimer(20000);
  rig.TakeUiCodes();
  // 20 s stays within the 30 s allowed for the answer to the start, so the offer is the one code
  // expected.
  rig.Advance(20000);
  EXPECT_EQ((std::vector<uint32_t>{msgOptAddContact}), rig.TakeUiCodes());
  rig.kernel.autoPhonebook = false;
  call.SetAutoAddContactTimer(1000);
  EXPECT_FALSE(call.IsTimerRunning("AutoAddContact"));
  call.End("x", kEndNormal, 8000);
}

}  // namespace
}  // namespace Zorv::Calls

namespace Zorv::Calls {
namespace {

TEST(CallCodecTest, OwnListFollowsTheConnectionSpeedAndOffersOnlyWhatThisBuildRuns) {
  struct Case {
    uint32_t speed;
    std::vector<int16_t> order;
  };
  const Case cases[] = {{0, {1, 2, 16, 18}}, {1, {16, 18, 2, 1}}};
  for (const Case& c : cases) {
    Calls::Test::CCallRig rig;
    rig.kernel.connectionSpeed = c.speed;
    CCall& call = rig.NewCall();
    ASSERT_TRUE(call.StartOutboundPSTN("+3120", 528, false, "", nullptr, nullptr, -1, false));
    std::vector<int16_t> wanted;
    // Codecs this build cannot run drop out of the wanted list while the rest keep their order.
    for (int16_t codec : c.order)
      if (VocoderTypeAvailable(static_cast<uint32_t>(codec))) wanted.push_back(codec);
    const auto& codecs = rig.kernel.lastMedia.tCodecs;
    // ValidCodecs says how many entries count; what lies behind them in the array is not compared.
    EXPECT_EQ(wanted, std::vector<int16_t>(codecs.Codecs.begin(), codecs.Codecs.begin() + codecs.ValidCodecs));
    EXPECT_TRUE(rig.kernel.lastMedia.tMediaEncapsulation.bZorvCustom1);
    EXPECT_FALSE(rig.kernel.lastMedia.tMediaEncapsulation.bRtp);
    call.End("x", 1, 8000);
  }
}

TEST(CallCodecTest, BestOfferedCodecIsTheFirstThisClientTakes) {
  struct Case {
    std::vector<int16_t> offered;
    bool found;
    uint32_t codec;
  };
  // The gateway's order decides: of 6, 16, 2 the first two are passed over and 2 is taken, and of
  // 18, 1 it is 18. An empty offer finds nothing.
  const Case cases[] = {
      {{6, 16, 2}, true, 2}, {{16, 7}, false, 0}, {{}, false, 0}, {{18, 1}, true, 18}, {{0, 11, 10}, true, 10},
  };
  Calls::Test::CCallRig rig;
  CCall& call = rig.NewCall();
  for (const Case& c : cases) {
    // Starting from 99 shows that the output is written either way: it becomes 0 when no codec
    // fits.
    uint32_t codec = 99;
    EXPECT_EQ(c.found, call.SelectBestInCodec(Calls::Test::GatewayMedia(1, c.offered), codec));
    EXPECT_EQ(c.codec, codec);
  }
}

}  // namespace
}  // namespace Zorv::Calls
