// The state machine of a telephone call (types 1 PSTNIn, 2 PSTNOut and 31
// PSTNOutPlugin): a switch over the state, then over the event. Events a
// state does not list are ignored, except in RemoteRinging, where any other
// event still stops the ring-back tone.
//
// Where a transition's actions come after the state change, the code below
// calls SetState first; elsewhere SetState is the last action.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "calls/Call.h"
#include "framework/trace/Trace.h"
#include "p2p/session/MessageMediaInfo.h"

namespace Zorv::Calls {

using namespace Engine;
using M = CVoipSignalingMessageV2;

namespace {

// A null message counts as one without elements, so handlers can test events that carry no
// message. When this returns true, the message may be dereferenced.
bool Has(const CVoipSignalingMessageV2* message, M::EIE element) {
  return message != nullptr && message->IsPresent(element);
}

}  // namespace

// ---------------------------------------------------------------------------
// Actions shared by the states

void CCall::EndMessage(bool responseRequired, uint32_t cause, const std::string& text) {
  Kernel().SendCallEndMessage(*this, responseRequired, cause, text);
}

// The far side gets an answer only if its end message asked for one. An end event without a
// message sends nothing.
void CCall::AnswerTheEnd(const CVoipSignalingMessageV2* message) {
  if (Has(message, M::ieResponseRequiredV1)) Kernel().SendCallEndResponseMessage(*this);
}

// The far side's own cause and text win over defaultCause, which is recorded with an empty text
// when the message is null or names no cause. The location is the caller's in both cases; the
// handlers below leave it to the declaration's default argument.
void CCall::CauseFromMessage(const CVoipSignalingMessageV2* message, uint32_t defaultCause, uint32_t location) {
  if (Has(message, M::ieEndCauseV1))
    SetEndCause(message->m_tEndCauseV1.eCause, location, message->m_tEndCauseV1.sCause);
  else
    SetEndCause(defaultCause, location, {});
}

// Records and sends the same cause, and asks for a response, which is what LocalEnding then waits
// for. It does not change the state: each caller follows it with SetState(kCallLocalEnding). Where
// the recorded and the sent cause differ, as in RemoteRinging, the two steps are written out
// instead.
void CCall::LocalEnd() {
  SetEndCause(localEndCause_, kEndAtClient, {});
  EndMessage(true, localEndCause_);
}

void CCall::DropRtp() { CancelVtpSession(); }

// Reads otherPartyEncrypts_ as the fallback, so callers set that flag from the same message first.
// Its results, encryptionMethod_ and mediaContext_, are what ConnectGateway passes on, so it must
// also run before that call.
void CCall::EncryptionMethodFromMessage(const CVoipSignalingMessageV2& message, bool inboundStart) {
  // For an inbound start the presence of the element is enough. Other messages must also list at
  // least one method: with a count of 0 they take the fallback, kMediaStream if the other party
  // encrypts and kMediaPlain if not.
  const bool listed = message.IsPresent(M::ieMediaEncryptionV1) &&
                      (inboundStart || message.m_tMediaEncryptionV1.uiMediaEncryptionCount > 0);
  if (!listed) {
    encryptionMethod_ = otherPartyEncrypts_ ? kMediaStream : kMediaPlain;
    return;
  }
  // Only the first listed method is considered; later entries are ignored.
  encryptionMethod_ = static_cast<int32_t>(message.m_tMediaEncryptionV1.MediaEncryption[0]);
  if (encryptionMethod_ == kMediaAes) {
    // The old context is dropped before a new one is asked for. Without this, an unset
    // createAesMediaContext would leave the previous call leg's context in place and the null
    // check below would not fall back to plain media.
    mediaContext_.reset();
    if (env_->createAesMediaContext) mediaContext_ = env_->createAesMediaContext();
    // A context that cannot be made leaves the media in the clear, as the
    // gateway then expects.
    if (mediaContext_ == nullptr) encryptionMethod_ = kMediaPlain;
  }
}

// Gathers what the message says about the gateway and what the call has already decided about
// encryption, and hands both to the P2P facade. With modify set, the existing session is changed;
// otherwise it is connected for the first time. The facade's result is returned as it is, and the
// call's state and end cause are left to the caller.
bool CCall::ConnectGateway(const CVoipSignalingMessageV2& message, bool modify) {
  sockaddr_in relay{};
  // Stays null unless the message names a proxy, which tells the facade that there is no relay.
  // Otherwise it points to the local variable above, so it is valid only until this method
  // returns.
  const sockaddr_in* relayAddress = nullptr;
  if (message.IsPresent(M::ieHttpsProxyAddressV1)) {
    relay.sin_family = AF_INET;
    relay.sin_addr.s_addr = htonl(message.m_tHttpsProxyAddressV1.tHttpsProxyAddress.address);
    // sockaddr_in holds address and port in network byte order, while the message fields are in
    // host order. Port 5000 is 0x1388 and must lie in memory as the bytes 13 88, whatever the
    // machine's own order.
    relay.sin_port = htons(static_cast<uint16_t>(message.m_tHttpsProxyAddressV1.tHttpsProxyAddress.port));
    relayAddress = &relay;
  }
  const SMediaDescription gateway = ToNeutralMedia(message.m_tMediaInfoV2);
  // The stream cipher is passed only if the other party encrypts; null means none. Both this
  // pointer and the media context are borrowed: the call keeps ownership through keyContainer_ and
  // mediaContext_.
  ICryptKeyContainer* cipher = otherPartyEncrypts_ ? keyContainer_.get() : nullptr;
  if (modify)
    return P2P().ModifyPSTNSession(id_, gateway, relayAddress, encryptionMethod_, cipher, mediaContext_.get());
  return P2P().ConnectPSTNSession(id_, gateway, relayAddress, encryptionMethod_, cipher, mediaContext_.get());
}

bool CCall::GatewayPath(const CVoipSignalingMessageV2& message) {
  // Over a VTP connection the gateway's media runs in an RTP session over
  // VTP; false when it could not be opened and the call ended.
  if (P2P().GetConnectionType() != kConnectionVtp) return true;
  return StartVtpSession(message);
}

// Moves a running call to the media address in the message. The old RTP session is cancelled
// first, then the P2P session is modified, and only then is a new RTP session opened over VTP. The
// codec is settled before that last step, because the new session has to start with it.
void CCall::ReRouteMedia(const CVoipSignalingMessageV2& message) {
  DropRtp();
  ConnectGateway(message, true);
  const IEMediaInfoV2& media = message.m_tMediaInfoV2;
  // A message that lists no codecs keeps the current one, so the voice engine is left alone.
  // Otherwise the gateway's first entry is taken.
  if (media.tCodecs.ValidCodecs > 0) {
    // The voice engine and a new RTP session over VTP carry the new codec.
    selectedCodec_ = static_cast<uint32_t>(media.tCodecs.Codecs[0]);
    if (voiceEngine_ != nullptr) voiceEngine_->ChangeCodec(selectedCodec_);
  }
  // The outgoing stream begins anew towards the new address, so its numbering restarts from zero,
  // as it does when the call is first accepted.
  rtpSequence_ = 0;
  rtpTimestamp_ = 0;
  // The gateway moved the media: its silence from now on ends nothing.
  dataTimeoutOff_ = true;
  if (P2P().GetConnectionType() == kConnectionVtp) {
    GatewayPath(message);
    StopTimer(&responseExpected_);
  }
}

// Shared by Connected and LocalHeld. When the client is no longer logged on, the call goes
// straight to Final: no end message is sent, so there is no answer to wait for in LocalEnding.
void CCall::PstnDurationTick() {
  SendUIMessage(msgUpdateCall);
  if (!Kernel().IsLoggedOn()) {
    SetEndCause(kEndClientLoggedOff, kEndAtClient, {});
    SetState(kCallFinal);
  }
}

void CCall::JoinConferenceOnAnswer() {
  if (conferenceToJoin_ == nullptr) return;
  // The conference sets the call's conference once the call has joined it.
  Engine::IKernelConference* conference = conferenceToJoin_;
  // Cleared before Add, so the pending conference is used up once and anything Add sets off finds
  // no conference left to join.
  conferenceToJoin_ = nullptr;
  conference->Add(*this);
}

// ---------------------------------------------------------------------------
// The machine

void CCall::StateMachinePSTN(uint32_t event, const SCallEventData& data) {
  ZORV_TRACE("%s", "CCall::StateMachinePSTN");
  // The state is read once for each event. If a handler changes it, the new state's handler does
  // not also run for this event; it sees the next one.
  switch (state_) {
    case kCallNull: PstnNull(event, data); break;
    case kCallLocalStarting: PstnLocalStarting(event, data); break;
    case kCallRemoteStarting: PstnRemoteStarting(event, data); break;
    case kCallLocalAccepted: PstnLocalAccepted(event, data); break;
    case kCallRemoteAccepted: PstnRemoteAccepted(event, data); break;
    case kCallLocalRinging: PstnLocalRinging(event, data); break;
    case kCallRemoteRinging: PstnRemoteRinging(event, data); break;
    case kCallConnected: PstnConnected(event, data); break;
    case kCallLocalHeld: PstnLocalHeld(event, data); break;
    case kCallLocalEnding: PstnLocalEnding(event, data); break;
    case kCallFinal: PstnFinal(event, data); break;
    default: break;  // RemoteHeld and LocalAndRemoteHeld: telephone calls never enter them
  }
}

// Only two events lead out of Null: a local start opens an outbound session, and a remote start,
// which must carry its message, an inbound one. Whatever else arrives is ignored, including late
// events for a call that has been cleaned up.
void CCall::PstnNull(uint32_t event, const SCallEventData& data) {
  if (event == evtLocalStart) {
    startTime_ = TimeNow();
    creationTick_ = TickNow();
    SelectPreferredCodecList(ownMedia_);
    // Goes in with our preferred codecs and comes back changed by the facade, which is why the
    // codecs must be selected before this conversion.
    SMediaDescription own = ToNeutralMedia(ownMedia_);
    if (!P2P().StartOutboundPSTNSession(this, id_, own)) {
      // No session stands behind the id, so it is reset. The server has not been sent the start
      // message yet, so there is nobody to tell and the call can go directly to Final.
      id_ = -1;
      SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to start outbound pstn session");
      SendUIMessage(msgCallFailed);
      SetState(kCallFinal);
      return;
    }
    // The facade fills in the addresses; the codecs stay ours.
    const IEMediaInfoV2 codecs = ownMedia_;
    // This assignment replaces the whole structure, so the codecs and the encapsulation saved
    // above are put back right after it.
    ownMedia_ = FromNeutralMedia(own);
    ownMedia_.tCodecs = codecs.tCodecs;
    ownMedia_.tMediaEncapsulation = codecs.tMediaEncapsulation;
    initiator_ = true;
    // An outbound call uses its own id as the server call id, while an inbound call already has
    // one, which it passes to StartInboundPSTNSession. It is set before the start message, which
    // is built from the call.
    serverCallId_ = id_;
    Kernel().SendCallStartMessage(*this, ownMedia_);
    StartTimer(&ticker_);
    StartTimer(&responseExpected_);
    SetState(kCallLocalStarting);
    AddCallToGUI();
    SendUIMessage(msgConnecting);
    return;
  }
  if (event != evtRemoteStart || data.message == nullptr) return;
  startTime_ = TimeNow();
  creationTick_ = TickNow();
  SMediaDescription own;
  if (!P2P().StartInboundPSTNSession(this, serverCallId_, id_, own)) {
    id_ = -1;
    // Unlike the failed outbound start, the far side already has a call open here and must be told
    // that it is over.
    EndMessage(true, kEndClientSystemError, "StartInboundPSTN failed");
    SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to start inbound pstn session");
    SendUIMessage(msgCallFailed);
    SetState(kCallFinal);
    return;
  }
  ownMedia_ = FromNeutralMedia(own);
  // A call to be refused still gets its session first, then answers with the cause and no media.
  // The far side receives rejectCause_, while the local record says kEndBusy. It is added to the
  // GUI although it never rings.
  if (rejectCause_ != 0) {
    Kernel().SendCallStartResponseMessage(*this, nullptr, rejectCause_);
    SetEndCause(kEndBusy, kEndAtClient, "Multicalls not allowed");
    SetState(kCallFinal);
    AddCallToGUI();
    return;
  }
  PstnRemoteStartWithSlot(*data.message);
}

// The gateway's public port decides the path. Port 0 means its address is not known yet: we answer
// with all preferred codecs and wait in RemoteStarting. Any other port lets the call connect now,
// settle on one codec, answer with it and go to LocalAccepted.
void CCall::PstnRemoteStartWithSlot(CVoipSignalingMessageV2& message) {
  const IEMediaInfoV2& gateway = message.m_tMediaInfoV2;
  if (gateway.tPublicAddress.port == 0) {
    // The gateway's address follows in a SessionMediaInfo.
    SetState(kCallRemoteStarting);
    SelectPreferredCodecList(ownMedia_);
    Kernel().SendCallStartResponseMessage(*this, &ownMedia_, std::nullopt);
    return;
  }
  otherPartyEncrypts_ = gateway.Encryption;
  EncryptionMethodFromMessage(message, true);
  if (!ConnectGateway(message, false)) {
    EndMessage(false, kEndClientSystemError, "StartInboundPSTN failed");
    SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to connect pstn session");
    SetState(kCallFinal);
    return;
  }
  StopTimer(&responseExpected_);
  // Fills in selectedCodec_ from the gateway's list. It must succeed before the answer is built,
  // since the answer names this codec alone; without a match the call ends as an unsupported media
  // type.
  if (!SelectBestInCodec(gateway, selectedCodec_)) {
    EndMessage(true, kEndMediaTypeNotSupported);
    SetEndCause(kEndMediaTypeNotSupported, kEndAtClient, "Unable to start inbound pstn session");
    SendUIMessage(msgCallFailed);
    SetState(kCallFinal);
    return;
  }
  // A copy, so that ownMedia_ is not narrowed. The codec list is then emptied and filled with the
  // one choice: with selectedCodec_ 8 the answer carries ValidCodecs 1 and Codecs[0] 8.
  IEMediaInfoV2 answer = ownMedia_;
  SelectPreferredCodecList(answer);
  answer.tCodecs = {};
  answer.tCodecs.ValidCodecs = 1;
  answer.tCodecs.Codecs[0] = static_cast<int16_t>(selectedCodec_);
  Kernel().SendCallStartResponseMessage(*this, &answer, std::nullopt);
  if (!GatewayPath(message)) return;
  if (!StartVoiceEngine()) {
    EndMessage(false, kEndSoundDeviceProblems);
    SetEndCause(kEndSoundDeviceProblems, kEndAtClient, {});
    SetState(kCallLocalEnding);
    SendUIMessage(msgCallFailed);
    return;
  }
  SetState(kCallLocalAccepted);
  // The user has not answered yet, so nothing from the microphone may reach the caller.
  // LocalConnect in LocalRinging lifts the mute.
  voiceEngine_->SetMicMute(true);
}

void CCall::PstnLocalStarting(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtStartSilenceTicker:
      PlayStart(0, kSoundTicker);
      break;
    case evtResponseTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtClient, {});
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      // An outbound call that ends before its answer without a stated cause counts as rejected.
      // The inbound states before ringing use kEndNormal instead, and LocalRinging records a
      // missed call.
      CauseFromMessage(data.message, kEndRejected);
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      StopTimer(&responseExpected_);
      break;
    case evtLocalEnd:
      LocalEnd();
      SetState(kCallLocalEnding);
      break;
    case evtAccept: {
      rtpSequence_ = 0;
      rtpTimestamp_ = 0;
      const CVoipSignalingMessageV2* message = data.message;
      // Only the two outbound types can be accepted, and the result must be exactly 1. Has also
      // rejects a null message, and the order of the tests keeps the result from being read then.
      // Past the check below, message is not null.
      const bool accepted = (type_ == kCallPstnOut || type_ == kCallPstnOutPlugin) && Has(message, M::ieResultV1) &&
                            message->m_tResultV1.result == 1;
      if (!accepted) {
        SetEndCause(kEndClientSystemError, kEndAtClient, "Some mandatory IE's are missing in the message");
        SetState(kCallFinal);
        StopTimer(&responseExpected_);
        break;
      }
      const IEMediaInfoV2& gateway = message->m_tMediaInfoV2;
      selectedCodec_ = static_cast<uint32_t>(gateway.tCodecs.Codecs[0]);
      otherPartyEncrypts_ = gateway.Encryption;
      EncryptionMethodFromMessage(*message, false);
      ConnectGateway(*message, false);
      const bool mediaPath = GatewayPath(*message);
      // The answer came: its wait ends before LocalEnding starts its own
      // wait for the end's answer, which must not be stopped.
      StopTimer(&responseExpected_);
      // The call has already been ended by the failed media path, so no state or cause is set over
      // it here.
      if (!mediaPath) break;
      if (!StartVoiceEngine()) {
        EndMessage(true, kEndSoundDeviceProblems);
        SetState(kCallLocalEnding);
        SetEndCause(kEndSoundDeviceProblems, kEndAtClient, {});
        SendUIMessage(msgCallFailed);
      } else {
        SetState(kCallRemoteAccepted);
      }
      if (Has(message, M::ieDestinationV1)) destinationConfirmed_ = message->m_tDestinationV1.sDestination;
      SendUIMessage(msgUpdateBanner);
      break;
    }
    case evtServerTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtFarSide, {});
      SetState(kCallFinal);
      StopTimer(&responseExpected_);
      break;
    default:
      break;
  }
}

