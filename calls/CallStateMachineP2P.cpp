// Calls between users (types 3 P2PIn and 4 P2POut): their starts and their
// state machine, a switch over the state, then over the event.
//
// The media travels straight between the two clients when the peer-to-peer
// layer finds a path, otherwise through the service's peer-to-peer proxy;
// the signalling goes through the connection server. An outbound call whose
// peer sends neither a test message nor media within P2PConnectionTimeout
// ends its direct attempt with cause 32 and starts again through the proxy.
// A forwarded call becomes a group of forked calls: a telephone leg the
// service started, the same user again and up to three other users; the
// first of them to be answered ends the others.
//
// Where a transition's actions come after the state change, the code calls
// SetState first; elsewhere SetState is the last action.
#include <cstring>

#include "calls/Call.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "p2p/session/MessageMediaInfo.h"

namespace Zorv::Calls {

using namespace Engine;
using M = CVoipSignalingMessageV2;

namespace {

// Takes a call between users from its start to its cleanup. The start methods gather party type,
// keys and proxy choice and then raise evtLocalStart or evtRemoteStart, which P2PNull turns into a
// facade session. An outbound call then goes through LocalStarting, RemoteAccepted and
// RemoteRinging to Connected; an inbound one through LocalAccepted and LocalRinging, with
// RemoteStarting before them if the own address is still unknown. Ends lead to LocalEnding or
// Final, and evtCleanup brings the call back to Null. The handlers share id_, selectedCodec_, the
// end cause and the timers, so a timer started in one state is often stopped in another.
bool Has(const CVoipSignalingMessageV2* message, M::EIE element) {
  return message != nullptr && message->IsPresent(element);
}

// The facade's answers to a start.
constexpr uint32_t kStartReady = 0;
// The session exists but its public address is not known yet: the call stays in its starting state
// until evtPublicAddressOk brings the media.
constexpr uint32_t kStartWaitForAddress = 2;
// Kept apart from other failures because no session was made, so there is none to end.
constexpr uint32_t kStartNoFreeSlot = 9;

// How long the facade may predict the own public port; test messages run
// until the call stops them (-1).
constexpr uint32_t kPredictionTimeoutMs = 5000;
constexpr int32_t kNoTestTimeout = -1;

// Encryption methods handed to the outbound connect: 1 the session key, 3
// none (a SIP client).
constexpr int32_t kPeerEncrypted = 1;
constexpr int32_t kPeerPlain = 3;

// Size of the stack buffers for key blobs. A blob reported as longer than this is refused, not cut
// short.
constexpr size_t kMaxPublicKeyBlob = 100;

// The service's proxy record as the facade takes it: bytes 2 and 3 the
// proxy's session id, host order.
struct SProxyRecord {
  // Starts as zeros, so byte 1, which ProxyRecord does not set, stays 0. Get() points into the
  // record, which must therefore live until the facade call returns.
  uint8_t bytes[4] = {};
  const uint8_t* Get() const { return bytes; }
};

// With bSessionId set and session id 0x1234, a little-endian machine gives the bytes 01 00 34 12.
SProxyRecord ProxyRecord(const IEUseP2PProxyV1& proxy) {
  SProxyRecord record;
  record.bytes[0] = proxy.bSessionId ? 1 : 0;
  std::memcpy(record.bytes + 2, &proxy.usSessionId, sizeof proxy.usSessionId);
  return record;
}

// The one codec the answer lists.
void OnlyCodec(IEMediaInfoV2& media, uint32_t codec) {
  // The list is emptied first, so no codec of an earlier selection stays behind the single one
  // written here. For codec 8 the result is a count of 1 with 8 in the first place.
  media.tCodecs = {};
  media.tCodecs.ValidCodecs = 1;
  media.tCodecs.Codecs[0] = static_cast<int16_t>(codec);
}

}  // namespace

// ---------------------------------------------------------------------------
// Starting

bool CCall::StartOutboundP2P(const std::string& userName, uint32_t country, bool useP2PProxy, int* id,
                             const std::string& callerId, IKernelConference* conferenceToJoin, uint32_t otherPartyType,
                             bool destinationIsContact, uint32_t languageId) {
  // The overload called below takes the lock again, so the lock has to allow nesting. The language
  // is stored first because the SessionStart may go out before that overload returns.
  Ng::CFrameworkLock lock;
  languageId_ = languageId;
  return StartOutboundP2P(userName, country, useP2PProxy, id, callerId, conferenceToJoin, otherPartyType,
                          destinationIsContact);
}

// Checks the voice engine, the keys and the logon, in that order, before it raises evtLocalStart.
// A failed check returns false with the end cause set, while the state is untouched and no slot is
// taken.
bool CCall::StartOutboundP2P(const std::string& userName, uint32_t country, bool useP2PProxy, int* id,
                             const std::string& callerId, IKernelConference* conferenceToJoin, uint32_t otherPartyType,
                             bool destinationIsContact) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::StartOutboundP2P");
  otherPartyType_ = otherPartyType;
  destinationIsContact_ = destinationIsContact;
  callerId_ = callerId;
  conferenceToJoin_ = conferenceToJoin;
  if (!InitVoiceEngine()) {
    SetEndCause(kEndSoundDeviceProblems, kEndAtClient, "Unable to init");
    return false;
  }
  useP2PProxy_ = useP2PProxy;
  type_ = kCallP2POut;
  name_ = userName;
  country_ = country;
  presentationRestricted_ = false;
  // The factory may be unset. The null this gives is an error only for a party that exchanges
  // keys; a SIP client goes on without a container.
  keyContainer_ = env_->createKeyContainer ? env_->createKeyContainer() : nullptr;
  // A SIP client gets no key exchange.
  if (otherPartyType != kPartySipClient) {
    if (keyContainer_ == nullptr || !keyContainer_->Open(kKeyContainerName, kProviderRsaFull)) {
      SetEndCause(kEndCryptoError, kEndAtClient, "Failed to start encryption");
      return false;
    }
    uint8_t blob[kMaxPublicKeyBlob];
    uint32_t length = 0;
    // The length is tested as well as the return value, since the copy below reads that many bytes
    // from the buffer.
    if (!keyContainer_->GetKeyBlob(blob, sizeof blob, length) || length > sizeof blob) {
      SetEndCause(kEndCryptoError, kEndAtClient, "Failed to get public encryption key");
      return false;
    }
    publicKeyBlob_.assign(blob, blob + length);
  }
  if (!Kernel().IsLoggedOn()) {
    SetEndCause(kEndClientLoggedOff, kEndAtClient, {});
    return false;
  }
  // P2PNull does its work within this call and leaves -1 in id_ when it fails, so the id is the
  // verdict. A start that still waits for its public address counts as a success.
  Event(evtLocalStart);
  if (id_ == -1) return false;
  if (id != nullptr) *id = id_;
  return true;
}

