/*
 * Runs one voice call, PSTN or peer-to-peer, from its start to its history record. User
 * operations, timers, network callbacks and the voice engine become events; Event hands each to
 * the state machine chosen by type_, so type_ must be set before the first one. SetState changes
 * the state and runs the exit and entry actions: timers, tones, end stamps and window messages.
 * Audio leaves through SendMediaFrame and is played through PlayMediaFrame. Methods that take the
 * framework lock call one another, as TimerHandler does with PlayStart, so the lock must allow its
 * own thread in again.
 */
#include "calls/Call.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/computation/SettingsStore.h"
#include "calls/Conference.h"
#include "engine/KernelSessionHost.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/brand/UserFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "net/udp/AsyncUdp.h"
#include "net/udp/RtpHeader.h"
#include "p2p/session/MessageMediaInfo.h"
#include "voice/Vocoder.h"
#include "voice/types/VocoderTypes.h"

namespace Zorv::Calls {

using namespace Engine;

namespace {

// One static object serves all default-constructed calls. It gives them a valid env_, which the
// rest of the class dereferences without a test; only the services inside it are checked for null.
SCallEnvironment& HistoryEnvironment() {
  // A history record posts nothing and runs no machine; it only reads the
  // clock at construction.
  static SCallEnvironment env;
  return env;
}

// The codecs an incoming offer may give the call.
bool IsAcceptedInCodec(uint32_t codec) {
  using namespace Voice;
  // This list is independent of the ones in SelectPreferredCodecList: G.729A and the two Speex
  // codecs are offered there but not accepted here, so an offer holding nothing else yields no
  // codec.
  constexpr EVocoderType kAccepted[] = {kVocoderPcmAlaw,   kVocoderG726_32,    kVocoderG726_16,   kVocoderPcmMulaw,
                                        kVocoderIlbc,      kVocoderPcmRaw8khz, kVocoderFastAdpcm, kVocoderIlbc20ms};
  for (EVocoderType accepted : kAccepted)
    if (codec == accepted) return true;
  return false;
}

}  // namespace

// An unknown type gives 0, which StartVtpSession takes as a reason not to open a session.
uint32_t VocoderTypeToPayloadSize(uint32_t vocoderType) {
  const Voice::SVocoderTypeInfo* info = Voice::FindVocoderType(vocoderType);
  return info != nullptr ? info->payloadBytes : 0;
}


// ---------------------------------------------------------------------------
// Construction

CCall::CCall() : CP2PReference(kCall), env_(&HistoryEnvironment()) { Constructor(); }

CCall::CCall(SCallEnvironment& env, WindowId window, uint32_t uiMessage, bool handOn,
             const std::string& outputDevice, const std::string& inputDevice, bool mixer, int64_t credit)
    : CP2PReference(kCall), env_(&env), window_(window), uiMessage_(uiMessage) {
  // Constructor reads the clock through env_, so env_ has to be set in the initialiser list,
  // before this call.
  Constructor();
  handOn_ = handOn;
  outputDevice_ = outputDevice;
  inputDevice_ = inputDevice;
  mixer_ = mixer;
  credit_ = credit;
}

// Each timer field is two things at once: its address identifies the timer to the timer service,
// and its value is the period in milliseconds. A field that starts at 0 needs a period before it
// is started, as StartDataTimeout and SetAutoAddContactTimer give theirs.
void CCall::Constructor() {
  cleanupCall_ = kCleanupMs;
  autoAddContact_ = 0;
  responseExpected_ = kResponseExpectedMs;
  dataTimeout_ = 0;
  duration_ = kDurationMs;
  ticker_ = kTickerMs;
  noAnswer_ = kNoAnswerMs;
  p2pConnectionTimeout_ = kP2PConnectionTimeoutMs;
  dialingTimeout_ = kDialingTimeoutMs;
  voiceMail_ = 0;
  voiceMailLimit_ = kVoiceMailLimitMs;
  beepTimer_ = 0;
  hangingCall_ = kHangingCallMs;
  testTimer_ = kTestTimerMs;
  startTime_ = TimeNow();
  creationTick_ = TickNow();
}

CCall::~CCall() {
  Ng::CFrameworkLock lock;
  // A call destroyed in mid-life is reported and then forced to kCallNull, whose entry action
  // stops its timers. EnterFinal does not run on this path, so no history record is appended here.
  if (state_ != kCallNull) {
    char text[64];
    snprintf(text, sizeof text, "State = %s", CallStateToString(state_));
    if (env_->kernel != nullptr) Kernel().SendProblemReport("Call not in state NULL yet", text);
    SetState(kCallNull);
  }
  // A call that goes without ending leaves the conference first.
  if (auto* conference = dynamic_cast<CConference*>(conference_)) conference->Remove(*this);
  // The timer and sound services are keyed by this call's pointer. Both must let go of it here, or
  // a timer that fires later would enter TimerHandler on a destroyed object.
  if (env_->timers != nullptr) env_->timers->StopAll(this);
  DropRtp();
  voiceEngine_.reset();
  if (env_->sounds != nullptr) env_->sounds->Release(this);
}

// Falls back to the platform clock when the environment has none, so construction can stamp its
// times in any environment.
uint32_t CCall::TickNow() {
  return env_->clock != nullptr ? env_->clock->TickCount() : Platform::Clock().TickCount();
}

int64_t CCall::TimeNow() {
  return env_->clock != nullptr ? env_->clock->UnixTime() : Platform::Clock().UnixTime();
}

// ---------------------------------------------------------------------------
// Events

void CCall::Event(uint32_t event, const SCallEventData& data) {
  switch (type_) {
    case kCallPstnIn:
    case kCallPstnOut:
    case kCallPstnOutPlugin:
      StateMachinePSTN(event, data);
      break;
    case kCallP2PIn:
    case kCallP2POut:
      StateMachineP2P(event, data);
      break;
    default:
      // Reached while type_ is not one of the five call types, for instance before a start method
      // has set it. The event is lost, not queued.
      ZORV_TRACE("CALL[%d]: %s dropped for call type %u", id_, CallEventToString(event), type_);
      break;
  }
}

void CCall::Event(uint32_t event, CVoipSignalingMessageV2& message) {
  // The event data only points at the caller's message, which therefore has to outlive this call.
  // StartInboundPSTN, for example, passes a local copy.
  SCallEventData data;
  data.message = &message;
  Event(event, data);
}

// ---------------------------------------------------------------------------
// State

void CCall::SetState(uint32_t state) {
  ZORV_TRACE("%s", "CCall::SetState");
  // Setting the current state again does nothing: no timer restarts, no tone stops and no message
  // goes to the window.
  if (state == state_) return;
  const uint32_t old = state_;
  ZORV_TRACE("CALL[%d]: statechange old=%s new=%s", id_, CallStateToString(old), CallStateToString(state));
  // The new state is stored before the exit and entry actions, so whatever they call already sees
  // it through GetState. msgUpdateCall follows last, after messages such as msgConnected that the
  // entry action posts.
  state_ = state;
  ExitState(old);
  EnterState(state);
  SendUIMessage(msgUpdateCall);
}

void CCall::ExitState(uint32_t state) {
  switch (state) {
    case kCallRemoteAccepted:
      StopTimer(&dialingTimeout_);
      break;
    case kCallLocalRinging:
      ringingEndTick_ = TickNow();
      // Once the call no longer rings here, whether answered or ended, voice mail must not pick it
      // up any more.
      StopTimer(&voiceMail_);
      SendUIMessage(msgStopRing);
      break;
    case kCallRemoteRinging:
      ringingEndTick_ = TickNow();
      break;
    case kCallConnected:
      // Paused rather than stopped, so that SetAutoAddContactTimer can let it continue with the
      // time it has left.
      if (env_->timers != nullptr) env_->timers->Pause(this, &autoAddContact_);
      // This runs on any way out of kCallConnected, going on hold included, not just when the call
      // ends.
      if (GetRecording()) {
        Kernel().StartVoiceMailNoticeTimer();
        SendUIMessage(msgSendNotifySms);
      }
      break;
    default:
      break;
  }
}

void CCall::StartDataTimeout(uint32_t ms) {
  // The period has to be stored first, because the timer service receives nothing but the field's
  // address.
  dataTimeout_ = ms;
  StartTimer(&dataTimeout_);
}

// Runs on entering kCallLocalEnding and again in EnterFinal, so the later stamp replaces the
// earlier one and the duration includes the wait for the other side's response.
void CCall::StampEnd() {
  endTime_ = TimeNow();
  endTick_ = TickNow();
  // A connectTick_ of 0 means the call never connected. Otherwise the duration is in whole
  // seconds, rounded down: 3999 ms counts as 3, and 999 ms as 0.
  durationSeconds_ = connectTick_ != 0 ? (endTick_ - connectTick_) / 1000 : 0;
}

void CCall::EnterState(uint32_t state) {
  const uint32_t type = type_;
  switch (state) {
    case kCallNull:
      StopAllTimersForThisCall();
      break;
    case kCallFinal:
      EnterFinal();
      break;
    case kCallLocalStarting:
    case kCallRemoteStarting:
      StopTimer(&dataTimeout_);
      StopTimer(&noAnswer_);
      break;
    case kCallLocalEnding:
      StampEnd();
      StopTimer(&duration_);
      StopTimer(&noAnswer_);
      StopTimer(&dataTimeout_);
      // If the other side does not confirm the end in time, TimerHandler raises
      // evtResponseTimeout, so the call does not wait for an answer without limit.
      StartTimer(&responseExpected_);
      break;
    case kCallLocalHeld:
      // Unlike the two states with a remote hold below, this one leaves the data timeout running.
      SendUIMessage(msgLocalHeld);
      break;
    case kCallLocalAccepted:
      // The data timeout watches for missing media. PlayMediaFrame restarts it with each frame it
      // delivers, and the period chosen here depends on the call type and on whether the call is
      // connected yet.
      if (type == kCallPstnIn) StartDataTimeout(kDataBeforeAnswerMs);
      if (type == kCallP2PIn) StartDataTimeout(kDataP2PMs);
      break;
    case kCallRemoteAccepted:
      StartTimer(&dialingTimeout_);
      if (type == kCallPstnOut || type == kCallPstnOutPlugin) StartDataTimeout(kDataBeforeAnswerMs);
      if (type == kCallP2POut) StartDataTimeout(kDataP2PMs);
      break;
    case kCallLocalRinging:
      // Player 0 carries the tones of the call's progress; whatever still sounds there must end
      // before ringing begins.
      PlayStop(0);
      ringingStartTick_ = TickNow();
      if (type == kCallPstnIn) StartDataTimeout(kDataBeforeAnswerMs);
      if (type == kCallP2PIn) StartDataTimeout(kDataP2PMs);
      break;
    case kCallRemoteRinging:
      PlayStop(0);
      ringingStartTick_ = TickNow();
      SendUIMessage(msgStartRingback);
      // The plug-in's calls get none: its gateway may stay silent while ringing.
      if (type == kCallPstnOut) StartDataTimeout(kDataBeforeAnswerMs);
      if (type == kCallP2POut) StartDataTimeout(kDataP2PMs);
      // Started for remote ringing only. It ends on connecting, on a remote hold or when the call
      // ends; if it expires first, evtNoAnswerTimeout is raised.
      StartTimer(&noAnswer_);
      break;
    case kCallConnected:
      // A call coming back from hold enters this state again. The first connect time must stay, so
      // that the duration covers the whole call and the usage event is counted once.
      if (!connectedOnce_) {
        connectedOnce_ = true;
        connectTime_ = TimeNow();
        connectTick_ = TickNow();
        if (type == kCallPstnOut || type == kCallPstnOutPlugin) Kernel().CountUsageEvent(8);
        if (type == kCallP2POut) Kernel().CountUsageEvent(9);
      }
      SendUIMessage(msgConnected);
      PlayStop(0);
      StopTimer(&noAnswer_);
      // The one repeating timer started here: it raises evtDuration at each period until the call
      // ends.
      StartTimer(&duration_, true);
      StartDataTimeout(type == kCallP2PIn || type == kCallP2POut ? kDataP2PMs : kDataConnectedMs);
      // Safe to repeat on each resume, because beepDecided_ keeps a second pass from starting the
      // beep timer anew.
      CalculateRemainingTimeAndSetBeepTimer();
      break;
    case kCallRemoteHeld:
      SendUIMessage(msgRemoteHeld);
      // A held remote side may send no media, so a running data timeout would report a loss that
      // is none.
      StopTimer(&dataTimeout_);
      StopTimer(&noAnswer_);
      break;
    case kCallLocalAndRemoteHeld:
      StopTimer(&dataTimeout_);
      StopTimer(&noAnswer_);
      break;
    default:
      break;
  }
}

void CCall::EnterFinal() {
  P2P().StopSendingTestMessages(id_);
  P2P().DisconnectPSTNSession(id_);
  // The stamp comes before the test for the failure tone, which reads durationSeconds_. A call
  // connected for less than a second has a duration of 0 there, like one that never connected.
  StampEnd();
  // A forked call that fails while another of its group still rings is no
  // failure the user must hear.
  const bool groupRings = callGroup_ != nullptr && callGroup_->IsRinging();
  // The tone is for the caller's own failed attempt: an outbound call with no duration that was
  // not answered elsewhere. It uses player 1, so a PlayStop(0) does not cut it off.
  if (IsOutbound() && durationSeconds_ == 0 && endCause_ != kEndAnswered && !groupRings)
    PlayStart(1, endCause_ == kEndBusy ? kSoundBusy : kSoundFailure);
  StopTimer(&duration_);
  StopTimer(&noAnswer_);
  StopTimer(&dataTimeout_);
  // The figures must be read while the engine is still there, since StopVoiceEngine below gives it
  // away. Without a ready engine the array is cleared, so that no old figures remain.
  if (voiceEngine_ != nullptr && voiceEngine_->IsReady())
    voiceEngine_->GetStatistics(voiceStatistics_.data());
  else
    voiceStatistics_.fill(0);
  Kernel().SendCallStatsMessage(*this);
  StopVoiceEngine();
  // A stream id of -1 means the call has no mixer stream, so there is nothing to take out of the
  // conference.
  if (conferenceStreamId_ != -1)
    if (auto* conference = dynamic_cast<CConference*>(conference_)) conference->Remove(*this);
  // The object stays for the cleanup period, which End may have replaced, and TimerHandler then
  // raises evtCleanup.
  StartTimer(&cleanupCall_);
  AppendCallToHistory();
  SendUIMessage(msgCallEnded);
}

void CCall::SetSubState(uint32_t subState) {
  ZORV_TRACE("%s", "CCall::SetSubState");
  if (subState == subState_) return;
  // Stored before the greeting plays, because SubStateEvent handles the end of the sound only
  // while the sub-state is kSubStateGreeting.
  subState_ = subState;
  if (subState != kSubStateGreeting || voiceEngine_ == nullptr) return;
  // The greeting: the caller hears it, the microphone stays closed.
  voiceEngine_->SetMicMute(true);
  voiceEngine_->SetEchoCancelerOn(false);
  // The built-in greeting plays when there is no custom file and also when the custom one fails to
  // play. Both carry the mark kPlayGreeting, by which SubStateEvent recognises the end of either.
  const std::string custom = env_->customGreetingFile ? env_->customGreetingFile() : std::string();
  if (custom.empty() || !voiceEngine_->PlaySoundFile(custom, kPlayGreeting))
    voiceEngine_->PlaySound(kSoundGreeting, false, kPlayGreeting);
}

// ---------------------------------------------------------------------------
// UI

void CCall::SendUIMessage(uint32_t code) { SendUIMessage(code, static_cast<int64_t>(id_)); }

void CCall::SendUIMessage(uint32_t code, int64_t value) {
  // Tested at each post, because the user can close the window while the call goes on. The message
  // is then dropped.
  if (env_->ui == nullptr || !env_->ui->IsWindow(window_)) return;
  ZORV_TRACE("CALL[%d]: %s", id_, CallUIMessageToString(code));
  env_->ui->Post(window_, uiMessage_, code, value, nullptr);
}

void CCall::SendUIMessage(uint32_t code, const std::string& text) {
  if (env_->ui == nullptr || !env_->ui->IsWindow(window_)) return;
  env_->ui->Post(window_, uiMessage_, code, id_, MakePayload<std::string>(text));
}

void CCall::AddCallToGUI() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::AddCallToGUI");
  // shown_ makes this a one-time step, so repeated calls do not add the call to the window twice;
  // a silent call is never added here.
  if (silent_ || shown_) return;
  shown_ = true;
  SendUIMessage(msgAddCallToUI);
}

