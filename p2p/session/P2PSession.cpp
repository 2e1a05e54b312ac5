/*
 * Runs one peer-to-peer session from start to clean-up as a state machine. Calls from the owner,
 * messages from the peer, results from the host and timer expiries are turned into events;
 * StateMachine picks the reaction by state, and SetState runs the timers, posts to the window and
 * calls the registered callbacks. Data belonging to an event travels in the event fields, set just
 * before StateMachine runs. A session is started once, outbound or inbound, and an inbound one is
 * then accepted or rejected. After SessionEnded the clean-up timer deletes the object.
 */
#include "p2p/session/P2PSession.h"

#include <algorithm>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "p2p/CryptKeyContainer.h"

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::CVersionNumber;
using Msg = CVoipSignalingMessageV2;

namespace {

// P2PResult codes that the facade's start operations and results give.
constexpr uint32_t kResultOk = 0;
// The host has no media information yet; P2PNATMessage brings the outcome later.
constexpr uint32_t kResultWaitForResult = 2;
// For an outbound start this is no failure: the session goes on through the connection server.
constexpr uint32_t kResultError = 3;
constexpr uint32_t kResultNoFreeCallId = 9;
constexpr uint32_t kResultTimeout = 10;

// Routes of the facade's signalling send: to the peer when it can, else to
// the connection server; or always to the connection server.
constexpr int kRoutePeerFirst = 1;
constexpr int kRouteServer = 2;
// Room left in front of an encoded message for the transport's prefix.
constexpr uint32_t kTransportPrefix = 18;
constexpr const char* kKeyContainerName = "P2P Calvanet";
constexpr uint32_t kProviderType = 1;
// The only result that OnStartResponse takes as an accepted session.
constexpr uint16_t kResultAccepted = 1;
constexpr uint16_t kResultRefused = 30;
constexpr int kRelayModeDirect = 1;
// Given when this side stops a session that is not yet connected, or cannot set up the connection.
constexpr uint32_t kEndCauseSystemError = Msg::ecClientSystemError;

}  // namespace

CP2PSession::CP2PSession(IP2PSessionHost& host, IP2PSessionWindow* window, uint32_t uiMessageId)
    : CP2PReference(kSession), host_(host), window_(window), uiMessageId_(uiMessageId) {
  // The clean-up delay is missing here because the owner supplies it with StartOutbound,
  // AcceptInbound or RejectInbound.
  timers_[ConnectTimeout].timeoutMs = kDefaultTimeoutMs;
  timers_[TestMessageTimeout].timeoutMs = kDefaultTimeoutMs;
  timers_[LocalEndTimeout].timeoutMs = kDefaultTimeoutMs;
}

// Timers go first, since they hold this object as their listener. The host's session is ended only
// if the slot is still held; after a normal clean-up the id is already -1, so EndSession is not
// called twice.
CP2PSession::~CP2PSession() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::~CP2PSession");
  for (uint32_t timer = 0; timer < kTimerCount; ++timer) StopTimer(static_cast<ETimer>(timer));
  if (GetOwnCallId() != -1) {
    host_.EndSession(GetOwnCallId());
    SetOwnCallId(-1);
  }
}

const char* CP2PSession::StateName(uint32_t state) {
  // Indexed by the state's number, so the order must follow the state enum; a number past the end
  // gives "Unknown".
  static const char* const names[] = {"SessionIdle",          "SessionOutboundStarting",  "SessionInboundOffered",
                                      "SessionConnected",     "SessionConnectedDirect",   "SessionConnectedTimedOut",
                                      "SessionLocalEnding",   "SessionEnded"};
  return state < std::size(names) ? names[state] : "Unknown";
}

const char* CP2PSession::GetTimerName(const uint32_t*) { return "Unknown"; }

const char* CP2PSession::TimerName(uint32_t timer) {
  switch (timer) {
    case CleanupSession: return "CleanupSession";
    case ConnectTimeout: return "ConnectTimeout";
    case TestMessageTimeout: return "TestMessageTimeout";
    case LocalEndTimeout: return "LocalEndTimeout";
    default: return "Unknown";
  }
}

// ---- Timers ----

void CP2PSession::StartTimer(ETimer timer) {
  STimer& entry = timers_[timer];
  // A running timer is replaced. Without this stop its handle would be overwritten, and the old
  // timer would still fire with nothing left to stop it by.
  if (entry.handle != Zorv::Ng::TimersV2::kNoTimer) host_.GetTimers().StopTimer(entry.handle);
  ZORV_TRACE("* Timer     = %s(%p)", TimerName(timer), static_cast<void*>(&entry));
  // The context names the timer: the handle of a one-shot timer is gone once it fired.
  host_.GetTimers().StartTimer(entry.timeoutMs, false, this, reinterpret_cast<void*>(uintptr_t{timer}),
                               &entry.handle, TimerName(timer));
}

// May be called for a timer that is not running, so callers need not check first.
void CP2PSession::StopTimer(ETimer timer) {
  STimer& entry = timers_[timer];
  if (entry.handle == Zorv::Ng::TimersV2::kNoTimer) return;
  host_.GetTimers().StopTimer(entry.handle);
  entry.handle = Zorv::Ng::TimersV2::kNoTimer;
}