// Second half of an inbound start whose first message had port 0. The start response has already
// gone out, so this state connects and starts the voice engine without sending another.
void CCall::PstnRemoteStarting(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtAdditionalSessionInfo: {
      if (data.message == nullptr) break;
      const CVoipSignalingMessageV2& message = *data.message;
      otherPartyEncrypts_ = message.m_tMediaInfoV2.Encryption;
      EncryptionMethodFromMessage(message, false);
      if (!ConnectGateway(message, false)) {
        SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to connect pstn session");
        SetState(kCallFinal);
        break;
      }
      // Without a codec in this message, selectedCodec_ keeps the value it had.
      if (message.m_tMediaInfoV2.tCodecs.ValidCodecs > 0)
        selectedCodec_ = static_cast<uint32_t>(message.m_tMediaInfoV2.tCodecs.Codecs[0]);
      const bool mediaPath = GatewayPath(message);
      StopTimer(&responseExpected_);  // before LocalEnding starts its own
      if (!mediaPath) break;
      if (!StartVoiceEngine()) {
        EndMessage(false, kEndSoundDeviceProblems);
        SetEndCause(kEndSoundDeviceProblems, kEndAtClient, {});
        SetState(kCallLocalEnding);
        SendUIMessage(msgCallFailed);
      } else {
        SetState(kCallLocalAccepted);
        voiceEngine_->SetMicMute(true);
      }
      break;
    }
    case evtLocalEnd:
      LocalEnd();
      SetState(kCallLocalEnding);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndNormal);
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      break;
    case evtServerTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtFarSide, {});
      SetState(kCallFinal);
      break;
    default:
      break;
  }
}

