/*
 * Runs client TCP sessions over the VTP transport from a fixed table of slots; a slot's address is
 * both the session pointer the user holds and the context the transport hands back. Start claims a
 * slot and opens a channel, and Send buffers until the transport reports Connected. Transport
 * events pass through SlotOf, and those that end a session report to the user before the slot is
 * freed. Sessions started by service name get their server from the address selector, whose entry
 * is shared by sessions of that service; a failed or refused connect tries the next server in the
 * same slot.
 */
#include "vtp/sessions/VtpTcpServerSession.h"

#include "vtp/VtpTrace.h"

namespace Vtp::VtpTcpServerSession {
namespace {

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

// The transport's Refused event carries no reason of its own, so this text is reported together
// with kRefusedCode.
constexpr const char* kRefusedText = "Server refuses connection";

}  // namespace

namespace Private {

// ---- CWellknownServerAddressSelector ----

bool CWellknownServerAddressSelector::FetchAddress(const std::string& service, std::string& address,
                                                   int32_t& port) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CWellknownServerAddressSelector::FetchAddress");
  // The remembered entry decides: none yet means a fresh pick, an entry that has not failed is
  // used again so that sessions stay with one server, and a failed one moves on through the list.
  auto found = entries_.find(service);
  if (found == entries_.end()) return FetchRandomAddress(service, address, port);
  SEntry& entry = found->second;
  if (entry.state != kFailed) {
    address = entry.address;
    port = entry.port;
    Trace().Trace("* csWellknownresolv :%s:%d (state:unknown/success)", address.c_str(), port);
    return true;
  }
  return SelectOtherAddress(service, entry, address, port);
}

bool CWellknownServerAddressSelector::FetchRandomAddress(const std::string& service, std::string& address,
                                                         int32_t& port) {
  std::vector<SServerAddress> list;
  if (configuration_ == nullptr || !configuration_->IOs_Configuration_GetWellKnownServerAddressList(service, list) ||
      list.empty()) {
    Trace().Trace("* csWellknownresolv -> no address available");
    return false;
  }
  // The clock's milliseconds serve as the random number: 500 with three servers gives 500 % 3 = 2,
  // the last one. The empty list was ruled out above, so the modulo never divides by zero.
  const uint32_t index =
      static_cast<uint32_t>(configuration_->IOs_Configuration_GetMilliseconds()) % static_cast<uint32_t>(list.size());
  address = list[index].address;
  port = list[index].port;
  Trace().Trace("* iIndex      = %d", static_cast<int>(index));
  Trace().Trace("* csIpAddress = %s", address.c_str());
  Trace().Trace("* iPort       = %d", port);
  // Later calls for this service return this address until a failure is signalled. The index is
  // kept so that the retries can walk on from here.
  entries_[service] = SEntry{address, port, kUnknown, index, 0};
  Trace().Trace("* csWellknownresolv :%s:%u (random new)", address.c_str(), static_cast<unsigned>(port));
  return true;
}

bool CWellknownServerAddressSelector::SelectOtherAddress(const std::string& service, SEntry& entry,
                                                         std::string& address, int32_t& port) {
  // The list is read again at each retry, so a changed configuration takes effect; a list that is
  // now missing or empty ends the retries.
  std::vector<SServerAddress> list;
  const bool listed = configuration_ != nullptr &&
                      configuration_->IOs_Configuration_GetWellKnownServerAddressList(service, list) && !list.empty();
  if (listed) {
    ++entry.retries;
    // With three servers and a start at index 2, the first failure gives retries 1 and index 0,
    // the second retries 2 and index 1. The third gives retries 3, which is not below 3, so each
    // server has been tried once. With a single server the first failure is final.
    if (entry.retries < list.size()) {
      const uint32_t previous = entry.index;
      // The state stays kFailed until a connect succeeds, so another fetch before that moves on
      // one more step.
      entry.index = entry.index + 1 < list.size() ? entry.index + 1 : 0;
      entry.address = list[entry.index].address;
      entry.port = list[entry.index].port;
      Trace().Trace("* prev index:%d", static_cast<int>(previous));
      Trace().Trace("* new  index:%d", static_cast<int>(entry.index));
      address = entry.address;
      port = entry.port;
      Trace().Trace("* csWellknownresolv :%s:%d (state:failed)", address.c_str(), port);
      return true;
    }
  }
  // Forgetting the entry lets the next Start pick afresh with no retries counted. `entry` refers
  // to the erased element and must not be used after this.
  entries_.erase(service);
  Trace().Trace("* csWellknownresolv -> no address available");
  return false;
}

void CWellknownServerAddressSelector::SignalConnectSuccess(const std::string& service) {
  auto found = entries_.find(service);
  if (found == entries_.end()) return;
  found->second.state = kSuccess;
  // Gives the next failure the whole list again. The index stays, so further sessions go to the
  // server that answered.
  found->second.retries = 0;
  Trace().Trace("* success");
}

void CWellknownServerAddressSelector::SignalConnectFailed(const std::string& service) {
  auto found = entries_.find(service);
  if (found == entries_.end()) return;
  // Only marks the entry; the step to another server happens in the next FetchAddress.
  found->second.state = kFailed;
  Trace().Trace("* failed");
}

const CWellknownServerAddressSelector::SEntry* CWellknownServerAddressSelector::Entry(
    const std::string& service) const {
  auto found = entries_.find(service);
  // Points into entries_, so it must not be kept beyond the removal of that service's entry.
  return found == entries_.end() ? nullptr : &found->second;
}

// ---- CVtpTcpServerSessionPriv ----

CVtpTcpServerSessionPriv& CVtpTcpServerSessionPriv::GetInstance() {
  // Created on the first call and shared by the whole process; the facade at the end forwards to
  // it.
  static CVtpTcpServerSessionPriv instance;
  return instance;
}

CVtpTcpServerSessionPriv::CVtpTcpServerSessionPriv(CVtpSslTransport* transport) : transport_(transport) {}

CVtpSslTransport& CVtpTcpServerSessionPriv::Transport() {
  // Looked up at each use, so sessions built without a transport of their own use the process-wide
  // one.
  return transport_ != nullptr ? *transport_ : CVtpSslTransport::GetInstance();
}

CSessionInfo* CVtpTcpServerSessionPriv::ClaimSlot(std::string& errorText) {
  for (uint32_t step = 0; step < kSlotCount; ++step) {
    // The scan starts at the slot claimed last and wraps around the end of the table. If slot 2
    // was last and is still taken, slot 3 is tried next; if slot 2 is free again, it is reused at
    // once.
    const uint32_t index = (cursor_ + step) % kSlotCount;
    if (!slots_[index].inUse) {
      cursor_ = index;
      slots_[index].inUse = true;
      return &slots_[index];
    }
  }
  errorText = "No free sessions available";
  return nullptr;
}

void CVtpTcpServerSessionPriv::ResetSessionInfo(CSessionInfo& slot) {
  // Writes that were never sent are dropped here. The channel itself is not closed, so a caller
  // with a live channel must cancel it first.
  slot.pendingWrites.reset();
  // From here on SlotOf rejects events for this slot, and ClaimSlot may give the same address to a
  // new session.
  slot.inUse = false;
  slot.connected = false;
  slot.channel = nullptr;
  slot.callback = nullptr;
  slot.context = 0;
  slot.serviceName.clear();
  slot.wellknownAddress.clear();
  slot.wellknownPort = 0;
}

bool CVtpTcpServerSessionPriv::Start(uintptr_t context, const std::string& address, int32_t port,
                                     IVtpTcpServerSession* callback, CSessionInfo*& session, std::string& errorText) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::Start");
  Trace().Trace("* csAddress      :%s", address.c_str());
  Trace().Trace("* iPort          :%d", port);
  errorText.clear();
  CSessionInfo* slot = ClaimSlot(errorText);
  if (slot == nullptr) return false;
  Trace().Trace("* _iSessionIndex :%d", static_cast<int>(slot - slots_.data()));
  Trace().Trace("* pSessionInfo   :%p", static_cast<void*>(slot));
  slot->context = context;
  slot->callback = callback;
  // An empty name marks a session started by address: if its connect fails or is refused, that is
  // reported and no other server is tried.
  slot->serviceName.clear();
  // The slot's address travels as the context and comes back with each event, where SlotOf turns
  // it into the slot again.
  if (!Transport().TcpSessionStart(reinterpret_cast<uintptr_t>(slot), address, port, this, slot->channel,
                                   errorText)) {
    Trace().Trace("%s", errorText.c_str());
    ResetSessionInfo(*slot);
    return false;
  }
  // Set on success only; after a failure the caller's `session` keeps its old value.
  session = slot;
  return true;
}