// ---------------------------------------------------------------------------
// Timers

void CCall::StartTimer(uint32_t* item, bool repeating) {
  if (env_->timers != nullptr) env_->timers->Start(this, item, repeating);
}

void CCall::StopTimer(uint32_t* item) {
  if (env_->timers != nullptr) env_->timers->Stop(this, item);
}

void CCall::RestartTimer(uint32_t* item) {
  if (env_->timers != nullptr) env_->timers->Restart(this, item);
}

void CCall::StopAllTimersForThisCall() {
  if (env_->timers != nullptr) env_->timers->StopAll(this);
}

// Timers are told apart by address, so a field of another call, even the same one, gives
// "Unknown".
const char* CCall::GetTimerName(const uint32_t* item) {
  if (item == &cleanupCall_) return "CleanupCall";
  if (item == &autoAddContact_) return "AutoAddContact";
  if (item == &responseExpected_) return "ResponseExpected";
  if (item == &dataTimeout_) return "DataTimeout";
  if (item == &duration_) return "Duration";
  if (item == &ticker_) return "Ticker";
  if (item == &noAnswer_) return "NoAnswer";
  if (item == &p2pConnectionTimeout_) return "P2PConnectionTimeout";
  if (item == &dialingTimeout_) return "DialingTimeout";
  if (item == &voiceMail_) return "VoiceMail";
  if (item == &voiceMailLimit_) return "VoiceMailLimit";
  if (item == &beepTimer_) return "BeepTimer";
  if (item == &hangingCall_) return "HangingCall";
  if (item == &testTimer_) return "TestTimer";
  return "Unknown";
}

