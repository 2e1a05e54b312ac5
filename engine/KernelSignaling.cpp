// How signalling reaches its owner: the five callbacks of the peer-to-peer
// layer, the bytes of the VTP connection-server session, and the routing of
// every decoded message by slot and call id to a call, click-to-call or
// peer-to-peer session, to a new inbound session, or to the server-message
// dispatch (CSMessage, KernelDispatch.cpp).
//
// The engine never reads a socket: the peer-to-peer layer and the VTP
// session call in on their own threads, and every entry here takes the
// framework lock for its whole run (the legacy codec keeps process-wide
// state, so no two threads decode at once).
#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "engine/KernelSessionHost.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/util/VersionNumber.h"
#include "messaging/CalvanetAndConnectionServerMessage.h"
#include "messaging/ErrorServerMessage.h"
#include "p2p/facade/P2PReference.h"
#include "p2p/session/MessageMediaInfo.h"
#include "p2p/session/P2PSession.h"
#include "platform/Text.h"
#include "signalling/SignalingDump.h"
#include "vtp/requests/SessionBase.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using M = CVoipSignalingMessageV2;
using Ng::Messaging::CCalvanetAndConnectionServerMessage;

namespace {

constexpr int kSlots = 64;
constexpr int kNoSlot = 64;  // also the connection server in connection reports
constexpr uint32_t kFormatLegacy = 0;
constexpr uint32_t kClassSignalling = 0;
constexpr uint32_t kClassMedia = 64;
constexpr uint32_t kClassTest = 128;
constexpr uint32_t kSessionTypeCall = 1;
constexpr uint32_t kSessionTypePicture = 5;
constexpr int kPeerSessionTestTimeoutMs = 2000;
constexpr uint32_t kCallEndCleanupMs = 2000;
constexpr uint32_t kClick2CallSarClosed = 13;
constexpr uint32_t kLogoffMissingElement = 4;
constexpr int32_t kRouteRawToServer = 4;
constexpr int kSlotRawToServer = -2;
// The oldest client a picture exchange is accepted from: the first version
// of this program (0.1; every version of it has the exchange). A gate of
// 4.1 build 462 would refuse every client of this program, whose versions
// start at 0.1.
constexpr int32_t kPictureMajor = 0, kPictureMinor = 1, kPictureBuild = 0;
// Heartbeat determination reports.
constexpr uint32_t kHeartbeatIntermediate = 6;
constexpr uint32_t kHeartbeatFinal = 7;

}  // namespace

// ---- Lookups by slot ----

int CKernel::GetSlotKind(int id) {
  if (id < 0 || id >= kSlots || services_.p2p == nullptr) return 0;
  CP2PReference* reference = services_.p2p->GetReference(id);
  return reference != nullptr ? static_cast<int>(reference->GetKind()) : 0;
}

IKernelCall* CKernel::GetCall(int id) {
  if (GetSlotKind(id) != CP2PReference::kCall) return nullptr;
  return dynamic_cast<IKernelCall*>(services_.p2p->GetReference(id));
}

CP2PSession* CKernel::GetP2PSession(int id) {
  if (GetSlotKind(id) != CP2PReference::kSession) return nullptr;
  return dynamic_cast<CP2PSession*>(services_.p2p->GetReference(id));
}

IKernelClick2Call* CKernel::GetClick2Call(int id) {
  if (GetSlotKind(id) != CP2PReference::kClick2Call) return nullptr;
  return dynamic_cast<IKernelClick2Call*>(services_.p2p->GetReference(id));
}

// ---- Decoding ----

void CKernel::HandleSignalingMessage(int slot, const uint8_t* bytes, uint32_t length, uint32_t checkKind) {
  CFrameworkLock lock;
  ZORV_TRACE("CKernel::ClassP2PCallBack");
  M message;
  if (!message.Decode(checkKind, bytes, length, true)) {
    HandleUndecodable(message, bytes, length, slot);
    return;
  }
  TraceAndRoute(slot, message, false);
}

void CKernel::TraceAndRoute(int slot, const M& message, bool p2p) {
  if (IsDumpTraced()) {
    ZORV_TRACE("parameter:bCommunicationIsP2P    {%s}", p2p ? "yes" : "no");
    ZORV_TRACE("parameter:CVoipSignalingMessageV2");
    TraceDump(message);
    if (message.IsPresent(M::ieNgErrorServerMessage)) {
      Ng::Messaging::CErrorServerMessage error;
      if (message.m_tNgErrorServerMessage.GetMessage(error)) {
        ZORV_TRACE("parameter:CErrorServerMessage");
        ZORV_TRACE("%s", error.Dump().c_str());
      }
    }
  }
  HandleSignalingMessage(slot, message);
}

