/*
 * Runs the client's link to a VTP proxy as a state machine: it picks a proxy, connects, measures
 * the link with echoes, exchanges configuration with the PAS and carries the RTP and TCP sessions
 * of the layer above. Events from the connector, the protocol, the timers and the address
 * retrievers first update the shared context here and then go to the current state. The states
 * answer through the smm_ methods, which act on the link, start timers, switch the state or notify
 * the owner. Failures to start something are turned into timer expiries, so a state meets them as
 * later events. Init has to come before Start, and Exit stops the timers.
 */
#include "vtp/SslConnectionControl.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ByteOrder.h"
#include "vtp/ConnectionControlStates.h"
#include "vtp/PASClientMessage.h"
#include "vtp/ProxyStatistics.h"
#include "vtp/VtpSettings.h"
#include "vtp/VtpTrace.h"

namespace Vtp {
namespace {

using Zorv::Ng::Connections::Vtp::CPASClientMessage;
using Zorv::Ng::Connections::Vtp::ParseIPv4Address;
using Retriever = AddressRetriever::VtpEmergencyProxyAddressRetriever;

// These texts go back to the caller of a session start in errorText; they tell a missing proxy or
// link apart from a protocol that has no session left to give.
constexpr const char* kNoProxy = "No proxy operational";
constexpr const char* kAllInUse = "All sessions are in use";
constexpr const char* kNoLink = "No link to a proxy";
// An echo answer holds the sequence byte and the 4-byte send time.
constexpr uint32_t kEchoHeaderBytes = 5;
// Sequence numbers 1 to 99 have an entry in the probe table.
constexpr int32_t kLastProbeEntry = CSslConnectionControl::kProbeTableSize - 1;
// Mixed into the machine identity before it is hashed, so that the key is
// this application's own and tells nothing of the identity.
constexpr const char* kUniqueKeySalt = "Plovik VTP client key\n";

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

// An address the PAS check accepted, in the one form it is used in: the
// hexadecimal, octal and short forms the check also takes could never
// match a certificate's address, nor be given to a proxy as a destination.
std::string DottedAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The state base

#define ZORV_NOT_HANDLED(Event) NotHandled("Vtp::CSslConnectionControl::Sm::" #Event)

// Shared end of the default handlers below. It only logs, so an event that a state does not
// override leaves the state, the context and the timers as they were. A text longer than the
// buffer is cut, not overrun.
void CSslConnectionControl::Sm::NotHandled(const char* event) {
  char text[256];
  std::snprintf(text, sizeof text, "%s event not handled in state %s", event, name_);
  owner_->Log(text);
}

// The defaults for the events: a state overrides those it expects, and the rest end in the log
// with the name of the event and of the state. A new event needs a default here too, or the states
// that do not expect it have nothing to fall back on.
void CSslConnectionControl::Sm::Start() { ZORV_NOT_HANDLED(Start); }
void CSslConnectionControl::Sm::EchoResponse(const uint8_t*, uint32_t) { ZORV_NOT_HANDLED(EchoResponse); }
void CSslConnectionControl::Sm::EchoTimerFired() { ZORV_NOT_HANDLED(EchoTimerFired); }
void CSslConnectionControl::Sm::LastPacketOutEchoTimerFired() { ZORV_NOT_HANDLED(LastPacketOutEchoTimerFired); }
void CSslConnectionControl::Sm::PasResponseTimeout() { ZORV_NOT_HANDLED(PasResponseTimeout); }
void CSslConnectionControl::Sm::PasConnected() { ZORV_NOT_HANDLED(PasConnected); }
void CSslConnectionControl::Sm::PasConnectError(const std::string&) { ZORV_NOT_HANDLED(PasConnectError); }
void CSslConnectionControl::Sm::PasConnectRefused() { ZORV_NOT_HANDLED(PasConnectRefused); }
void CSslConnectionControl::Sm::IdleReportTimerFired(const std::string&) { ZORV_NOT_HANDLED(IdleReportTimerFired); }
void CSslConnectionControl::Sm::SessionRetryTimerFired() { ZORV_NOT_HANDLED(SessionRetryTimerFired); }
void CSslConnectionControl::Sm::ConnectError(int32_t, const std::string&) { ZORV_NOT_HANDLED(ConnectError); }
void CSslConnectionControl::Sm::Connected(const std::string&, const std::string&) { ZORV_NOT_HANDLED(Connected); }
void CSslConnectionControl::Sm::Disconnected(int32_t, const std::string&) { ZORV_NOT_HANDLED(Disconnected); }
void CSslConnectionControl::Sm::PasResponse(CPASClientMessage&) { ZORV_NOT_HANDLED(PasResponse); }
void CSslConnectionControl::Sm::PasReject(const std::string&) { ZORV_NOT_HANDLED(PasReject); }
void CSslConnectionControl::Sm::PasSessionEnded() { ZORV_NOT_HANDLED(PasSessionEnded); }
void CSslConnectionControl::Sm::ShutdownReqFromProxy() { ZORV_NOT_HANDLED(ShutdownReqFromProxy); }
void CSslConnectionControl::Sm::Cancel() { ZORV_NOT_HANDLED(Cancel); }
void CSslConnectionControl::Sm::NoMoreActiveSessions() { ZORV_NOT_HANDLED(NoMoreActiveSessions); }
void CSslConnectionControl::Sm::EmergencyProxyAddressAvailable(const std::string&, const std::string&) {
  ZORV_NOT_HANDLED(EmergencyProxyAddressAvailable);
}
void CSslConnectionControl::Sm::EmergencyProxyAddressUnavailable() {
  ZORV_NOT_HANDLED(EmergencyProxyAddressUnavailable);
}

#undef ZORV_NOT_HANDLED

// Tries the sources in a fixed order: the enforced proxy, the selector's list, then the emergency
// retrievers. Each way out sets exactly one new state. The connect attempts return nothing, and
// their error text is dropped, because an attempt that cannot start comes back as a ConnectError
// event from the connect timer.
void CSslConnectionControl::Sm::SelectProxyAndSwitchState() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Sm::SelectProxyAndSwitchState");
  CSslConnectionControl& owner = Owner();
  SStates& states = owner.States();
  std::string address;
  std::string serviceName;
  std::string scratch;
  IOs_Configuration* configuration = owner.adaptors_.configuration;
  if (configuration && configuration->IOs_Configuration_GetEnforcedProxyAddress(address, serviceName)) {
    // The enforced address does not pass through smm_TryFetchProxy, so it is put into the context
    // here. The Connected event and the probe statistics take the proxy's name from there.
    owner.context_.proxyAddress = address;
    owner.context_.proxyServiceName = serviceName;
    owner.smm_TryConnectToProxy(address, serviceName, scratch);
    owner.smm_SetNewState(states.enforcedConnecting);
    return;
  }
  bool wait = false;
  if (owner.smm_TryFetchProxy(address, serviceName, wait)) {
    owner.smm_TryConnectToProxy(address, serviceName, scratch);
    owner.smm_SetNewState(states.proxyConnecting);
    return;
  }
  // The selector has no proxy to give now but asks for a wait, so the emergency sources are left
  // alone. The text given to the idle timer comes back as the reason of IdleReportTimerFired.
  if (wait) {
    owner.smm_SetNewState(states.waitForRetry);
    owner.smm_StartIdleReportTimer("All proxies used, time limit active");
    return;
  }
  switch (owner.smm_TryFetchEmergencyProxy(address, serviceName)) {
    case Retriever::kAddressAvailable:
      owner.smm_TryConnectToProxy(address, serviceName, scratch);
      owner.smm_SetNewState(states.emergencyConnecting);
      return;
    // The retriever has started a search and answers later through one of the two result
    // callbacks; the waiting state is there to receive that event, so no timer is started here.
    case Retriever::kSearching:
      owner.smm_SetNewState(states.emergencyWaitForAddress);
      return;
    // Reached when a full round over the emergency kinds gave neither an address nor a search. It
    // waits in the same state as the case above, but with its own reason for the report.
    default:
      owner.smm_SetNewState(states.waitForRetry);
      owner.smm_StartIdleReportTimer("All emergency proxies used, no configuration data rcvd");
      return;
  }
}

// ---------------------------------------------------------------------------
// Life cycle and the transport's operations

void CSslConnectionControl::CSmContext::Reset() {
  // Forgets the link and the counters but closes nothing: the handle and the session pointer are
  // just dropped. The proxy's address and name stay, as do the probe settings and the round trip
  // sum, which smm_BeginEchoTest sets anew. The preferred WAN value stays too, but counts only
  // while its flag is set.
  linkHandle = 0;
  pasSession = nullptr;
  preferredWanSet = false;
  probesSent = 0;
  pasRetries = 0;
  largestRoundTrip = 0;
  failedProbeTests = 0;
  for (SProbeEntry& entry : probes) entry = SProbeEntry{};
}

CSslConnectionControl& CSslConnectionControl::GetInstance() {
  static CSslConnectionControl instance;
  return instance;
}

// The state objects are built once and live as long as this object, so a state can be named by its
// address. The machine stands in idle from the start, which means state_ is never null, even
// before Init.
CSslConnectionControl::CSslConnectionControl()
    : states_(std::make_unique<SStates>(this)),
      pasRequest_(std::make_unique<CPASClientMessage>()),
      pasReceived_(std::make_unique<CPASClientMessage>()) {
  context_.Reset();
  state_ = &states_->idle;
}

// Defined here, where SStates and CPASClientMessage are complete types: the unique_ptr members
// need that to delete them.
CSslConnectionControl::~CSslConnectionControl() = default;

// Has to run before Start: it stores the adaptors that the other methods look up and connects the
// protocol and the selector. This object is passed to the protocol twice, for two of its
// interfaces. Adaptors that are null are tolerated by the methods here, which check them before
// use. The decode limits are set now, before a first answer can arrive.
bool CSslConnectionControl::Init(const SClientIdentity& identity, const SOsAdaptors& adaptors,
                                 ISslConnectionControl* owner, ISslConnectionControlLog* log) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Init");
  identity_ = identity;
  adaptors_ = adaptors;
  owner_ = owner;
  log_ = log;
  state_ = &states_->idle;
  protocol_.Init(this, this, adaptors.utcTime);
  selector_.Init(adaptors.configuration, adaptors.utcTime);
  LimitPasDecoding();
  return true;
}