// For refusals before the machine has run: the state does not change, so the history entry is made
// here. The answer carries the cause and no media. The result is false in every case, which lets
// StartInboundP2P refuse and return in one statement.
bool CCall::RefuseInboundP2P(uint32_t cause, const std::string& text) {
  SetEndCause(cause, kEndAtClient, text);
  Kernel().SendCallStartResponseMessage(*this, nullptr, cause);
  AppendCallToHistory();
  return false;
}

bool CCall::StartInboundP2P(const CVoipSignalingMessageV2& sessionStart, int* id, uint32_t rejectCause, bool silent,
                            uint32_t sourceType) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::StartInboundP2P");
  type_ = kCallP2PIn;
  // A cause other than 0 marks a call that is to be refused. It still passes the checks below,
  // apart from the voice engine, and P2PNull then sends the refusal.
  rejectCause_ = rejectCause;
  silent_ = silent;
  // A SessionStart without a source element counts as coming from an ordinary client.
  otherPartyType_ = sessionStart.IsPresent(M::ieSourceV3) ? sessionStart.m_tSourceV3.eType : kPartyClient;
  if (sessionStart.IsPresent(M::ieProcessVersionV1) && sessionStart.m_tProcessVersionV1.process == 1) {
    versionPresent_ = true;
    version_[0] = sessionStart.m_tProcessVersionV1.major;
    version_[1] = sessionStart.m_tProcessVersionV1.minor;
    version_[2] = sessionStart.m_tProcessVersionV1.build;
  }
  if (sessionStart.IsPresent(M::ieSourceV3)) {
    hideName_ = sessionStart.m_tSourceV3.bDummySource;
    name_ = sessionStart.m_tSourceV3.sSource;
  }
  // A withheld number arrives as a translated text in the caller id field. It is compared with
  // this client's own translation, so that the text is not stored as a number.
  if (sessionStart.IsPresent(M::ieCallerIdV2) &&
      sessionStart.m_tCallerIdV2.CallerId != LoadTranslatedString(885, "presentation restricted"))
    number_ = sessionStart.m_tCallerIdV2.CallerId;
  if (sourceType == kPartyClient && !sessionStart.IsPresent(M::ieSAREnabledV1)) {
    Kernel().SendProblemReport("Non sar request to a sar-only client", "Inbound\r\nOther party: " + name_);
    // Refused with the end cause as it stands, 0.
    Kernel().SendCallStartResponseMessage(*this, nullptr, endCause_);
    return false;
  }
  // The presence of the element is enough to choose the proxy. Its contents are read later, in
  // P2PRemoteStart, from the copy of this message.
  useP2PProxy_ = sessionStart.IsPresent(M::ieUseP2PProxyV1);
  if (!sessionStart.IsPresent(M::ieMediaInfoV2)) return RefuseInboundP2P(kEndClientSystemError, "Missing MediaInfo");
  if (sessionStart.IsPresent(M::ieClientIdentifierV1)) {
    clientIdentifier_ = sessionStart.m_tClientIdentifierV1;
    clientIdentifierPresent_ = true;
  }
  initiator_ = false;
  // The server's call id comes from the message, while id_ is the slot on this side, handed out
  // later by StartInboundP2PSession. The two may differ here; on an outbound call P2PNull makes
  // them equal.
  serverCallId_ = static_cast<int32_t>(sessionStart.m_tCallIdV1.uiCallId);
  otherConnectionType_ = sessionStart.m_tMediaInfoV2.eInternetConnectionType;
  // The answering half of the key exchange: the caller's public key goes in, and the blob that
  // comes out is kept for the answer, where the caller's P2PAccepted imports it as the session
  // key. It shares publicKeyBlob_ with the outbound start, which keeps the own public key there.
  if (otherPartyType_ == kPartyClient && sessionStart.IsPresent(M::ieCryptoKeyV1)) {
    keyContainer_ = env_->createKeyContainer ? env_->createKeyContainer() : nullptr;
    if (keyContainer_ == nullptr || !keyContainer_->Open(kKeyContainerName, kProviderRsaFull))
      return RefuseInboundP2P(kEndCryptoError, {});
    const IECryptoKeyV1& peer = sessionStart.m_tCryptoKeyV1;
    uint8_t blob[kMaxPublicKeyBlob];
    uint32_t length = 0;
    if (!keyContainer_->CreateSessionKeyForPeer(peer.key.data(), peer.length, blob, sizeof blob, length) ||
        length > sizeof blob)
      return RefuseInboundP2P(kEndCryptoError, "Failed to create public encryption key");
    publicKeyBlob_.assign(blob, blob + length);
  }
  if (!Kernel().IsLoggedOn()) return RefuseInboundP2P(kEndClientLoggedOff, {});
  // A call that will refuse itself gets no voice engine.
  if (rejectCause == 0 && !InitVoiceEngine()) return RefuseInboundP2P(kEndSoundDeviceProblems, "Unable to init");
  // A working copy, because P2PRemoteStart cuts the codec list of the message down to one entry
  // and the caller's message is const.
  CVoipSignalingMessageV2 message(sessionStart);
  message.m_tHeader = sessionStart.m_tHeader;
  Event(evtRemoteStart, message);
  if (id_ == -1) return false;
  if (id != nullptr) *id = id_;
  return true;
}

// ---------------------------------------------------------------------------
// The machine