void CP2PSession::RestartTimer(ETimer timer) { StartTimer(timer); }

// Recovers the timer from its context and turns the expiry into an event. The lock is a local
// object that uses no member, so it can still be released after the session has deleted itself.
void CP2PSession::ITimersTimerExpired(Zorv::Ng::TimersV2::TimerHandle, void* context) {
  CFrameworkLock lock;
  const auto timer = static_cast<ETimer>(reinterpret_cast<uintptr_t>(context));
  if (timer >= kTimerCount) return;
  ZORV_TRACE("CP2PSession::TimerHandler");
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("* Timer     = %s", TimerName(timer));
  // Cleared before the event runs, so that a StopTimer or StartTimer inside it does not try to
  // stop a timer that has already fired.
  timers_[timer].handle = Zorv::Ng::TimersV2::kNoTimer;
  switch (timer) {
    case CleanupSession:
      // Releases the slot and posts UiCleanedUp. The change to SessionIdle that follows therefore
      // reaches the state callbacks with slot -1, their last call before the object is gone.
      StateMachine(EvCleanupTimer);
      SetState(SessionIdle);
      delete this;
      // No member may be touched after the delete.
      return;
    case ConnectTimeout: StateMachine(EvConnectTimeout); return;
    case LocalEndTimeout: StateMachine(EvLocalEndTimeout); return;
    case TestMessageTimeout: StateMachine(EvTestMessageTimeout); return;
    default: return;
  }
}

// ---- States ----

void CP2PSession::SetState(uint32_t state) {
  // A repeated state does nothing: no second window message, no restarted timer, no callbacks.
  if (state == state_) return;
  ZORV_TRACE("* State     = %s -> %s", StateName(state_), StateName(state));
  // These actions run while state_ still holds the old state; the callbacks further down run after
  // the change, so GetState gives them the new one.
  switch (state) {
    case SessionConnected: SendUiMessage(UiConnected, nullptr); break;
    case SessionConnectedDirect:
      SendUiMessage(UiConnectedDirect, nullptr);
      // From here on test messages have to keep arriving; each restarts this timer, and its expiry
      // ends the session.
      StartTimer(TestMessageTimeout);
      break;
    case SessionConnectedTimedOut: SendUiMessage(UiConnectedTimedOut, nullptr); break;
    case SessionLocalEnding:
      // The slot id is -1 when the host never gave one or it has been released already.
      if (GetOwnCallId() != -1) host_.StopSendingTestMessages(GetOwnCallId());
      StopTimer(TestMessageTimeout);
      // Bounds the wait for the path to close: either SarCloseEvent or this timer leads on to
      // SessionEnded.
      StartTimer(LocalEndTimeout);
      break;
    case SessionEnded:
      if (GetOwnCallId() != -1) host_.StopSendingTestMessages(GetOwnCallId());
      StopTimer(TestMessageTimeout);
      // Starts the countdown to deletion. Its delay must be set by now, which is why the owner's
      // calls store it before they raise their event.
      StartTimer(CleanupSession);
      SendUiMessage(UiEnded, nullptr);
      break;
    default: break;
  }
  const uint32_t old = state_;
  state_ = state;
  // A callback may unregister itself or another one (a transfer that ends):
  // walk a copy and call only the pairs still registered.
  const auto callbacks = stateCallbacks_;
  for (const auto& pair : callbacks) {
    if (std::find(stateCallbacks_.begin(), stateCallbacks_.end(), pair) == stateCallbacks_.end()) continue;
    pair.first(pair.second, GetOwnCallId(), old, state);
  }
}

void CP2PSession::Refuse(uint32_t cause) { SendSessionStartResponse(false, cause); }