void CSslConnectionControl::LimitPasDecoding() {
  // Every record is a whole object however few bytes it took, kept for the
  // process's life: only what an answer can use is built. The arrays that
  // only requests carry are never read from an answer.
  const SPasLimits limits = PasLimits();
  CPASClientMessage& message = *pasReceived_;
  message.m_aProxyConnectInfo.SetDecodeLimit(limits.proxies);
  message.m_aDnsResponse.SetDecodeLimit(limits.servers);
  // This limit is static: it holds for the address arrays of all CDnsResponse objects, while the
  // other limits belong to the one received message.
  CPASClientMessage::CDnsResponse::SetAddressDecodeLimit(limits.serverAddresses);
  message.m_aOptions.SetDecodeLimit(limits.options);
  message.m_aProxyFailedInfo.SetDecodeLimit(0);
  message.m_aProxyFailedInfoDetails.SetDecodeLimit(0);
  message.m_cProxyStatistics.Records.SetDecodeLimit(0);
  message.m_cAddressRetrieverStatistics.Records.SetDecodeLimit(0);
}

// A null keepTrying leaves the earlier choice as it was; the value decides whether repeated probe
// failures can count as a total failure. The selector starts before the state gets the event,
// because the state's handler may ask it for a proxy straight away.
void CSslConnectionControl::Start(const bool* keepTrying) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Start");
  if (keepTrying) keepTrying_ = *keepTrying;
  selector_.Start();
  state_->Start();
}

// The state reacts first, then the retriever goes whatever the state was. Its removal also moves
// the emergency choice on: ChooseEmergencyProxyMethod keeps a kind only as long as its retriever
// exists.
void CSslConnectionControl::Cancel() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Cancel");
  state_->Cancel();
  smm_DeleteRetriever();
}

// Shuts down without telling the state or the owner: the current state stays set, but with linkUp_
// false no TCP or PAS session can be started any more.
void CSslConnectionControl::Exit() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Exit");
  protocol_.Exit();
  linkUp_ = false;
  // No expiry may reach this object after the VTP layer has shut down.
  for (STimer* timer : {&connectTimer_, &pasSessionFailureTimer_, &pasResponseTimer_, &echoTimer_, &idleReportTimer_,
                        &pasSessionRetryTimer_, &lastPacketOutEchoTimer_, &pasConnectTimer_, &linkGoneTimer_}) {
    if (timer->running) StopTimer(*timer);
  }
}

const char* CSslConnectionControl::StateName() const { return state_->Name(); }

// Comparing addresses is enough, since there is one object per state. The RTP calls and the
// sending of TCP data hang on this check.
bool CSslConnectionControl::IsOperational() const { return state_ == &states_->proxyOperational; }

// Needs the operational state, so RTP cannot start while the link is still being probed or the PAS
// is being asked. On false, errorText says why and the caller has no session to use.
bool CSslConnectionControl::RtpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                                            uint8_t payloadType, int32_t frameSize, int32_t payloadSize,
                                            IVtpClientProtocolRxRtp* callback, CVtpChannel*& session,
                                            std::string& errorText) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::RtpSessionStart");
  if (!IsOperational()) {
    errorText = kNoProxy;
    return false;
  }
  if (!protocol_.Tx_UdpRtpSessionStart(context_.linkHandle, context, address, port, payloadType, frameSize,
                                       payloadSize, callback, session)) {
    errorText = kAllInUse;
    return false;
  }
  return true;
}

// A frame that arrives outside the operational state is dropped without a report; the caller
// learns of the lost proxy through the owner's notifications.
void CSslConnectionControl::RtpSendData(CVtpChannel* session, const uint8_t* payload) {
  if (IsOperational()) protocol_.Tx_UdpRtpSendData(session, payload);
}

// Asks only for a link, not for the operational state as RTP does, so a TCP session can be opened
// earlier. linkUp_ is set when the connector reports the connection and cleared when the link ends
// or is released.
bool CSslConnectionControl::TcpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                                            IVtpClientProtocolRxVtp* callback, CVtpChannel*& session,
                                            std::string& errorText) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::TcpSessionStart");
  if (!linkUp_) {
    errorText = kNoLink;
    return false;
  }
  if (!protocol_.Tx_VtpTcpSessionStart(context_.linkHandle, context, address, port, callback, session)) {
    errorText = kAllInUse;
    return false;
  }
  return true;
}

// Both overloads drop the data without a report unless the proxy is operational. The PAS request
// is sent before that point and therefore goes to the protocol directly, not through here.
void CSslConnectionControl::TcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message,
                                        bool encryption) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::TcpSendData");
  if (IsOperational()) protocol_.Tx_VtpTcpSendData(session, message, encryption);
}

void CSslConnectionControl::TcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length,
                                        bool encryption) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::TcpSendData");
  if (IsOperational()) protocol_.Tx_VtpTcpSendData(session, bytes, length, encryption);
}

// Cancelling is also let through while the machine waits for the sessions to clear, where new
// sessions over RTP and data of either kind are no longer accepted. Without that, a caller could
// not end its sessions during the wait.
void CSslConnectionControl::CancelSession(CVtpChannel* session) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::CancelSession");
  if (IsOperational() || state_ == &states_->proxyWaitForSessionsToClear) protocol_.Tx_CancelSession(session);
}

