// CKernel::CSMessage: the handler of every server message that belongs to
// no call, click-to-call or peer-to-peer session. It completes the key
// exchange, logon, registration and logoff through the connection state
// machine, answers the relay requesters, follows the heartbeat interval the
// server sets, tells the main window what changed and hands replies to the
// views that asked. The contact and group messages are in
// KernelContactMessages.cpp.
#include <cstring>

#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "messaging/ErrorServerMessage.h"
#include "messaging/UserServerMessageNG.h"
#include "messaging/VerificationServerV2Message.h"
#include "platform/Text.h"
#include "signalling/SignalingDump.h"
#include "vtp/requests/SessionList.h"
#include "vtp/requests/UserServerRequests.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using M = CVoipSignalingMessageV2;

namespace {

constexpr uint16_t kResultSuccess = 1;
constexpr uint16_t kResultServerFailure = 7;
constexpr uint16_t kResultDisabled = 16;
// Bounds the length field of a received key before that many bytes are copied or imported: 100 is
// accepted, 101 is not.
constexpr uint32_t kMaxSessionKey = 100;
constexpr uint32_t kLogoffPasswordChanged = 10;
constexpr uint32_t kLogoffSwitch = 14;
constexpr uint32_t kDumpIndent = 10;
// A missing result reads as 0, which equals none of the result constants above. Replies without a
// result are therefore treated as not successful, but not as a server failure either.
uint32_t ResultOf(const M& message) { return message.IsPresent(M::ieResultV1) ? message.m_tResultV1.result : 0; }

}  // namespace

// The order of the checks matters. Relay replies and key exchanges leave first, because they
// cannot be judged by the current session; then come server errors, the session number and the
// user name. What passes goes to HandleInAnyState and, when logged on, to HandleWhenLoggedOn and
// CompleteRequest. The framework lock is held throughout, including while requesters are called
// back.
void CKernel::CSMessage(const M& message) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::CSMessage");
  const uint32_t type = message.m_tHeader.messagetype;
  // A relay reply finds its requester by query id, so neither session number, user name nor
  // connection state is compared.
  if (type == M::mtVerificationRelayMessage || type == M::mtUserServerRelayMessage) {
    HandleRelayReply(message);
    return;
  }
  // This reply brings the session number that the comparison below uses, so it has to be handled
  // before that comparison.
  if (type == M::mtKeyExchange) {
    HandleKeyExchange(message);
    return;
  }
  // The key is stored before the state machine hears of the logon or registration, so it is
  // already there when LOGON_OK or REGISTER_OK is handled.
  if (type == M::mtLogonResponse || type == M::mtRegisterResponse) {
    const IECryptoKeyV1& key = message.m_tCryptoKeyV1;
    if (ResultOf(message) == kResultSuccess && message.IsPresent(M::ieCryptoKeyV1) && key.length <= kMaxSessionKey) {
      logonKey_.assign(key.key.begin(), key.key.begin() + key.length);
    } else {
      // A refused reply, a missing key or one that is too long empties the field, so that
      // GetLogonSessionKey does not return the key of an earlier logon.
      logonKey_.clear();
    }
  }
  // A session start carries what its caller put in it, even when the
  // server relays it with the caller's peer flag cleared: its result is no
  // verdict of the server on our connection.
  if (type == M::mtError || (ResultOf(message) == kResultServerFailure && type != M::mtSessionStart)) {
    // This comes ahead of the handlers by type: a logon response with result 7 becomes
    // SERVER_ERROR and never reaches LOGON_FAIL. It also comes ahead of the session comparison, so
    // the error counts whatever session it names.
    StateMachine(SERVER_ERROR, nullptr, nullptr);
    return;
  }
  if (message.m_tHeader.sessionid != sessionId_) {
    // The server's order to switch counts whatever session it names.
    if (type == M::mtSwitchToVtp) {
      SwitchToVtp();
    } else {
      ZORV_TRACE(
          "* Session number in message (%u) does not match the current session number (%u), message will be "
          "ignored",
          message.m_tHeader.sessionid, sessionId_);
    }
    return;
  }
  if (type == M::mtSwitchToVtp) {
    SwitchToVtp();
    return;
  }
  // A registration reply names the account it made, not the one logged on.
  if (type != M::mtRegisterResponse && !Platform::EqualsNoCase(message.m_tHeader.username, UserName())) return;
  // The return value is not used: a handled message still goes on below, where the switch in
  // HandleWhenLoggedOn has no case for these types.
  HandleInAnyState(message);
  // The state is read after the handler has run, so a logon or logoff made by this very message
  // counts.
  if (state_ != LOGGED_ON) return;
  HandleWhenLoggedOn(message);
  // A connection-server session's end or failure carries the query id the
  // session numbered itself, from 1 like ours: it answers no request here.
  if (type == M::mtConnectionServerSessionEnd || type == M::mtConnectionServerSessionFailed) return;
  // Last on purpose of order: by now the engine's own fields are updated and the notices sent, so
  // a view that gets its reply meets the new values.
  CompleteRequest(message);
}