void CCall::PstnLocalAccepted(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtLocalData:
      SendMediaFrame(data.frame, data.length);
      break;
    case evtRemoteData:
      // The first frame from the gateway proves that media gets through, and only then is the user
      // alerted. The frame itself is not played; it just triggers ringing. If none comes,
      // DataTimeout ends the call before the user has seen it.
      Kernel().SendCallRingingMessage(*this);
      AddCallToGUI();
      SendUIMessage(msgPresentInboundCall);
      // The caller hears the ring tone from us.
      if (voiceEngine_ != nullptr) voiceEngine_->PlaySound(kSoundRingInCall, true, 0);
      SetState(kCallLocalRinging);
      break;
    case evtDataTimeout:
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(false, kEndNoMediaReceived);
      SendUIMessage(msgStopRing);
      SetState(kCallLocalEnding);
      break;
    case evtLocalEnd:
      LocalEnd();
      DropRtp();
      SetState(kCallLocalEnding);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndNormal);
      DropRtp();
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      break;
    default:
      break;
  }
}

void CCall::PstnRemoteAccepted(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtAdditionalSessionInfo:
      if (data.message == nullptr) break;
      // The cipher streams start over before ReRouteMedia begins the new media stream, whose
      // sequence and timestamp return to 0.
      if (keyContainer_ != nullptr) keyContainer_->ResetStreams();
      ReRouteMedia(*data.message);
      break;
    case evtStartSilenceTicker:
      PlayStart(0, kSoundTicker);
      break;
    case evtLocalData:
      SendMediaFrame(data.frame, data.length);
      break;
    case evtRemoteData:
      // A forked call's early media is not played: the other calls may ring too.
      if (callGroup_ != nullptr)
        RestartTimer(&dataTimeout_);
      else
        PlayMediaFrame(data.frame, data.length, data.sequence);
      break;
    case evtRinging:
      SetState(kCallRemoteRinging);
      // From here the caller hears the early media that RemoteData plays.
      if (voiceEngine_ != nullptr) voiceEngine_->SetSpeakerMute(false);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndRejected);
      DropRtp();
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      break;
    case evtLocalEnd:
      LocalEnd();
      DropRtp();
      SetState(kCallLocalEnding);
      break;
    case evtRemoteConnect:
      SetState(kCallConnected);
      JoinConferenceOnAnswer();
      if (voiceEngine_ != nullptr) {
        // The gateway may connect without reporting ringing first, so the speaker mute has to be
        // lifted here as well. RemoteRinging has no need to: it is entered with the speaker
        // already on.
        voiceEngine_->SetSpeakerMute(false);
        voiceEngine_->SetSpeakerNoiseCancellingOn(true);
      }
      if (callGroup_ != nullptr) callGroup_->ForwardedCallAnswered(id_);
      break;
    case evtServerTimeout:
    case evtDialingTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtFarSide, {});
      DropRtp();
      SetState(kCallFinal);
      break;
    default:
      break;
  }
}

