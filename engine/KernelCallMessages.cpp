// The messages of a call's own signalling: start, answer, ringing,
// connected, end, hold, resume, forward answer, DTMF and the call's
// statistics. Each builder takes the call through IKernelCall, fills its
// elements from it and hands the message to Send.
//
// Calls to and from the telephone network (types 1, 2 and 31) speak to the
// connection server; calls between users (types 3 and 4) name the other
// user and its client identifier and travel as peer messages (Send makes
// them so when it is given the call). A builder sends nothing for a call
// type it does not serve.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>

#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using M = CVoipSignalingMessageV2;

namespace {

constexpr int32_t kRouteDirectOrServer = 1;
constexpr uint16_t kResultAccepted = 1;
constexpr uint16_t kResultRefused = 30;
// The peer-to-peer layer's connection type over VTP: the tunnel carries the
// media, so no media encryption is offered.
constexpr uint32_t kP2PConnectionVtp = 2;
constexpr uint32_t kMediaEncryptionAesMasterKey = 1;
constexpr uint32_t kMediaEncryptionRc4 = 3;
constexpr uint32_t kDtmfTdm = 2;
constexpr size_t kMaxMediaKey = 100;
constexpr uint32_t kPresentationRestrictedText = 885;

bool IsNetworkCall(uint32_t type) {
  return type == kCallPstnIn || type == kCallPstnOut || type == kCallPstnOutPlugin;
}

bool IsUserCall(uint32_t type) { return type == kCallP2PIn || type == kCallP2POut; }

bool IsSignalled(uint32_t type) { return IsNetworkCall(type) || IsUserCall(type); }

// The elements every message of a call between users carries beside the
// builder's: the other user's name and its client identifier.
void PutOtherUser(IKernelCall& call, M& message) {
  // Does nothing for a telephone call, so builders that serve both kinds can call it without a
  // test of their own.
  if (!IsUserCall(call.GetCallType())) return;
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = call.GetName();
  message.SetPresent(M::ieClientIdentifierV1);
  message.m_tClientIdentifierV1 = call.GetOtherPartyClientIdentifier();
}

void PutCallId(IKernelCall& call, M& message) {
  message.SetPresent(M::ieCallIdV1);
  message.m_tCallIdV1 = call.GetCallIdPair();
}

void PutCallerId(const std::string& callerId, M& message) {
  // Without a caller id the element is left out altogether, not sent empty.
  if (callerId.empty()) return;
  message.SetPresent(M::ieCallerIdV2);
  message.m_tCallerIdV2.bDoNotModifyCallerId = false;
  message.m_tCallerIdV2.CallerId = callerId;
}

void PutProxyUse(IKernelCall& call, M& message) {
  if (!call.UsesP2PProxy()) return;
  message.SetPresent(M::ieUseP2PProxyV1);
  // The call's id fits in 16 bits, since slots run from 0 to 63.
  message.m_tUseP2PProxyV1 = {true, static_cast<uint16_t>(call.GetId())};
}

// The call's media key; the media description says whether one travels.
void PutMediaKey(IKernelCall& call, M& message) {
  std::vector<uint8_t> key = call.GetMediaKey();
  // The length travels in 8 bits, and the cut comes before both the length and the copy, so the
  // two agree: a key of 120 bytes is sent as its first 100 with length 100.
  if (key.size() > kMaxMediaKey) key.resize(kMaxMediaKey);
  message.SetPresent(M::ieCryptoKeyV1);
  message.m_tCryptoKeyV1.length = static_cast<uint8_t>(key.size());
  std::copy(key.begin(), key.end(), message.m_tCryptoKeyV1.key.begin());
  // The flag is only switched on here, never off, so the media description must be filled in
  // before this function runs; assigning it afterwards would overwrite the flag.
  if (!key.empty()) message.m_tMediaInfoV2.Encryption = true;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  // Comparing sizes first keeps a mere prefix from matching and gives one length that is valid for
  // both strings.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string MacAddressText(const uint8_t (&mac)[6]) {
  // Six pairs of digits, five dashes and the closing null make 12 + 5 + 1 = 18 characters.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// `later` minus `earlier` when later, else 0.
uint32_t Span(uint32_t earlier, uint32_t later) { return later > earlier ? later - earlier : 0; }

}  // namespace

// ---- Pieces the call messages share ----

void CKernel::PutMacAddress(M& message) {
  uint8_t mac[6] = {};
  // If the host cannot give an address the element is left out, so the message does not carry six
  // zero bytes as if they were one.
  if (!services_.host->GetMacAddress(mac)) return;
  message.SetPresent(M::ieMacAddressV1);
  std::copy(mac, mac + 6, message.m_tMacAddressV1.address.begin());
}

void CKernel::PutStartStatistics(IKernelCall& call, bool outbound, M& message) {
  message.SetPresent(M::iePSTNCallStartStatsV1);
  IEPSTNCallStartStatsV1& stats = message.m_tPSTNCallStartStatsV1;
  stats.InputDevice = call.GetInputDevice();
  stats.OutputDevice = call.GetOutputDevice();
  const auto natType = static_cast<M::ENatType>(DetectedNatType());
  // The NAT type found here describes this machine, so it goes to the source side of an outbound
  // call and to the destination side of an inbound one; the other side gets the zero value.
  stats.SourceConnType = outbound ? natType : M::ENatType{};
  stats.DestConnType = outbound ? M::ENatType{} : natType;
}

void CKernel::PutEndStatistics(IKernelCall& call, M& message) {
  // The fetch runs only for a telephone call and must succeed before the statistics are read;
  // otherwise the message goes out without this element.
  if (!IsNetworkCall(call.GetCallType()) || !call.FetchVoiceStatistics()) return;
  const SCallVoiceStatistics statistics = call.GetVoiceStatistics();
  message.SetPresent(M::iePSTNCallEndStatsV1);
  message.m_tPSTNCallEndStatsV1 = {statistics.packetsReceived, statistics.packetsLost,
                                   statistics.audibleSilencePeriods};
}

void CKernel::PutMediaEncryption(M& message) {
  message.SetPresent(M::ieMediaEncryptionV1);
  IEMediaEncryptionV1& encryption = message.m_tMediaEncryptionV1;
  // The element is marked present before the VTP test, so over VTP it still travels, but reset and
  // without any offer in it.
  encryption = {};
  if (services_.p2p->GetConnectionType() == kP2PConnectionVtp) return;
  encryption.uiMediaEncryptionCount = 2;
  encryption.MediaEncryption[0] = kMediaEncryptionAesMasterKey;
  encryption.MediaEncryption[1] = kMediaEncryptionRc4;
}

void CKernel::PutSwitchNumber(const char* name, M::EIE element, uint32_t& value, M& message) {
  // The switch is read into a local, so a missing one leaves both value and message unchanged. The
  // builders pass a field of the same message as value, and it must belong to the element named
  // beside it.
  uint32_t number = 0;
  if (!services_.host->CommandLine().GetSwitchUnsigned(name, number)) return;
  message.SetPresent(element);
  value = number;
}

// A media description without a private address or port takes this
// machine's and the peer-to-peer layer's listening port.
void CKernel::DefaultPrivateEndpoint(IEMediaInfoV2& media) {
  uint32_t local = 0;
  // Zero stands for not filled in. Address and port are completed separately, so one that is
  // already given is kept while the other is added. htonl turns the host's address into network
  // byte order.
  if (media.tPrivateAddress.address == 0 && services_.host->GetLocalIpAddress(local)) {
    media.tPrivateAddress.address = htonl(local);
  }
  uint16_t port = 0;
  if (media.tPrivateAddress.port == 0 && services_.p2p->GetLocalListeningPort(port)) {
    media.tPrivateAddress.port = port;
  }
}

uint32_t CKernel::DetectedNatType() {
  std::string address;
  uint32_t port = 0, natType = 0;
  // Without a NAT result the type is 0; the address and port are asked for only because the call
  // returns them too.
  if (!services_.p2p->GetNatResult(address, port, natType)) return 0;
  return natType;
}

bool CKernel::SendCallMessage(M& message, IKernelCall& call) {
  // The route is a local variable because Send may change it, and each message must start again
  // from the same value.
  int32_t route = kRouteDirectOrServer;
  return Send(message, route, &call, -1);
}

// ---- The builders ----

void CKernel::SendCallStartMessage(IKernelCall& call, const IEMediaInfoV2& mediaInfo) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallStartMessage");
  const uint32_t type = call.GetCallType();
  // Only the two outbound telephone types and the outbound user type get past the test below; an
  // inbound call never starts a session from here.
  const bool toNetwork = type == kCallPstnOut || type == kCallPstnOutPlugin;
  if (!toNetwork && type != kCallP2POut) return;