// Handles one event in the current state; an event that a state does not list is ignored. The
// branches store the end cause and location before SetState, because a state callback may ask
// GetEndCause at once. Calls can nest: OnStartResponse raises EvLocalEnd from within
// EvStartResponse, and a callback may call End.
void CP2PSession::StateMachine(uint32_t event) {
  ZORV_TRACE("* Event     = %u in %s", event, StateName(state_));
  const IEMediaInfoV2* media = eventMedia_;
  switch (state_) {
    case SessionOutboundStarting:
      switch (event) {
        case EvNatOk:
          // The SessionStart was held back until now because it carries the media information.
          if (media) SendSessionStart(*media);
          StartTimer(ConnectTimeout);
          break;
        case EvNatError:
          // Without a usable prediction the start still goes out, but this and later messages take
          // the server route.
          viaServerOnly_ = true;
          SendSessionStart(mediaInfo_);
          StartTimer(ConnectTimeout);
          break;
        case EvStartResponse:
          // Stopped before the response is judged, so that no outcome below leaves the connect
          // time-out running.
          StopTimer(ConnectTimeout);
          OnStartResponse();
          break;
        case EvTestMessage:
          // A test message can overtake the start response. It is remembered here, and
          // OnStartResponse then goes straight to SessionConnectedDirect.
          testMessageReceived_ = true;
          if (pathConnected_) {
            StopTimer(ConnectTimeout);
            host_.StartTrickleMode(GetOwnCallId());
            SetState(SessionConnectedDirect);
          }
          break;
        case EvLocalEnd:
          // Ending while starting is a failure of this side, whatever cause the user gave.
          StopTimer(ConnectTimeout);
          endCause_ = kEndCauseSystemError;
          endLocation_ = EndLocal;
          // Sent before the connection is closed, because the message may take the route to the
          // peer.
          SendSessionEnd(kEndCauseSystemError);
          if (GetOwnCallId() != -1) host_.EndConnection(GetOwnCallId());
          SetState(SessionLocalEnding);
          break;
        case EvConnectTimeout:
        // The public port could not be predicted while the start waited
        // for it: no SessionStart went out and no connect time-out runs, so
        // nothing else would ever end the session.
        case EvNatTimeout:
          // Does nothing for an expired connect timer, whose handle is already cleared, or when
          // none was started.
          StopTimer(ConnectTimeout);
          endCause_ = Msg::ecNetworkFailure;
          endLocation_ = EndLocal;
          SetState(SessionEnded);
          break;
        default: break;
      }
      break;
    case SessionInboundOffered:
      switch (event) {
        case EvReject:
          // The caller is told first, then the session ends here.
          Refuse(eventCause_);
          endCause_ = eventCause_;
          endLocation_ = EndLocal;
          SetState(SessionEnded);
          break;
        case EvNatOk:
          if (media) mediaInfo_ = *media;
          // The host's result came after StartInbound returned, so the path is connected here. The
          // window hears UiInboundReady only once that has worked; otherwise the caller is
          // refused.
          if (!host_.ConnectInboundP2PSession(GetOwnCallId(), keys_.get())) {
            endCause_ = kEndCauseSystemError;
            endLocation_ = EndLocal;
            Refuse(kEndCauseSystemError);
            SetState(SessionEnded);
          } else {
            pathConnected_ = true;
            SendUiMessage(UiInboundReady, nullptr);
          }
          break;
        case EvTestMessage:
          testMessageReceived_ = true;
          host_.StartTrickleMode(GetOwnCallId());
          if (pathConnected_) SetState(SessionConnectedDirect);
          break;
        case EvLocalEnd:
          endCause_ = kEndCauseSystemError;
          endLocation_ = EndLocal;
          // The caller still waits for an answer to its start, so it gets a refusing start
          // response, not a SessionEnd.
          Refuse(kEndCauseSystemError);
          if (GetOwnCallId() != -1) host_.EndConnection(GetOwnCallId());
          SetState(SessionLocalEnding);
          break;
        case EvAccept:
          // Sent before the state changes: state callbacks may send messages of their own, and the
          // caller needs the key in this response first.
          SendSessionStartResponse(true, 0);
          // A test message that arrived before the answer has already shown that the direct path
          // works.
          if (testMessageReceived_) {
            host_.StartTrickleMode(GetOwnCallId());
            SetState(SessionConnectedDirect);
          } else {
            SetState(SessionConnected);
          }
          break;
        default: break;
      }
      break;
    case SessionConnected:
    case SessionConnectedDirect:
    case SessionConnectedTimedOut:
      switch (event) {
        case EvTestMessage:
          if (state_ == SessionConnectedDirect) {
            // Each test message gives the direct path another full period.
            RestartTimer(TestMessageTimeout);
          } else {
            // The first test message on a session without a direct path moves it there, even after
            // SessionConnectedTimedOut.
            host_.StartTrickleMode(GetOwnCallId());
            SetState(SessionConnectedDirect);
          }
          break;
        case EvLocalEnd:
          endLocation_ = EndLocal;
          endCause_ = eventCause_;
          // Goes out before EndConnection, as it may travel over that connection. Unlike an end
          // during the start, the owner's cause is kept and there is no wait in
          // SessionLocalEnding.
          SendSessionEnd(eventCause_);
          host_.EndConnection(GetOwnCallId());
          SetState(SessionEnded);
          break;
        case EvRemoteEnd:
          endLocation_ = EndRemote;
          // A SessionEnd without a cause is recorded as ecUndefined.
          endCause_ = eventMessage_ && eventMessage_->IsPresent(Msg::ieEndCauseV1)
                          ? static_cast<uint32_t>(eventMessage_->m_tEndCauseV1.eCause)
                          : static_cast<uint32_t>(Msg::ecUndefined);
          host_.EndConnection(GetOwnCallId());
          SetState(SessionEnded);
          break;
        case EvData: OnData(); break;
        case EvTestMessageTimeout:
          endLocation_ = EndLocal;
          // No test message came for a whole period, so the direct path is taken as lost. No
          // SessionEnd is sent.
          endCause_ = Msg::ecNetworkFailure;
          SetState(SessionEnded);
          break;
        case EvNatTimeout:
          // A late time-out must not take a working direct connection back to a lesser state.
          if (state_ != SessionConnectedDirect) SetState(SessionConnectedTimedOut);
          break;
        default: break;
      }
      break;
    case SessionLocalEnding:
      switch (event) {
        case EvAccept:
        case EvLocalEndTimeout: SetState(SessionEnded); break;
        case EvSarClosed:
          // The path has closed in time, so the fallback timer is no longer needed.
          StopTimer(LocalEndTimeout);
          SetState(SessionEnded);
          break;
        default: break;
      }
      break;
    case SessionEnded:
      if (event == EvCleanupTimer) {
        // The order matters: EndSession and the window message both need the slot id, which is
        // cleared last.
        if (GetOwnCallId() != -1) host_.EndSession(GetOwnCallId());
        SendUiMessage(UiCleanedUp, nullptr);
        SetOwnCallId(-1);
      }
      break;
    default: break;
  }
  // Both point to objects of the caller that live only as long as its call, so none may remain for
  // a later event. A nested event clears them too, which is why End saves and restores them.
  eventMessage_ = nullptr;
  eventMedia_ = nullptr;
}

