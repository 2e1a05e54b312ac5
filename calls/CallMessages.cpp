// The other side's signalling messages to a call: each type becomes an
// event of the call's state machine, and the answer to an outbound start
// leaves what the call keeps of it (charges, the other party's identity,
// version and connection type).
#include "calls/Call.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Calls {

using namespace Engine;
using M = CVoipSignalingMessageV2;

namespace {

// The message types a call takes, and what SessionStartResponse's result says.
constexpr uint32_t kSessionStartResponse = 302;
constexpr uint32_t kCallRinging = 303;
constexpr uint32_t kCallConnected = 304;
constexpr uint32_t kSessionEnd = 305;
constexpr uint32_t kSessionEndResponse = 306;
constexpr uint32_t kCallHold = 307;
constexpr uint32_t kCallResume = 308;
constexpr uint32_t kSessionMediaInfo = 311;

constexpr uint16_t kResultAccepted = 1;
constexpr uint16_t kResultNotFound = 3;
constexpr uint16_t kResultNotLoggedOn = 7;
constexpr uint16_t kResultSipError = 30;
constexpr uint16_t kResultForwarded = 31;

}  // namespace

void CCall::MessageFromOtherParty(const CVoipSignalingMessageV2& received) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CCall::MessageFromOtherParty");
  // The machine may mark an end cause in the message: it works on a copy.
  CVoipSignalingMessageV2 message(received);
  message.m_tHeader = received.m_tHeader;
  switch (static_cast<uint32_t>(received.m_tHeader.messagetype)) {
    case kSessionStartResponse:
      break;
    case kCallRinging: Event(evtRinging, message); return;
    case kCallConnected: Event(evtRemoteConnect, message); return;
    case kSessionEnd: Event(evtRemoteEnd, message); return;
    case kSessionEndResponse: Event(evtEndOk, message); return;
    case kCallHold: Event(evtRemoteHold, message); return;
    case kCallResume: Event(evtRemoteResume, message); return;
    case kSessionMediaInfo: Event(evtAdditionalSessionInfo, message); return;
    default: return;  // CallForwardResponse, Data and the rest change nothing
  }

  if (message.IsPresent(M::ieMediaInfoV2)) otherConnectionType_ = message.m_tMediaInfoV2.eInternetConnectionType;
  if (message.IsPresent(M::ieChargeInfoV2)) SetChargeInfo(message.m_tChargeInfoV2);
  if (message.IsPresent(M::ieAlternativeChargeInfoV2)) SetAlternativeChargeInfo(message.m_tAlternativeChargeInfoV2);
  if (message.IsPresent(M::ieFairUsePolicyExceededV1)) fairUseExceeded_ = true;
  if (message.IsPresent(M::ieClientIdentifierV1)) {
    clientIdentifier_ = message.m_tClientIdentifierV1;
    clientIdentifierPresent_ = true;
  }
  if (message.IsPresent(M::ieProcessVersionV1) && message.m_tProcessVersionV1.process == 1) {
    versionPresent_ = true;
    version_[0] = message.m_tProcessVersionV1.major;
    version_[1] = message.m_tProcessVersionV1.minor;
    version_[2] = message.m_tProcessVersionV1.build;
  }
  const bool hasResult = message.IsPresent(M::ieResultV1);
  const uint16_t result = hasResult ? message.m_tResultV1.result : 0;
  const bool sipClient = message.IsPresent(M::ieSourceV3) && message.m_tSourceV3.eType == kPartySipClient;
  if (message.IsPresent(M::ieSourceV3)) {
    otherPartyType_ = message.m_tSourceV3.eType;
    if (sipClient && result == kResultSipError) sipEndCause_ = static_cast<int32_t>(message.m_tResultV1.errorcode);
  }
  if (message.m_tHeader.P2PMessage && !sipClient && !message.IsPresent(M::ieForwardInfoV1) &&
      !message.IsPresent(M::ieStartForwardInfoV1) && !message.IsPresent(M::ieSAREnabledV1)) {
    Kernel().SendProblemReport("Non sar request to a sar-only client", "Outbound\r\nOther party: " + name_);
  }

  switch (result) {
    case kResultAccepted:
      Event(evtAccept, message);
      break;
    case kResultNotFound:
    case kResultNotLoggedOn:
      // The reason travels as the message's end cause; its text stays.
      message.SetPresent(M::ieEndCauseV1);
      message.m_tEndCauseV1.eCause = static_cast<LegacyEnums::EEndCause>(
          result == kResultNotFound ? kEndOtherPartyNotFound : kEndOtherPartyNotLoggedOn);
      Event(evtRemoteEnd, message);
      break;
    case kResultForwarded:
      Event(evtForwarded, message);
      break;
    default:
      Event(evtRemoteEnd, message);
      break;
  }
}

void CCall::SetChargeInfo(const IEChargeInfoV2& charge) {
  charge_ = charge;
  chargePresent_ = true;
}

void CCall::SetAlternativeChargeInfo(const IEAlternativeChargeInfoV2& charge) {
  alternativeCharge_ = charge;
  alternativeChargePresent_ = true;
}

}  // namespace Zorv::Calls