bool CCall::IsTimerRunning(const char* name) {
  // A new timer field has to be entered in this list and in GetTimerName, or it cannot be found by
  // name; it also needs a branch in TimerHandler to have an effect. An unknown name gives false.
  uint32_t* items[] = {&cleanupCall_, &autoAddContact_, &responseExpected_, &dataTimeout_, &duration_,
                       &ticker_, &noAnswer_, &p2pConnectionTimeout_, &dialingTimeout_, &voiceMail_,
                       &voiceMailLimit_, &beepTimer_, &hangingCall_, &testTimer_};
  for (uint32_t* item : items)
    if (strcmp(GetTimerName(item), name) == 0) return env_->timers != nullptr && env_->timers->IsRunning(this, item);
  return false;
}

void CCall::TimerHandler(uint32_t* item) {
  Ng::CFrameworkLock lock;
  // The duration timer repeats for as long as the call is connected and would flood the trace.
  if (item != &duration_) ZORV_TRACE("%s", "CCall::TimerHandler");
  if (item == &cleanupCall_) {
    Event(evtCleanup);
  } else if (item == &autoAddContact_) {
    SendUIMessage(msgOptAddContact);
  } else if (item == &responseExpected_) {
    Event(evtResponseTimeout);
  } else if (item == &dataTimeout_) {
    // The switch is read at expiry, not at the start, so setting it also silences a timeout that
    // is already running.
    if (!dataTimeoutOff_) Event(evtDataTimeout);
  } else if (item == &duration_) {
    Event(evtDuration);
  } else if (item == &ticker_) {
    Event(evtStartSilenceTicker);
  } else if (item == &noAnswer_) {
    Event(evtNoAnswerTimeout);
  } else if (item == &p2pConnectionTimeout_) {
    Event(evtP2PConnectionTimeout);
  } else if (item == &dialingTimeout_) {
    Event(evtDialingTimeout);
  } else if (item == &voiceMail_) {
    Event(evtActivateVoiceMail);
  } else if (item == &voiceMailLimit_) {
    // The call ends as "The maximum recording time was reached".
    localEndCause_ = kEndRecordingLimitReached;
    Event(evtLocalEnd);
  } else if (item == &beepTimer_) {
    // CalculateRemainingTimeAndSetBeepTimer takes 60 seconds off the time the credit lasts, which
    // is what makes the message "one minute left" true at this moment.
    PlayStart(0, kSoundBeep);
    SendUIMessage(msgOneMinuteLeft);
  }
}

void CCall::SetAutoAddContactTimer(uint32_t delayMs) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::SetAutoAddContactTimer");
  // The offer to add a contact concerns telephone numbers, so calls between users are left out.
  if (type_ != kCallPstnIn && type_ != kCallPstnOut && type_ != kCallPstnOutPlugin) return;
  if (env_->kernel == nullptr || !Kernel().GetAutoPhonebook()) return;
  // A timer paused on leaving kCallConnected still counts as running here. It continues with its
  // remaining time, and the new delay is ignored.
  if (env_->timers->IsRunning(this, &autoAddContact_)) {
    env_->timers->Resume(this, &autoAddContact_);
    return;
  }
  autoAddContact_ = delayMs;
  StartTimer(&autoAddContact_);
}

// ---------------------------------------------------------------------------
// Media frames

void CCall::OnMicrophoneFrame(uint8_t* frame, uint32_t length) {
  Ng::CFrameworkLock lock;
  // The frame begins with kFrameHeaderRoom bytes kept free for headers, as InitVoiceEngine asked
  // of the engine; the audio follows them.
  SCallEventData data;
  data.frame = frame;
  data.length = length;
  Event(evtLocalData, data);
}

void CCall::SendMediaFrame(uint8_t* frame, uint32_t length) {
  Ng::CFrameworkLock lock;
  // A frame shorter than the header room would make the payload length below wrap around to a huge
  // unsigned value.
  if (frame == nullptr || length < kFrameHeaderRoom) return;
  // RTP carries 16 bits, so the running count is cut to its low half and starts again at 0 after
  // 65535.
  const auto sequence = static_cast<uint16_t>(rtpSequence_);
  if (MediaOverVtp()) {
    // Only the payload travels; the proxy writes the headers.
    uint8_t* payload = frame + kFrameHeaderRoom;
    const uint32_t payloadLength = length - kFrameHeaderRoom;
    bool sent = false;
    if (rtpSession_ != nullptr && env_->rtp != nullptr) {
      // The session sends exactly its payload size: a frame of another
      // size (a codec it was not opened for) is not sent.
      if (payloadLength != rtpPayloadBytes_) {
        ZORV_TRACE("CALL[%d]: frame of %u bytes dropped, the RTP session carries %u", id_, payloadLength,
                   rtpPayloadBytes_);
      } else if (ProtectPayload(payload, payloadLength, sequence, rtpTimestamp_)) {
        // The cipher has worked in place by now, so the frame buffer may hold enciphered bytes
        // instead of the microphone's audio.
        env_->rtp->Send(rtpSession_, payload);
        sent = true;
      }
    }
    // The proxy numbers and times the frames it carries, counting from the
    // session's start, and the gateway places its key stream by them: a
    // frame that never went takes no number, or every later frame would be
    // enciphered at the wrong place.
    if (!sent) return;
  } else {
    // The facade applies the call's method to the payload it sends.
    P2P().SendMediaMessage(id_, sequence, rtpTimestamp_, frame, length);
  }
  // Number and timestamp advance together, by one frame and by that frame's samples. On the
  // facade's path they advance for each frame handed over, whatever becomes of it there.
  rtpSequence_ += 1;
  rtpTimestamp_ += kSamplesPerFrame;
}

