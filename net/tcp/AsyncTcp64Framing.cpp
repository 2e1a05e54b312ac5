// The framing of the engine's links: each link's CLinkProtocol (frame
// reader, type detection, watchdog, capability test and identification
// exchange) wired to the engine, and flow control.
#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "net/tcp/AsyncTcp64Private.h"
#include "platform/Text.h"

namespace Zorv::Ng::Connections {

namespace {

constexpr const char* kWatchdogTimerName = "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::StartWatchdogTimer";
constexpr const char* kReadSignalText =
    "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::ReadSignal - Closed by other party, or acknowledged for "
    "gracefull shutdown";

}  // namespace

// ---- facade ----

bool CAsyncTcp64::GetOtherPartyInformation(uint32_t link, SOtherPartyInformation& information) {
  CPrivate::CEngineLock lock(*p_);
  CPrivate::SLink* record = p_->FindLink(link);
  return record && p_->GetOtherPartyInformation(*record, information);
}

void CAsyncTcp64::SetLinkServices(ILinkIdentityServices* identity, IWatchdogStatus* status) {
  CPrivate::CEngineLock lock(*p_);
  p_->identity_.SetServices(identity ? *identity : p_->defaultIdentity_);
  p_->watchdogStatus_ = status;
}

// ---- the engine's side ----

int CAsyncTcp64::CPrivate::WriteFrameHeader(uint32_t type, uint32_t length, uint8_t* header) {
  // Links of this engine are of types 0 to 3 (the engine refuses others).
  if (type > kConnectionTypeRaw) return -1;
  return Connections::WriteFrameHeader(type, length, header);
}

CAsyncTcp64::CPrivate::SLinkFraming& CAsyncTcp64::CPrivate::Framing(SLink& link) {
  if (!link.framing) link.framing = std::make_unique<SLinkFraming>(*this, link, link.connectionType);
  return *link.framing;
}

void CAsyncTcp64::CPrivate::ReadFrames(SLink& link, const uint8_t* data, size_t bytes) {
  Framing(link).protocol.OnReceived(data, bytes);
}

void CAsyncTcp64::CPrivate::OnOutboundConnected(SLink& link) { Framing(link).protocol.OnConnected(); }

void CAsyncTcp64::CPrivate::StartWatchdogTimer(uint32_t reference, uint32_t) {
  // The protocol starts the timer only on a type-1 link, with an interval,
  // a watchdog the other party did not disable and no timer running.
  if (SLink* link = FindLink(reference)) Framing(*link).protocol.StartWatchdog();
}

void CAsyncTcp64::CPrivate::StopWatchdogTimer(uint32_t reference) {
  SLink* link = FindLink(reference);
  if (link && link->framing) link->framing->protocol.StopWatchdog();
}

void CAsyncTcp64::CPrivate::OnConnectionTypeChanged(SLink& link, uint32_t) {
  Framing(link).protocol.SetConnectionType(link.connectionType);
}

void CAsyncTcp64::CPrivate::OnLinkRemoving(SLink& link) {
  if (link.flowControl) flowControl_.Unregister(link.reference);
  if (!link.framing) return;
  // The timer goes with the link; a late report still raised is cleared.
  if (link.framing->protocol.OnRemoved() && !link.disableWatchdogFcr) {
    SendWatchdogStatus(link, SWatchdogStatus::kTypeOk);
  }
}

void CAsyncTcp64::CPrivate::RegisterFlowControl(SLink& link) { flowControl_.Register(link.reference); }

int CAsyncTcp64::CPrivate::FlowControlWrite(SLink& link, const void* data, uint32_t length,
                                            std::optional<uint32_t> userValue, SConnectionError* error) {
  std::vector<uint8_t> frame;
  switch (flowControl_.Send(link.reference, static_cast<const uint8_t*>(data), length, frame)) {
    case CLinkFlowControl::ESend::kNotRegistered:
      return 0;
    case CLinkFlowControl::ESend::kSendNow: {
      const uint8_t* piece = frame.data();
      const auto size = static_cast<uint32_t>(frame.size());
      return SendDataArray(link.reference, &piece, &size, 1, userValue, error) ? 1 : 3;
    }
    case CLinkFlowControl::ESend::kQueued:
      return 2;
    case CLinkFlowControl::ESend::kRefused:
      break;
  }
  SetError(error, eFlowControlMaxQueuedMessagesReached, CLinkFlowControl::kQueueFullDetail);
  return 3;
}

bool CAsyncTcp64::CPrivate::FlowControlReceive(SLink& link, const uint8_t*& data, uint32_t& length) {
  std::vector<uint8_t> reply;
  size_t offset = 0;
  const uint32_t reference = link.reference;
  const CLinkFlowControl::EReceive outcome = flowControl_.Receive(reference, data, length, reply, offset);
  if (outcome == CLinkFlowControl::EReceive::kNothing) return false;
  // The acknowledgement, or the oldest waiting payload: a frame of its own.
  const uint8_t* piece = reply.data();
  const auto size = static_cast<uint32_t>(reply.size());
  SendDataArray(reference, &piece, &size, 1, std::nullopt, nullptr);
  if (outcome == CLinkFlowControl::EReceive::kSendQueued) return false;
  data += offset;
  length -= static_cast<uint32_t>(offset);
  return true;
}

bool CAsyncTcp64::CPrivate::GetOtherPartyInformation(SLink& link, SOtherPartyInformation& information) {
  CLinkProtocol& protocol = Framing(link).protocol;
  if (!protocol.OtherParty().known) {
    SOtherPartyInformation portal;
    if (identity_.Services().GetPortalLinkInformation(link.reference, portal)) {
      portal.known = true;
      protocol.SetOtherParty(portal);
    }
  }
  if (!protocol.OtherParty().known) return false;
  information = protocol.OtherParty();
  return true;
}

void CAsyncTcp64::CPrivate::SendWatchdogStatus(SLink& link, uint32_t type) {
  if (!watchdogStatus_) return;
  SWatchdogStatus status;
  status.type = type;
  status.handle = Platform::Format("%p", reinterpret_cast<void*>(static_cast<uintptr_t>(link.reference)));
  status.ipAddress = link.remoteAddressText;
  // On behalf of the other party, when it is known.
  SOtherPartyInformation other;
  GetOtherPartyInformation(link, other);
  SetOnBehalfOf(other, status);
  watchdogStatus_->SendWatchdogStatus(status);
}

void CAsyncTcp64::CPrivate::CWatchdogTimer::ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) {
  CEngineLock hold(engine_);
  // A tick for a link that is gone does nothing.
  SLink* link = engine_.FindLink(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context)));
  if (!link || !link->framing || link->framing->watchdogTimer != handle) return;
  link->framing->protocol.OnWatchdogTick();
}