void CCall::StateMachineP2P(uint32_t event, const SCallEventData& data) {
  ZORV_TRACE("%s", "CCall::StateMachineP2P");
  // The state is read once, so one event reaches at most one handler, even when that handler moves
  // the call on to another state.
  switch (state_) {
    case kCallNull: P2PNull(event, data); break;
    case kCallLocalStarting: P2PLocalStarting(event, data); break;
    case kCallRemoteStarting: P2PRemoteStarting(event, data); break;
    case kCallRemoteAccepted: P2PRemoteAccepted(event, data); break;
    case kCallLocalAccepted: P2PLocalAccepted(event, data); break;
    case kCallLocalRinging: P2PLocalRinging(event, data); break;
    case kCallRemoteRinging: P2PRemoteRinging(event, data); break;
    case kCallConnected: P2PConnected(event, data); break;
    case kCallLocalHeld:
    case kCallRemoteHeld:
    case kCallLocalAndRemoteHeld: P2PHeld(event, data); break;
    case kCallLocalEnding: PstnLocalEnding(event, data); break;  // the same for both kinds
    case kCallFinal: P2PFinal(event, data); break;
    default: break;
  }
}

// Opens the facade session for either direction. An outbound start has three outcomes: ready,
// where the SessionStart leaves at once; waiting for the address, where P2PLocalStarting sends it
// later; and failure, where the call stays in kCallNull.
void CCall::P2PNull(uint32_t event, const SCallEventData& data) {
  if (event == evtRemoteStart && data.message != nullptr) {
    startTime_ = TimeNow();
    creationTick_ = TickNow();
    // A refused call takes neither slot nor codec. It goes straight to Final and is then added to
    // the window, so the user can see that somebody called.
    if (rejectCause_ != 0) {
      SetEndCause(rejectCause_, kEndAtClient, "Multicalls not allowed");
      Kernel().SendCallStartResponseMessage(*this, nullptr, rejectCause_);
      SetState(kCallFinal);
      AddCallToGUI();
      return;
    }
    P2PRemoteStart(*data.message);
    return;
  }
  if (event != evtLocalStart) return;
  startTime_ = TimeNow();
  creationTick_ = TickNow();
  SelectPreferredCodecList(ownMedia_);
  SMediaDescription own = ToNeutralMedia(ownMedia_);
  const uint32_t code = P2P().StartOutboundP2PSession(this, id_, own, kPredictionTimeoutMs, kNoTestTimeout);
  // Both outcomes have a valid slot. The server's call id is set here, before any SessionStart can
  // go out.
  if (code == kStartReady || code == kStartWaitForAddress) {
    initiator_ = true;
    serverCallId_ = id_;
  }
  if (code == kStartReady) {
    // The facade fills in the addresses; the codecs stay ours.
    const IEMediaInfoV2 codecs = ownMedia_;
    ownMedia_ = FromNeutralMedia(own);
    ownMedia_.tCodecs = codecs.tCodecs;
    ownMedia_.tMediaEncapsulation = codecs.tMediaEncapsulation;
    Kernel().SendCallStartMessage(*this, ownMedia_);
    startSent_ = true;
    StartTimer(&responseExpected_);
    SetState(kCallLocalStarting);
    AddCallToGUI();
    // Runs only for a direct attempt, from the moment the start is sent. The first test message or
    // media frame in P2PRemoteAccepted stops it.
    if (!useP2PProxy_) StartTimer(&p2pConnectionTimeout_);
    return;
  }
  if (code == kStartWaitForAddress) {
    // The SessionStart waits for the own public address.
    SetState(kCallLocalStarting);
    AddCallToGUI();
    return;
  }
  if (code == kStartNoFreeSlot) {
    SetEndCause(kEndClientSystemError, kEndAtClient, "No free call id's available");
  } else {
    // This failure may leave a session behind, so it is ended while id_ still names it.
    Kernel().EndSession(id_);
    SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to start outbound P2P session");
  }
  SendUIMessage(msgCallFailed);
  // Set last, after the id has been used above. StartOutboundP2P reads this -1 and returns false.
  id_ = -1;
}

// Settles on one codec, opens the session and answers the caller. The codec comes first, so a call
// without a common codec is refused before it takes a slot.
void CCall::P2PRemoteStart(CVoipSignalingMessageV2& message) {
  if (!SelectBestInCodec(message.m_tMediaInfoV2, selectedCodec_)) {
    SetEndCause(kEndMediaTypeNotSupported, kEndAtClient, "No supported codec found");
    Kernel().SendCallStartResponseMessage(*this, nullptr, kEndMediaTypeNotSupported);
    SendUIMessage(msgCallFailed);
    SetState(kCallFinal);
    return;
  }
  // Both sides must end up with the same codec: the caller's list is narrowed before the facade
  // sees it, and the answer below names the same single entry.
  OnlyCodec(message.m_tMediaInfoV2, selectedCodec_);
  const uint32_t sessionPartyType = Has(&message, M::ieSourceV3) ? message.m_tSourceV3.eType : kPartyClient;
  // Declared out here because the facade is handed a pointer into it. Without a proxy it stays
  // zeroed and nullptr is passed in its place.
  SProxyRecord proxy;
  if (useP2PProxy_) proxy = ProxyRecord(message.m_tUseP2PProxyV1);
  ownMedia_ = {};
  SMediaDescription own = ToNeutralMedia(ownMedia_);
  const uint32_t code = P2P().StartInboundP2PSession(
      this, ToNeutralMedia(message.m_tMediaInfoV2), clientIdentifier_.uiConnectionServerId,
      clientIdentifier_.uiSessionId, serverCallId_, id_, own, static_cast<int32_t>(sessionPartyType),
      useP2PProxy_ ? proxy.Get() : nullptr, kPredictionTimeoutMs, kNoTestTimeout);
  ICryptKeyContainer* cipher = otherPartyEncrypts_ ? keyContainer_.get() : nullptr;
  if (code == kStartReady) {
    ownMedia_ = FromNeutralMedia(own);
    OnlyCodec(ownMedia_, selectedCodec_);
    // Connected before the answer goes out, so a failure can still be reported in the one response
    // the caller waits for.
    if (!P2P().ConnectInboundP2PSession(id_, cipher)) {
      SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to connect inbound P2P session (1)");
      Kernel().SendCallStartResponseMessage(*this, &ownMedia_, kEndClientSystemError);
      SetState(kCallFinal);
      return;
    }
    Kernel().SendCallStartResponseMessage(*this, &ownMedia_, std::nullopt);
    // Covers the wait in kCallLocalAccepted for a sign that the path works; P2PPresentInbound
    // stops it.
    StartTimer(&hangingCall_);
    SetState(kCallLocalAccepted);
    return;
  }
  if (code == kStartWaitForAddress) {
    // The answer waits for the own public address.
    SetState(kCallRemoteStarting);
    return;
  }
  // Every other code ends here, a full slot table included.
  EndMessage(true, kEndClientSystemError, "Unable to start inbound P2P session");
  SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to connect inbound P2P session (2)");
  SendUIMessage(msgCallFailed);
  SetState(kCallFinal);
}