bool CCall::MediaOverVtp() {
  // Plug-in calls are not included: even with a VTP connection their media goes through the
  // facade.
  return (type_ == kCallPstnIn || type_ == kCallPstnOut) && P2P().GetConnectionType() == kConnectionVtp;
}

bool CCall::ProtectPayload(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t timestamp) {
  // The two methods find their place in the key stream differently: AES by sequence number and the
  // fixed gateway SSRC, the stream method by timestamp. The caller must pass the values the frame
  // is sent with. False means the frame must not be sent.
  if (encryptionMethod_ == kMediaAes && mediaContext_ != nullptr)
    return ProtectMediaPayload(*mediaContext_, payload, length, sequence, kGatewaySsrc) == 0;
  if (encryptionMethod_ == kMediaStream && otherPartyEncrypts_ && keyContainer_ != nullptr)
    return keyContainer_->Encrypt(payload, length, false, timestamp);
  return true;
}

bool CCall::UnprotectPayload(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t timestamp) {
  // Mirrors ProtectPayload and needs the number and timestamp the packet arrived with, since they
  // select the key stream. On false, IRtp_Data drops the packet.
  if (encryptionMethod_ == kMediaAes && mediaContext_ != nullptr)
    return UnprotectMediaPayload(*mediaContext_, payload, length, sequence, kGatewaySsrc) == 0;
  if (encryptionMethod_ == kMediaStream && otherPartyEncrypts_ && keyContainer_ != nullptr)
    return keyContainer_->Decrypt(payload, length, false, timestamp) != 0;
  return true;
}

void CCall::PlayMediaFrame(uint8_t* frame, uint32_t length, uint16_t sequence) {
  Ng::CFrameworkLock lock;
  auto* conference = dynamic_cast<CConference*>(conference_);
  // In the conference the frame feeds the call's mixer stream; the call's
  // own pipeline is stopped then and is not needed for it.
  if (conferenceStreamId_ != -1 && conference != nullptr) {
    conference->RemoteData(conferenceStreamId_, frame, length, sequence);
  } else {
    if (voiceEngine_ == nullptr) return;
    voiceEngine_->WriteFrame(frame, length, sequence);
  }
  // Reached when the frame went to the mixer or to an engine. Without either the method has
  // returned, and the data timeout runs on.
  RestartTimer(&dataTimeout_);
}

void CCall::RemoteData(const uint8_t* bytes, uint32_t length, uint16_t sequence) {
  Ng::CFrameworkLock lock;
  SCallEventData data;
  // The bytes are neither copied nor deciphered here. The cast only fits them into the event's
  // field, and the pointer is good no longer than the caller's buffer.
  data.frame = const_cast<uint8_t*>(bytes);
  data.length = length;
  data.sequence = sequence;
  Event(evtRemoteData, data);
}

// ---------------------------------------------------------------------------
// The RTP session over VTP

bool CCall::StartVtpSession(const CVoipSignalingMessageV2& message) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::StartVtpSession");
  sockaddr_in gateway{};
  // No gateway address means no session to open, which is not an error. True therefore does not
  // promise that rtpSession_ is set.
  if (!P2P().GetPSTNGatewayAddress(id_, gateway)) return true;
  uint16_t port = 0;
  std::string address;
  SockAddrToAddressAndPort(gateway, port, address);
  // The session carries what the voice engine sends: the chosen codec, or
  // the first of the message's list before one was chosen.
  uint32_t codec = selectedCodec_;
  if (codec == 0 && message.m_tMediaInfoV2.tCodecs.ValidCodecs > 0)
    codec = static_cast<uint32_t>(message.m_tMediaInfoV2.tCodecs.Codecs[0]);
  const int payloadType = VocoderTypeToRtpPayloadType(static_cast<int>(codec));
  const uint32_t payloadBytes = VocoderTypeToPayloadSize(codec);
  // The old session goes first. This also resets rtpSession_, so that late callbacks of the old
  // session no longer match and are ignored.
  CancelVtpSession();
  std::string reason;
  bool ok = false;
  if (payloadType < 0 || payloadBytes == 0)
    reason = "no RTP payload type for codec " + std::to_string(codec);
  else if (env_->rtp == nullptr)
    reason = "Transport not up";
  else
    ok = env_->rtp->SessionStart(address, port, static_cast<uint8_t>(payloadType), static_cast<int32_t>(kSamplesPerFrame),
                                 static_cast<int32_t>(payloadBytes), this, rtpSession_, reason);
  if (!ok || rtpSession_ == nullptr) {
    // The failed start may have written to this reference. Cleared, it keeps SendMediaFrame from
    // using the session.
    rtpSession_ = nullptr;
    EndMessage(false, kEndClientSystemError, "StartInboundPSTN failed");
    // The cause must be set before the state changes, because EnterFinal reads it to choose
    // between the busy and the failure tone.
    SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to start vtp/rtp session (" + reason + ")");
    SetState(kCallFinal);
    return false;
  }
  // Set after the start, since CancelVtpSession above cleared it. SendMediaFrame compares each
  // frame with this size, so changing to a codec with another frame size needs a new session.
  rtpPayloadBytes_ = payloadBytes;
  return true;
}

void CCall::CancelVtpSession() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::CancelVtpSession");
  if (rtpSession_ != nullptr && env_->rtp != nullptr) env_->rtp->Cancel(rtpSession_);
  // From here on IRtp_Data and IRtp_SessionStopped ignore the cancelled session, because its
  // pointer no longer equals rtpSession_.
  rtpSession_ = nullptr;
  rtpPayloadBytes_ = 0;
}

void CCall::IRtp_Data(Vtp::CVtpChannel* session, uintptr_t, uint16_t sequenceNumber, uint32_t timestamp,
                      const uint8_t* payload, uint32_t length) {
  // Packets arrive many times a second, so trace output is paused while one is handled.
  Ng::LogTrace::CTraceOutputPause pause(true);
  Ng::CFrameworkLock lock;
  // A session of before (replaced or cancelled) delivers nothing.
  if (session == nullptr || session != rtpSession_ || payload == nullptr) return;
  // The copy below has a fixed size. A longer payload is dropped whole, since a cut one would not
  // be a valid frame.
  if (length == 0 || length > kMaxVtpPayloadBytes) return;
  // The payload is the protocol's; it is read from a copy so that the
  // method's cipher can work in place.
  uint8_t copy[kMaxVtpPayloadBytes];
  std::memcpy(copy, payload, length);
  if (!UnprotectPayload(copy, length, sequenceNumber, timestamp)) return;
  SCallEventData data;
  // The frame lies on this method's stack, so the state machine has to finish with it before Event
  // returns.
  data.frame = copy;
  data.length = length;
  data.sequence = sequenceNumber;
  Event(evtRemoteData, data);
}

void CCall::IRtp_SessionStopped(Vtp::CVtpChannel* session, uintptr_t, int32_t, const std::string& reason) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCall::IRtp_SessionStopped - %s", reason.c_str());
  // A session that StartVtpSession has replaced also reports its stop; that must not end the call
  // which now runs on the new one.
  if (session == nullptr || session != rtpSession_) return;
  // Cleared before the event, so that handling the remote end does not cancel a session that has
  // already stopped.
  rtpSession_ = nullptr;
  rtpPayloadBytes_ = 0;
  Event(evtRemoteEnd);
}