// Another user calls: the offer passes the session and user-name filters
// as the server's messages do (the server relays it stamped for our
// session) and tells the user interface, and does nothing else: a peer's
// elements never reach the connection's handling or a pending request.
void CKernel::HandleInboundCallOffer(const M& message) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::HandleInboundCallOffer");
  if (message.m_tHeader.sessionid != sessionId_) {
    ZORV_TRACE("* Session number in call offer (%u) does not match the current session number (%u), ignored",
               message.m_tHeader.sessionid, sessionId_);
    return;
  }
  if (!Platform::EqualsNoCase(message.m_tHeader.username, UserName())) return;
  if (state_ != LOGGED_ON) return;
  // The same notice as for mtSessionStart in HandleWhenLoggedOn, so the user interface needs one
  // path for both kinds of incoming call.
  SendUIMessage(msgINBOUND_CALL, &message);
}

// The old session is logged off before CONNECT begins the next connection, and the flag is set in
// between so that it already holds when the state machine handles CONNECT.
void CKernel::SwitchToVtp() {
  ZORV_TRACE("Switch command received");
  Logoff(kLogoffSwitch, "SwitchToVTP");
  switchToVtp_ = true;
  StateMachine(CONNECT, nullptr, nullptr);
}

// The server's answer to the key exchange: its session key and session
// number, and whether it takes other traffic as a heartbeat.
void CKernel::HandleKeyExchange(const M& message) {
  // An answer that arrives in another state, for instance once logged on, must not replace the
  // session key and number in use.
  if (state_ != CONNECTING && state_ != CONNECTING_VTP_STEP3) {
    ZORV_TRACE("CKernel::CSMessage - key exchange ignored in state %s", ConnectionStateName(state_));
    return;
  }
  // Reset first, so that a server which sends no version does not inherit the answer of the server
  // before it.
  serverSupports101_ = false;
  if (message.IsPresent(M::ieProcessVersionV1)) {
    const IEProcessVersionV1& v = message.m_tProcessVersionV1;
    // True from version 1.0.1 on: 1.0.0 and 0.9.5 give false, while 1.0.1, 1.1.0 and 2.0.0 give
    // true.
    serverSupports101_ = v.major > 1 || (v.major == 1 && (v.minor > 0 || v.build >= 1));
  }
  if (ResultOf(message) != kResultSuccess) {
    StateMachine(CONNECT_FAIL, nullptr, nullptr);
    return;
  }
  const IECryptoKeyV1& key = message.m_tCryptoKeyV1;
  const uint32_t length = message.IsPresent(M::ieCryptoKeyV1) ? key.length : 0;
  // The length is tested before the import is tried, so the key container is not handed an empty
  // or oversized key. A missing key element counts as length 0 and fails the connection in the
  // same way.
  if (length == 0 || length > kMaxSessionKey || !services_.keyContainer->ImportSessionKey(key.key.data(), length)) {
    ZORV_TRACE("CKernel::CSMessage - the session key does not import");
    StateMachine(CONNECT_FAIL, nullptr, nullptr);
    return;
  }
  keyExchangeKey_.assign(key.key.begin(), key.key.begin() + length);
  // From here on CSMessage compares incoming messages with this number, so it is taken over before
  // CONNECT_OK can lead to further traffic.
  sessionId_ = message.m_tHeader.sessionid;
  services_.p2p->SetConnectionServerEncryption(services_.keyContainer);
  serverCipherSet_ = true;
  // Comes last because key, session number and encryption must be in place before the state
  // machine carries on with the connection.
  StateMachine(CONNECT_OK, &message, nullptr);
}