// Covers two waits in turn: for the own public address, if P2PNull did not have it yet, and then
// for the other side's answer. startSent_ tells them apart: before the SessionStart has gone out
// nobody else knows of the call, so a hang-up sends nothing.
void CCall::P2PLocalStarting(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtStartSilenceTicker:
      PlayStart(0, kSoundTicker);
      break;
    case evtLocalEnd:
      SetEndCause(localEndCause_, kEndAtClient, {});
      // The other side already rings or looks for a path: it hears of the
      // end now instead of waiting for its own time-outs. No answer is
      // awaited, the call is over here.
      if (startSent_) EndMessage(false, localEndCause_);
      SetState(kCallFinal);
      break;
    case evtPublicAddressFail:
    case evtPublicAddressTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtClient, "Public address could not be retrieved");
      SetState(kCallFinal);
      break;
    // Makes up for the SessionStart that P2PNull held back, with the same timers as there. The
    // media of the event carries the addresses; the codec list is chosen anew before it is sent
    // and stored.
    case evtPublicAddressOk: {
      if (data.media == nullptr) break;
      IEMediaInfoV2 own = *data.media;
      SelectPreferredCodecList(own);
      Kernel().SendCallStartMessage(*this, own);
      startSent_ = true;
      ownMedia_ = own;
      StartTimer(&responseExpected_);
      if (!useP2PProxy_) StartTimer(&p2pConnectionTimeout_);
      break;
    }
    case evtResponseTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtClient, {});
      SetState(kCallFinal);
      break;
    case evtAccept:
      if (data.message != nullptr) P2PAccepted(*data.message);
      break;
    case evtForwarded:
      if (data.message != nullptr) Forwarded(*data.message);
      break;
    case evtRemoteEnd:
      // kEndUndefined is the fallback for a message without a cause. A "not found" answer does not
      // need it, since MessageFromOtherParty has put kEndOtherPartyNotFound into the message by
      // then.
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndUndefined, kEndAtOtherUser);
      SetState(kCallFinal);
      break;
    default:
      break;
  }
}

// Takes over codec, party type and proxy from the answer, then sets up the keys and connects the
// path. The key checks come before the connect, so no media path is opened for a call that fails
// them.
void CCall::P2PAccepted(const CVoipSignalingMessageV2& message) {
  const IEMediaInfoV2& peer = message.m_tMediaInfoV2;
  // The answering side lists a single codec, so the first entry is the call's. A 0 here means none
  // is settled yet, and P2PRemoteConnect then chooses one.
  selectedCodec_ = static_cast<uint32_t>(peer.tCodecs.Codecs[0]);
  StopTimer(&responseExpected_);
  // A type given at the start wins; the answer only fills in an unknown one, 0.
  if (otherPartyType_ == 0 && message.IsPresent(M::ieSourceV3)) otherPartyType_ = message.m_tSourceV3.eType;
  // The answer decides, not the wish at the start: a call asked for as direct goes through the
  // proxy when the element is present.
  useP2PProxy_ = message.IsPresent(M::ieUseP2PProxyV1);
  SProxyRecord proxy;
  if (useP2PProxy_) proxy = ProxyRecord(message.m_tUseP2PProxyV1);
  const uint8_t* relay = useP2PProxy_ ? proxy.Get() : nullptr;
  if (otherPartyType_ == kPartySipClient) {
    // A SIP client takes part in no key exchange, so the container is dropped and the path
    // connected without a cipher.
    keyContainer_.reset();
    otherPartyEncrypts_ = false;
    P2P().ConnectOutboundP2PSession(id_, ToNeutralMedia(peer), nullptr, kPeerPlain, relay);
    SetState(kCallRemoteAccepted);
    return;
  }
  if (!message.IsPresent(M::ieCryptoKeyV1)) {
    EndMessage(true, kEndUndefined, "Missing encryption key");
    SetEndCause(kEndCryptoError, kEndAtClient, {});
    SetState(kCallFinal);
    SendUIMessage(msgDisplayText,
                  std::string("The other peer is probably using an old version that does not support encrypted "
                              "P2P messaging."));
    return;
  }
  const IECryptoKeyV1& key = message.m_tCryptoKeyV1;
  // The key was made by the other side for the public key sent with the SessionStart, so it can
  // only be imported into the container opened at the start.
  if (keyContainer_ == nullptr || !keyContainer_->ImportSessionKey(key.key.data(), key.length)) {
    SetEndCause(kEndCryptoError, kEndAtClient, {});
    SetState(kCallFinal);
    return;
  }
  ICryptKeyContainer* cipher = otherPartyEncrypts_ ? keyContainer_.get() : nullptr;
  P2P().ConnectOutboundP2PSession(id_, ToNeutralMedia(peer), cipher, kPeerEncrypted, relay);
  SetState(kCallRemoteAccepted);
}