void CCall::PstnLocalRinging(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtLocalData:
      SendMediaFrame(data.frame, data.length);
      break;
    case evtRemoteData:
      // The caller's frames are not played while the phone rings, but they show that the media is
      // alive and put off the data timeout.
      RestartTimer(&dataTimeout_);
      break;
    case evtRemoteEnd:
      // Every transition out of this state sends msgStopRing and stops the voice engine's sound.
      // Both are needed: the first ends the ringing in the UI, the second the ring tone that
      // LocalAccepted plays for the caller. A new way out must do the same.
      SendUIMessage(msgStopRing);
      AnswerTheEnd(data.message);
      if (Has(data.message, M::ieEndCauseV1)) {
        // Causes other than 1 are kept, but their text is dropped: an eCause of 5 is recorded as 5
        // with an empty text.
        const IEEndCauseV1& end = data.message->m_tEndCauseV1;
        // The caller hung up: a missed call, with the gateway's words.
        if (end.eCause == 1)
          SetEndCause(kEndNoAnswer, kEndAtFarSide, end.sCause);
        else
          SetEndCause(end.eCause, kEndAtFarSide, {});
      } else {
        SetEndCause(kEndNoAnswer, kEndAtFarSide, {});
      }
      if (voiceEngine_ != nullptr) voiceEngine_->PlayStop();
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      break;
    case evtLocalEnd:
      // Declining a ringing call is a rejection.
      if (localEndCause_ == kEndNormal) localEndCause_ = kEndRejected;
      LocalEnd();
      SendUIMessage(msgStopRing);
      if (voiceEngine_ != nullptr) voiceEngine_->PlayStop();
      SetState(kCallLocalEnding);
      break;
    case evtLocalConnect:
      Kernel().SendCallConnectedMessage(*this);
      SetState(kCallConnected);
      if (voiceEngine_ != nullptr) {
        voiceEngine_->SetSpeakerMute(false);
        voiceEngine_->SetMicMute(false);
        voiceEngine_->SetSpeakerNoiseCancellingOn(true);
      }
      if (callGroup_ != nullptr) callGroup_->ForwardedCallAnswered(id_);
      SendUIMessage(msgStopRing);
      if (voiceEngine_ != nullptr) voiceEngine_->PlayStop();
      break;
    case evtDataTimeout:
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(true, kEndNoMediaReceived);
      if (voiceEngine_ != nullptr) voiceEngine_->PlayStop();
      SendUIMessage(msgStopRing);
      SetState(kCallLocalEnding);
      break;
    case evtServerTimeout:
      if (voiceEngine_ != nullptr) voiceEngine_->PlayStop();
      SendUIMessage(msgStopRing);
      SetEndCause(kEndNetworkFailure, kEndAtFarSide, {});
      SetState(kCallFinal);
      break;
    case evtActivateVoiceMail:
      Kernel().SendCallConnectedMessage(*this);
      SetState(kCallConnected);
      if (callGroup_ != nullptr) callGroup_->ForwardedCallAnswered(id_);
      SendUIMessage(msgStopRing);
      if (voiceEngine_ != nullptr) voiceEngine_->PlayStop();
      // The greeting is heard locally only if this is the call the user is on. The microphone
      // stays muted, unlike in LocalConnect, so the caller does not hear the room.
      if (Kernel().FindConnectedCall() == id_ && voiceEngine_ != nullptr) voiceEngine_->SetSpeakerMute(false);
      SetSubState(kSubStateGreeting);
      break;
    default:
      break;
  }
}