  M message;
  message.m_tHeader.messagetype = M::mtSessionStart;
  // Presence alone is the signal for this element; no field is filled for it.
  if (call.IsOverruleForwarding()) message.SetPresent(M::ieOverruleForwardingV1);
  PutCallId(call, message);
  message.SetPresent(M::ieSessionTypeV1);
  message.m_tSessionTypeV1.eSessionType = M::stCall;
  PutProcessVersion(message);
  PutMacAddress(message);

  const std::string callerId = call.GetCallerId();
  message.SetPresent(M::ieSourceV3);
  message.m_tSourceV3.eType = M::ptClient;
  message.m_tSourceV3.sSource = UserName();
  // The presentation is restricted either by the call's own setting or because the caller id is,
  // apart from case, the translated text that says so.
  message.m_tSourceV3.bPresentationRest =
      call.IsPresentationRestricted() ||
      SameTextIgnoringCase(callerId, LoadTranslatedString(kPresentationRestrictedText, "presentation restricted"));
  message.m_tSourceV3.Country = call.GetCountry();

  message.SetPresent(M::ieDateTimeV1);
  M::SetLegacyDateTimeFromCTime(message.m_tDateTimeV1.datetime, Now());
  PutCallerId(callerId, message);
  if (call.IsDestinationContact()) message.SetPresent(M::ieDestinationIsContactV1);