// Remembers the peer's version and tells whether it is below the minimum. A peer that names no
// version is too old only if a minimum was set; without a minimum no version is refused.
bool CP2PSession::VersionTooLow(const CVoipSignalingMessageV2& message) {
  if (!message.IsPresent(Msg::ieProcessVersionV1)) return minimalVersionSet_;
  const IEProcessVersionV1& v = message.m_tProcessVersionV1;
  version_ = CVersionNumber(static_cast<int32_t>(v.major), static_cast<int32_t>(v.minor),
                            static_cast<int32_t>(v.build), CVersionNumber::kUnset);
  versionKnown_ = true;
  return minimalVersionSet_ && version_ < minimalVersion_;
}

// Judges the peer's answer in a fixed order: version, session type, end cause, result, key,
// connection. The first check that fails ends the session, so a refusal with the wrong type is
// reported as a type mismatch and not with its own cause.
void CP2PSession::OnStartResponse() {
  const CVoipSignalingMessageV2* response = eventMessage_;
  if (!response) return;
  if (VersionTooLow(*response)) {
    endLocation_ = EndRemote;
    endCause_ = Msg::ecInvalidVersion;
    // The peer may have accepted and believe the session stands, so it is told.
    SendSessionEnd(Msg::ecInvalidVersion);
    SendUiMessage(UiStartFailed, nullptr);
    SetState(SessionEnded);
    return;
  }
  if (!response->IsPresent(Msg::ieSessionTypeV1) ||
      static_cast<uint32_t>(response->m_tSessionTypeV1.eSessionType) != sessionType_) {
    endLocation_ = EndRemote;
    endCause_ = kEndCauseSystemError;
    SendUiMessage(UiStartFailed, nullptr);
    SetState(SessionEnded);
    return;
  }
  if (response->IsPresent(Msg::ieEndCauseV1)) {
    endLocation_ = EndRemote;
    // A refusal's cause is kept for GetEndCause. The window gets UiEnded from SetState, without
    // UiStartFailed.
    endCause_ = response->m_tEndCauseV1.eCause;
    SetState(SessionEnded);
    return;
  }
  if (!response->IsPresent(Msg::ieResultV1) || response->m_tResultV1.result != kResultAccepted) {
    // Passing the response along also marks it as delivered, so it is not posted again as
    // UiOtherMessage.
    SendUiMessage(UiStartFailed, response);
    SetState(SessionEnded);
    return;
  }
  if (response->IsPresent(Msg::ieClientIdentifierV1)) {
    clientId_ = response->m_tClientIdentifierV1;
    clientIdKnown_ = true;
  }
  const IECryptoKeyV1& key = response->m_tCryptoKeyV1;
  if (!response->IsPresent(Msg::ieCryptoKeyV1) || !keys_ || !keys_->ImportSessionKey(key.key.data(), key.length)) {
    ZORV_TRACE("CP2PSession::OnStartResponse - the session key cannot be imported");
    // Cleared so that the nested event does not work with the response.
    eventMessage_ = nullptr;
    eventCause_ = Msg::ecCryptoError;
    StateMachine(EvLocalEnd);
    // The nested event only got as far as SessionLocalEnding; this skips the wait there. The
    // LocalEndTimeout it started may still fire, but SessionEnded ignores it.
    SetState(SessionEnded);
    return;
  }
  // A peer that sends no display name is shown under the name from the contact list.
  displayName_ = response->IsPresent(Msg::ieDisplayNameV1) ? response->m_tDisplayNameV1.DisplayName
                                                            : host_.GetContactDisplayName(userName_);
  const IEMediaInfoV2 peerMedia = response->m_tMediaInfoV2;
  if (!host_.ConnectOutboundP2PSession(GetOwnCallId(), peerMedia, keys_.get(), kRelayModeDirect)) {
    eventMessage_ = nullptr;
    eventCause_ = kEndCauseSystemError;
    StateMachine(EvLocalEnd);
    return;
  }
  pathConnected_ = true;
  // Set if the peer's test message was faster than this response.
  if (testMessageReceived_) {
    host_.StartTrickleMode(GetOwnCallId());
    SetState(SessionConnectedDirect);
  } else {
    SetState(SessionConnected);
  }
}

void CP2PSession::OnData() {
  const CVoipSignalingMessageV2* message = eventMessage_;
  if (!message) return;
  switch (sessionType_) {
    case Msg::stContactsExchange:
      // Without user-info records the message goes out as "other message".
      if (message->IsPresent(Msg::ieUserInfoV2) || message->IsPresent(Msg::ieUserInfoV2List))
        SendUiMessage(UiContactsData, message);
      break;
    case Msg::stChat:
    case Msg::stSupportChat: SendUiMessage(UiChatData, message); break;
    default: SendUiMessage(UiData, message); break;
  }
}