bool CVtpTcpServerSessionPriv::Start(uintptr_t context, const std::string& serviceName,
                                     IVtpTcpServerSession* callback, CSessionInfo*& session, std::string& errorText) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::Start");
  Trace().Trace("* csWellknownServer :%s", serviceName.c_str());
  errorText.clear();
  // Checked before a slot is claimed, so there is nothing to undo.
  if (!selector_.HasConfiguration()) {
    errorText = "Config vector not set, init not called";
    return false;
  }
  CSessionInfo* slot = ClaimSlot(errorText);
  if (slot == nullptr) return false;
  Trace().Trace("* _iSessionIndex    :%d", static_cast<int>(slot - slots_.data()));
  Trace().Trace("* pSessionInfo      :%p", static_cast<void*>(slot));
  // The address is written straight into the slot, where a retry later replaces it.
  if (!selector_.FetchAddress(serviceName, slot->wellknownAddress, slot->wellknownPort)) {
    ResetSessionInfo(*slot);
    errorText = "Wellknown server [" + serviceName + "] could not be resolved or max retries exceeded";
    return false;
  }
  slot->context = context;
  slot->callback = callback;
  Trace().Trace("* TargetIpAddress   :%s:%d", slot->wellknownAddress.c_str(), slot->wellknownPort);
  if (!Transport().TcpSessionStart(reinterpret_cast<uintptr_t>(slot), slot->wellknownAddress, slot->wellknownPort,
                                   this, slot->channel, errorText)) {
    Trace().Trace("%s", errorText.c_str());
    // This Start does not try another server itself, but the mark makes the next FetchAddress for
    // the service move on to one.
    selector_.SignalConnectFailed(serviceName);
    ResetSessionInfo(*slot);
    return false;
  }
  session = slot;
  slot->serviceName = serviceName;
  return true;
}