  message.SetPresent(M::ieMediaInfoV2);
  // This copy must come before the media key and the private endpoint are put in below, as both
  // change the message's own description. The caller's description stays as it was.
  message.m_tMediaInfoV2 = mediaInfo;
  message.SetPresent(M::ieDestinationV1);
  if (toNetwork) {
    message.m_tDestinationV1 = {M::ptPSTN, call.GetNumber()};
    PutStartStatistics(call, true, message);
    PutSwitchNumber("gateway", M::ieGatewaySpecifierV1, message.m_tGatewaySpecifierV1.specifier, message);
    PutSwitchNumber("node", M::ieNodeSpecifierV1, message.m_tNodeSpecifierV1.specifier, message);
    // A wan chosen on the command line is fixed; the call's own is a wish.
    uint32_t wan = 0;
    if (services_.host->CommandLine().GetSwitchUnsigned("wan", wan)) {
      message.SetPresent(M::ieWanSpecifierV2);
      message.m_tWanSpecifierV2 = {true, wan};
    } else if (call.GetWanNumber() != -1) {
      message.SetPresent(M::ieWanSpecifierV2);
      // The value -1 means the call has no wan of its own, and ruling it out first keeps the cast
      // from turning it into 4294967295.
      message.m_tWanSpecifierV2 = {false, static_cast<uint32_t>(call.GetWanNumber())};
    }
    PutMediaEncryption(message);
    message.SetPresent(M::ieHttpsProxyAbleV1);
  } else {
    PutProxyUse(call, message);
    message.m_tDestinationV1 = {static_cast<M::EPartyType>(call.GetOtherPartyType()), call.GetName()};
    // The name appears twice, as destination and as user name. The client identifier is not put in
    // here, unlike in the messages that use PutOtherUser.
    message.SetPresent(M::ieUsernameV1);
    message.m_tUsernameV1.username = call.GetName();
    PutMediaKey(call, message);
    DefaultPrivateEndpoint(message.m_tMediaInfoV2);
    message.SetPresent(M::ieSAREnabledV1);
  }
  SendCallMessage(message, call);
}

void CKernel::SendCallStartResponseMessage(IKernelCall& call, const IEMediaInfoV2* mediaInfo,
                                           std::optional<uint32_t> refusalCause) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallStartResponseMessage");
  const uint32_t type = call.GetCallType();
  // The reply belongs to the called side, so outbound types send nothing.
  if (type != kCallPstnIn && type != kCallP2PIn) return;

  M message;
  message.m_tHeader.messagetype = M::mtSessionStartResponse;
  message.SetPresent(M::ieResultV1);
  // The test is whether a cause was given, not its value, so a cause of 0 also refuses. A refusal
  // carries result 30 and the end cause, an acceptance result 1 and no cause.
  message.m_tResultV1.result = refusalCause ? kResultRefused : kResultAccepted;
  if (refusalCause) {
    message.SetPresent(M::ieEndCauseV1);
    message.m_tEndCauseV1 = {static_cast<M::EEndCause>(*refusalCause), {}};
  }
  PutCallId(call, message);
  PutProcessVersion(message);
  if (mediaInfo != nullptr) {
    message.SetPresent(M::ieMediaInfoV2);
    message.m_tMediaInfoV2 = *mediaInfo;
  }
  if (type == kCallPstnIn) {
    PutStartStatistics(call, false, message);
    PutSwitchNumber("gateway", M::ieGatewaySpecifierV1, message.m_tGatewaySpecifierV1.specifier, message);
    PutMediaEncryption(message);
  } else {
    PutOtherUser(call, message);
    PutProxyUse(call, message);
    // Only a client of the service shares the media key.
    if (call.GetOtherPartyType() == kPartyClient) {
      PutMediaKey(call, message);
      message.m_tMediaInfoV2.Encryption = true;
    } else {
      message.m_tMediaInfoV2.Encryption = false;
    }
    // Without a media description from the caller the element is not marked present, so there is
    // no endpoint to complete.
    if (mediaInfo != nullptr) DefaultPrivateEndpoint(message.m_tMediaInfoV2);
    message.SetPresent(M::ieSAREnabledV1);
  }
  SendCallMessage(message, call);
}