// Without the element the old name and address stay. With it both are replaced, even by empty
// strings.
void CKernel::TakeOwnProfile(const M& message) {
  if (!message.IsPresent(M::ieUserInfoV2)) return;
  ownDisplayName_ = message.m_tUserInfoV2.displayname;
  ownEmail_ = message.m_tUserInfoV2.emailaddress;
}

// Returns true for the types it knows, whatever their outcome. Replies without a result take the
// failure branches here, since ok needs an explicit 1.
bool CKernel::HandleInAnyState(const M& message) {
  const bool ok = ResultOf(message) == kResultSuccess;
  switch (message.m_tHeader.messagetype) {
    case M::mtLoggedOnAtAnotherPlace:
      StateMachine(LOGGED_ON_AT_ANOTHER_PLACE, nullptr, nullptr);
      // The timers are stopped after the transition, not before, so one that the transition starts
      // does not keep running. The thread is used only once the kernel is initialised.
      if (initialised_) services_.timerThread->StopAllTimers();
      return true;
    case M::mtLogonResponse:
      if (!ok) {
        StateMachine(LOGON_FAIL, &message, nullptr);
        return true;
      }
      sessionId_ = message.m_tHeader.sessionid;
      // The profile is taken before LOGON_OK, so whoever reacts to that transition finds the new
      // display name and email address.
      TakeOwnProfile(message);
      Session::Outbound::ConnectionServer::UserServer::SendClientInfo::Start(UserName());
      StateMachine(LOGON_OK, &message, nullptr);
      return true;
    case M::mtRegisterResponse:
      if (!ok) {
        StateMachine(REGISTER_FAIL, &message, nullptr);
        return true;
      }
      sessionId_ = message.m_tHeader.sessionid;
      TakeOwnProfile(message);
      StateMachine(REGISTER_OK, &message, nullptr);
      return true;
    case M::mtLogoffResponse:
      // The result is not consulted: any answer to the logoff completes it.
      StateMachine(LOGOFF_OK, nullptr, nullptr);
      return true;
    case M::mtPopupText:
      // A popup message without a text element is dropped, so no empty popup appears.
      if (message.IsPresent(M::ieGenericTextV1)) SendUIMessage(msgPopupMessage, message.m_tGenericTextV1.Text);
      return true;
    case M::mtConnectionServerSessionEnd:
    case M::mtConnectionServerSessionFailed:
      Session::CSessionList::GetInstance().Handle(message);
      return true;
    default:
      return false;
  }
}

void CKernel::HandleWhenLoggedOn(const M& message) {
  // A contact or group message ends here and skips the switch, but CSMessage still passes it to
  // CompleteRequest afterwards.
  if (HandleContactMessage(message)) return;
  const bool ok = ResultOf(message) == kResultSuccess;
  switch (message.m_tHeader.messagetype) {
    case M::mtSessionStart:
      SendUIMessage(msgINBOUND_CALL, &message);
      return;
    case M::mtStats:
      SendUIMessage(msgUSStats, &message);
      return;
    case M::mtSmsResponse:
      SendUIMessage(msgSmsResponse, &message);
      return;
    case M::mtHeartbeatResponse:
      HandleHeartbeatResponse(message);
      return;
    case M::mtChangeProfileResponse:
      if (!ok) {
        SendUIMessage(msgPopupMessage, LoadTranslatedString(747, "Sorry, your profile could not be updated."));
        return;
      }
      // The single elements are applied first and the full user record second, so when a reply
      // carries both, the record's values remain.
      if (message.IsPresent(M::ieEmailAddressV1)) ownEmail_ = message.m_tEmailAddressV1.emailaddress;
      if (message.IsPresent(M::ieDisplayNameV1)) ownDisplayName_ = message.m_tDisplayNameV1.DisplayName;
      TakeOwnProfile(message);
      SendUIMessage(msgPROFILE_CHANGE, &message);
      return;
    case M::mtChangePasswordResponse:
      // The pending flag tells our own request from someone else's. If no change was asked for
      // here, the password was changed elsewhere, and this session logs off.
      if (passwordChangePending_) {
        NotifyAccountWindow(&message);
      } else {
        Logoff(kLogoffPasswordChanged, "The password was changed from another location");
      }
      return;
    case M::mtBalance:
      SendUIMessage(msgBALANCE, &message);
      return;
    case M::mtChangeStatusResponse:
      // A refused status change sends no notice, so the main window keeps showing the status it
      // had.
      if (ok) SendUIMessage(msgSTATUS_CHANGE, static_cast<uint32_t>(message.m_tUserstatusV2.status));
      return;
    case M::mtChangeEmailAddressResponse:
      // As with the mail request below, a reply that no one here is waiting for is ignored.
      if (emailChangePending_) NotifyAccountWindow(&message);
      return;
    case M::mtMailRequestResponse:
      if (mailRequestPending_) NotifyAccountWindow(&message);
      return;
    case M::mtQueuedMessage:
      SendUIMessage(msgQueuedMessage, &message);
      return;
    case M::mtBonusQueryResponse:
      SendUIMessage(msgBonusQueryResponse, &message);
      return;
    case M::mtSubscriptionMutation:
      SendUIMessage(msgSubscriptionMutation, &message);
      return;
    default:
      return;
  }
}