// The inbound counterpart of waiting for the address. The codec was already chosen in
// P2PRemoteStart; selectedCodec_ carries it over the wait into the answer.
void CCall::P2PRemoteStarting(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtLocalEnd:
      SetEndCause(localEndCause_, kEndAtClient, {});
      SetState(kCallFinal);
      break;
    case evtPublicAddressFail:
    case evtPublicAddressTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtClient, "Unable to get public address");
      SetState(kCallFinal);
      break;
    case evtPublicAddressOk: {
      if (data.media == nullptr) break;
      IEMediaInfoV2 own = *data.media;
      // The media of the event may list other codecs, but the answer must name just the one chosen
      // from the caller's list.
      OnlyCodec(own, selectedCodec_);
      ownMedia_ = own;
      Kernel().SendCallStartResponseMessage(*this, &own, std::nullopt);
      if (rejectCause_ != 0) {
        SetEndCause(kEndBusy, kEndAtClient, "Multicalls not allowed");
        SetState(kCallFinal);
        AddCallToGUI();
        break;
      }
      if (!P2P().ConnectInboundP2PSession(id_, otherPartyEncrypts_ ? keyContainer_.get() : nullptr)) {
        SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to connect inbound P2P session");
        SetState(kCallFinal);
        break;
      }
      SetState(kCallLocalAccepted);
      break;
    }
    default:
      break;
  }
}

// The peer has accepted, but nothing has shown yet that the path carries data. A test message or a
// media frame is that proof and stops the connection timer; if the timer runs out first, the call
// starts again through the proxy.
void CCall::P2PRemoteAccepted(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtStartSilenceTicker:
      PlayStart(0, kSoundTicker);
      break;
    case evtTestMessage:
      // Without this the timer would give up a direct path that works.
      StopTimer(&p2pConnectionTimeout_);
      break;
    case evtLocalData:
      SendMediaFrame(data.frame, data.length);
      break;
    case evtRemoteData:
      // Media proves the path as well as a test message does, and it may arrive first.
      StopTimer(&p2pConnectionTimeout_);
      PlayMediaFrame(data.frame, data.length, data.sequence);
      break;
    case evtRinging:
      SetState(kCallRemoteRinging);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndRejected, kEndAtOtherUser);
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      break;
    case evtLocalEnd:
      LocalEnd();
      SetState(kCallLocalEnding);
      break;
    case evtRemoteConnect:
      // A peer that answers without ringing first: the call's audio starts
      // here as it would after the ringing, else the call would connect
      // without a running voice engine.
      P2PRemoteConnect(data.message);
      break;
    case evtServerTimeout:
    case evtDialingTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtOtherUser, {});
      SetState(kCallFinal);
      break;
    case evtP2PConnectionTimeout:
      // No direct path: the second attempt goes through the service's proxy
      // and has no time limit of this kind.
      EndMessage(false, kEndP2PCommunicationImpossible, "P2P communication is not possible");
      SetState(kCallNull);
      // Set before the second SessionStart, which is sent for the proxy. The slot and ownMedia_
      // are used again, so the facade is not asked for a new session.
      useP2PProxy_ = true;
      Kernel().SendCallStartMessage(*this, ownMedia_);
      // Only the wait for an answer is timed this time. As p2pConnectionTimeout_ is not started
      // again, the restart cannot repeat itself.
      StartTimer(&responseExpected_);
      SetState(kCallLocalStarting);
      break;
    default:
      break;
  }
}

// Runs at the first sign that the path works, so the user is not rung for a call that cannot carry
// sound. The caller is told it rings, and the window is asked to present the call last, when it is
// listed and in the ringing state.
void CCall::P2PPresentInbound() {
  StopTimer(&hangingCall_);
  Kernel().SendCallRingingMessage(*this);
  AddCallToGUI();
  SetState(kCallLocalRinging);
  SendUIMessage(msgPresentInboundCall);
}

// The call is answered on the signalling side, but the user knows nothing of it yet. The
// hanging-call timer runs meanwhile, and each case that leaves this state stops it.
void CCall::P2PLocalAccepted(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtStartSilenceTicker:
      PlayStart(0, kSoundTicker);
      break;
    case evtTestMessage:
      P2PPresentInbound();
      break;
    case evtRinging:
      StopTimer(&hangingCall_);
      // A SIP client sends no test messages: its ringing stands for one.
      if (otherPartyType_ == kPartySipClient) P2PPresentInbound();
      break;
    // Cause 32 is what the caller's P2PRemoteAccepted sends when its direct attempt times out. A
    // new SessionStart follows, so keeping this attempt would show one call twice in the history.
    case evtRemoteEnd:
      StopTimer(&hangingCall_);
      AnswerTheEnd(data.message);
      // The caller is about to try again through the proxy: this attempt is
      // no call of its own.
      if (Has(data.message, M::ieEndCauseV1) && data.message->m_tEndCauseV1.eCause == kEndP2PCommunicationImpossible)
        noHistory_ = true;
      CauseFromMessage(data.message, kEndNormal, kEndAtOtherUser);
      SetState(kCallFinal);
      SendUIMessage(msgCallFailed);
      break;
    case evtLocalEnd:
      StopTimer(&hangingCall_);
      LocalEnd();
      SetState(kCallLocalEnding);
      break;
    case evtServerTimeout:
      StopTimer(&hangingCall_);
      SetEndCause(kEndNetworkFailure, kEndAtOtherUser, {});
      SetState(kCallFinal);
      break;
    case evtDataTimeout:
      StopTimer(&hangingCall_);
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(true, kEndNoMediaReceived);
      SetState(kCallFinal);
      break;
    default:
      break;
  }
}

// On false the call has already been ended here, with cause, end message and state set. Callers
// must then not go on to kCallConnected.
bool CCall::P2PStartVoiceOnAnswer() {
  if (StartVoiceEngine()) return true;
  SetEndCause(kEndSoundDeviceProblems, kEndAtClient, {});
  EndMessage(true, kEndSoundDeviceProblems);
  SetState(kCallLocalEnding);
  SendUIMessage(msgCallFailed);
  return false;
}