void CSslConnectionControl::HoldAcknowledgements(CVtpChannel* session, bool hold) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::HoldAcknowledgements");
  // Held ones of a link that went are gone with its channels.
  protocol_.Tx_HoldAcknowledgements(session, hold);
}

// The log is optional: with none given to Init the text is dropped.
void CSslConnectionControl::Log(const std::string& text) {
  if (log_) log_->ISslConnectionControlLog_Log(text);
}

// ---------------------------------------------------------------------------
// The link's events

void CSslConnectionControl::ISslConnector_Connected(uint32_t handle, uintptr_t) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ISslConnector_Connected");
  // The handle and linkUp_ are set before the state hears of the connection, because its handler
  // may start a PAS session, which needs both. The retry count begins anew, so each link has its
  // full number of PAS attempts.
  context_.linkHandle = handle;
  context_.pasRetries = 0;
  linkUp_ = true;
  // Sent before the state gets its event, so the identification precedes anything that the state's
  // handler sends on this link.
  protocol_.Tx_SendIdentify(handle, identity_.majorVersion, identity_.minorVersion, identity_.build,
                            identity_.description);
  // Stopped before the state's handler runs, so the timeout of this attempt cannot end a link that
  // is already up.
  StopTimer(connectTimer_);
  state_->Connected(context_.proxyAddress, context_.proxyServiceName);
}

void CSslConnectionControl::ISslConnector_ConnectError(uint32_t handle, uintptr_t, int32_t code,
                                                       const std::string& text) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ISslConnector_ConnectError");
  Trace().Trace("* Error reason:%s Handle:%u", text.c_str(), handle);
  // The attempt is over, so its handle must not be closed or written to later; the state is told
  // last and finds the context already without a link.
  context_.linkHandle = 0;
  linkUp_ = false;
  StopTimer(connectTimer_);
  // A link end that smm_DisconnectFromProxy has scheduled is replaced by this real report; left
  // running, it would give the state a second end for the same link.
  if (linkGoneTimer_.running) StopTimer(linkGoneTimer_);
  state_->ConnectError(code, text);
}

void CSslConnectionControl::ISslConnector_Disconnected(uint32_t handle, uintptr_t, int32_t code,
                                                       const std::string& text) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ISslConnector_Disconnected");
  // The preferred WAN was told by the proxy of this link and must not be passed on as that of the
  // next one.
  context_.preferredWanSet = false;
  context_.linkHandle = 0;
  linkUp_ = false;
  if (linkGoneTimer_.running) StopTimer(linkGoneTimer_);
  // The sessions of the link end first (the PAS session's end moves a PAS
  // state to its wait for a retry); the loss of the link reaches whatever
  // state is current afterwards.
  protocol_.VtpProxyConnectionLost(handle);
  state_->Disconnected(code, text);
}

void CSslConnectionControl::ISslConnector_Data(uint32_t handle, uintptr_t, const uint8_t* bytes, uint32_t length) {
  protocol_.Rx_DecodeFromProxy(handle, bytes, length);
}

void CSslConnectionControl::IVtpProtocolEcho_Data(uint32_t, const uint8_t* bytes, uint32_t length) {
  // An empty answer is dropped here, so the EchoResponse handlers can count on at least one byte.
  // The full header is checked later, in smm_IsLastEchoResponse.
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolEcho_Data");
  if (length != 0) state_->EchoResponse(bytes, length);
}

// ---------------------------------------------------------------------------
// The PAS session's events

void CSslConnectionControl::IVtpProtocolRxVtp_Stopped(CVtpChannel* session, uintptr_t, int32_t,
                                                      const std::string&) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolRxVtp_Stopped");
  // Only the end of the current PAS session concerns the state. The null test is needed as well:
  // with no PAS session in the context, a null session would compare equal.
  if (session != context_.pasSession || session == nullptr) return;
  // Cleared before the state is told, so its handler finds no session left and a new one it starts
  // is not overwritten on return.
  context_.pasSession = nullptr;
  if (pasConnectTimer_.running) StopTimer(pasConnectTimer_);
  state_->PasSessionEnded();
}

// One message object is used for all answers, so the reference the state gets is good only until
// the next data arrives; what is to be kept has to be copied. Bytes that do not decode are dropped
// with the response timer still running, and an exchange that brings nothing better ends as
// PasResponseTimeout.
void CSslConnectionControl::IVtpProtocolRxVtp_Data(CVtpChannel*, uintptr_t, const uint8_t* bytes, uint32_t length) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolRxVtp_Data");
  CPASClientMessage& message = *pasReceived_;
  if (!message.Decode(bytes, length)) return;
  // Building the dump costs work for each answer, so it is done only while tracing is on. The
  // skipped count adds up the three arrays that may be read from an answer but have a limit.
  if (Trace().IsSet()) {
    Trace().Trace("%s", message.Dump().c_str());
    const uint32_t skipped = message.m_aProxyConnectInfo.GetSkippedCount() + message.m_aDnsResponse.GetSkippedCount() +
                             message.m_aOptions.GetSkippedCount();
    if (skipped != 0) Trace().Trace("* %u records past the limits were not read", skipped);
  }
  if (!message.m_cMessageType.IsPresent()) return;
  switch (message.m_cMessageType.MessageType.Get()) {
    case CPASClientMessage::CMessageType::PasInfoResponse:
      // Stopped before the handler runs and not after it: a handler that sends a new request
      // starts this same timer again, and a later stop would take away the new request's timeout.
      StopTimer(pasResponseTimer_);
      state_->PasResponse(message);
      return;
    case CPASClientMessage::CMessageType::PasReject: {
      StopTimer(pasResponseTimer_);
      // Used when the reject carries no reason element, so the state has a text to report in
      // either case.
      std::string reason = "Unknown";
      if (message.m_cRejectReason.IsPresent()) reason = message.m_cRejectReason.Reason.Get();
      state_->PasReject(reason);
      return;
    }
    // Other message types are ignored and leave the response timer running: they are no answer to
    // the request.
    default:
      return;
  }
}

// The session is open, which ends the wait that smm_StartPasSession began. The wait for the answer
// has its own timer, started when the request is sent.
void CSslConnectionControl::IVtpProtocolRxVtp_Connected(CVtpChannel*, uintptr_t) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolRxVtp_Connected");
  if (pasConnectTimer_.running) StopTimer(pasConnectTimer_);
  state_->PasConnected();
}

void CSslConnectionControl::IVtpProtocolRxVtp_ConnectFailed(CVtpChannel* session, uintptr_t, int32_t,
                                                            const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolRxVtp_ConnectFailed");
  // The protocol frees the channel once this returns: it is no PAS session
  // to cancel any more.
  if (session == context_.pasSession) context_.pasSession = nullptr;
  if (pasConnectTimer_.running) StopTimer(pasConnectTimer_);
  state_->PasConnectError(reason);
}

// A refusal is kept apart from a failed connect as an event of its own, so the states can treat
// the two differently. The pointer is dropped first, for the same reason as in the method above.
void CSslConnectionControl::IVtpProtocolRxVtp_Refused(CVtpChannel* session, uintptr_t) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolRxVtp_Refused");
  if (session == context_.pasSession) context_.pasSession = nullptr;
  if (pasConnectTimer_.running) StopTimer(pasConnectTimer_);
  state_->PasConnectRefused();
}

// Only traced: the PAS session is taken as ended when its Stopped or its failure is reported, not
// when a stop is requested.
void CSslConnectionControl::IVtpProtocolRxVtp_StopRequest(CVtpChannel*, uintptr_t) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolRxVtp_StopRequest");
  Trace().Trace("Ignored:%d", 0);
}

// ---------------------------------------------------------------------------
// The protocol's reports and writes