void CCall::TestMessage() {
  Ng::CFrameworkLock lock;
  Event(evtTestMessage);
}

void CCall::ServerTimeout() {
  Ng::CFrameworkLock lock;
  Event(evtServerTimeout);
}

void CCall::P2PNATMessage(uint32_t code, const SMediaDescription& media) {
  Ng::CFrameworkLock lock;
  // The converted description lives on the stack for the length of the event. Codes other than 0,
  // 3 and 10 raise nothing.
  const IEMediaInfoV2 own = FromNeutralMedia(media);
  SCallEventData data;
  data.media = &own;
  if (code == 0) Event(evtPublicAddressOk, data);
  if (code == 3) Event(evtPublicAddressFail, data);
  if (code == 10) Event(evtPublicAddressTimeout, data);
}

void CCall::SetDirectCommunication() {}

// ---------------------------------------------------------------------------
// Voice engine and sounds

void CCall::SelectPreferredCodecList(IEMediaInfoV2& media) {
  media.tCodecs.ValidCodecs = 0;
  media.tMediaEncapsulation = {true, true, true, false};
  using namespace Voice;
  std::vector<EVocoderType> list;
  if (type_ == kCallPstnIn || type_ == kCallPstnOut || type_ == kCallPstnOutPlugin) {
    // At speed setting 1 the codecs with low bit rates come first, G.729A at 8 kbit/s ahead of
    // A-law at 64; otherwise A-law leads.
    if (env_->kernel != nullptr && Kernel().GetConnectionSpeed() == 1)
      list = {kVocoderG729a, kVocoderIlbc20ms, kVocoderG726_32, kVocoderPcmAlaw};
    else
      list = {kVocoderPcmAlaw, kVocoderG726_32, kVocoderG729a, kVocoderIlbc20ms};
  } else if (type_ == kCallP2PIn || type_ == kCallP2POut) {
    // Processors too slow for the wideband codec (700 MHz or less) are not
    // met any more: calls between users always offer it first.
    if (otherPartyType_ == kPartySipClient)
      list = {kVocoderPcmAlaw, kVocoderG726_32};
    else
      list = {kVocoderSpeexWideband, kVocoderSpeexNarrowband, kVocoderFastAdpcm, kVocoderG726_32, kVocoderPcmAlaw};
  }
  // A codec this build cannot run is never offered (G.729A needs its
  // standard tables, which a build may lack).
  uint8_t count = 0;
  // The order is the order of preference, and a codec that is not available leaves no gap: without
  // G.729A the faster PSTN list becomes A-law, G.726-32, iLBC 20 ms with a count of 3. Five is the
  // most that is filled in.
  for (EVocoderType codec : list)
    if (count < 5 && VocoderTypeAvailable(codec)) media.tCodecs.Codecs[count++] = static_cast<int16_t>(codec);
  media.tCodecs.ValidCodecs = count;
}

bool CCall::SelectBestInCodec(IEMediaInfoV2 offered, uint32_t& codec) {
  // 0 stands for "no codec chosen"; StartVtpSession reads selectedCodec_ in the same way.
  codec = 0;
  if (offered.tCodecs.ValidCodecs == 0) {
    ZORV_TRACE("%s", "No codec found");
    return false;
  }
  // The count comes from the other side's message, so it is limited to five before it is used as
  // an index.
  const int count = offered.tCodecs.ValidCodecs < 5 ? offered.tCodecs.ValidCodecs : 5;
  for (int i = 0; i < count; ++i) {
    // Only these are taken from an offer; a codec this build cannot run is
    // passed over like an unknown one.
    const uint32_t candidate = static_cast<uint32_t>(offered.tCodecs.Codecs[i]);
    // The sender's order decides and the first match wins. An offer of G.729A, iLBC, A-law gives
    // iLBC if this build can run it, because G.729A is not on the accepted list.
    if (IsAcceptedInCodec(candidate) && VocoderTypeAvailable(candidate)) {
      codec = candidate;
      return true;
    }
  }
  ZORV_TRACE("%s", "No suitable codec found");
  return false;
}

void CCall::OnFrameFromEngine(void* owner, uint8_t* frame, uint32_t length) {
  // The engine calls back through a plain function pointer; owner is the this pointer that
  // InitVoiceEngine passed to Init.
  static_cast<CCall*>(owner)->OnMicrophoneFrame(frame, length);
}

void CCall::OnEventFromEngine(void* owner, uint32_t kind, uint32_t value) {
  static_cast<CCall*>(owner)->OnVoiceEngineEvent(kind, value);
}

bool CCall::InitVoiceEngine() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::InitVoiceEngine");
  // Any earlier engine is destroyed before the new one is made, so two engines of one call never
  // compete for the same devices.
  voiceEngine_.reset();
  if (!env_->createVoiceEngine) return false;
  voiceEngine_ = env_->createVoiceEngine();
  if (voiceEngine_ == nullptr) return false;
  voiceConfiguration_ = LoadVoiceConfiguration();
  if (!voiceEngine_->Init(voiceConfiguration_, kFrameHeaderRoom, inputDevice_, outputDevice_, this, &CCall::OnFrameFromEngine,
                          &CCall::OnEventFromEngine)) {
    // An engine that failed to initialise is not kept, so the null tests in the other methods also
    // cover this case.
    voiceEngine_.reset();
    return false;
  }
  // The state machine opens the speaker once the call is under way.
  voiceEngine_->SetSpeakerMute(true);
  // The recording choice is shared by all calls, so an engine made after it was switched on has to
  // be told here.
  if (DebugRecordingsOn()) voiceEngine_->SetDebugRecordings(true, DebugRecordingsFolder());
  return true;
}

bool CCall::StartVoiceEngine() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::StartVoiceEngine");
  // Makes an engine on demand, for example after StopVoiceEngine has given the last one away.
  if ((voiceEngine_ == nullptr || !voiceEngine_->IsReady()) && !InitVoiceEngine()) return false;
  // False also means "already running", so a caller cannot take it as proof of a failure.
  if (voiceEngine_->IsStarted()) return false;
  // The codec is taken from selectedCodec_, which has to be settled before this call.
  return voiceEngine_->Start(selectedCodec_);
}

void CCall::StopVoiceEngine() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::StopVoiceEngine");
  if (voiceEngine_ == nullptr || !voiceEngine_->IsReady()) return;
  // Must come before the move below: SaveVoiceConfiguration asks voiceEngine_ for the text and
  // would find it null afterwards.
  SaveVoiceConfiguration();
  // Out of the call first: the stop may let go of the framework lock while
  // the pipeline's threads end, and nothing may reach the engine then.
  std::unique_ptr<ICallVoiceEngine> engine = std::move(voiceEngine_);
  engine->StopAndShutdown();
}

std::string CCall::VoiceConfigurationPath() {
  const std::string folder = env_->appDataFolder ? env_->appDataFolder() : std::string();
  // An empty path tells both the load and the save to do nothing.
  if (folder.empty()) return {};
  return folder + "/" + kVoiceConfigurationFile;
}