void CCall::PstnRemoteRinging(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtAdditionalSessionInfo:
      if (data.message == nullptr) break;
      if (keyContainer_ != nullptr) keyContainer_->ResetStreams();
      selectedCodec_ = static_cast<uint32_t>(data.message->m_tMediaInfoV2.tCodecs.Codecs[0]);
      otherPartyEncrypts_ = data.message->m_tMediaInfoV2.Encryption;
      // Codec, encryption flag and method are all refreshed before ReRouteMedia, because its
      // ConnectGateway call reads them from the members.
      EncryptionMethodFromMessage(*data.message, false);
      ReRouteMedia(*data.message);
      break;
    case evtStartSilenceTicker:
      StopTimer(&ticker_);
      break;
    case evtLocalData:
      SendMediaFrame(data.frame, data.length);
      break;
    case evtRemoteData:
      // A forked call's early media is not played: the other calls may ring too.
      if (callGroup_ != nullptr)
        RestartTimer(&dataTimeout_);
      else
        PlayMediaFrame(data.frame, data.length, data.sequence);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndRejected);
      DropRtp();
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      SendUIMessage(msgStopRingback);
      break;
    case evtLocalEnd:
      // Hanging up before the answer: the far side hears "normal", the
      // history keeps "no answer".
      EndMessage(true, localEndCause_);
      // Only kEndNormal is translated. Any other cause is recorded just as it was sent.
      SetEndCause(localEndCause_ == kEndNormal ? kEndNoAnswer : localEndCause_, kEndAtClient, {});
      DropRtp();
      SetState(kCallLocalEnding);
      SendUIMessage(msgStopRingback);
      break;
    case evtRemoteConnect:
      SetState(kCallConnected);
      JoinConferenceOnAnswer();
      if (voiceEngine_ != nullptr) voiceEngine_->SetSpeakerNoiseCancellingOn(true);
      if (callGroup_ != nullptr) callGroup_->ForwardedCallAnswered(id_);
      SendUIMessage(msgStopRingback);
      break;
    case evtDataTimeout:
      DropRtp();
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(true, kEndNoMediaReceived);
      SetState(kCallLocalEnding);
      SendUIMessage(msgStopRingback);
      break;
    case evtServerTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtFarSide, {});
      DropRtp();
      SetState(kCallFinal);
      SendUIMessage(msgStopRingback);
      break;
    case evtNoAnswerTimeout:
      SetEndCause(kEndNoAnswer, kEndAtClient, {});
      EndMessage(true, kEndNoAnswer);
      DropRtp();
      SetState(kCallLocalEnding);
      SendUIMessage(msgStopRingback);
      break;
    default:
      SendUIMessage(msgStopRingback);
      break;
  }
}