void CKernel::SendInboundProgress(IKernelCall& call, uint32_t messageType) {
  const uint32_t type = call.GetCallType();
  // Ringing and connected are reported by the called side only. The lock is taken by the two
  // callers, not here.
  if (type != kCallPstnIn && type != kCallP2PIn) return;
  M message;
  message.m_tHeader.messagetype = static_cast<M::EMessageType>(messageType);
  PutCallId(call, message);
  PutOtherUser(call, message);
  SendCallMessage(message, call);
}

void CKernel::SendCallRingingMessage(IKernelCall& call) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallRingingMessage");
  SendInboundProgress(call, M::mtCallRinging);
}

void CKernel::SendCallConnectedMessage(IKernelCall& call) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallConnectedMessage");
  SendInboundProgress(call, M::mtCallConnected);
}

void CKernel::SendCallEndMessage(IKernelCall& call, bool responseRequired, uint32_t endCause,
                                 const char* causeText) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallEndMessage");
  if (!IsSignalled(call.GetCallType())) return;
  M message;
  message.m_tHeader.messagetype = M::mtSessionEnd;
  PutCallId(call, message);
  message.SetPresent(M::ieEndCauseV1);
  // A null causeText is sent as an empty text.
  message.m_tEndCauseV1 = {static_cast<M::EEndCause>(endCause), causeText != nullptr ? causeText : ""};
  if (responseRequired) message.SetPresent(M::ieResponseRequiredV1);
  // This and the next step exclude each other: end statistics are added only for telephone calls,
  // the other user only for calls between users.
  PutEndStatistics(call, message);
  PutOtherUser(call, message);
  // Send turns the route to the connection server for a SIP client.
  SendCallMessage(message, call);
}

void CKernel::SendCallEndMessage(IKernelClick2Call& click2Call, bool responseRequired, uint32_t endCause,
                                 const char* causeText) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallEndMessage");
  M message;
  message.m_tHeader.messagetype = M::mtSessionEnd;
  message.SetPresent(M::ieCallIdV1);
  // The pair is built here from the click-to-call's id. Send gets no call below, so the message is
  // not turned into a peer message.
  message.m_tCallIdV1 = {true, static_cast<uint32_t>(click2Call.GetId())};
  message.SetPresent(M::ieEndCauseV1);
  message.m_tEndCauseV1 = {static_cast<M::EEndCause>(endCause), causeText != nullptr ? causeText : ""};
  if (responseRequired) message.SetPresent(M::ieResponseRequiredV1);
  int32_t route = kRouteDirectOrServer;
  Send(message, route, nullptr, -1);
}

void CKernel::SendCallEndResponseMessage(IKernelCall& call) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallEndResponseMessage");
  if (!IsSignalled(call.GetCallType())) return;
  M message;
  message.m_tHeader.messagetype = M::mtSessionEndResponse;
  PutCallId(call, message);
  PutEndStatistics(call, message);
  PutOtherUser(call, message);
  SendCallMessage(message, call);
}

void CKernel::SendHoldOrResume(IKernelCall& call, uint32_t messageType) {
  // One builder serves both hold and resume, which differ only in the message type; its two
  // callers take the lock. Either side may hold, so inbound and outbound types both pass.
  if (!IsSignalled(call.GetCallType())) return;
  M message;
  message.m_tHeader.messagetype = static_cast<M::EMessageType>(messageType);
  PutCallId(call, message);
  PutOtherUser(call, message);
  SendCallMessage(message, call);
}

void CKernel::SendCallHoldMessage(IKernelCall& call) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallHoldMessage");
  SendHoldOrResume(call, M::mtCallHold);
}