void CP2PSession::SendUiMessage(uint32_t code, const CVoipSignalingMessageV2* message) {
  // Marks the message as delivered, so that MessageFromOtherParty does not post it a second time.
  // This happens even when there is no window.
  if (message && message == pendingUiMessage_) pendingUiMessage_ = nullptr;
  if (!window_) return;
  auto record = std::make_unique<SP2PSessionNotification>();
  record->slotId = GetOwnCallId();
  record->sessionType = sessionType_;
  // A copy, because the caller's message may be gone by the time the window handles the record.
  if (message) record->message = std::make_unique<CVoipSignalingMessageV2>(*message);
  ZORV_TRACE("* UI code   = %u", code);
  window_->IP2PSessionWindow_Post(uiMessageId_, code, record);
}

// ---- Starting ----

bool CP2PSession::OpenKeyContainer() {
  keys_ = host_.CreateKeyContainer();
  if (!keys_ || !keys_->Open(kKeyContainerName, kProviderType)) {
    ZORV_TRACE("CP2PSession::OpenKeyContainer - the key container cannot be opened");
    return false;
  }
  return true;
}

// Starts a session to userName. A false from the key steps leaves the session idle with no timer
// running; a false after the host's refusal comes with SessionEnded, whose clean-up timer deletes
// the object. In that case slotId is set back to -1.
bool CP2PSession::StartOutbound(uint32_t sessionType, const std::string& userName, const std::string& displayName,
                                int* slotId, uint32_t cleanupDelayMs) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::StartOutbound");
  ZORV_TRACE_SCOPE();
  SetOutbound(true);
  sessionType_ = sessionType;
  userName_ = userName;
  displayName_ = displayName;
  timers_[CleanupSession].timeoutMs = cleanupDelayMs;
  if (!OpenKeyContainer()) return false;
  // The blob is kept in keyBlob_, as SendSessionStart may run only later, when the host has its
  // result.
  if (!keys_->GetKeyBlob(keyBlob_, kKeyBlobSize, keyBlobLength_)) {
    ZORV_TRACE("CP2PSession::StartOutbound - no public key blob");
    return false;
  }
  IEMediaInfoV2 media;
  int id = -1;
  const uint32_t code = host_.StartOutboundP2PSession(this, id, media, kPredictionTimeoutMs, -1);
  // Stored before the result is looked at, so that the failing branch can release a slot the host
  // has already given.
  SetOwnCallId(id);
  if (slotId) *slotId = id;
  ZORV_TRACE("* Result    = %u, slot %d", code, id);
  switch (code) {
    case kResultError:
      viaServerOnly_ = true;
      [[fallthrough]];
    case kResultOk:
      mediaInfo_ = media;
      SendSessionStart(media);
      SetState(SessionOutboundStarting);
      StartTimer(ConnectTimeout);
      return true;
    // No SessionStart yet and no connect time-out: one of the EvNat events has to carry the
    // session on.
    case kResultWaitForResult: SetState(SessionOutboundStarting); return true;
    default:
      if (GetOwnCallId() != -1) host_.EndSession(GetOwnCallId());
      SetOwnCallId(-1);
      if (slotId) *slotId = -1;
      SetState(SessionEnded);
      // Posted after the slot was cleared, so the record carries slot -1.
      if (code == kResultNoFreeCallId) SendUiMessage(UiStartFailed, nullptr);
      return false;
  }
}

// Checks a caller's SessionStart, makes the session key and gets a slot from the host. Nothing is
// accepted here: the session waits in SessionInboundOffered for AcceptInbound or RejectInbound.
// Most refusals answer the caller with a cause and return false.
bool CP2PSession::StartInbound(const CVoipSignalingMessageV2& start, int testTimeoutMs) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::StartInbound");
  ZORV_TRACE_SCOPE();
  SetOutbound(false);
  // Known before any refusal: a refusal that named another type would reach
  // the caller as a type mismatch and lose its cause.
  if (start.IsPresent(Msg::ieSessionTypeV1)) sessionType_ = start.m_tSessionTypeV1.eSessionType;
  // The caller's own number for the session; answers repeat it so that the caller can match them.
  if (start.IsPresent(Msg::ieCallIdV1)) SetPeerCallId(static_cast<int>(start.m_tCallIdV1.uiCallId));
  if (start.IsPresent(Msg::ieClientIdentifierV1)) {
    clientId_ = start.m_tClientIdentifierV1;
    clientIdKnown_ = true;
  }
  if (!OpenKeyContainer()) {
    Refuse(Msg::ecCryptoError);
    return false;
  }
  if (VersionTooLow(start)) {
    Refuse(Msg::ecInvalidVersion);
    return false;
  }
  if (!start.IsPresent(Msg::ieSourceV3)) {
    Refuse(Msg::ecOtherPartyNotFound);
    return false;
  }
  userName_ = start.m_tSourceV3.sSource;
  if (!start.IsPresent(Msg::ieSessionTypeV1)) {
    Refuse(Msg::ecUndefined);
    return false;
  }
  sessionType_ = start.m_tSessionTypeV1.eSessionType;
  if (start.IsPresent(Msg::ieDisplayNameV1)) displayName_ = start.m_tDisplayNameV1.DisplayName;
  // Without the caller's key there is nobody to answer securely.
  if (!start.IsPresent(Msg::ieCryptoKeyV1)) return false;
  const IECryptoKeyV1& key = start.m_tCryptoKeyV1;
  // Takes the caller's public key and fills keyBlob_ with the session key for that peer. The blob
  // goes out with the accepting response, where the other side imports it.
  if (!keys_->CreateSessionKeyForPeer(key.key.data(), key.length, keyBlob_, kKeyBlobSize, keyBlobLength_)) {
    Refuse(Msg::ecCryptoError);
    return false;
  }
  IEMediaInfoV2 media;
  int id = -1;
  const uint32_t code =
      host_.StartInboundP2PSession(this, start.m_tMediaInfoV2, clientId_, GetPeerCallId(), id, media, kRelayModeDirect,
                                   kPredictionTimeoutMs, testTimeoutMs);
  SetOwnCallId(id);
  ZORV_TRACE("* Result    = %u, slot %d", code, id);
  switch (code) {
    case kResultOk: {
      mediaInfo_ = media;
      bool connected = host_.ConnectInboundP2PSession(GetOwnCallId(), keys_.get());
      if (connected) pathConnected_ = true;
      SendUiMessage(UiInboundReady, &start);
      SetState(SessionInboundOffered);
      return connected;
    }
    case kResultWaitForResult:
      // UiInboundReady waits for EvNatOk, which also brings the final media information.
      mediaInfo_ = media;
      SetState(SessionInboundOffered);
      return true;
    case kResultError: Refuse(Msg::ecUndefined); return false;
    default: return false;
  }
}