// A message that does not decode is an error of the connection; a server's
// message that lacks a mandatory element ends the session with the server,
// which is told why (the dump masks secrets). Whether it is the server's
// comes from where the bytes arrived: a peer writes its header itself, and
// clearing its flag must not let it end our session.
void CKernel::HandleUndecodable(const M& partial, const uint8_t* bytes, uint32_t length, int slot) {
  ZORV_TRACE("CKernel::HandleSignalingMessage - the message does not decode (error %u)", partial.m_uiErrorCode);
  StateMachine(MESSAGE_ERROR, nullptr, nullptr);
  if (partial.m_uiErrorCode != M::errMandatoryIEMissing || slot != -1) return;
  IEHeaderV2 header;
  M probe;
  if (!probe.DecodeHeader(bytes, length, header) || header.P2PMessage) return;
  SendClientErrorMessage();
  const SLogoffReason reason{kLogoffMissingElement,
                             Platform::Format("Missing mandatory IE in message:\n%s", partial.Dump().c_str())};
  SendLogoffMessage(&reason);
  SetState(NULL_STATE);
  ScheduleReconnect();
}

void CKernel::ScheduleReconnect() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ScheduleReconnect");
  if (state_ == NULL_STATE) StartTimer(kTimerReConnect);
}

// ---- Routing ----

void CKernel::HandleSignalingMessage(int slot, const M& message) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::HandleSignalingMessage");
  // Bytes on a call's path are its peer's whatever the header says; a
  // relayed message of another user may only lose rights by its flag.
  const bool peer = slot != -1 || message.m_tHeader.P2PMessage;
  if (message.IsPresent(M::ieWindowMsgV1)) {
    DeliverToUserInfoWindow(message, peer);
    return;
  }
  const bool sessionStart = message.m_tHeader.messagetype == M::mtSessionStart;
  if (sessionStart) {
    slot = -1;
  } else if (slot == -1 && message.IsPresent(M::ieCallIdV1)) {
    const IECallIdV1& callId = message.m_tCallIdV1;
    if (!callId.bInitiator) {
      // The receiver's own slot; an id outside the table names no slot.
      slot = callId.uiCallId < static_cast<uint32_t>(kSlots) ? static_cast<int>(callId.uiCallId) : kNoSlot;
    } else if (!peer) {
      slot = services_.p2p->FindSlotByServerCallId(callId.uiCallId);
    } else if (message.IsPresent(M::ieClientIdentifierV1)) {
      const IEClientIdentifierV1& client = message.m_tClientIdentifierV1;
      slot = services_.p2p->FindSlotByPeer(client.uiConnectionServerId, client.uiSessionId, callId.uiCallId);
    }
  }
  if (slot != -1) {
    RouteToSlot(slot, message, peer);
    return;
  }
  if (peer) {
    if (!sessionStart) return;  // a peer reaches the engine only to start something
    if (!message.IsPresent(M::ieSessionTypeV1) || message.m_tSessionTypeV1.eSessionType == kSessionTypeCall) {
      HandleInboundCallOffer(message);
    } else {
      StartInboundPeerSession(message);
    }
    return;
  }
  if (message.m_tHeader.messagetype == M::mtHeartbeatResponse) {
    // Answered, whatever the dispatch later makes of it.
    StopTimer(kTimerHeartbeatResponseTimeout);
    heartbeatAnswered_ = true;
  }
  CSMessage(message);
}

void CKernel::RouteToSlot(int slot, const M& message, bool peer) {
  if (!peer) {
    if (IKernelClick2Call* click = GetClick2Call(slot)) {
      click->MessageFromOtherParty(message);
      return;
    }
  }
  if (IKernelCall* call = GetCall(slot)) {
    call->MessageFromOtherParty(message);
  } else if (CP2PSession* session = GetP2PSession(slot)) {
    // The server also speaks for a session whose peer it relays.
    session->MessageFromOtherParty(message);
  } else {
    ZORV_TRACE("CKernel::HandleSignalingMessage - nothing in slot %d, message dropped", slot);
  }
}