// ---- what a link's protocol asks ----

uint64_t CAsyncTcp64::CPrivate::CLinkHost::ProtocolNow() { return engine_.Now(); }

void CAsyncTcp64::CPrivate::CLinkHost::SendControlFrame(EMessageType messageType) {
  // A control frame that cannot be sent is dropped. A watchdog request is
  // then not sent again: it counts as unanswered (reported late, and the link
  // ends when no answer comes within two intervals).
  const auto frame = ControlFrame(messageType);
  engine_.SendControl(link_.reference, frame.data(), static_cast<uint32_t>(frame.size()));
}

void CAsyncTcp64::CPrivate::CLinkHost::SendRecordFrame(EMessageType messageType, std::span<const uint8_t> record) {
  std::vector<uint8_t> frame;
  AppendFrame(kConnectionTypeZorvAsync, record, frame, messageType);
  engine_.SendControl(link_.reference, frame.data(), static_cast<uint32_t>(frame.size()));
}

bool CAsyncTcp64::CPrivate::CLinkHost::DeliverData(const uint8_t* data, size_t length) {
  const uint32_t reference = link_.reference;
  engine_.DeliverData(reference, data, static_cast<uint32_t>(length));
  return engine_.FindLink(reference) != nullptr;
}

void CAsyncTcp64::CPrivate::CLinkHost::StartWatchdogTimer() {
  engine_.Timers().StartTimer(engine_.watchdogInterval_, /*repeating=*/true, &engine_.watchdogTimer_,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(link_.reference)),
                              &link_.framing->watchdogTimer, kWatchdogTimerName);
}

void CAsyncTcp64::CPrivate::CLinkHost::StopWatchdogTimer() {
  TimersV2::TimerHandle& timer = link_.framing->watchdogTimer;
  if (timer == TimersV2::kNoTimer) return;
  engine_.Timers().StopTimer(timer);
  timer = TimersV2::kNoTimer;
}

bool CAsyncTcp64::CPrivate::CLinkHost::LinkConnected() {
  Net::Io::SEndpoint remote;
  int systemError = 0;
  return !link_.closing && link_.io != Net::Io::kNoLink &&
         engine_.port_.GetRemoteEndpoint(link_.io, remote, systemError);
}

void CAsyncTcp64::CPrivate::CLinkHost::EndLinkFrameTooLarge(uint64_t) {
  // The owner hears of the receive that could not go on.
  engine_.SetEndReason(link_, EEndKind::kLink, kReadSignalText, eClosedByLocalOrRemoteHost, 0);
  link_.reasonFixed = true;
  engine_.CloseConnection(link_.reference, /*immediate=*/true, nullptr);
}

void CAsyncTcp64::CPrivate::CLinkHost::CloseLinkByWatchdog() {
  link_.closedByWatchdog = true;
  engine_.EndLink(link_);
}

void CAsyncTcp64::CPrivate::CLinkHost::WatchdogLate(uint64_t) {
  if (!link_.disableWatchdogFcr) engine_.SendWatchdogStatus(link_, SWatchdogStatus::kTypeError);
}

void CAsyncTcp64::CPrivate::CLinkHost::WatchdogOnTime(uint64_t) {
  if (!link_.disableWatchdogFcr) engine_.SendWatchdogStatus(link_, SWatchdogStatus::kTypeOk);
}

void CAsyncTcp64::CPrivate::CLinkHost::RemotePeerKey(uint32_t& address, uint32_t& port) {
  // As the link's socket address stores them.
  address = htonl(link_.remoteAddress);
  port = htons(link_.remotePort);
}

void CAsyncTcp64::CPrivate::CLinkHost::LinkTypeChanged(uint32_t connectionType) {
  link_.connectionType = connectionType;
}

}  // namespace Zorv::Ng::Connections