// The phone rings here and waits for the user, the voice mail or the caller. Events without a case
// of their own stop the ringing sound too, so an event that should leave it playing needs its own
// case, as evtTestMessage has.
void CCall::P2PLocalRinging(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtLocalConnect:
      SendUIMessage(msgStopRing);
      Kernel().SendCallConnectedMessage(*this);
      if (P2PStartVoiceOnAnswer()) {
        SetState(kCallConnected);
        // Told after the state change: for a forked call, this is the point where the group learns
        // which member was answered.
        if (callGroup_ != nullptr) callGroup_->ForwardedCallAnswered(id_);
      }
      if (voiceEngine_ != nullptr) {
        voiceEngine_->SetSpeakerMute(false);
        voiceEngine_->SetMicMute(false);
      }
      break;
    case evtTestMessage:
      // Each test message gives the path a fresh period. When they stop coming, evtDataTimeout
      // ends the call with kEndNoMediaReceived.
      RestartTimer(&dataTimeout_);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      // From the caller, kEndNormal or no cause at all becomes kEndNoAnswer; another cause, such
      // as kEndNetworkFailure, is kept together with its text.
      if (Has(data.message, M::ieEndCauseV1)) {
        const IEEndCauseV1& end = data.message->m_tEndCauseV1;
        // The caller hung up: a missed call.
        if (end.eCause == kEndNormal)
          SetEndCause(kEndNoAnswer, kEndAtOtherUser, {});
        else
          SetEndCause(end.eCause, kEndAtOtherUser, end.sCause);
      } else {
        SetEndCause(kEndNoAnswer, kEndAtOtherUser, {});
      }
      SendUIMessage(msgStopRing);
      SetState(kCallFinal);
      break;
    case evtLocalEnd:
      LocalEnd();
      SendUIMessage(msgStopRing);
      SetState(kCallLocalEnding);
      break;
    case evtServerTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtOtherUser, {});
      SetState(kCallFinal);
      break;
    case evtDataTimeout:
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(true, kEndNoMediaReceived);
      SetState(kCallFinal);
      break;
    // The voice mail picks up as the user would, with the same connected message and notice to the
    // group, and then begins its greeting.
    case evtActivateVoiceMail:
      SendUIMessage(msgStopRing);
      Kernel().SendCallConnectedMessage(*this);
      if (P2PStartVoiceOnAnswer()) {
        SetState(kCallConnected);
        if (callGroup_ != nullptr) callGroup_->ForwardedCallAnswered(id_);
      }
      // The speaker is opened only if this is the call the kernel finds connected, so the voice
      // mail is not heard over another conversation.
      if (Kernel().FindConnectedCall() == id_ && voiceEngine_ != nullptr) voiceEngine_->SetSpeakerMute(false);
      SetSubState(kSubStateGreeting);
      break;
    default:
      SendUIMessage(msgStopRing);
      break;
  }
}

// The answer to an outbound call, reached from kCallRemoteRinging and, if the peer never rang,
// from kCallRemoteAccepted.
void CCall::P2PRemoteConnect(const CVoipSignalingMessageV2* message) {
  if (voiceEngine_ != nullptr) voiceEngine_->SetSpeakerMute(false);
  // The peer answered without naming our codec: the first of its codecs
  // that the path takes becomes the call's.
  if (selectedCodec_ == 0 && Has(message, M::ieMediaInfoV2) && message->m_tMediaInfoV2.tCodecs.ValidCodecs >= 1) {
    const IEMediaInfoV2& peer = message->m_tMediaInfoV2;
    // The count comes from the peer and is capped: 7 listed codecs give five tries, 3 give three.
    const int count = peer.tCodecs.ValidCodecs < 5 ? peer.tCodecs.ValidCodecs : 5;
    for (int i = 0; i < count; ++i) {
      selectedCodec_ = static_cast<uint32_t>(peer.tCodecs.Codecs[i]);
      // The codec is stored before the try and cleared after a refusal. If the list is 8, 18 and
      // the path refuses 8, the loop ends with 18; if all are refused, selectedCodec_ is 0 again.
      if (P2P().ChangeMediaCodec(id_, selectedCodec_)) break;
      selectedCodec_ = 0;
    }
  }
  SendUIMessage(msgStopRingback);
  if (!P2PStartVoiceOnAnswer()) return;
  // Read before the steps below, which may change conference_: the call is added to the conference
  // it was in before the answer.
  IKernelConference* belongsTo = conference_;
  SetState(kCallConnected);
  JoinConferenceOnAnswer();
  if (callGroup_ != nullptr) callGroup_->ForwardedCallAnswered(id_);
  if (belongsTo != nullptr) belongsTo->Add(*this);
}

// The far side rings. The test messages keep the data timer going, and the call waits for an
// answer, a refusal or the end of one of its timers.
void CCall::P2PRemoteRinging(uint32_t event, const SCallEventData& data) {
  switch (event) {
    case evtStartSilenceTicker:
      StopTimer(&ticker_);
      break;
    case evtTestMessage:
      RestartTimer(&dataTimeout_);
      break;
    case evtRemoteEnd:
      AnswerTheEnd(data.message);
      // A normal end or a missing cause while ringing means that the called user declined, hence
      // kEndRejected. On the ringing side the same cause from the caller is read as no answer.
      if (Has(data.message, M::ieEndCauseV1) && data.message->m_tEndCauseV1.eCause != kEndNormal)
        SetEndCause(data.message->m_tEndCauseV1.eCause, kEndAtOtherUser, data.message->m_tEndCauseV1.sCause);
      else
        SetEndCause(kEndRejected, kEndAtOtherUser, {});
      SetState(kCallFinal);
      SendUIMessage(msgStopRingback);
      SendUIMessage(msgCallFailed);
      break;
    case evtLocalEnd:
      // Hanging up before the answer: the far side hears the cause given,
      // the history keeps "no answer".
      SetEndCause(localEndCause_ == kEndNormal ? kEndNoAnswer : localEndCause_, kEndAtClient, {});
      EndMessage(true, localEndCause_);
      SetState(kCallLocalEnding);
      SendUIMessage(msgStopRingback);
      break;
    case evtRemoteConnect:
      P2PRemoteConnect(data.message);
      break;
    case evtDataTimeout:
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      SendUIMessage(msgStopRingback);
      EndMessage(true, kEndNoMediaReceived);
      SetState(kCallLocalEnding);
      break;
    case evtServerTimeout:
      SendUIMessage(msgStopRingback);
      SetEndCause(kEndNetworkFailure, kEndAtOtherUser, {});
      SetState(kCallFinal);
      break;
    case evtNoAnswerTimeout:
      SetEndCause(kEndNoAnswer, kEndAtClient, {});
      EndMessage(true, kEndNoAnswer);
      SetState(kCallLocalEnding);
      SendUIMessage(msgStopRingback);
      break;
    // The timer may still be running, as the ringing itself does not stop it. A peer that is no
    // SIP client rings only after it received a test message, so there is no reason to restart.
    // The empty case is needed, because the default would silence the ringback tone.
    case evtP2PConnectionTimeout:
      break;
    default:
      // Any event without its own case stops the ringback tone, so one that must leave it playing
      // has to be listed above.
      SendUIMessage(msgStopRingback);
      break;
  }
}