void CSslConnectionControl::IVtpProtocolReport_Error(const std::string& text) {
  // Passed straight to the owner; neither the state nor the link changes because of it.
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolReport_Error");
  if (owner_) owner_->ISslConnectionControl_Error(text);
}

// The value is always remembered, but the owner hears of it at once only while the proxy is
// operational. One that comes earlier, for example during the probes, waits in the context until
// smm_NotifyPreferredWan.
void CSslConnectionControl::IVtpProtocolReport_NewPreferredWan(int32_t preferredWan) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolReport_NewPreferredWan");
  context_.preferredWanSet = true;
  context_.preferredWan = preferredWan;
  if (IsOperational() && owner_) owner_->ISslConnectionControl_PreferredWan(preferredWan);
}

void CSslConnectionControl::IVtpProtocolReport_ShutdownRequested() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolReport_ShutdownRequested");
  state_->ShutdownReqFromProxy();
}

void CSslConnectionControl::IVtpProtocolReport_AllSessionsEnded() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolReport_AllSessionsEnded");
  state_->NoMoreActiveSessions();
}

void CSslConnectionControl::IVtpProtocolReport_StreamUnusable(uint32_t handle, const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolReport_StreamUnusable");
  Trace().Trace("* Reason:%s", reason.c_str());
  // The close is reported as the link's disconnection when it completes.
  if (handle == context_.linkHandle && adaptors_.connector) adaptors_.connector->IOs_SslConnector_Close(handle, reason);
}

// The result and the error text of the connector are not looked at. Writes go to the handle the
// protocol names, which need not be checked against the context here.
void CSslConnectionControl::IVtpProtocolTx_Send(uint32_t handle, const uint8_t* bytes, uint32_t length) {
  std::string scratch;
  if (adaptors_.connector) adaptors_.connector->IOs_SslConnector_SendData(handle, bytes, length, scratch);
}

// ---------------------------------------------------------------------------
// Timers

void CSslConnectionControl::StartTimer(STimer& timer, uint32_t timeoutMs, const std::string& reason) {
  // The fields are set before the platform timer starts, so an expiry finds its timer running and
  // its reason in place. Starting a timer again replaces the reason it had.
  timer.timeoutMs = timeoutMs;
  timer.reason = reason;
  timer.running = true;
  if (adaptors_.timers) adaptors_.timers->IOs_ApplicationTimers_StartTimer(TimerId(timer), timeoutMs, this);
}

// Clearing the running flag is what makes a late expiry harmless: the platform may have it on its
// way already, and IApplicationTimers_TimerFired drops it. Stopping a timer that does not run
// changes nothing in its fields.
void CSslConnectionControl::StopTimer(STimer& timer) {
  timer.running = false;
  timer.reason.clear();
  if (adaptors_.timers) adaptors_.timers->IOs_ApplicationTimers_StopTimer(TimerId(timer), this);
}

// Marks the timer as expired and hands out its text. It has to happen before the state is called,
// since the handler may start the same timer again and that new start must not be undone. The
// clear is needed because a moved-from string has no defined content.
std::string CSslConnectionControl::TakeReason(STimer& timer) {
  std::string reason = std::move(timer.reason);
  timer.reason.clear();
  timer.running = false;
  return reason;
}

// Translates one expiry into one state event. TakeReason is evaluated before the handler it feeds
// is entered, so each timer is free for use again by then. Two timers end in PasConnectError: one
// for a session that could not be created, one for a session that did not answer.
void CSslConnectionControl::IApplicationTimers_TimerFired(uintptr_t id) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IApplicationTimers_TimerFired");
  // An expiry that crossed a stop finds its timer not running: dropped.
  auto fired = [&](STimer& timer) { return id == TimerId(timer) && timer.running; };
  if (fired(pasSessionFailureTimer_)) {
    state_->PasConnectError(TakeReason(pasSessionFailureTimer_));
  } else if (fired(connectTimer_)) {
    // The code is -1 because the timeout arises here and the connector supplied no error code for
    // it.
    state_->ConnectError(-1, TakeReason(connectTimer_));
  } else if (fired(pasResponseTimer_)) {
    TakeReason(pasResponseTimer_);
    state_->PasResponseTimeout();
  } else if (fired(echoTimer_)) {
    TakeReason(echoTimer_);
    state_->EchoTimerFired();
  } else if (fired(idleReportTimer_)) {
    state_->IdleReportTimerFired(TakeReason(idleReportTimer_));
  } else if (fired(pasSessionRetryTimer_)) {
    TakeReason(pasSessionRetryTimer_);
    state_->SessionRetryTimerFired();
  } else if (fired(lastPacketOutEchoTimer_)) {
    TakeReason(lastPacketOutEchoTimer_);
    state_->LastPacketOutEchoTimerFired();
  } else if (fired(pasConnectTimer_)) {
    // The PasConnectError handlers cancel the session that never answered.
    state_->PasConnectError(TakeReason(pasConnectTimer_));
  } else if (fired(linkGoneTimer_)) {
    // Gives the state the disconnection that no connector event would bring;
    // smm_DisconnectFromProxy starts this timer when there was nothing to close.
    state_->Disconnected(-1, TakeReason(linkGoneTimer_));
  }
}

void CSslConnectionControl::smm_StartEchoTimer() { StartTimer(echoTimer_, kEchoIntervalMs); }
void CSslConnectionControl::smm_StopEchoTimer() { StopTimer(echoTimer_); }
// The one wrapper here that takes a reason, since IdleReportTimerFired hands it to the state; the
// echo, retry and last-packet events carry no text.
void CSslConnectionControl::smm_StartIdleReportTimer(const std::string& reason) {
  StartTimer(idleReportTimer_, kIdleReportMs, reason);
}
void CSslConnectionControl::smm_StopIdleReportTimer() { StopTimer(idleReportTimer_); }
void CSslConnectionControl::smm_StartPasSessionRetryTimer() { StartTimer(pasSessionRetryTimer_, kPasSessionRetryMs); }
void CSslConnectionControl::smm_StopPasSessionRetryTimer() { StopTimer(pasSessionRetryTimer_); }
void CSslConnectionControl::smm_StartLastPacketOutEchoTimer() {
  StartTimer(lastPacketOutEchoTimer_, kLastPacketOutEchoMs);
}
void CSslConnectionControl::smm_StopLastPacketOutEchoTimer() { StopTimer(lastPacketOutEchoTimer_); }

// ---------------------------------------------------------------------------
// The link and the reports upward

void CSslConnectionControl::smm_TryConnectToProxy(const std::string& address, const std::string& serviceName,
                                                  std::string& errorText) {
  // Has no result of its own: success, refusal and timeout all reach the state as later events.
  // The connector fills in the handle when the attempt starts, so the link can be closed or
  // cancelled before it is up.
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_TryConnectToProxy");
  Trace().Trace("* Address     = %s", address.c_str());
  Trace().Trace("* ServiceName = %s", serviceName.c_str());
  if (adaptors_.connector && adaptors_.connector->IOs_SslConnector_Connect(address, kProxyPort, serviceName, 0,
                                                                            context_.linkHandle, errorText, this)) {
    Trace().Trace("* Connecting to [%s] Handle:%u", address.c_str(), context_.linkHandle);
    StartTimer(connectTimer_, kConnectTimeoutMs, "Connection timed out");
  } else {
    // The attempt did not start, or there is no connector. The same timer runs with another time
    // and text, so the caller can first switch to its connecting state, which then receives the
    // ConnectError like any other.
    StartTimer(connectTimer_, kConnectNotStartedMs, "Connection could not be started");
  }
}