void CKernel::SendCallResumeMessage(IKernelCall& call) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallResumeMessage");
  SendHoldOrResume(call, M::mtCallResume);
}

void CKernel::SendCallForwardResponseMessage(IKernelCall& call, const IEMediaInfoV2& mediaInfo) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallForwardResponseMessage");
  M message;
  message.m_tHeader.messagetype = M::mtCallForwardResponse;
  PutCallId(call, message);
  message.SetPresent(M::ieMediaInfoV2);
  message.m_tMediaInfoV2 = mediaInfo;
  PutCallerId(call.GetCallerId(), message);
  message.SetPresent(M::ieHttpsProxyAbleV1);
  int32_t route = kRouteDirectOrServer;
  // No call is handed over, so this is not made a peer message whatever the call's type, which is
  // not tested above.
  Send(message, route, nullptr, -1);
}

void CKernel::SendDtmfSignaling(IKernelCall& call, const std::string& digits) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendDtmfSignaling");
  M message;
  message.m_tHeader.messagetype = M::mtGatewayInfo;
  PutCallId(call, message);
  message.SetPresent(M::ieDtmfInfoV1);
  message.m_tDtmfInfoV1 = {kDtmfTdm, digits};
  int32_t route = kRouteDirectOrServer;
  Send(message, route, nullptr, -1);
}

void CKernel::SendCallStatsMessage(IKernelCall& call) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::SendCallStatsMessage");
  M message;
  message.m_tHeader.messagetype = M::mtStats;
  message.SetPresent(M::ieCallStatsV3);
  IECallStatsV3& stats = message.m_tCallStatsV3;
  const bool outbound = call.GetDirection() == kCallOutbound;
  stats.CallType = static_cast<M::ECallType>(call.GetCallType());
  // Source and destination follow the direction of the call: for an inbound call the other party
  // is the source and this client's user the destination.
  stats.Source = outbound ? UserName() : call.GetDisplayName();
  stats.Destination = outbound ? call.GetDisplayName() : UserName();

  std::string publicAddress;
  uint32_t port = 0, natType = 0;
  // The NAT type is read here as well and used for the connection types further down, so this step
  // must stay ahead of them.
  if (services_.p2p->GetNatResult(publicAddress, port, natType)) stats.PublicAddress = publicAddress;
  uint8_t mac[6] = {};
  if (services_.host->GetMacAddress(mac)) stats.MacAddress = MacAddressText(mac);

  M::SetLegacyDateTimeFromCTime(stats.CallStart, call.GetStartTime());
  M::SetLegacyDateTimeFromCTime(stats.ConnectionStart, call.GetConnectTime());
  const SCallTicks ticks = call.GetTicks();
  // Span gives 0 where a plain unsigned subtraction would wrap. With start 1000, ringingStart 3000
  // and ringingEnd 9000 the two durations are 2000 and 6000; with a ringingStart of 0 dialing
  // counts as 0.
  stats.DialingDuration = Span(ticks.start, ticks.ringingStart);
  stats.RingingDuration = Span(ticks.ringingStart, ticks.ringingEnd);
  // A firstConnect of 0 means the call never connected. Without the test Span would measure from
  // 0, and an end tick of 50000 would be reported as a connection of 50000.
  stats.ConnectDuration = ticks.firstConnect != 0 ? Span(ticks.firstConnect, ticks.end) : 0;

  stats.Codec = static_cast<uint16_t>(call.GetCodec());
  stats.EndLocation = static_cast<M::EEndLocation>(call.GetEndLocation());
  stats.EndCause = static_cast<M::EEndCause>(call.GetEndCause());
  stats.ClientVersion = services_.host->GetProductVersionText();
  stats.InputDevice = call.GetInputDevice();
  stats.OutputDevice = call.GetOutputDevice();
  const auto local = static_cast<M::ENatType>(natType);
  const auto other = static_cast<M::ENatType>(call.GetOtherPartyConnectionType());
  // Unlike in the start statistics both sides are filled: this machine's type on its own side, and
  // the type the call holds for the other party on the other.
  stats.SourceConnType = outbound ? local : other;
  stats.DestConnType = outbound ? other : local;

  const SCallVoiceStatistics voice = call.GetVoiceStatistics();
  stats.PacketsReceived = voice.packetsReceived;
  stats.PacketsLost = voice.packetsLost;
  stats.AudibleSilencePeriods = voice.audibleSilencePeriods;
  int32_t route = kRouteDirectOrServer;
  Send(message, route, nullptr, -1);
}

}  // namespace Zorv::Engine