void CVtpTcpServerSessionPriv::AddPendingWrite(CSessionInfo& slot, const uint8_t* bytes, uint32_t length,
                                               bool encryption) {
  Trace().Trace("Data is buffered because not connected");
  if (slot.pendingWrites) {
    Trace().Trace("Already data buffered for this connection, new data is added!");
  } else {
    slot.pendingWrites = std::make_unique<std::list<CSessionInfo::SPendingWrite>>();
  }
  // Copies the bytes, because the caller's buffer need not outlive the call. Each write keeps its
  // own encryption flag, and the list preserves the order.
  slot.pendingWrites->push_back({std::vector<uint8_t>(bytes, bytes + length), encryption});
}

void CVtpTcpServerSessionPriv::Send(CSessionInfo* session, Zorv::Ng::Messaging::CMessage& message, bool encryption) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::Send");
  // `session` must be a live session from Start; it is used here without a check, unlike in Cancel
  // and HoldReceiving.
  if (session->connected) {
    Trace().Trace("* Tcp Message  :%s", message.Dump().c_str());
    Transport().TcpSendData(session->channel, message, encryption);
    return;
  }
  message.Encode();
  // The encoded bytes end at GetEncodedEnd within the message's buffer, so their start is found by
  // counting back: an end of 100 and a length of 30 give 70. Encoding now makes the buffered copy
  // independent of later changes to the message.
  const uint32_t start = message.GetEncodedEnd() - message.GetEncodedLength();
  AddPendingWrite(*session, message.GetEncodedData() + start, message.GetEncodedLength(), encryption);
}

void CVtpTcpServerSessionPriv::Send(CSessionInfo* session, const uint8_t* bytes, uint32_t length, bool encryption) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::Send");
  if (session->connected) {
    Transport().TcpSendData(session->channel, bytes, length, encryption);
    return;
  }
  AddPendingWrite(*session, bytes, length, encryption);
}

void CVtpTcpServerSessionPriv::Cancel(CSessionInfo* session) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::Cancel");
  Trace().Trace("* pSessionInfo :%p", static_cast<void*>(session));
  // Null and already freed sessions are ignored, so a repeated Cancel does no harm while the slot
  // is free. A slot claimed again looks live, so users must drop the pointer once their session
  // has ended.
  if (session == nullptr || !session->inUse) return;
  // Needs the channel, so it comes before the reset. The user gets no callback for a session it
  // cancels itself.
  Transport().CancelSession(session->channel);
  ResetSessionInfo(*session);
}