void CCall::PstnConnected(uint32_t event, const SCallEventData& data) {
  // The sub-state sees each event first, including those the switch ignores. The switch below then
  // runs in any case, even if the sub-state has changed something.
  SubStateEvent(event);
  switch (event) {
    case evtStartSilenceTicker:
      StopTimer(&ticker_);
      break;
    case evtLocalData:
      SendMediaFrame(data.frame, data.length);
      break;
    case evtRemoteData:
      PlayMediaFrame(data.frame, data.length, data.sequence);
      break;
    case evtLocalEnd:
      StopVoiceEngine();
      SetEndCause(localEndCause_, kEndAtClient, {});
      StopTimer(&dataTimeout_);
      EndMessage(true, localEndCause_);
      DropRtp();
      SetState(kCallLocalEnding);
      break;
    case evtDataTimeout:
      StopVoiceEngine();
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(true, kEndNoMediaReceived);
      DropRtp();
      SetState(kCallLocalEnding);
      break;
    case evtRemoteEnd:
      StopVoiceEngine();
      // The tone is for the call the user is on, so a call in the background ends silently. The
      // question must come before SetState, while this call still counts as connected.
      if (Kernel().FindConnectedCall() == id_) PlayStart(1, kSoundFailure);
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndNormal);
      DropRtp();
      SetState(kCallFinal);
      break;
    case evtDuration:
      PstnDurationTick();
      break;
    case evtServerTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtFarSide, {});
      StopVoiceEngine();
      DropRtp();
      SetState(kCallFinal);
      break;
    case evtLocalHold:
      // The call leaves its conference before it is held, so the other members are not held with
      // it.
      if (conference_ != nullptr) conference_->PullFromConference(*this);
      SetState(kCallLocalHeld);
      PlayStart(3, kSoundHold);
      if (voiceEngine_ != nullptr) voiceEngine_->PlaySound(kSoundHold, false, 0);
      // Starts the period in which LocalHeld still lets frames through, so that the hold tone
      // reaches the far side.
      holdTick_ = TickNow();
      break;
    default:
      break;
  }
}