// Asks for an orderly close and leaves the handle and linkUp_ alone: they are cleared when the end
// is reported, through ISslConnector_Disconnected. The connect timer stops first, or it could
// report a connect error for a link that is being closed.
void CSslConnectionControl::smm_DisconnectFromProxy(const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_DisconnectFromProxy");
  StopTimer(connectTimer_);
  if (pasConnectTimer_.running) StopTimer(pasConnectTimer_);
  // True only if there is a handle, a connector, and a close that the connector accepted; in each
  // other case the end has to be supplied by the timer below.
  const bool closing = context_.linkHandle != 0 && adaptors_.connector &&
                       adaptors_.connector->IOs_SslConnector_Close(context_.linkHandle, reason);
  // The states that close a link wait for its end: with nothing to close
  // (the link is gone already, or its connect was never started) no end
  // would come, so it is reported here, after the current event.
  if (!closing) StartTimer(linkGoneTimer_, kLinkGoneMs, reason);
  Trace().Trace("Disconnected");
}

// Unlike smm_DisconnectFromProxy this does not wait for the link's end but releases the link at
// once, so a state may go on to another proxy directly. The handle is copied because ReleaseLink
// clears the one in the context.
void CSslConnectionControl::smm_CancelProxyConnection() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_CancelProxyConnection");
  StopTimer(connectTimer_);
  if (pasConnectTimer_.running) StopTimer(pasConnectTimer_);
  const uint32_t handle = context_.linkHandle;
  if (adaptors_.connector) adaptors_.connector->IOs_SslConnector_Cancel(handle);
  if (handle != 0) ReleaseLink(handle);
}

// The link is marked as gone before the protocol ends its sessions: that can call back into the
// state, and a handler that then tries to start a PAS session must find linkUp_ false and take the
// failure path.
void CSslConnectionControl::ReleaseLink(uint32_t handle) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ReleaseLink");
  context_.linkHandle = 0;
  linkUp_ = false;
  protocol_.VtpProxyConnectionLost(handle);
  // A PAS session cancelled on the link was freed without a report.
  if (context_.pasSession && context_.pasSession->state == CVtpChannel::kFree) context_.pasSession = nullptr;
}

// Only changes the pointer: there are no enter or leave actions, so whoever switches also starts
// and stops the timers that the new state needs. The handler of the old state may go on running
// afterwards, as its object stays alive.
void CSslConnectionControl::smm_SetNewState(Sm& state) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_SetNewState");
  Trace().Trace("* Old state = %s", state_->Name());
  Trace().Trace("* New state = %s", state.Name());
  state_ = &state;
}

// Hands the owner the largest round trip of the echo test, so it has to be called before the
// context is reset.
void CSslConnectionControl::smm_NotifyProxyConnect() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_NotifyProxyConnect");
  if (owner_) owner_->ISslConnectionControl_Connected(context_.largestRoundTrip);
}

// The search and the context are reset before the owner is told, so an owner that calls Start from
// within the callback begins with a fresh selection and with retry and probe failure counts of
// zero.
void CSslConnectionControl::smm_NotifyProxyConnectError(int32_t code, const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_NotifyProxyConnectError");
  selector_.ProxySearchReset();
  context_.Reset();
  if (owner_) owner_->ISslConnectionControl_ConnectError(code, reason);
}

// Keeps the same order as the connect error above: reset first, callback last. The reset also
// zeroes the largest round trip, so that value cannot be reported afterwards.
void CSslConnectionControl::smm_NotifyProxyDisconnected(int32_t code, const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_NotifyProxyDisconnected");
  selector_.ProxySearchReset();
  context_.Reset();
  if (owner_) owner_->ISslConnectionControl_Disconnected(code, reason);
}

// Delivers a value that came before the proxy was operational; if this link brought none, the
// owner is not called.
void CSslConnectionControl::smm_NotifyPreferredWan() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_NotifyPreferredWan");
  if (context_.preferredWanSet && owner_) owner_->ISslConnectionControl_PreferredWan(context_.preferredWan);
}

void CSslConnectionControl::smm_NotifyShutdownRequested() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_NotifyShutdownRequested");
  if (owner_) owner_->ISslConnectionControl_ShutdownRequested();
}

void CSslConnectionControl::smm_NotifyProxyProbeFailed() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_NotifyProxyProbeFailed");
  Trace().Trace("Proxy probe failed %d times. Notify client.", context_.failedProbeTests);
  if (owner_) owner_->ISslConnectionControl_ProbeFailed();
}

// Tells the selector, not the owner, that the current proxy works.
void CSslConnectionControl::smm_NotifyProxyUsable() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_NotifyProxyUsable");
  selector_.ProxyAppearsUsable();
}

// Restarts the selector's search only; the link, the PAS session and the counters in the context
// stay, unlike in the two notifications that reset both.
void CSslConnectionControl::smm_ResetProxySelectCounter() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_ResetProxySelectCounter");
  selector_.ProxySearchReset();
}

// ---------------------------------------------------------------------------
// Probing

int32_t CSslConnectionControl::IntOption(const char* name, int32_t fallback, int32_t low, int32_t high) {
  // Keeps an option within its range whatever its text. A text that is no number reads as 0 and
  // ends at the lower bound: with the call for the payload size, "abc" gives 4 and not the
  // fallback of 42, which is used only when the option is absent. Options can come from a PAS
  // answer, which stores them unchecked, so the range has to be applied here.
  std::string value;
  int32_t number = fallback;
  if (adaptors_.configuration && adaptors_.configuration->IOs_Configuration_GetOption(name, value)) {
    number = std::atoi(value.c_str());
  }
  return std::clamp(number, low, high);
}

// The factors are stored in thousandths: 500 gives 0.5, while the fallback is passed as the plain
// factor. A value under the name with _User goes first unless it is empty. The result has no range
// check here.
double CSslConnectionControl::FactorOption(const std::string& name, double fallback) {
  std::string value;
  IOs_Configuration* configuration = adaptors_.configuration;
  if (!configuration) return fallback;
  if (configuration->IOs_Configuration_GetOption(name + "_User", value) && !value.empty()) {
    return std::atof(value.c_str()) / 1000.0;
  }
  if (configuration->IOs_Configuration_GetOption(name, value)) return std::atof(value.c_str()) / 1000.0;
  return fallback;
}

// Has to run before the first echo of a test: the send count, the sum and the maximum belong to
// one test, while the count of failed tests in the context carries on across tests.
void CSslConnectionControl::smm_BeginEchoTest() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_BeginEchoTest");
  context_.probesSent = 0;
  context_.roundTripSum = 0;
  context_.largestRoundTrip = 0;
  // The upper bound of 256 is also the size the buffer in smm_SendEchoRequest is made for; the two
  // have to be changed together.
  context_.probePayloadBytes = IntOption("Proxy_ProbePayloadBytes", 42, 4, 256);
  Trace().Trace("* Probe payloadbytes = %d", context_.probePayloadBytes);
  context_.numberOfProbes = IntOption("Proxy_NrOfProbePackets", 50, 1, 3000);
  // The echo's sequence number is one byte: a test of more echoes would
  // wait for a sequence number that never comes back.
  if (context_.numberOfProbes > kMaxProbes) {
    Trace().Trace("* Probe number of packets %d is more than the sequence byte counts, %d used", context_.numberOfProbes,
                  kMaxProbes);
    context_.numberOfProbes = kMaxProbes;
  }
  Trace().Trace("* Probe number of packets = %d", context_.numberOfProbes);
}