void CP2PSession::AcceptInbound(uint32_t cleanupDelayMs) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::AcceptInbound");
  ZORV_TRACE_SCOPE();
  // Set before the event, since it may lead to SessionEnded, where the timer starts with this
  // value.
  timers_[CleanupSession].timeoutMs = cleanupDelayMs;
  StateMachine(EvAccept);
}

void CP2PSession::RejectInbound(uint32_t cause, uint32_t cleanupDelayMs) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::RejectInbound");
  ZORV_TRACE_SCOPE();
  timers_[CleanupSession].timeoutMs = cleanupDelayMs;
  eventCause_ = cause;
  StateMachine(EvReject);
}

void CP2PSession::End(uint32_t cause) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::End");
  ZORV_TRACE_SCOPE();
  eventCause_ = cause;
  // A nested event (End from inside a callback) must not lose the outer one's message.
  const CVoipSignalingMessageV2* outer = eventMessage_;
  const IEMediaInfoV2* outerMedia = eventMedia_;
  StateMachine(EvLocalEnd);
  eventMessage_ = outer;
  eventMedia_ = outerMedia;
}

// ---- From the engine ----

void CP2PSession::MessageFromOtherParty(const CVoipSignalingMessageV2& message) {
  // The lock must allow nesting: callbacks run while it is held and may call End or
  // SendSessionMessage, which take it again.
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::MessageFromOtherParty");
  ZORV_TRACE_SCOPE();
  // Stays set until SendUiMessage posts this very message, so afterwards it tells whether the
  // state machine passed it on.
  pendingUiMessage_ = &message;
  eventMessage_ = &message;
  switch (message.m_tHeader.messagetype) {
    case Msg::mtSessionStartResponse: StateMachine(EvStartResponse); break;
    case Msg::mtSessionEnd: StateMachine(EvRemoteEnd); break;
    case Msg::mtData: StateMachine(EvData); break;
    // Other types, such as FileStart, are no event for the session; they go to the window as
    // UiOtherMessage and to the message callbacks.
    default: break;
  }
  eventMessage_ = nullptr;
  if (pendingUiMessage_ == &message) SendUiMessage(UiOtherMessage, &message);
  pendingUiMessage_ = nullptr;
  // A copy, so callbacks may register and unregister while it is walked. One that is added during
  // this message is called from the next message on.
  const auto callbacks = messageCallbacks_;
  for (const auto& pair : callbacks) {
    if (std::find(messageCallbacks_.begin(), messageCallbacks_.end(), pair) == messageCallbacks_.end()) continue;
    pair.first(pair.second, GetOwnCallId(), message);
  }
}

// Plain function for callers that keep a void pointer. That pointer must have been made from a
// CP2PSession pointer, not from one of its base classes, or the cast gives a wrong address.
void CP2PSession::MessageFromOtherPartyForwarder(void* session, const CVoipSignalingMessageV2& message) {
  static_cast<CP2PSession*>(session)->MessageFromOtherParty(message);
}

void CP2PSession::P2PNATMessage(uint32_t resultCode, const IEMediaInfoV2& media) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::P2PNATMessage");
  ZORV_TRACE_SCOPE();
  switch (resultCode) {
    case kResultOk:
      // Only a success carries usable media; StateMachine clears the pointer before the caller's
      // object can go away.
      eventMedia_ = &media;
      StateMachine(EvNatOk);
      break;
    case kResultError: StateMachine(EvNatError); break;
    case kResultTimeout: StateMachine(EvNatTimeout); break;
    default: break;
  }
}