std::string CCall::LoadVoiceConfiguration() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::LoadVoiceConfiguration");
  const std::string path = VoiceConfigurationPath();
  if (path.empty()) return {};
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // A missing file is normal, since none exists until a first save, and is not reported. Other
    // errors are, but the call still goes on with an empty configuration.
    if (errno != ENOENT && env_->kernel != nullptr)
      Kernel().SendProblemReport(kVoiceConfigurationSubject,
                                 std::string("Unable to open file\r\n") + std::strerror(errno));
    return {};
  }
  // Directories, pipes and the like are turned away before an attempt to read them; the report
  // borrows the matching system error text.
  if (!S_ISREG(status.st_mode)) {
    if (env_->kernel != nullptr)
      Kernel().SendProblemReport(kVoiceConfigurationSubject, std::string("Unable to open file\r\n") +
                                                                 std::strerror(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
    return {};
  }
  // The same limit stops SaveVoiceConfiguration from writing a file that would be refused here.
  if (static_cast<uint64_t>(status.st_size) > Audio::CSettingsStore::kMaxFileBytes) {
    char body[64];
    snprintf(body, sizeof body, "file is too large = %lld", static_cast<long long>(status.st_size));
    if (env_->kernel != nullptr) Kernel().SendProblemReport(kVoiceConfigurationSubject, body);
    return {};
  }
  std::string text;
  std::string reason;
  if (!Audio::ReadSettingsFile(path, text, &reason)) {
    if (env_->kernel != nullptr)
      Kernel().SendProblemReport(kVoiceConfigurationSubject, "Unable to open file\r\n" + reason);
    return {};
  }
  // Line by line, each ended by CR LF as the pipeline reads it.
  std::string lines;
  // Takes LF and CR LF alike and also closes a last line without an ending: "a", CR LF, "b", LF,
  // "c" becomes three lines that each end in CR LF. Empty lines are kept.
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    size_t last = end;
    // The comparison with from protects an empty line: it has no character of its own, and at the
    // start of the text there is nothing before it to look at.
    if (last > from && text[last - 1] == '\r') --last;
    lines.append(text, from, last - from);
    lines += "\r\n";
    from = end + 1;
  }
  return lines;
}

void CCall::SaveVoiceConfiguration() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::SaveVoiceConfiguration");
  if (voiceEngine_ == nullptr) return;
  const std::string text = voiceEngine_->GetConfiguration();
  const std::string path = VoiceConfigurationPath();
  // An engine without a configuration to give must not overwrite the stored one with an empty
  // file.
  if (text.empty() || path.empty()) return;
  // A file the next call would not read keeps the one it would.
  if (text.size() > Audio::CSettingsStore::kMaxFileBytes) {
    ZORV_TRACE("CCall::SaveVoiceConfiguration - %zu bytes, not written", text.size());
    return;
  }
  std::string reason;
  if (!Audio::WriteSettingsFile(path, text, &reason))
    ZORV_TRACE("CCall::SaveVoiceConfiguration - %s", reason.c_str());
}

void CCall::OnVoiceEngineEvent(uint32_t kind, uint32_t value) {
  Ng::CFrameworkLock lock;
  if (kind == 1) {
    // The event carries no data, so the value is stored first. SubStateEvent reads playResult_ to
    // learn which sound has ended.
    playResult_ = value;
    Event(evtPlayComplete);
  } else if (kind == 5) {
    playResult_ = value;
    Event(evtPlayCanceled);
  } else if (kind == 3) {
    // The digit is in the low byte and the higher bits are dropped: 0x123 gives 0x23, which is
    // '#'.
    dtmfDigit_ = static_cast<char>(value & 0xff);
    Event(evtDtmf);
  }
}

bool CCall::SubStateEvent(uint32_t event) {
  // Drives the voice mail greeting in steps: greeting, beep, recording. True means the event was
  // used up here; false leaves it to the caller.
  if (subState_ != kSubStateGreeting || voiceEngine_ == nullptr) return false;
  if (event == evtPlayComplete || event == evtPlayCanceled) {
    // A completed and a cancelled sound are treated alike, so skipping the greeting leads to the
    // beep just as hearing it out does.
    if (playResult_ == kPlayGreeting) {
      voiceEngine_->PlaySound(kSoundBeep, false, kPlayBeep);
      return true;
    }
    if (playResult_ == kPlayBeep) {
      // The name is built first because the recording opens recordingPath_ on the next line.
      ConstructVoiceMailFilename();
      voiceEngine_->StartSpeakerRecording(recordingPath_);
      newVoiceMail_ = true;
      StartTimer(&voiceMailLimit_);
      // Leaving the greeting sub-state ends this method's part: later events fail the test at its
      // top.
      SetSubState(kSubStateRecording);
      return true;
    }
    return false;
  }
  if (event == evtDtmf && dtmfDigit_ == '#') {
    // The stop is reported back as a cancelled sound, which moves on.
    voiceEngine_->PlayStop();
    return true;
  }
  return false;
}

bool CCall::ConstructVoiceMailFilename() {
  const std::string folder = env_->userFolder ? env_->userFolder() : std::string();
  // Without a user folder recordingPath_ keeps its former value.
  if (folder.empty()) return false;
  // The name carries the local time at which the call object was created, not the time the
  // recording starts.
  time_t start = static_cast<time_t>(startTime_);
  struct tm local{};
  localtime_r(&start, &local);
  // The counter separates recordings of the same second: 000 is tried first, then 001 and so on
  // until a name is not taken.
  for (int counter = 0;; ++counter) {
    char name[64];
    snprintf(name, sizeof name, "/vm_%04d%02d%02d-%02d%02d%02d-%03d.wav", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, counter);
    struct stat info{};
    // Any failure of stat counts as a free name, so the search ends even when the folder cannot be
    // reached.
    if (stat((folder + name).c_str(), &info) != 0) {
      recordingPath_ = folder + name;
      return true;
    }
  }
}

void CCall::CalculateRemainingTimeAndSetBeepTimer() {
  // Needs a charge and a negative credit_, which stands for an amount left to spend. beepDecided_
  // limits the decision to one per call.
  if (beepDecided_ || !chargePresent_ || credit_ >= 0) return;
  // Credit is scaled by ten to the charge's unit. With credit_ -500, a setup charge of 1000, a
  // tariff of 200 and an interval of 60, the amount is 5000 - 1000 = 4000, which buys 20 intervals
  // or 1200 seconds; the beep then comes after 1140.
  const int64_t amount = (-credit_ * 10) - charge_.iSetupCharge;
  // Guards the division below. It returns before beepDecided_ is set, so a later call can still
  // decide.
  if (charge_.iTariff == 0) return;
  const int64_t seconds = (amount / charge_.iTariff) * static_cast<int64_t>(charge_.uiTariffInterval);
  beepDecided_ = true;
  const int64_t t = seconds - 60;
  // No beep when less than two minutes can be paid for, or when it would be due after four hours
  // or more. The lower bound also catches a credit smaller than the setup charge, whose negative
  // result must not reach the unsigned cast.
  if (t >= 60 && t < 14400) {
    beepTimer_ = static_cast<uint32_t>(t * 1000);
    StartTimer(&beepTimer_);
  }
}

void CCall::PlayStart(int player, uint32_t resourceId) {
  Ng::CFrameworkLock lock;
  if (env_->sounds != nullptr) env_->sounds->Play(this, player, resourceId, outputDevice_);
}

void CCall::PlayStop(int player) {
  Ng::CFrameworkLock lock;
  if (env_->sounds != nullptr) env_->sounds->Stop(this, player);
}

// ---------------------------------------------------------------------------
// Starting