void CSslConnectionControl::smm_SendEchoRequest() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_SendEchoRequest");
  // Counted before it is written, so the sequence numbers start at 1 and entry 0 of the probe
  // table is not used by a test.
  ++context_.probesSent;
  // Room for the header also when the payload is shorter; only the
  // payload's bytes are sent.
  uint8_t payload[256 + kEchoHeaderBytes] = {};
  payload[0] = static_cast<uint8_t>(context_.probesSent);
  // Only the low 32 bits of the clock travel. The counter may wrap during a test, but the unsigned
  // difference stays right: sent at 0xFFFFFFF0 and back at 0x10 is 32 ms.
  const uint32_t now = adaptors_.configuration
                           ? static_cast<uint32_t>(adaptors_.configuration->IOs_Configuration_GetMilliseconds())
                           : 0;
  // Highest byte first, as GetBigEndian32 reads it back from the answer. The proxy returns the
  // time, so an answer can be timed without looking up when its request was sent.
  payload[1] = static_cast<uint8_t>(now >> 24);
  payload[2] = static_cast<uint8_t>(now >> 16);
  payload[3] = static_cast<uint8_t>(now >> 8);
  payload[4] = static_cast<uint8_t>(now);
  protocol_.Tx_EchoRequest(context_.linkHandle, payload, static_cast<uint32_t>(context_.probePayloadBytes), this);
}

// Records one answer and says whether the test is complete. The maximum and the sum take in each
// answer that has a full header, also the last one and those without an entry in the table.
bool CSslConnectionControl::smm_IsLastEchoResponse(const uint8_t* bytes, uint32_t length) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_IsLastEchoResponse");
  // Without the whole send time the answer cannot be timed (a payload of
  // four bytes carries only part of it): it does not count.
  if (length < kEchoHeaderBytes) {
    Trace().Trace("Ignored an echo answer of %u bytes", length);
    return false;
  }
  const int32_t sequence = bytes[0];
  const uint32_t sent = Zorv::Platform::GetBigEndian32(bytes + 1);
  const uint32_t now = adaptors_.configuration
                           ? static_cast<uint32_t>(adaptors_.configuration->IOs_Configuration_GetMilliseconds())
                           : 0;
  Trace().Trace("Received Packet %d with Timestamp %u at %u", sequence, sent, now);
  // The bounds check is needed because the sequence byte comes from outside and can be as high as
  // 255, beyond the table; such an answer still counts in the sum and the maximum.
  if (sequence < kProbeTableSize) context_.probes[sequence] = {sent, now};
  // The difference is taken unsigned and then read as signed: sent at 1000 and back at 1060 gives
  // 60, while a returned time ahead of the clock gives a negative number instead of a huge one.
  const int32_t delay = static_cast<int32_t>(now - sent);
  if (delay > context_.largestRoundTrip) context_.largestRoundTrip = delay;
  // The times come back from the proxy: a sum beyond the range stays at its
  // end rather than wrapping round to a small one.
  context_.roundTripSum = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{context_.roundTripSum} + delay, INT32_MIN, INT32_MAX));
  // Completion depends on the sequence number, not on how many answers came, so the test ends with
  // the last echo even if an earlier one is missing.
  return sequence >= context_.numberOfProbes;
}

// Two failed tests are enough, unless Start was told to keep trying, in which case the count never
// leads to a total failure. The count is raised in smm_EchoResponseWithinLimit and goes back to
// zero when the context is reset.
bool CSslConnectionControl::smm_IsVtpEchoTotalFailure() const {
  return !keepTrying_ && context_.failedProbeTests >= 2;
}

// Judges a finished test by three limits: the spread of the delays, the sum of the round trips and
// the largest single one. The outcome goes into the proxy statistics in both cases, and a failure
// also raises the count that smm_IsVtpEchoTotalFailure reads. The limits are read anew for each
// test, so options from a PAS answer take effect without a restart.
bool CSslConnectionControl::smm_EchoResponseWithinLimit() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_EchoResponseWithinLimit");
  const int32_t roundTripLimit = IntOption("Proxy_ProbeMaxAllowedRoundtripMs", 20000, 1000, 30000);
  Trace().Trace("Limit Max allowed roundtrip = %d ms", roundTripLimit);
  const int32_t delayLimit = IntOption("Proxy_ProbeMaxAllowedDelayMs", 5000, 20, 20000);
  Trace().Trace("Limit Max allowed delay = %d ms", delayLimit);
  const double factorSub150 = FactorOption("Proxy_ProbeDeviationFactorSub150", 0.5);
  const double factorSub300 = FactorOption("Proxy_ProbeDeviationFactorSub300", 0.375);
  const double factorDefault = FactorOption("Proxy_ProbeDeviationFactorDefault", 0.25);

  // The last echo of the test is not part of the statistics, and only the
  // table's entries can be: a longer test is measured on its first 99.
  int32_t n = context_.numberOfProbes - 1;
  if (n > kLastProbeEntry) {
    Trace().Trace("Statistics over the first %d of %d probes", kLastProbeEntry, n);
    n = kLastProbeEntry;
  }
  auto delayOf = [&](int32_t s) { return context_.probes[s].arrivalTime - context_.probes[s].sendTime; };
  double average = 0;
  double deviation = 0;
  double allowedDeviation = 0;
  // The deviation divides by n - 1, so it needs two entries. With fewer, deviation and limit both
  // stay 0, and as 0 is not greater than 0 the first check passes; the two round trip checks then
  // decide alone.
  if (n >= 2) {
    uint64_t sum = 0;
    for (int32_t s = 1; s <= n; ++s) sum += delayOf(s);
    // The division is done in whole numbers, so the average loses its fraction: a sum of 2050 ms
    // over 49 probes gives 41.
    average = static_cast<double>(sum / static_cast<uint64_t>(n));
    double squares = 0;
    for (int32_t s = 1; s <= n; ++s) {
      const double q = std::trunc(static_cast<double>(delayOf(s)) - average);
      squares += q * q;
    }
    // Slow links are allowed a smaller share of their average. With the fallbacks, an average of
    // 200 ms allows 75 ms and one of 400 ms allows 100 ms; an average of exactly 150 already takes
    // the middle factor.
    const double factor = average < 150 ? factorSub150 : average < 300 ? factorSub300 : factorDefault;
    deviation = std::sqrt(squares / (n - 1));
    allowedDeviation = average * factor;
    // Fast links would otherwise get a limit that ordinary jitter exceeds: an average of 41 ms
    // with factor 0.5 allows only 20.5 ms, which is raised to 35.
    if (allowedDeviation <= 35) allowedDeviation = 35;
    Trace().Trace("* Delay Std dev: %f, Average: %f, AllowedDev: %f", deviation, average, allowedDeviation);
  }
  // Serves the trace only. It starts at entry 2, because an interval needs the entry before it.
  for (int32_t s = 2; s <= n; ++s) {
    Trace().Trace("[%.2d] = Send Interval: %.3ums, Recv Interval: %.3ums, Delay: %.3ums", s - 1,
                  context_.probes[s].sendTime - context_.probes[s - 1].sendTime,
                  context_.probes[s].arrivalTime - context_.probes[s - 1].arrivalTime, delayOf(s));
  }
  // A test of one probe has no earlier answers to average over.
  const int32_t roundedAverage = context_.roundTripSum / std::max(n, 1);

  // The checks do not stop at the first failure, so the trace shows the result of all three. A
  // value equal to its limit still passes.
  bool passed = true;
  if (deviation > allowedDeviation) {
    Trace().Trace("* Delay standard deviation :%f ms is higher than %f ms limit", deviation, allowedDeviation);
    passed = false;
  } else {
    Trace().Trace("* Delay standard deviation :%f ms is lower than %f ms limit", deviation, allowedDeviation);
  }
  // This option limits the sum over the test, not one delay: 5000 ms over 50 echoes leaves 100 ms
  // each on average. Raising the number of probes without raising this limit therefore makes the
  // test stricter.
  if (context_.roundTripSum > delayLimit) {
    Trace().Trace("* Measured total roundtrip :%d ms is higher than allowed %d ms", context_.roundTripSum, delayLimit);
    passed = false;
  } else {
    Trace().Trace("* Measured total roundtrip :%d ms is lower than %d ms limit (avg = %d ms)", context_.roundTripSum,
                  delayLimit, roundedAverage);
  }
  if (context_.largestRoundTrip > roundTripLimit) {
    Trace().Trace("* Measured max roundtrip   :%d ms is higher than allowed %d ms", context_.largestRoundTrip,
                  roundTripLimit);
    passed = false;
  } else {
    Trace().Trace("* Measured max roundtrip   :%d ms is lower than %d ms limit", context_.largestRoundTrip,
                  roundTripLimit);
  }
  CProxyStatistics& statistics = CProxyStatistics::GetInstance();
  // The records wait in the process-wide collector until the next PAS request takes them along.
  // Largest round trip and sum are neighbours of the same type in both calls, so a swap would
  // compile unnoticed.
  if (passed) {
    statistics.ReportPassedProbe(context_.proxyAddress, context_.proxyServiceName, context_.numberOfProbes,
                                 context_.probePayloadBytes, roundTripLimit, delayLimit, context_.largestRoundTrip,
                                 context_.roundTripSum, average, deviation);
  } else {
    ++context_.failedProbeTests;
    statistics.ReportFailedProbe(context_.proxyAddress, context_.proxyServiceName, context_.numberOfProbes,
                                 context_.probePayloadBytes, roundTripLimit, delayLimit, context_.largestRoundTrip,
                                 context_.roundTripSum, average, deviation);
  }
  return passed;
}