void CCall::PstnLocalHeld(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtLocalData:
      if (holdEngaged_) break;
      // A gateway call is held here alone: the far side hears the hold
      // tone first, then nothing.
      if (TickNow() - holdTick_ < kHoldToneMs) {
        SendMediaFrame(data.frame, data.length);
      } else {
        if (voiceEngine_ != nullptr) voiceEngine_->Hold();
        holdEngaged_ = true;
      }
      break;
    case evtRemoteData:
      RestartTimer(&dataTimeout_);
      break;
    case evtLocalEnd:
      StopVoiceEngine();
      SetEndCause(localEndCause_, kEndAtClient, {});
      StopTimer(&dataTimeout_);
      EndMessage(true, localEndCause_);
      DropRtp();
      SetState(kCallLocalEnding);
      break;
    case evtDataTimeout:
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(true, kEndNoMediaReceived);
      DropRtp();
      SetState(kCallLocalEnding);
      break;
    case evtRemoteEnd:
      StopVoiceEngine();
      PlayStart(1, kSoundFailure);
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndNormal);
      DropRtp();
      SetState(kCallFinal);
      break;
    case evtDuration:
      PstnDurationTick();
      break;
    case evtServerTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtFarSide, {});
      DropRtp();
      SetState(kCallFinal);
      break;
    case evtLocalResume:
      SetState(kCallConnected);
      // Cleared so that the next hold again sends its tone before going quiet.
      holdEngaged_ = false;
      if (voiceEngine_ != nullptr) voiceEngine_->Resume();
      PlayStart(3, kSoundResume);
      if (voiceEngine_ != nullptr) voiceEngine_->PlaySound(kSoundResume, false, 0);
      break;
    default:
      break;
  }
}