bool CCall::StartOutboundPSTN(const std::string& number, uint32_t country, bool presentationRestricted,
                              const std::string& callerId, int* id, IKernelConference* conferenceToJoin,
                              int32_t wanSpecifier, bool destinationIsContact) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::StartOutboundPSTN");
  wanSpecifier_ = wanSpecifier;
  destinationIsContact_ = destinationIsContact;
  callerId_ = callerId;
  conferenceToJoin_ = conferenceToJoin;
  otherPartyType_ = kPartyPstn;
  // Each failure from here to the start event records an end cause and returns without raising an
  // event, so the state is unchanged and the caller can read the reason.
  if (!InitVoiceEngine()) {
    SetEndCause(kEndSoundDeviceProblems, kEndAtClient, "Unable to init");
    return false;
  }
  type_ = kCallPstnOut;
  number_ = number;
  country_ = country;
  presentationRestricted_ = presentationRestricted;
  // Before the keys: until the first logon there is no session key to
  // import, and the user must hear that the client is not logged on.
  if (!Kernel().IsLoggedOn()) {
    SetEndCause(kEndClientLoggedOff, kEndAtClient, {});
    return false;
  }
  keyContainer_ = env_->createKeyContainer ? env_->createKeyContainer() : nullptr;
  if (keyContainer_ == nullptr || !keyContainer_->Open(kKeyContainerName, kProviderRsaFull)) {
    SetEndCause(kEndCryptoError, kEndAtClient, "Failed to start encryption");
    return false;
  }
  const std::vector<uint8_t> key = Kernel().GetSessionKey();
  // An empty key is refused here and never reaches the container.
  if (key.empty() || !keyContainer_->ImportSessionKey(key.data(), static_cast<uint32_t>(key.size()))) {
    SetEndCause(kEndCryptoError, kEndAtClient, "Failed to set the session key");
    return false;
  }
  Event(evtLocalStart);
  // An id_ of -1 after the event means that the call was not taken up, although nothing above
  // failed.
  if (id_ == -1) return false;
  if (id != nullptr) *id = id_;
  return true;
}

bool CCall::StartInboundPSTN(const CVoipSignalingMessageV2& sessionStart, int* id, uint32_t rejectCause) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::StartInboundPSTN");
  using M = CVoipSignalingMessageV2;
  type_ = kCallPstnIn;
  rejectCause_ = rejectCause;
  otherPartyType_ = kPartyPstn;
  if (sessionStart.IsPresent(M::ieSourceV3)) inboundCountry_ = sessionStart.m_tSourceV3.Country;
  // A call that is to be rejected plays no sound, so it gets no engine and cannot fail for lack of
  // a sound device. It still goes through the rest of the start.
  if (rejectCause == 0 && !InitVoiceEngine()) {
    SetEndCause(kEndSoundDeviceProblems, kEndAtClient, "Unable to init");
    return false;
  }
  // The version is taken over only for process number 1; otherwise GetCallerClientVersion goes on
  // reporting that none is present.
  if (sessionStart.IsPresent(M::ieProcessVersionV1) && sessionStart.m_tProcessVersionV1.process == 1) {
    versionPresent_ = true;
    version_[0] = sessionStart.m_tProcessVersionV1.major;
    version_[1] = sessionStart.m_tProcessVersionV1.minor;
    version_[2] = sessionStart.m_tProcessVersionV1.build;
  }
  if (sessionStart.IsPresent(M::ieSourceV3)) {
    const IESourceV3& source = sessionStart.m_tSourceV3;
    // A restricted number takes precedence over anything the message carries as the source, so the
    // number itself is not shown.
    if (source.bPresentationRest) {
      number_ = LoadTranslatedString(456, "private number");
    } else if (source.sSource.empty()) {
      number_ = LoadTranslatedString(648, "No number");
    } else {
      number_ = source.sSource;
      // A source made up of digits alone gets a leading plus: "4930" becomes "+4930", while
      // "desk-7" stays as it is. The source is known not to be empty here, so reading its first
      // character is valid.
      bool digits = true;
      for (char c : number_) digits = digits && c >= '0' && c <= '9';
      if (number_[0] != '+' && digits) number_ = "+" + number_;
    }
  }
  // The caller's number is filled in before this test, so a start that fails from here on already
  // has it.
  if (!sessionStart.IsPresent(M::ieMediaInfoV2)) {
    SetEndCause(kEndClientSystemError, kEndAtClient, "Missing MediaInfo");
    return false;
  }
  // The flag and the server's id together make up the pair that GetCallIdPair returns; false marks
  // the other side as the one who began the call.
  initiator_ = false;
  serverCallId_ = static_cast<int32_t>(sessionStart.m_tCallIdV1.uiCallId);
  otherConnectionType_ = sessionStart.m_tMediaInfoV2.eInternetConnectionType;
  if (!Kernel().IsLoggedOn()) {
    SetEndCause(kEndClientLoggedOff, kEndAtClient, {});
    return false;
  }
  keyContainer_ = env_->createKeyContainer ? env_->createKeyContainer() : nullptr;
  const std::vector<uint8_t> key = Kernel().GetSessionKey();
  if (keyContainer_ == nullptr || !keyContainer_->Open(kKeyContainerName, kProviderRsaFull) || key.empty() ||
      !keyContainer_->ImportSessionKey(key.data(), static_cast<uint32_t>(key.size()))) {
    SetEndCause(kEndCryptoError, kEndAtClient, {});
    return false;
  }
  // Event takes a message that can be changed, and the caller's is const, so the state machine
  // gets a copy.
  CVoipSignalingMessageV2 message(sessionStart);
  Event(evtRemoteStart, message);
  if (id_ == -1) return false;
  if (id != nullptr) *id = id_;
  return true;
}

// ---------------------------------------------------------------------------
// The user's operations

void CCall::End(const std::string& text, uint32_t cause, uint32_t cleanupMs) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::End");
  ZORV_TRACE("%s", text.c_str());
  // Cause and cleanup period are stored before the event, because the event may lead straight to
  // EnterFinal, which starts the cleanup timer with that period.
  localEndCause_ = cause;
  cleanupCall_ = cleanupMs;
  Event(evtLocalEnd);
}

void CCall::Answer() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::Answer");
  Event(evtLocalConnect);
}

void CCall::Hold(bool hold, bool byGroup) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::Hold");
  if (hold) {
    // Returning before holdByGroup_ is written keeps the first holder: if the user held the call
    // and the group then holds all of them, a group-wide resume still leaves this one held.
    if (IsHeld()) return;
    holdByGroup_ = byGroup;
    Event(evtLocalHold);
    return;
  }
  // A group-wide resume leaves a call the user held by itself on hold.
  if (IsHeld() && (!byGroup || holdByGroup_)) Event(evtLocalResume);
}

bool CCall::DTMF(char digit) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::DTMF");
  // With signalling the digit travels as a message and no tone is played. False is returned
  // although the digit was sent, so the result means "a tone was played", not "it worked".
  if (Kernel().IsDtmfSignalling()) {
    Kernel().SendDtmfSignaling(*this, std::string(1, digit));
    return false;
  }
  return voiceEngine_ != nullptr && voiceEngine_->PlayDtmfDigit(digit);
}

void CCall::Dtmf(char digit) { DTMF(digit); }

void CCall::SetDevices(const std::string& input, const std::string& output) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::SetDevices");
  if (voiceEngine_ == nullptr || !voiceEngine_->IsReady()) return;
  if (input == inputDevice_ && output == outputDevice_) return;
  // The names are taken over only if the engine made the change, so they keep naming the devices
  // in use. Without a ready engine the request has no effect.
  if (voiceEngine_->ChangeDevice(input, output)) {
    inputDevice_ = input;
    outputDevice_ = output;
  }
}

void CCall::SetName(const std::string& name) {
  Ng::CFrameworkLock lock;
  name_ = name;
}

// ---------------------------------------------------------------------------
// Queries

