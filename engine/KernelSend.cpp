// CKernel::Send: the one way out for every legacy signalling message the
// client originates.
#include "engine/Kernel.h"
#include "engine/brand/CommandLine.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceContext.h"
#include "signalling/SignalingDump.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;

namespace {

// A call of type 3 or 4 makes Send treat the message as peer traffic. Any other type, or no call
// at all, takes the server branch.
constexpr uint32_t kCallTypeP2PIn = 3;
constexpr uint32_t kCallTypeP2POut = 4;
constexpr uint32_t kOtherPartySipClient = 3;
constexpr int32_t kRouteServer = 2;
// Message dumps sit this many blanks deeper than the line that names them.
constexpr uint32_t kDumpIndent = 10;

// Writes `present` either way, so a missing switch also clears a flag left set by earlier use of
// the message; the element's value is then left as it was.
void CopySwitch(const CCommandLine& line, const char* name, IESingleString& element, bool& present) {
  std::string value;
  present = line.GetSwitchValue(name, value);
  if (present) element.Value = value;
}

}  // namespace

// The caller sets messagetype and the message's own elements first; Send adds the common ones,
// encodes and hands over the buffer. Both failures return false, but only a refusal by the
// transport reaches the state machine.
bool CKernel::Send(CVoipSignalingMessageV2& message, int32_t& route, IKernelCall* call, int slot) {
  CFrameworkLock lock;
  ZORV_TRACE("CKernel::Send");
  ZORV_TRACE_SCOPE();
  using M = CVoipSignalingMessageV2;

  message.SetPresent(M::ieHeaderV2);
  message.m_tHeader.sessionid = sessionId_;
  message.m_tHeader.username = UserName();

  message.SetPresent(M::ieAppInfo);
  message.m_tAppInfo.sName = services_.host->GetApplicationName();
  message.m_tAppInfo.sVersion = services_.host->GetVersionText();

  const CCommandLine& line = services_.host->CommandLine();
  CopySwitch(line, "ServiceProcessor", message.m_tServiceProcessorV1, message.m_abPresent[M::ieServiceProcessorV1]);
  CopySwitch(line, "ResellerModule", message.m_tResellerModuleV1, message.m_abPresent[M::ieResellerModuleV1]);

  // `route` is a reference, so this override is also seen by the caller.
  if (call != nullptr && call->GetOtherPartyType() == kOtherPartySipClient) route = kRouteServer;
  const bool peer =
      call != nullptr && (call->GetCallType() == kCallTypeP2PIn || call->GetCallType() == kCallTypeP2POut);
  if (peer) {
    // Only a peer call replaces -1 with its own id; a slot the caller names is kept.
    if (slot == -1) slot = call->GetId();
    message.m_tHeader.P2PMessage = true;
    message.SetPresent(M::ieSourceV3);
    message.m_tSourceV3.eType = M::ptClient;
    message.m_tSourceV3.sSource = UserName();
    message.m_tSourceV3.bPresentationRest = services_.host->IsCallerIdPresentationRestricted();
    message.m_tSourceV3.Country = call->GetCountry();
    // Peer messages draw on the call's own numbering and leave the engine's sequenceNumber_
    // untouched.
    message.m_tHeader.sequencenr = call->TakeSequenceNumber();
  } else {
    message.m_tHeader.P2PMessage = false;
    // With sequenceNumber_ at 7 this message carries 7 and the next server message 8, even if this
    // one then fails to encode.
    message.m_tHeader.sequencenr = sequenceNumber_++;
  }

  message.SetPresent(M::ieLanguageV1);
  message.m_tLanguageV1.language = static_cast<uint16_t>(services_.host->GetUserUILanguageId());

  // Everything but the key exchange is enciphered: the key exchange is what
  // brings the key.
  const bool encipher = message.m_tHeader.messagetype != M::mtKeyExchange;

  // Dumping before Encode means a message that fails to encode still shows up in the trace.
  if (IsDumpTraced()) {
    ZORV_TRACE("parameter:CVoipSignalingMessageV2");
    Ng::LogTrace::CTraceContext::GetInstance().Indent(kDumpIndent);
    TraceDump(message);
    Ng::LogTrace::CTraceContext::GetInstance().Unindent();
  }

  // kTransportRoom keeps space for the transport at the front of the buffer. The same `encipher`
  // value goes to Encode and to the transport, so the two agree.
  if (!message.Encode(peer ? M::kCheckToPeer : M::kCheckToServers, kTransportRoom, encipher)) {
    ZORV_TRACE("CKernel::Send - the message does not encode (error %u)", message.m_uiErrorCode);
    return false;
  }
  if (!services_.p2p->SendSignalingMessage(message.m_pucBuffer.get(), message.m_uiEncodedLength, encipher, route,
                                           slot)) {
    ZORV_TRACE("CKernel::Send - the transport refused the message");
    StateMachine(SERVER_ERROR, nullptr, nullptr);
    return false;
  }
  // With a server of version 1.0.1 or later other traffic counts as a
  // heartbeat: the next heartbeat is due a whole interval from now.
  if (serverSupports101_ && message.m_tHeader.messagetype != M::mtHeartbeat && route == kRouteServer) {
    services_.timerThread->RestartTimer(kTimerHeartbeat);
  }
  return true;
}

}  // namespace Zorv::Engine