void CP2PSession::TestMessage() {
  CFrameworkLock lock;
  StateMachine(EvTestMessage);
}

void CP2PSession::SarCloseEvent(uint32_t reason) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::SarCloseEvent");
  // Has an effect only in SessionLocalEnding, where it ends the wait early; reasons above 4 are
  // ignored.
  if (reason <= 4) StateMachine(EvSarClosed);
}

// ---- Queries and registration ----

bool CP2PSession::IsConnected(uint32_t* state) {
  CFrameworkLock lock;
  // Filled in whatever the answer is, so one call gives both the state and whether it counts as
  // connected.
  if (state) *state = state_;
  return state_ == SessionConnected || state_ == SessionConnectedDirect || state_ == SessionConnectedTimedOut;
}

void CP2PSession::GetEndCause(uint32_t& cause, uint32_t& location) {
  CFrameworkLock lock;
  cause = endCause_;
  location = endLocation_;
}

uint32_t CP2PSession::GetType() {
  CFrameworkLock lock;
  return sessionType_;
}

uint32_t CP2PSession::GetState() {
  CFrameworkLock lock;
  return state_;
}

void CP2PSession::Test() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::Test");
  // Closes the connection but raises no event itself and leaves the state as it is.
  if (GetOwnCallId() != -1) host_.EndConnection(GetOwnCallId());
}

void CP2PSession::SetStateChangeCallback(StateChangeCallback callback, void* context) {
  CFrameworkLock lock;
  stateCallbacks_.emplace_back(callback, context);
}

void CP2PSession::UnsetStateChangeCallback(StateChangeCallback callback, void* context) {
  CFrameworkLock lock;
  auto it = std::find(stateCallbacks_.begin(), stateCallbacks_.end(), std::make_pair(callback, context));
  // Removes one registration. A pair that was registered twice stays registered once, and an
  // unknown pair is ignored.
  if (it != stateCallbacks_.end()) stateCallbacks_.erase(it);
}

void CP2PSession::SetMessageCallback(MessageCallback callback, void* context) {
  CFrameworkLock lock;
  messageCallbacks_.emplace_back(callback, context);
}

void CP2PSession::UnsetMessageCallback(MessageCallback callback, void* context) {
  CFrameworkLock lock;
  auto it = std::find(messageCallbacks_.begin(), messageCallbacks_.end(), std::make_pair(callback, context));
  if (it != messageCallbacks_.end()) messageCallbacks_.erase(it);
}

// Has to be called before the start, because the version is checked only in StartInbound and in
// OnStartResponse.
void CP2PSession::SetMinimalOtherPartyVersion(int32_t major, int32_t minor, int32_t build, int32_t revision) {
  CFrameworkLock lock;
  minimalVersion_ = CVersionNumber(major, minor, build, revision);
  minimalVersionSet_ = true;
}

// ---- Messages ----

bool CP2PSession::SendSessionMessage(CVoipSignalingMessageV2& message) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PSession::SendSessionMessage");
  ZORV_TRACE_SCOPE();
  const std::string ownName = host_.GetOwnUserName();
  message.SetPresent(Msg::ieHeaderV2);
  message.m_tHeader.sessionid = host_.GetSessionId();
  // The number is used up even if encoding or sending fails afterwards.
  message.m_tHeader.sequencenr = sequenceNumber_++;
  message.m_tHeader.username = ownName;
  message.m_tHeader.P2PMessage = true;
  message.m_tUsernameV1.username = userName_;
  message.SetPresent(Msg::ieUsernameV1);
  if (clientIdKnown_) {
    message.m_tClientIdentifierV1 = clientId_;
    message.SetPresent(Msg::ieClientIdentifierV1);
  }
  // Both sides name the session by the caller's number: the caller sends its own slot with
  // bInitiator set, the called side returns the number it received. If the caller's slot is 7,
  // both directions carry 7.
  if (IsOutbound() && GetOwnCallId() != -1) {
    message.m_tCallIdV1.bInitiator = true;
    message.m_tCallIdV1.uiCallId = static_cast<uint32_t>(GetOwnCallId());
    message.SetPresent(Msg::ieCallIdV1);
  } else if (!IsOutbound() && GetPeerCallId() != -1) {
    message.m_tCallIdV1.bInitiator = false;
    message.m_tCallIdV1.uiCallId = static_cast<uint32_t>(GetPeerCallId());
    message.SetPresent(Msg::ieCallIdV1);
  } else {
    // Removes a call id left from an earlier use of the same message object.
    message.SetPresent(Msg::ieCallIdV1, false);
  }
  message.m_tSourceV3.eType = Msg::ptClient;
  message.m_tSourceV3.sSource = ownName;
  message.m_tSourceV3.bPresentationRest = false;
  message.m_tSourceV3.Country = 0;
  message.SetPresent(Msg::ieSourceV3);
  if (!message.Encode(Msg::kCheckToPeer, kTransportPrefix, false)) {
    ZORV_TRACE("CP2PSession::SendSessionMessage - encoding failed (%u)", message.m_uiErrorCode);
    return false;
  }
  // The || binds before the ?:, so either condition alone selects the server. In SessionConnected
  // no test message has come through yet; in SessionConnectedDirect the peer is tried first,
  // unless viaServerOnly_ is set.
  const int route = state_ == SessionConnected || viaServerOnly_ ? kRouteServer : kRoutePeerFirst;
  return host_.SendSignalingMessage(message.m_pucBuffer.get(), message.m_uiEncodedLength, true, route, GetOwnCallId());
}