uint32_t CCall::GetCallType() {
  Ng::CFrameworkLock lock;
  return type_;
}
uint32_t CCall::GetOtherPartyType() {
  Ng::CFrameworkLock lock;
  return otherPartyType_;
}
int CCall::GetId() {
  Ng::CFrameworkLock lock;
  return id_;
}
uint16_t CCall::GetCountry() { return static_cast<uint16_t>(country_); }
// Returns the present number and steps it, so asking uses a number up. No lock is taken here;
// callers have to be serialised already.
uint32_t CCall::TakeSequenceNumber() { return sequenceNumber_++; }
IECallIdV1 CCall::GetCallIdPair() {
  IECallIdV1 pair;
  pair.bInitiator = initiator_;
  pair.uiCallId = static_cast<uint32_t>(serverCallId_);
  return pair;
}
uint32_t CCall::GetState() {
  Ng::CFrameworkLock lock;
  return state_;
}
uint32_t CCall::GetDirection() {
  Ng::CFrameworkLock lock;
  if (type_ == kCallPstnIn || type_ == kCallP2PIn) return kCallInbound;
  if (type_ == kCallPstnOut || type_ == kCallP2POut || type_ == kCallPstnOutPlugin) return kCallOutbound;
  // 0 is neither direction: the type has not been set yet.
  return 0;
}
bool CCall::IsOutbound() { return GetDirection() == kCallOutbound; }
bool CCall::IsConnected() { return GetState() == kCallConnected; }
bool CCall::IsRinging() {
  const uint32_t s = GetState();
  return s == kCallLocalRinging || s == kCallRemoteRinging;
}
bool CCall::IsRinging(uint32_t& direction) {
  direction = GetDirection();
  return IsRinging();
}
bool CCall::IsHeld() {
  const uint32_t s = GetState();
  return s == kCallLocalHeld || s == kCallLocalAndRemoteHeld;
}
bool CCall::IsEstablished() {
  const uint32_t s = GetState();
  return s == kCallLocalHeld || s == kCallConnected || s == kCallRemoteHeld || s == kCallLocalAndRemoteHeld;
}
bool CCall::InProgress() {
  const uint32_t s = GetState();
  // Relies on the order of the state constants: a new state belongs between these two only if it
  // counts as in progress.
  return s >= kCallLocalStarting && s <= kCallLocalAndRemoteHeld;
}
bool CCall::IsBeingSetUp(uint32_t& direction) {
  // The direction is written whatever the result, so it says nothing about whether the call is
  // being set up.
  direction = GetDirection();
  const uint32_t s = GetState();
  return s == kCallLocalStarting || s == kCallRemoteStarting || s == kCallLocalAccepted ||
         s == kCallRemoteAccepted || s == kCallLocalRinging || s == kCallRemoteRinging;
}
std::string CCall::GetNumber() {
  Ng::CFrameworkLock lock;
  return number_;
}
std::string CCall::GetName() {
  Ng::CFrameworkLock lock;
  return hideName_ ? std::string() : name_;
}
void CCall::GetNumberAndName(std::string& number, std::string& name) {
  Ng::CFrameworkLock lock;
  number = number_;
  // A hidden name leaves the caller's string as it was, whereas GetName returns an empty one.
  if (!hideName_) name = name_;
}
std::string CCall::GetCallerId() { return callerId_; }
std::string CCall::GetDisplayName() {
  Ng::CFrameworkLock lock;
  // The label falls back from the name to the number and then to the id, as in "Callid 7", so it
  // is never empty.
  if (!name_.empty() && !hideName_) return name_;
  if (!number_.empty()) return number_;
  char text[32];
  snprintf(text, sizeof text, "Callid %d", id_);
  return text;
}
bool CCall::IsPresentationRestricted() { return presentationRestricted_; }
bool CCall::IsDestinationContact() { return destinationIsContact_; }
int32_t CCall::GetWanNumber() { return wanSpecifier_; }
bool CCall::IsOverruleForwarding() { return false; }
bool CCall::UsesP2PProxy() { return useP2PProxy_; }
std::vector<uint8_t> CCall::GetMediaKey() { return publicKeyBlob_; }
IEClientIdentifierV1 CCall::GetOtherPartyClientIdentifier() { return clientIdentifier_; }
uint32_t CCall::GetOtherPartyConnectionType() { return otherConnectionType_; }
std::string CCall::GetInputDevice() { return inputDevice_; }
std::string CCall::GetOutputDevice() { return outputDevice_; }
uint32_t CCall::GetCodec() { return selectedCodec_; }
uint32_t CCall::GetEndCause() {
  Ng::CFrameworkLock lock;
  return endCause_;
}
uint32_t CCall::GetEndLocation() {
  Ng::CFrameworkLock lock;
  return endLocation_;
}
int64_t CCall::GetStartTime() {
  Ng::CFrameworkLock lock;
  return startTime_;
}
int64_t CCall::GetConnectTime() { return connectTime_; }
int64_t CCall::GetEndTime() { return endTime_; }
uint32_t CCall::GetDuration() { return durationSeconds_; }
std::string CCall::GetDestinationConfirmed() { return destinationConfirmed_; }
SCallTicks CCall::GetTicks() {
  // Filled by position, so the order must match the fields of SCallTicks.
  return {creationTick_, ringingStartTick_, ringingEndTick_, connectTick_, endTick_};
}
bool CCall::FetchVoiceStatistics() { return voiceEngine_ != nullptr; }
SCallVoiceStatistics CCall::GetVoiceStatistics() { return kernelStatistics_; }
bool CCall::GetCallerClientVersion(uint32_t& major, uint32_t& minor, uint32_t& build) {
  // The numbers are written in either case and mean something only when the result is true.
  major = version_[0];
  minor = version_[1];
  build = version_[2];
  return versionPresent_;
}
bool CCall::IsNameHidden() { return hideName_; }
std::string CCall::GetSecondNumber() { return destinationConfirmed_; }
bool CCall::IsAppendedToHistory() { return AppendedToHistory(); }
bool CCall::GetPeakLevels(float (&levels)[4]) {
  Ng::CFrameworkLock lock;
  // All four levels get a very low value first, so the caller has defined figures even when false
  // is returned.
  for (float& level : levels) level = -100.0f;
  // The conference comes first, as the call's own pipeline is stopped while its audio runs through
  // the mixer. A null conference_ simply fails the cast.
  if (auto* conference = dynamic_cast<CConference*>(conference_)) return conference->GetPeakLevels(levels);
  return voiceEngine_ != nullptr && voiceEngine_->IsReady() && voiceEngine_->GetPeakLevels(levels);
}
bool CCall::GetStatistics(void* record) {
  Ng::CFrameworkLock lock;
  if (auto* conference = dynamic_cast<CConference*>(conference_)) return conference->GetStats(record);
  return voiceEngine_ != nullptr && voiceEngine_->GetStatistics(record);
}
void CCall::GetAudioData(float*, uint32_t, uint32_t& copied) { copied = 0; }
void CCall::SetDebugRecordings(bool on) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::SetDebugRecordings");
  if (voiceEngine_ != nullptr) voiceEngine_->SetDebugRecordings(on, DebugRecordingsFolder());
  // Assigns through the returned reference to the choice shared by all calls. Of the engines
  // already running, only this call's is switched; those made later pick it up in InitVoiceEngine.
  DebugRecordingsOn() = on;
}

bool& CCall::DebugRecordingsOn() {
  // One choice for every call, also those made later; guarded by the
  // framework lock.
  static bool on = false;
  return on;
}

std::string CCall::DebugRecordingsFolder() {
  // Never the working folder: the program's own folder, else none.
  return env_->appDataFolder ? env_->appDataFolder() : std::string();
}
bool CCall::IsInConference() { return conference_ != nullptr; }
// -1 means that the call belongs to no group.
int CCall::GetGroupId() { return callGroup_ != nullptr ? callGroup_->GetId() : -1; }
bool CCall::GetTariffText(std::string& text) { return GetTariff(text); }
bool CCall::GetChargeText(std::string& text) { return GetAlternativeTariff(text); }

void CCall::CopyInto(IKernelCall& target) {
  // A target of another class is left unchanged, and the caller is not told.
  if (auto* call = dynamic_cast<CCall*>(&target)) *call = *this;
}

}  // namespace Zorv::Calls