// What Connected and the three held states do alike; true when handled.
bool CCall::P2PEstablishedCommon(uint32_t event, const SCallEventData&) {
  switch (event) {
    case evtStartSilenceTicker:
      // Not handled for a held call; P2PHeld has no case for it either, so the ticker is left
      // alone there.
      if (state_ != kCallConnected) return false;
      StopTimer(&ticker_);
      return true;
    case evtTestMessage:
      RestartTimer(&dataTimeout_);
      return true;
    case evtLocalEnd:
      StopVoiceEngine();
      SetEndCause(localEndCause_, kEndAtClient, {});
      StopTimer(&dataTimeout_);
      EndMessage(true, localEndCause_);
      SetState(kCallLocalEnding);
      return true;
    case evtDataTimeout:
      SetEndCause(kEndNoMediaReceived, kEndAtClient, {});
      EndMessage(true, kEndNoMediaReceived);
      SetState(kCallLocalEnding);
      return true;
    case evtDuration:
      SendUIMessage(msgUpdateCall);
      return true;
    case evtServerTimeout:
      SetEndCause(kEndNetworkFailure, kEndAtOtherUser, {});
      SetState(kCallFinal);
      return true;
    default:
      // Tells the caller to look in its own switch; events answered with true must not be handled
      // a second time.
      return false;
  }
}

void CCall::P2PConnected(uint32_t event, const SCallEventData& data) {
  // The sub-state, such as the voice mail's greeting, sees every event first, including those the
  // common part then handles.
  SubStateEvent(event);
  if (P2PEstablishedCommon(event, data)) return;
  switch (event) {
    case evtLocalData:
      SendMediaFrame(data.frame, data.length);
      break;
    case evtRemoteData:
      PlayMediaFrame(data.frame, data.length, data.sequence);
      break;
    case evtRemoteEnd:
      StopVoiceEngine();
      // Asked before SetState, while this call can still be the connected one. The tone stays
      // silent when the user is in another call.
      if (Kernel().FindConnectedCall() == id_) PlayStart(1, kSoundFailure);
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndNormal, kEndAtOtherUser);
      SetState(kCallFinal);
      break;
    case evtLocalHold:
      // Taken out first, so the other members of the conference do not stay tied to a call on
      // hold.
      if (conference_ != nullptr) conference_->PullFromConference(*this);
      SetState(kCallLocalHeld);
      P2P().StartTrickleMode(id_);
      Kernel().SendCallHoldMessage(*this);
      PlayStart(3, kSoundHold);
      if (voiceEngine_ != nullptr) voiceEngine_->Hold();
      break;
    // A hold by the other side leaves the conference and the voice engine as they are; only a
    // local hold touches those two.
    case evtRemoteHold:
      SetState(kCallRemoteHeld);
      P2P().StartTrickleMode(id_);
      PlayStart(3, kSoundHold);
      break;
    default:
      break;
  }
}

// Two holds that are independent of each other, one per side, kept in three states. From
// kCallLocalHeld a remote hold leads to kCallLocalAndRemoteHeld; a local resume then gives
// kCallRemoteHeld, and a remote resume gives kCallConnected.
void CCall::P2PHeld(uint32_t event, const SCallEventData& data) {
  if (P2PEstablishedCommon(event, data)) return;
  // The state on entry: the cases go on comparing with it after SetState has changed state_.
  const uint32_t state = state_;
  switch (event) {
    case evtRemoteEnd:
      StopVoiceEngine();
      // Whether or not another call is connected.
      PlayStart(1, kSoundFailure);
      AnswerTheEnd(data.message);
      CauseFromMessage(data.message, kEndNormal, kEndAtOtherUser);
      SetState(kCallFinal);
      break;
    case evtRemoteHold:
      if (state == kCallLocalHeld) SetState(kCallLocalAndRemoteHeld);
      break;
    case evtLocalHold:
      // Only a call held by the far side alone can take a local hold here; in the other two states
      // it is already held locally.
      if (state != kCallRemoteHeld) break;
      if (conference_ != nullptr) conference_->PullFromConference(*this);
      SetState(kCallLocalAndRemoteHeld);
      Kernel().SendCallHoldMessage(*this);
      PlayStart(3, kSoundHold);
      if (voiceEngine_ != nullptr) voiceEngine_->Hold();
      break;
    case evtLocalResume:
      if (state == kCallRemoteHeld) break;
      // Only the local hold is lifted. With both holds on, the other side's remains and the call
      // is in kCallRemoteHeld.
      SetState(state == kCallLocalHeld ? kCallConnected : kCallRemoteHeld);
      if (voiceEngine_ != nullptr) voiceEngine_->Resume();
      Kernel().SendCallResumeMessage(*this);
      // Compares with the state on entry. The resume sound is left out while the other side still
      // holds the call.
      if (state == kCallLocalHeld) PlayStart(3, kSoundResume);
      break;
    case evtRemoteResume:
      if (state == kCallRemoteHeld) {
        SetState(kCallConnected);
        PlayStart(3, kSoundResume);
      } else if (state == kCallLocalAndRemoteHeld) {
        // The local hold stays, so no sound is played and the voice engine is not resumed.
        SetState(kCallLocalHeld);
      }
      break;
    case evtRemoteData:
      // Media from the peer ends its hold.
      if (state != kCallRemoteHeld) break;
      SetState(kCallConnected);
      // The frame that ended the hold is played as well, otherwise the first piece of speech would
      // be lost.
      PlayMediaFrame(data.frame, data.length, data.sequence);
      break;
    default:
      break;
  }
}