bool CKernel::IP2PSessionWindow_Post(uint32_t messageId, uint32_t code,
                                     std::unique_ptr<SP2PSessionNotification>& record) {
  if (!CanPostUi() || record == nullptr) return false;
  return services_.bus->Post(uiWindow_, messageId, code, 0, MakePayload(std::move(*record)));
}

void CKernel::StartInboundPeerSession(const M& message) {
  if (services_.sessionHost == nullptr) {
    ZORV_TRACE("CKernel::HandleSignalingMessage - no session host, session start dropped");
    return;
  }
  auto* session = new CP2PSession(*services_.sessionHost, this, sessionMessage_);
  if (message.m_tSessionTypeV1.eSessionType == kSessionTypePicture) {
    session->SetMinimalOtherPartyVersion(kPictureMajor, kPictureMinor, kPictureBuild, Ng::CVersionNumber::kUnset);
  }
  // A started session holds its slot and ends itself; a refused one is ours.
  if (!session->StartInbound(message, kPeerSessionTestTimeoutMs)) delete session;
}

void CKernel::EndAllSessions(uint32_t endCause, bool endClickToCalls) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::EndAllSessions");
  for (int slot = 0; slot < kSlots; ++slot) {
    if (IKernelCall* call = GetCall(slot)) {
      call->End("", endCause, kCallEndCleanupMs);
    } else if (CP2PSession* session = GetP2PSession(slot)) {
      session->End(endCause);
    } else if (IKernelClick2Call* click = GetClick2Call(slot)) {
      if (endClickToCalls) {
        click->End("", endCause);
      } else {
        click->Stop();
      }
    }
  }
}

// ---- The peer-to-peer layer's callbacks ----

void CKernel::ClassP2PCallBack(uint32_t kind, int slot, const uint8_t* bytes, uint32_t length, bool p2p,
                               uint16_t sequence, bool isNg) {
  CFrameworkLock lock;
  if (slot >= 0 && p2p) {
    if (IKernelCall* call = GetCall(slot)) call->SetDirectCommunication();
  }
  switch (kind) {
    case kClassSignalling: {
      KERNEL_ENTRY("CKernel::ClassP2PCallBack");
      if (isNg) {
        HandleEnvelope(bytes, length, slot);
        return;
      }
      M message;
      if (!message.Decode(M::kCheckPeerToPeerReceived, bytes, length, true)) {
        HandleUndecodable(message, bytes, length, slot);
        return;
      }
      TraceAndRoute(slot, message, p2p);
      return;
    }
    case kClassMedia:
      if (IKernelCall* call = GetCall(slot)) call->RemoteData(bytes, length, sequence);
      return;
    case kClassTest:
      if (IKernelCall* call = GetCall(slot)) {
        call->TestMessage();
      } else if (CP2PSession* session = GetP2PSession(slot)) {
        session->TestMessage();
      }
      return;
    default:
      return;
  }
}

// An envelope behind the leading byte: a legacy message to route, and a
// user notification, which is answered at once with the same envelope.
void CKernel::HandleEnvelope(const uint8_t* bytes, uint32_t length, int slot) {
  if (length < 1) return;
  CCalvanetAndConnectionServerMessage envelope;
  if (!envelope.Decode(bytes + 1, length - 1)) return;
  if (envelope.m_cVoipSignalingMessage.IsPresent()) {
    const auto& field = envelope.m_cVoipSignalingMessage.cMessage;
    M message;
    if (message.Decode(M::kCheckPeerToPeerReceived, field.GetData(), field.GetLength(), false)) {
      TraceAndRoute(slot, message, false);
    } else {
      HandleUndecodable(message, field.GetData(), field.GetLength(), slot);
    }
  }
  if (envelope.m_cUserNotificationClientMessage.IsPresent()) {
    auto* receiver = new CUNSSessionReceiver;
    receiver->Init(envelope.m_cUserNotificationClientMessage.cMessage.Get());
    receiver->Start();  // it ends itself
    envelope.SetNotificationDelivered();
    uint32_t encodedLength = 0;
    const uint8_t* encoded = envelope.EncodeForDirectLink(encodedLength);
    std::vector<uint8_t> acknowledgement(encoded, encoded + encodedLength);
    int32_t route = kRouteRawToServer;
    services_.p2p->SendSignalingMessage(acknowledgement.data(), encodedLength, false, route, kSlotRawToServer);
  }
}