// Two independent parts: the interval may be changed, and after that the result decides whether to
// leave this server. A response can do both.
void CKernel::HandleHeartbeatResponse(const M& message) {
  if (message.IsPresent(M::ieHeartbeatIntervalV1)) {
    const SLegacyInterval& given = message.m_tHeartbeatIntervalV1.interval;
    // Widened to 64 bits before multiplying, as are the cases below, so a large value cannot wrap
    // around to a short interval.
    const uint64_t asSeconds = static_cast<uint64_t>(given.value) * 1000u;
    // Zero is ignored. A value of 30 in unit 3 gives 30000, and if that is already in force the
    // running timer is left alone instead of being started over by each response.
    if (given.value != 0 && asSeconds != heartbeatIntervalMs_) {
      uint64_t ms;
      // Converts to milliseconds: 30 in unit 3 becomes 30000, and 2 in unit 4 becomes 120000. An
      // unknown unit gives 15000 whatever the value.
      switch (given.unit) {
        case 2: ms = given.value; break;
        case 3: ms = asSeconds; break;
        case 4: ms = static_cast<uint64_t>(given.value) * 60000u; break;
        case 5: ms = static_cast<uint64_t>(given.value) * 3600000u; break;
        default: ms = 15000; break;
      }
      // A server's interval beyond the timer's range waits as long as it can.
      heartbeatIntervalMs_ = ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
      StartTimer(kTimerHeartbeat);
    }
  }
  if (ResultOf(message) != kResultDisabled) return;
  // The connection server is disabled: log on again elsewhere, unless a
  // call to a telephone number would be cut.
  if (CountNetworkCallsInProgress() != 0) return;
  // Set before ReLogon so that the new logon can already take it into account.
  connectionServerDisabled_ = true;
  ReLogon(kLogoffSwitch, "Connectionserver was disabled");
}

// ---- Relay replies ----