// ---------------------------------------------------------------------------
// Proxy choice and emergency addresses

bool CSslConnectionControl::smm_TryFetchProxy(std::string& address, std::string& serviceName, bool& wait) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_TryFetchProxy");
  // A fetched proxy is noted in the context before the connect begins, because the later events
  // and statistics name the proxy from there. On false, the caller has to look at wait to tell a
  // pause from an exhausted list.
  if (selector_.GetProxy(address, serviceName, wait)) {
    Trace().Trace("Fetched proxy [%s] servicename [%s]", address.c_str(), serviceName.c_str());
    context_.proxyAddress = address;
    context_.proxyServiceName = serviceName;
    return true;
  }
  Trace().Trace("Returned no proxy:%d", 0);
  return false;
}

// Starts one round over the emergency kinds. The kind is chosen before the start of the round is
// noted, so the mark is a kind that the loop really comes back to.
int32_t CSslConnectionControl::smm_TryFetchEmergencyProxy(std::string& address, std::string& serviceName) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_TryFetchEmergencyProxy");
  ChooseEmergencyProxyMethod();
  emergencyRoundStart_ = emergencyKind_;
  return TryRemainingVtpEmergencyProxyAddressRetrievers(address, serviceName);
}

void CSslConnectionControl::ChooseEmergencyProxyMethod() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ChooseEmergencyProxyMethod");
  Trace().Trace("******** CHOOSE EMERGENCY PROXY METHOD ********* _pcEmergencySelect=%p",
                static_cast<void*>(retriever_.get()));
  // A retriever that still exists keeps its turn, so it can be asked again for a further address;
  // the kind moves on only after the retriever was deleted.
  if (retriever_) return;
  // The kinds form a ring: Fixed, Dns, GoogleDocs, Dropbox and back to Fixed. The default covers
  // the step from Dropbox as well as the first choice, when no kind was used yet. A kind added
  // outside the ring would never be reached.
  switch (emergencyKind_) {
    case AddressRetriever::kEmergencyFixed: emergencyKind_ = AddressRetriever::kEmergencyDns; break;
    case AddressRetriever::kEmergencyDns: emergencyKind_ = AddressRetriever::kEmergencyGoogleDocs; break;
    case AddressRetriever::kEmergencyGoogleDocs: emergencyKind_ = AddressRetriever::kEmergencyDropbox; break;
    default: emergencyKind_ = AddressRetriever::kEmergencyFixed; break;
  }
  if (adaptors_.retrievers) {
    retriever_ = adaptors_.retrievers->CreateRetriever(emergencyKind_, this, adaptors_.dns, adaptors_.webRequest);
  }
  Trace().Trace("Using %s", AddressRetriever::EmergencyProxyMethodName(emergencyKind_));
}

// Asks one retriever after the other until one has an address or begins a search. In both cases
// the retriever is kept: a search needs it for the answer, and after an address the next call asks
// the same one again.
int32_t CSslConnectionControl::TryRemainingVtpEmergencyProxyAddressRetrievers(std::string& address,
                                                                              std::string& serviceName) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::TryRemainingVtpEmergencyProxyAddressRetrievers");
  for (;;) {
    uint32_t extra = 0;
    // A kind without a retriever has nothing to give; an answer outside
    // the retrievers' contract counts as nothing too.
    const int32_t answer = retriever_ ? retriever_->Start(address, serviceName, extra) : Retriever::kNothing;
    if (answer == Retriever::kAddressAvailable) {
      Trace().Trace("Fetched proxy [%s] servicename [%s]", address.c_str(), serviceName.c_str());
      context_.proxyAddress = address;
      context_.proxyServiceName = serviceName;
      return Retriever::kAddressAvailable;
    }
    if (answer == Retriever::kSearching) return Retriever::kSearching;
    // The used-up retriever has to go first, since the choice does nothing while one exists.
    retriever_.reset();
    ChooseEmergencyProxyMethod();
    // The ring is closed. Starting at Dns, the round tries Dns, GoogleDocs, Dropbox and Fixed, and
    // ends when Dns comes up again. The retriever just created for Dns is not started but stays,
    // so the next round begins with it.
    if (emergencyKind_ == emergencyRoundStart_) return Retriever::kNothing;
  }
}

void CSslConnectionControl::smm_DeleteRetriever() { retriever_.reset(); }

// The late counterpart of an address returned by Start: it fills the context in the same way
// before the state is told, so the connect that follows is recorded under the right proxy.
void CSslConnectionControl::IVtpEmergencyProxyAddressRetrieverResultSuccess(const std::string& address,
                                                                           const std::string& serviceName) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpEmergencyProxyAddressRetrieverResultSuccess");
  Trace().Trace("Fetched proxy [%s] servicename [%s]", address.c_str(), serviceName.c_str());
  context_.proxyAddress = address;
  context_.proxyServiceName = serviceName;
  state_->EmergencyProxyAddressAvailable(address, serviceName);
}

void CSslConnectionControl::IVtpEmergencyProxyAddressRetrieverResultFailed() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpEmergencyProxyAddressRetrieverResultFailed");
  // The state is told while the retriever still exists, so the kind does not move on during the
  // handler; the next choice after the reset does. The reset can destroy the very retriever that
  // is calling, which must not use its own members once this call returns.
  state_->EmergencyProxyAddressUnavailable();
  retriever_.reset();
}

// ---------------------------------------------------------------------------
// The PAS exchange

std::string CSslConnectionControl::UniqueKey() {
  // Without a configuration the identity is empty and the key comes from the salt alone, so it
  // does not tell such installations apart.
  const std::string identity =
      adaptors_.configuration ? adaptors_.configuration->IOs_Configuration_GetMachineId() : std::string();
  const std::string input = kUniqueKeySalt + identity;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed digest gives an empty key and the request is still sent. Otherwise the 32 bytes of
  // SHA-256 become 64 characters, high half first: 0x3F is written as 3f.
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned int i = 0; i < size; ++i) {
    key += kHex[digest[i] >> 4];
    key += kHex[digest[i] & 15];
  }
  return key;
}

// A session that cannot be created is reported like one that failed later, by a timer that ends in
// PasConnectError, so the calling state needs no second error path. If it was created, the other
// timer limits the wait for the proxy's answer.
void CSslConnectionControl::smm_StartPasSession() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_StartPasSession");
  if (!linkUp_ || !protocol_.Tx_PasServerSessionStart(context_.linkHandle, 0, this, context_.pasSession)) {
    StartTimer(pasSessionFailureTimer_, kPasSessionFailureMs, "Pas session could not be created");
    return;
  }
  StartTimer(pasConnectTimer_, kPasConnectTimeoutMs, "Pas session timed out");
}