void CVtpTcpServerSessionPriv::HoldReceiving(CSessionInfo* session, bool hold) {
  // A hold asked for before the session is connected has no effect and is not remembered, so it
  // must be asked for again afterwards.
  if (session == nullptr || !session->inUse || !session->connected || session->channel == nullptr) return;
  Transport().HoldAcknowledgements(session->channel, hold);
}

void CVtpTcpServerSessionPriv::ReportStopped(CSessionInfo& slot, int32_t code, const std::string& text) {
  // The callback comes before the reset, because it needs the context and the slot's address.
  // Afterwards the session pointer is dead for the user.
  if (slot.callback != nullptr) slot.callback->IVtpTcpServerSession_SessionStopped(&slot, slot.context, code, text);
  ResetSessionInfo(slot);
}

void CVtpTcpServerSessionPriv::ReportFailed(CSessionInfo& slot, int32_t code, const std::string& text) {
  // Same order as in ReportStopped; this is the end of a session by address that never got its
  // server.
  if (slot.callback != nullptr) slot.callback->IVtpTcpServerSession_SessionFailed(&slot, slot.context, code, text);
  ResetSessionInfo(slot);
}

void CVtpTcpServerSessionPriv::RetryConnectWellknown(CSessionInfo& slot, int32_t code, const std::string& text) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::RetryConnectWellknown");
  // The caller must have signalled the failure first, otherwise FetchAddress would return the same
  // server again. Slot and session pointer stay the same, so the user does not notice the change
  // of server, and writes still buffered go to the one that accepts.
  if (!selector_.FetchAddress(slot.serviceName, slot.wellknownAddress, slot.wellknownPort)) {
    Trace().Trace("Send end session because all servers have been tried");
    ReportStopped(slot, code, text);
    return;
  }
  // Receives the transport's own message, which is only traced. The user is told the code and text
  // of the failure that led to this retry.
  std::string errorText = text;
  if (!Transport().TcpSessionStart(reinterpret_cast<uintptr_t>(&slot), slot.wellknownAddress, slot.wellknownPort,
                                   this, slot.channel, errorText)) {
    Trace().Trace("%s", errorText.c_str());
    ReportStopped(slot, code, text);
  }
}

CSessionInfo* CVtpTcpServerSessionPriv::SlotOf(const CVtpChannel* channel, uintptr_t context) {
  auto* slot = reinterpret_cast<CSessionInfo*>(context);
  // The range is tested before the slot is read, since the context is a bare number until then.
  // The channel must match as well: a slot that was freed and claimed again, or that moved on to
  // another server, has a new channel, and late events of the old one are dropped here.
  if (slot < slots_.data() || slot >= slots_.data() + kSlotCount || !slot->inUse || slot->channel != channel) {
    Trace().Trace("Event for an unknown session ignored");
    return nullptr;
  }
  return slot;
}

void CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Connected(CVtpChannel* channel, uintptr_t context) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Connected");
  CSessionInfo* slot = SlotOf(channel, context);
  if (slot == nullptr) return;
  // Later Sends now go straight to the transport. The user gets no callback for this; it learns of
  // it only through what the server sends.
  slot->connected = true;
  if (slot->pendingWrites) {
    for (const CSessionInfo::SPendingWrite& write : *slot->pendingWrites) {
      Transport().TcpSendData(slot->channel, write.bytes.data(), static_cast<uint32_t>(write.bytes.size()),
                              write.encryption);
    }
    // Sent once: a later reconnect of a retried session must not repeat them.
    slot->pendingWrites->clear();
  }
  // Makes this server the one that further sessions of the service start with.
  if (!slot->serviceName.empty()) selector_.SignalConnectSuccess(slot->serviceName);
}

void CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Data(CVtpChannel* channel, uintptr_t context, const uint8_t* bytes,
                                                      uint32_t length) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Data");
  CSessionInfo* slot = SlotOf(channel, context);
  if (slot == nullptr) return;
  // The bytes are passed on without a copy, so the user has to take what it needs during the call.
  if (slot->callback != nullptr) slot->callback->IVtpTcpServerSession_Data(slot, slot->context, bytes, length);
}

void CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Stopped(CVtpChannel* channel, uintptr_t context, int32_t reasonCode,
                                                         const std::string& reason) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Stopped");
  CSessionInfo* slot = SlotOf(channel, context);
  if (slot == nullptr) return;
  // A stop is final even for a session by service name: no other server is tried, and the peer's
  // reason goes to the user.
  ReportStopped(*slot, reasonCode, reason);
}

void CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_StopRequest(CVtpChannel* channel, uintptr_t context) {
  CVtpTraceOperation operation(
      "Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_StopRequest");
  CSessionInfo* slot = SlotOf(channel, context);
  if (slot == nullptr) return;
  // The slot and its channel stay open; the session goes on until the user cancels it or the
  // transport reports its end.
  if (slot->callback != nullptr) slot->callback->IVtpTcpServerSession_StopRequest(slot, slot->context);
}

void CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_ConnectFailed(CVtpChannel* channel, uintptr_t context,
                                                               int32_t reasonCode, const std::string& reason) {
  CVtpTraceOperation operation(
      "Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_ConnectFailed");
  CSessionInfo* slot = SlotOf(channel, context);
  if (slot == nullptr) return;
  if (slot->serviceName.empty()) {
    ReportFailed(*slot, reasonCode, reason);
    return;
  }
  // Has to come before the retry, which relies on the failed state to choose another server.
  selector_.SignalConnectFailed(slot->serviceName);
  RetryConnectWellknown(*slot, reasonCode, reason);
}

void CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Refused(CVtpChannel* channel, uintptr_t context) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::Private::CVtpTcpServerSessionPriv::IVtpProtocolRxVtp_Refused");
  CSessionInfo* slot = SlotOf(channel, context);
  if (slot == nullptr) return;
  if (slot->serviceName.empty()) {
    ReportFailed(*slot, kRefusedCode, kRefusedText);
    return;
  }
  // Sends made from now on must be buffered again until the next server reports Connected;
  // otherwise they would go to the channel that refused.
  slot->connected = false;
  selector_.SignalConnectFailed(slot->serviceName);
  RetryConnectWellknown(*slot, kRefusedCode, kRefusedText);
}

}  // namespace Private

// ---- the facade ----

bool CVtpTcpServerSession::Start(uintptr_t context, const std::string& address, int32_t port,
                                 IVtpTcpServerSession* callback, CSessionInfo*& session, std::string& errorText) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::CVtpTcpServerSession::Start");
  // The overloads here and below need the process-wide sessions to be configured only for a start
  // by service name; a start by address does not use the selector.
  return Private::CVtpTcpServerSessionPriv::GetInstance().Start(context, address, port, callback, session, errorText);
}

bool CVtpTcpServerSession::Start(uintptr_t context, const std::string& serviceName, IVtpTcpServerSession* callback,
                                 CSessionInfo*& session, std::string& errorText) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::CVtpTcpServerSession::Start");
  return Private::CVtpTcpServerSessionPriv::GetInstance().Start(context, serviceName, callback, session, errorText);
}

void CVtpTcpServerSession::Send(CSessionInfo* session, Zorv::Ng::Messaging::CMessage& message, bool encryption) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::CVtpTcpServerSession::Send");
  Private::CVtpTcpServerSessionPriv::GetInstance().Send(session, message, encryption);
}

void CVtpTcpServerSession::Send(CSessionInfo* session, const uint8_t* bytes, uint32_t length, bool encryption) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::CVtpTcpServerSession::Send");
  Private::CVtpTcpServerSessionPriv::GetInstance().Send(session, bytes, length, encryption);
}

void CVtpTcpServerSession::Cancel(CSessionInfo* session) {
  CVtpTraceOperation operation("Vtp::VtpTcpServerSession::CVtpTcpServerSession::Cancel");
  Private::CVtpTcpServerSessionPriv::GetInstance().Cancel(session);
}

void CVtpTcpServerSession::HoldReceiving(CSessionInfo* session, bool hold) {
  Private::CVtpTcpServerSessionPriv::GetInstance().HoldReceiving(session, hold);
}

}  // namespace Vtp::VtpTcpServerSession