// Our end message is out and only the far side's reaction is awaited. Each event that settles it,
// a timeout included, leads to Final, so the call cannot stay here for want of an answer. Media
// frames are ignored.
void CCall::PstnLocalEnding(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtStartSilenceTicker:
      StopTimer(&ticker_);
      break;
    case evtEndOk:
    case evtServerTimeout:
      SetState(kCallFinal);
      StopTimer(&responseExpected_);
      break;
    case evtRemoteEnd:
      // Both sides hung up at once. Theirs is still answered, but its cause is not taken over: the
      // one recorded when we ended the call stands.
      AnswerTheEnd(data.message);
      SetState(kCallFinal);
      StopTimer(&responseExpected_);
      break;
    case evtResponseTimeout:
      SetState(kCallFinal);
      break;
    default:
      break;
  }
}

// The call lingers here until cleanup returns it to Null, from where it could start again. Cleanup
// is scheduled once the voice engine reports that it has stopped.
void CCall::PstnFinal(uint32_t event, const SCallEventData&) {
  switch (event) {
    case evtStartSilenceTicker:
      StopTimer(&ticker_);
      break;
    case evtCleanup:
      SetState(kCallNull);
      SendUIMessage(msgCleanup);
      break;
    case evtLocalEnd:
      // A hang-up on an ended call skips the wait. The timer is stopped first, since the cleanup
      // it would bring is done here.
      StopTimer(&cleanupCall_);
      SetState(kCallNull);
      SendUIMessage(msgCleanup);
      break;
    case evtVoiceEngineStopped:
      StartTimer(&cleanupCall_);
      break;
    default:
      break;
  }
}

}  // namespace Zorv::Calls