void CSslConnectionControl::smm_SendPasRequest() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_SendPasRequest");
  CPASClientMessage& request = *pasRequest_;
  // The request object is used again for each request, so elements of the previous one have to go
  // before the new ones are marked present.
  request.Clear();
  request.m_cMessageType.SetPresent(true);
  request.m_cMessageType.MessageType.Set(CPASClientMessage::CMessageType::PasInfoRequest);
  request.m_cClientInfo.SetPresent(true);
  request.m_cClientInfo.UniqueKey.Set(UniqueKey());
  CPASClientMessage::CClientIdentification& identification = request.m_cClientIdentification;
  identification.SetPresent(true);
  identification.MajorVersion.Set(identity_.majorVersion);
  identification.MinorVersion.Set(identity_.minorVersion);
  identification.Build.Set(identity_.build);
  identification.Description.Set(identity_.description);
  identification.DeviceModel.Set(identity_.deviceModel);
  identification.DeviceVersion.Set(identity_.deviceVersion);
  identification.AppType.Set(identity_.applicationType);
  identification.Platform.Set(identity_.platform);
  request.m_cApplicationInfo.SetPresent(true);
  request.m_cApplicationInfo.Name.Set(identity_.applicationName);
  request.m_cApplicationInfo.Version.Set(identity_.applicationVersion);
  selector_.AddFailedProxiesToMessageIfNeeded(request);
  // The collectors are emptied as they are written into the request: a repeated request carries
  // only what was reported since, and records of a request that gets no answer are not sent again.
  CProxyStatistics::GetInstance().AddAllStatsToMessageAndClearStats(request);
  CAddressRetrieverStatistics::GetInstance().AddAllStatsToMessageAndClearStats(request);
  // Needs the open PAS session in the context, so it belongs after PasConnected. The timer starts
  // once the request is handed over and is stopped by a response or a reject.
  protocol_.Tx_VtpTcpSendData(context_.pasSession, request, false);
  StartTimer(pasResponseTimer_, kPasResponseTimeoutMs, "PasResponse timeout");
}

// Stores what the answer supplies: proxies, server addresses and options. The three parts are
// judged separately, so a refused proxy list does not keep the options from being stored. The type
// is checked here as well, so the method does not rely on its caller for it.
void CSslConnectionControl::smm_HandlePasResponse(CPASClientMessage& message) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_HandlePasResponse");
  if (!message.m_cMessageType.IsPresent()) return;
  if (message.m_cMessageType.MessageType.Get() != CPASClientMessage::CMessageType::PasInfoResponse) {
    Trace().Trace("Invalid messagetype received, ignoring");
    return;
  }
  IOs_Configuration* configuration = adaptors_.configuration;
  bool updated = false;
  uint32_t parsed = 0;
  if (message.m_aProxyConnectInfo.IsPresent()) {
    // The proxy list is taken whole or not at all: one invalid address sets this back to false,
    // and nothing in the loop sets it to true again. The loop still runs to the end, so the trace
    // shows the full list.
    updated = true;
    std::vector<SProxyAddress> list;
    for (uint32_t i = 0; i < message.m_aProxyConnectInfo.GetCount(); ++i) {
      const auto& element = message.m_aProxyConnectInfo.GetElement(i);
      const std::string& address = element.Address.Get();
      std::string stored = address;
      if (!ParseIPv4Address(address, parsed)) {
        Trace().Trace("Received an invalid proxy address [%s], proxylist will not be updated", address.c_str());
        updated = false;
      } else {
        // The parsed address is written out anew, so the configuration holds the plain dotted form
        // whatever form the answer used.
        stored = DottedAddress(parsed);
      }
      Trace().Trace("Supplied a proxy at [%s] with service name [%s]", address.c_str(),
                    element.ServiceName.Get().c_str());
      list.push_back({stored, element.ServiceName.Get()});
    }
    if (updated) {
      if (configuration) configuration->IOs_Configuration_SetProxyList(list);
      // Records collected so far belong to proxies of the list just replaced, so they are not
      // carried over to the next request.
      CProxyStatistics::GetInstance().Clear();
    }
  }
  if (message.m_aDnsResponse.IsPresent()) {
    // Once one address or port fails, neither its server nor any later one
    // of this response is stored.
    bool valid = true;
    for (uint32_t i = 0; i < message.m_aDnsResponse.GetCount(); ++i) {
      const auto& server = message.m_aDnsResponse.GetElement(i);
      const std::string& name = server.Name.Get();
      Trace().Trace("Supplied DnsName [%s]", name.c_str());
      std::vector<SServerAddress> list;
      for (uint32_t j = 0; j < server.Addresses.GetCount(); ++j) {
        const auto& address = server.Addresses.GetElement(j);
        const std::string& ip = address.IpAddress.Get();
        const int32_t port = address.Port.Get();
        std::string stored = ip;
        if (!ParseIPv4Address(ip, parsed)) {
          Trace().Trace("Supplied a dnsName address of [%s] for dnsname [%s], which is invalid, data not updated",
                        ip.c_str(), name.c_str());
          valid = false;
        } else {
          stored = DottedAddress(parsed);
        }
        // Accepts 1 to 65534, so 65535 is refused along with 0 and negative numbers.
        if (port < 1 || port > 65534) {
          Trace().Trace("Supplied a port number of [%d] for dnsname [%s], which is invalid, data not updated", port,
                        name.c_str());
          valid = false;
        }
        list.push_back({stored, port});
        Trace().Trace("    Address:%s", ip.c_str());
        Trace().Trace("    Port   :%d", port);
      }
      if (valid) {
        if (configuration) configuration->IOs_Configuration_SetWellKnownServerAddressList(name, list);
        updated = true;
      }
    }
  }
  if (message.m_aOptions.IsPresent()) {
    // Options are stored as they come, without a check of name or value; the readers, such as
    // IntOption, have to cope with the content.
    updated = true;
    for (uint32_t i = 0; i < message.m_aOptions.GetCount(); ++i) {
      const auto& option = message.m_aOptions.GetElement(i);
      Trace().Trace("Supplied option %s=%s", option.Name.Get().c_str(), option.Value.Get().c_str());
      if (configuration) configuration->IOs_Configuration_SetOption(option.Name.Get(), option.Value.Get());
    }
  }
  // Told once and last, when the configuration is complete, so the selector does not work from a
  // half-stored answer. If nothing was stored, its present search goes on undisturbed.
  if (updated) selector_.ProxyListUpdated();
}

// Can be called at any point of the exchange, also when no session was created. The pointer is not
// cleared here: that happens when the end of the session is reported or the link is released.
void CSslConnectionControl::smm_CancelPasSession() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_CancelPasSession");
  if (pasResponseTimer_.running) StopTimer(pasResponseTimer_);
  if (pasConnectTimer_.running) StopTimer(pasConnectTimer_);
  // Only an open session: one cancelled already waits for the proxy's
  // confirmation.
  if (context_.pasSession && context_.pasSession->state == CVtpChannel::kActive) {
    protocol_.Tx_CancelSession(context_.pasSession);
  }
  // A session that could not be created has only this timer; left running, it would report a
  // PasConnectError for an exchange that was given up.
  if (pasSessionFailureTimer_.running) StopTimer(pasSessionFailureTimer_);
}

// Counts as well as checks, so it has to be called once per failed attempt. The count is raised
// before the comparison: if the maximum were 3, the first two calls would allow a retry and the
// third would not. A new connection sets the count back to zero.
bool CSslConnectionControl::smm_CheckRetryPasSession() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::smm_CheckRetryPasSession");
  ++context_.pasRetries;
  Trace().Trace("Retry count = %d Max = %d", context_.pasRetries, kMaxPasRetries);
  return context_.pasRetries < kMaxPasRetries;
}

}  // namespace Vtp