// Fills in only what is still zero; an address or port found by the host is kept.
void CP2PSession::FillPrivateAddress(IEMediaInfoV2& media) {
  if (media.tPrivateAddress.address == 0) media.tPrivateAddress.address = host_.GetLocalIpAddress();
  uint16_t port = 0;
  if (media.tPrivateAddress.port == 0 && host_.GetLocalListeningPort(port)) media.tPrivateAddress.port = port;
}

void CP2PSession::AddProcessVersion(CVoipSignalingMessageV2& message) {
  uint32_t major = 0, minor = 0, build = 0;
  // Without a version the element is left out, and a peer running this code with a minimum set
  // will refuse the session.
  if (!host_.GetProductVersion(major, minor, build)) return;
  message.m_tProcessVersionV1.process = Msg::procClient;
  message.m_tProcessVersionV1.major = major;
  message.m_tProcessVersionV1.minor = minor;
  message.m_tProcessVersionV1.build = build;
  message.SetPresent(Msg::ieProcessVersionV1);
}

void CP2PSession::AddDisplayName(CVoipSignalingMessageV2& message) {
  const std::string own = host_.GetOwnDisplayName();
  // An empty name is not sent; the other side then falls back on its contact list.
  if (own.empty()) return;
  message.m_tDisplayNameV1.DisplayName = own;
  message.SetPresent(Msg::ieDisplayNameV1);
}

bool CP2PSession::SendSessionStart(const IEMediaInfoV2& media) {
  ZORV_TRACE("CP2PSession::SendSessionStart");
  CVoipSignalingMessageV2 message;
  message.m_tHeader.messagetype = Msg::mtSessionStart;
  message.m_tMediaInfoV2 = media;
  // Set on the message's copy only; the caller's media information stays unchanged.
  message.m_tMediaInfoV2.Encryption = true;
  FillPrivateAddress(message.m_tMediaInfoV2);
  message.SetPresent(Msg::ieMediaInfoV2);
  AddProcessVersion(message);
  message.m_tDestinationV1.eType = Msg::ptClient;
  message.m_tDestinationV1.sDestination = userName_;
  message.SetPresent(Msg::ieDestinationV1);
  // The cast keeps one byte of the length, so a blob may have at most 255 bytes.
  message.m_tCryptoKeyV1.length = static_cast<uint8_t>(keyBlobLength_);
  std::copy_n(keyBlob_, keyBlobLength_, message.m_tCryptoKeyV1.key.begin());
  message.SetPresent(Msg::ieCryptoKeyV1);
  message.m_tSessionTypeV1.eSessionType = static_cast<LegacyEnums::ESessionType>(sessionType_);
  message.SetPresent(Msg::ieSessionTypeV1);
  AddDisplayName(message);
  message.SetPresent(Msg::ieSAREnabledV1);
  return SendSessionMessage(message);
}

// Answers the caller's start. An acceptance carries the media information and the session key, a
// refusal only its cause. Both carry the session type, which the caller checks before it looks at
// the cause or the result.
bool CP2PSession::SendSessionStartResponse(bool accept, uint32_t cause) {
  ZORV_TRACE("CP2PSession::SendSessionStartResponse");
  CVoipSignalingMessageV2 message;
  message.m_tHeader.messagetype = Msg::mtSessionStartResponse;
  if (accept) {
    message.m_tResultV1.result = kResultAccepted;
    message.m_tMediaInfoV2 = mediaInfo_;
    FillPrivateAddress(message.m_tMediaInfoV2);
    message.SetPresent(Msg::ieMediaInfoV2);
    message.m_tCryptoKeyV1.length = static_cast<uint8_t>(keyBlobLength_);
    std::copy_n(keyBlob_, keyBlobLength_, message.m_tCryptoKeyV1.key.begin());
    message.SetPresent(Msg::ieCryptoKeyV1);
  } else {
    message.m_tResultV1.result = kResultRefused;
    message.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(cause);
    message.SetPresent(Msg::ieEndCauseV1);
  }
  message.m_tResultV1.errorcode = 0;
  message.SetPresent(Msg::ieResultV1);
  AddProcessVersion(message);
  message.m_tSessionTypeV1.eSessionType = static_cast<LegacyEnums::ESessionType>(sessionType_);
  message.SetPresent(Msg::ieSessionTypeV1);
  AddDisplayName(message);
  message.SetPresent(Msg::ieSAREnabledV1);
  return SendSessionMessage(message);
}

// Tells the peer that this side ends the session. A connected peer records the cause together with
// the location EndRemote.
bool CP2PSession::SendSessionEnd(uint32_t cause) {
  ZORV_TRACE("CP2PSession::SendSessionEnd");
  CVoipSignalingMessageV2 message;
  message.m_tHeader.messagetype = Msg::mtSessionEnd;
  message.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(cause);
  message.SetPresent(Msg::ieEndCauseV1);
  return SendSessionMessage(message);
}