void CKernel::IConnectionServerSession_Data(uintptr_t, const uint8_t* bytes, uint32_t length) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IConnectionServerSession_Data");
  CCalvanetAndConnectionServerMessage envelope;
  if (!envelope.Decode(bytes, length)) {
    ZORV_TRACE("Decode of m_msgCalvanetAndConnectionServerMessage failed");
    return;
  }
  if (!envelope.m_cVoipSignalingMessage.IsPresent()) {
    ZORV_TRACE("m_cVoipSignalingMessage is not present");
    return;
  }
  const auto& field = envelope.m_cVoipSignalingMessage.cMessage;
  std::vector<uint8_t> data(field.GetData(), field.GetData() + field.GetLength());
  if (data.size() > 1 && (data[0] & 1) != 0 && serverCipherSet_) {
    services_.keyContainer->Decrypt(data.data() + 1, static_cast<uint32_t>(data.size() - 1), true, 0);
  }
  M message;
  if (!message.Decode(M::kCheckConnectionServerSession, data.data(), static_cast<uint32_t>(data.size()), true)) {
    ZORV_TRACE("Decode of CVoipSignalingMessageV2 failed");
    return;
  }
  if (IsDumpTraced()) {
    ZORV_TRACE("Message from connectionserver:");
    TraceDump(message);
  }
  HandleSignalingMessage(-1, message);
}

void CKernel::P2PConnectionCallBack(const SP2PConnectionReport& report) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::P2PConnectionCallBack");
  ZORV_TRACE("* layer %u code %u https %d slot %d reason %u", report.layer, report.code, report.https ? 1 : 0,
             report.slot, report.reason);
  if (report.layer == SP2PConnectionReport::kLink) {
    if (report.code == 0) {
      StateMachine(HTTPS_OK, nullptr, nullptr);
    } else if (report.code == 8) {
      if (report.slot == kNoSlot) StateMachine(report.https ? HTTPS_CLOSED : UDP_STOPPED, nullptr, nullptr);
    } else {
      StateMachine(HTTPS_FAIL, nullptr, nullptr);
    }
    return;
  }
  if (report.layer != SP2PConnectionReport::kSegmentation || report.code != 8) return;
  if (report.slot == kNoSlot) {
    if (report.reason <= 1) StateMachine(SERVER_TIMEOUT, nullptr, nullptr);
    return;
  }
  // The segmentation layer gave up on a slot: its owner ends what it runs.
  if (IKernelCall* call = GetCall(report.slot)) {
    call->ServerTimeout();
  } else if (CP2PSession* session = GetP2PSession(report.slot)) {
    session->SarCloseEvent(report.reason);
  } else if (IKernelClick2Call* click = GetClick2Call(report.slot)) {
    click->StateMachine(kClick2CallSarClosed);
  }
}

void CKernel::P2PCallSetupCallback(uint32_t code, int slot, const SMediaDescription& media) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::P2PCallSetupCallback");
  ZORV_TRACE("* code %u slot %d", code, slot);
  if (IKernelCall* call = GetCall(slot)) {
    call->P2PNATMessage(code, media);
  } else if (CP2PSession* session = GetP2PSession(slot)) {
    session->P2PNATMessage(code, FromNeutralMedia(media));
  }
}

void CKernel::P2PNatDetectionCallback(uint32_t code) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::P2PNatDetectionCallback");
  ZORV_TRACE("* code %u", code);
  switch (code) {
    case 0: StateMachine(NAT_OK, nullptr, nullptr); break;
    case 1: StateMachine(NAT_SWITCH, nullptr, nullptr); break;
    case 3: StateMachine(NAT_FAIL, nullptr, nullptr); break;
    default: break;
  }
}

void CKernel::P2PHeartbeatDeterminationCallBack(uint32_t kind, uint32_t intervalMs) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::P2PHeartbeatDeterminationCallBack");
  ZORV_TRACE("* kind %u interval %u", kind, intervalMs);
  if (kind != kHeartbeatIntermediate && kind != kHeartbeatFinal) return;
  // An intermediate result only ever lengthens the interval.
  const bool change = kind == kHeartbeatIntermediate ? intervalMs > heartbeatIntervalMs_
                                                     : intervalMs != heartbeatIntervalMs_;
  if (change) {
    heartbeatIntervalMs_ = intervalMs;
    SendHeartBeatMessage(static_cast<int32_t>(intervalMs));
    StartTimer(kTimerHeartbeat);
  }
  if (kind == kHeartbeatFinal) SendStatsMessage(intervalMs);
}

}  // namespace Zorv::Engine