// The call is over and is taken down in two steps: once the voice engine has stopped the cleanup
// timer is started, and evtCleanup then resets the state and tells the window.
void CCall::P2PFinal(uint32_t event, const SCallEventData&) {
  switch (event) {
    case evtStartSilenceTicker:
      StopTimer(&ticker_);
      break;
    case evtCleanup:
      SetState(kCallNull);
      SendUIMessage(msgCleanup);
      break;
    case evtVoiceEngineStopped:
      StartTimer(&cleanupCall_);
      break;
    default:
      break;  // a hang-up too: the cleanup timer runs already
  }
}

// ---------------------------------------------------------------------------
// Forwarding

void CCall::Forwarded(const CVoipSignalingMessageV2& message) {
  // Owned here until the kernel takes it at the end; calls started meanwhile hold a plain pointer
  // to it. Without a factory it is null, and the forwarded calls run without a group.
  std::unique_ptr<ICallForwardGroup> group = env_->createCallGroup ? env_->createCallGroup(name_) : nullptr;
  const bool hasInfo = message.IsPresent(M::ieStartForwardInfoV1);
  const IEStartForwardInfoV1& info = message.m_tStartForwardInfoV1;
  if (hasInfo && info.bPSTNCallStarted) {
    // A failed conversion or key container leaves no group behind.
    if (!ForwardToTelephone(group.get())) return;
    // A plain pointer, which stays valid when the group moves to the kernel, since only its
    // ownership changes hands.
    callGroup_ = group.get();
  } else {
    // With no telephone leg this call has nothing left to do: it ends and leaves the window, and
    // the calls started below take its place.
    SetEndCause(kEndClientSystemError, kEndAtOtherUser, {});
    SetState(kCallFinal);
    SendUIMessage(msgRemoveCallFromUI);
  }
  // The forwarding destinations; a restart first reaches the same user again.
  if (hasInfo && info.bRestartP2PCall) StartForwardedCall(name_, useP2PProxy_, group.get());
  // Empty places in the list are skipped: "a", "", "b" starts two calls. New destinations begin
  // with a direct attempt, while the restart above keeps this call's proxy choice.
  for (const std::string& destination : info.asNewP2PDestination)
    if (hasInfo && !destination.empty()) StartForwardedCall(destination, false, group.get());
  if (group == nullptr) return;
  // Members are the telephone leg and each forwarded call that started: a leg and two successful
  // starts make three. With none, the group is destroyed on return, so callGroup_ must not go on
  // pointing to it.
  if (group->GetMembers().empty()) {
    if (callGroup_ == group.get()) callGroup_ = nullptr;
    return;
  }
  Kernel().AddCallGroup(std::move(group));
}

// The service started a telephone leg: the call turns into a telephone
// call in its current state. False when nothing more may happen.
bool CCall::ForwardToTelephone(ICallForwardGroup* group) {
  freeCall_ = true;
  SMediaDescription own;
  own.custom1 = true;
  if (!P2P().ConvertP2PCallToPSTNCall(id_, own)) {
    SetEndCause(kEndClientSystemError, kEndAtClient, "Unable to convert outbound P2P session to PSTN");
    return false;
  }
  // The window's entry is removed before the call joins the group and added again afterwards, so
  // it is built anew with the membership in place.
  SendUIMessage(msgRemoveCallFromUI);
  if (group != nullptr) group->AddMember(id_);
  SendUIMessage(msgAddCallToUI);
  // The telephone leg works with the kernel's session key and not with one agreed with a peer, so
  // a new container replaces the one of the P2P start.
  keyContainer_ = env_->createKeyContainer ? env_->createKeyContainer() : nullptr;
  if (keyContainer_ == nullptr || !keyContainer_->Open(kKeyContainerName, kProviderRsaFull)) {
    SetEndCause(kEndCryptoError, kEndAtClient, "Failed to start encryption");
    SetState(kCallFinal);
    return false;
  }
  const std::vector<uint8_t> key = Kernel().GetSessionKey();
  if (key.empty() || !keyContainer_->ImportSessionKey(key.data(), static_cast<uint32_t>(key.size())))
    SetEndCause(kEndCryptoError, kEndAtClient, "Failed to set the session key");
  // The direction is kept and only the kind changes: P2PIn becomes PstnIn, otherwise the call is
  // PstnOut.
  type_ = type_ == kCallP2PIn ? kCallPstnIn : kCallPstnOut;
  ownMedia_ = FromNeutralMedia(own);
  // After the assignment above, which replaced the whole record and with it the codec list.
  SelectPreferredCodecList(ownMedia_);
  Kernel().SendCallForwardResponseMessage(*this, ownMedia_);
  return true;
}

void CCall::StartForwardedCall(const std::string& userName, bool useP2PProxy, ICallForwardGroup* group) {
  // The slot table holds the new call; its window deletes it by id.
  auto* call = new CCall(*env_, window_, uiMessage_, handOn_, outputDevice_, inputDevice_, mixer_, credit_);
  // Set before the start, so the call is already marked when its SessionStart goes out.
  call->SetFreeCall(true);
  int id = -1;
  // The new call inherits country, conference, party type and contact flag from this one, but gets
  // an empty caller id.
  if (!call->StartOutboundP2P(userName, country_, useP2PProxy, &id, {}, conference_, otherPartyType_,
                              destinationIsContact_)) {
    // A failed start leaves the call without a slot, so no one else would delete it. After a
    // successful one it must not be deleted here.
    delete call;
    return;
  }
  if (group == nullptr) return;
  // Joined after the start, because membership goes by the slot id, which is not known before.
  group->AddMember(id);
  call->SetCallGroup(group);
}

}  // namespace Zorv::Calls