void CKernel::HandleRelayReply(const M& message) {
  // Both relay types take the same path; this flag picks the decoder and the trace texts.
  const bool verification = message.m_tHeader.messagetype == M::mtVerificationRelayMessage;
  // Without an id there is no telling who asked, so nobody can be notified of the failure.
  if (!message.IsPresent(M::ieQueryIdV1)) {
    ZORV_TRACE("The IE QueryId is missing from the message");
    return;
  }
  const uint32_t id = message.m_tQueryIdV1.queryid;
  ZORV_TRACE("Message received with query ID: %u", id);
  Kernel::IVerificationServer* requester = nullptr;
  // Ids are kept in 16 bits. Without the range check 65537 would be cut to 1 and answer a
  // different request.
  if (id > 0xffff || !TakeRelayRequest(static_cast<uint16_t>(id), requester)) {
    ZORV_TRACE("Query ID %u not found in outstanding list, probably canceled", id);
    return;
  }
  if (requester == nullptr) {
    ZORV_TRACE("ptRequestData->m_pItf is NULL, this is not good");
    return;
  }
  if (!message.IsPresent(M::ieResultV1)) {
    ZORV_TRACE("The IE Result is missing from the message");
    // From here on every way out calls the requester exactly once, with IRequestFailed or
    // IRequestSuccess, so a waiting request does not hang on a bad reply.
    requester->IRequestFailed();
    return;
  }
  if (message.m_tResultV1.result != kResultSuccess) {
    ZORV_TRACE("The Result is not success. (error: %s(%u))", message.m_tResultV1.info.c_str(),
               message.m_tResultV1.result);
    requester->IRequestFailed();
    return;
  }
  if (!message.IsPresent(M::ieBinaryDataV1)) {
    ZORV_TRACE("The IE BinaryData is missing from the message");
    requester->IRequestFailed();
    return;
  }
  const std::vector<uint8_t>& data = message.m_tBinaryDataV1.Data;
  Ng::Messaging::CVerificationServerV2Message verificationReply;
  Ng::Messaging::CUserServerMessageNG userServerReply;
  // The casts give both branches the common base type, so decoding, error text and dump are
  // written once.
  Ng::Messaging::CMessage& reply = verification ? static_cast<Ng::Messaging::CMessage&>(verificationReply)
                                                : static_cast<Ng::Messaging::CMessage&>(userServerReply);
  if (!reply.Decode(data.data(), static_cast<uint32_t>(data.size()))) {
    ZORV_TRACE(verification ? "Unable to decode the VerificationServerMessage (%s)"
                            : "Unable to decode the UserServerMessage (%s)",
               reply.GetErrorText().c_str());
    requester->IRequestFailed();
    return;
  }
  // The result element belongs to the concrete messages and not to the base, so it is asked for by
  // type.
  const bool hasResult =
      verification ? verificationReply.m_cResult.IsPresent() : userServerReply.m_cResult.IsPresent();
  if (!hasResult) {
    ZORV_TRACE(verification ? "The IE Result is missing from the VerificationServerV2 message"
                            : "The IE Result is missing from the UserServer message");
    requester->IRequestFailed();
    return;
  }
  // Building the dump is left out unless tracing is on.
  if (ZORV_TRACE_IS_ON()) {
    ZORV_TRACE(verification ? "parameter:CVerificationServerV2Message" : "parameter:CUserServerMessageNG");
    ZORV_TRACE("%s", reply.Dump(kDumpIndent).c_str());
  }
  // Success means that the reply arrived and decoded; the result inside it is checked for presence
  // alone, and its value is left to the requester. The reply is a local object, so a reference to
  // it must not be kept beyond this call.
  requester->IRequestSuccess(reply);
}

// ---- Error texts ----

bool CKernel::DecodeAndHandleErrorServerMessage(const M& message, std::string& header, std::string& shortText,
                                                std::string& mediumText, std::string& longText) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::DecodeAndHandleErrorServerMessage");
  Ng::Messaging::CErrorServerMessage error;
  // When decoding fails or the error info is missing, false is returned and none of the four texts
  // has been touched.
  if (!message.m_tNgErrorServerMessage.GetMessage(error)) {
    ZORV_TRACE("Unable to decode the ErrorServerMessage (%s)", error.GetErrorText().c_str());
    return false;
  }
  const auto& info = error.m_cErrorInfo;
  if (!info.IsPresent()) return false;
  header = info.sHeader.Get();
  shortText = info.sShortText.Get();
  // Header and short text are always set on success, but an absent medium or long text leaves the
  // caller's string as it was, so callers should pass empty strings.
  if (info.cMediumText.IsPresent()) mediumText = info.cMediumText.sMediumText.Get();
  if (info.cLongText.IsPresent()) longText = info.cLongText.sLongText.Get();
  return true;
}

// Returns a copy made under the lock, so the caller can use it while a new exchange replaces the
// field. A failed exchange leaves the previous key in place.
std::vector<uint8_t> CKernel::GetKeyExchangeSessionKey() {
  CFrameworkLock lock;
  return keyExchangeKey_;
}

// Also a copy under the lock; it is empty after a refused logon or registration.
std::vector<uint8_t> CKernel::GetLogonSessionKey() {
  CFrameworkLock lock;
  return logonKey_;
}

}  // namespace Zorv::Engine
