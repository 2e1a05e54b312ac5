// The engine's two request tables, the time-outs of every request, and the
// UI codes it posts to the main window.
//
// A view's request (StartRequest) gets a query id and waits in the first
// table; every server message with that id is copied to the view's window
// (CompleteRequest, from the dispatch). A relay request (verification or
// user server) waits in the second table for its one answer. Each request
// has a time-out on the framework timers: when it passes, the window gets
// its time-out notice or the requester its failure, once, and the request
// is gone, so a late answer finds nothing to complete.
#include "engine/Kernel.h"
#include "engine/KernelEntry.h"
#include "engine/brand/EngineSettings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/TraceContext.h"
#include "signalling/SignalingDump.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using M = CVoipSignalingMessageV2;

namespace {

constexpr const char* kRequestTimeoutValue = "RequestTimeoutMs";
constexpr int32_t kRouteToServer = 1;
constexpr uint32_t kReplyNotice = 0;
constexpr uint32_t kTimeoutNotice = 1;
constexpr uint32_t kDumpIndent = 10;

uint16_t NextQueryId(uint16_t id) { return id >= CKernel::kLastQueryId ? 1 : static_cast<uint16_t>(id + 1); }

uint32_t NoticeParam(uint16_t queryId, uint32_t notice) { return static_cast<uint32_t>(queryId) * 65536u + notice; }

}  // namespace

// ---- The records ----

bool CKernel::TRequestData::Handle(INotificationBus& bus, const M& reply) {
  if (window == kNoWindow || !bus.IsWindow(window)) return false;
  bus.Post(window, messageId, NoticeParam(queryId, kReplyNotice), 0, MakePayload(M(reply)));
  if (replies != -1) --replies;
  return true;
}

void CKernel::TRequestData::Timeout(INotificationBus& bus) const {
  if (window == kNoWindow || !bus.IsWindow(window)) return;
  bus.Post(window, messageId, NoticeParam(queryId, kTimeoutNotice), 0, nullptr);
}

// ---- Time-outs ----

uint32_t CKernel::RequestTimeoutMs(uint32_t given) {
  if (given != 0) return given;
  const int32_t setting = ReadEngineInt(kRequestTimeoutValue, static_cast<int32_t>(kDefaultRequestTimeoutMs));
  return setting > 0 ? static_cast<uint32_t>(setting) : kDefaultRequestTimeoutMs;
}

Ng::TimersV2::TimerHandle CKernel::StartExpiry(uint32_t ms, STimed what) {
  if (services_.timers == nullptr) return Ng::TimersV2::kNoTimer;
  Ng::TimersV2::TimerHandle handle = Ng::TimersV2::kNoTimer;
  services_.timers->StartTimer(ms, false, this, nullptr, &handle, "Request timeout");
  if (handle != Ng::TimersV2::kNoTimer) expiries_[handle] = std::move(what);
  return handle;
}

void CKernel::StopExpiry(Ng::TimersV2::TimerHandle& timer) {
  if (timer == Ng::TimersV2::kNoTimer) return;
  expiries_.erase(timer);
  if (services_.timers != nullptr) services_.timers->StopTimer(timer);
  timer = Ng::TimersV2::kNoTimer;
}

// The timer service outlives the kernel and the window's bus a time-out
// posts to: the shut-down ends every request still pending (a search waits
// for replies until its time-out), and so does a kernel that goes without
// one. Their windows and requesters hear nothing more.
void CKernel::EndPendingRequests() {
  if (services_.timers != nullptr) {
    for (const auto& [handle, what] : expiries_) services_.timers->StopTimer(handle);
  }
  expiries_.clear();
  requests_.RemoveAll();
  relayRequests_.RemoveAll();
  userInfoWindows_.clear();
}

void CKernel::Expire(const STimed& what) {
  switch (what.kind) {
    case ETimed::kRequest: {
      TRequestData record;
      if (!requests_.Find(what.queryId, record)) return;
      ZORV_TRACE("Query ID %u timed out", what.queryId);
      requests_.Remove(what.queryId);
      if (services_.bus != nullptr) record.Timeout(*services_.bus);
      return;
    }
    case ETimed::kRelay: {
      TRelayRequest entry;
      if (!relayRequests_.Find(what.queryId, entry)) return;
      ZORV_TRACE("Query ID %u timed out", what.queryId);
      relayRequests_.Remove(what.queryId);
      if (entry.requester != nullptr) entry.requester->IRequestFailed();
      return;
    }
    case ETimed::kUserInfo: {
      auto it = userInfoWindows_.find(what.guid);
      if (it == userInfoWindows_.end()) return;
      const SUserInfoWindow window = it->second;
      userInfoWindows_.erase(it);
      if (services_.bus != nullptr && services_.bus->IsWindow(window.window)) {
        services_.bus->Post(window.window, window.messageId, kTimeoutNotice, 0, nullptr);
      }
      return;
    }
  }
}

// ---- The first table: requests of windows ----

bool CKernel::StartRequest(WindowId window, uint32_t messageId, uint16_t& queryId, M& request, uint32_t timeoutMs,
                           int32_t replies) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::StartRequest");
  if (state_ != LOGGED_ON) return false;
  TRequestData probe;
  for (uint32_t tries = 0; requests_.Find(nextQueryId_, probe); ++tries) {
    if (tries >= kLastQueryId) return false;  // every id is pending
    nextQueryId_ = NextQueryId(nextQueryId_);
  }
  const uint16_t id = nextQueryId_;
  queryId = id;
  TRequestData record;
  record.queryId = id;
  record.window = window;
  record.messageId = messageId;
  record.timeoutMs = RequestTimeoutMs(timeoutMs);
  record.replies = replies;
  if (!requests_.InsertAtTail(id, record)) return false;
  request.SetPresent(M::ieQueryIdV1);
  request.m_tQueryIdV1.queryid = id;
  int32_t route = kRouteToServer;
  if (!Send(request, route, nullptr, -1)) {
    ZORV_TRACE("CKernel::StartRequest - query ID %u not sent", id);
    requests_.Remove(id);
    return false;
  }
  TRequestData* stored = nullptr;
  if (requests_.Find(id, stored)) stored->timer = StartExpiry(stored->timeoutMs, STimed{ETimed::kRequest, id, {}});
  nextQueryId_ = NextQueryId(id);
  return true;
}

bool CKernel::StopRequest(uint16_t queryId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::StopRequest");
  TRequestData* record = nullptr;
  if (!requests_.Find(queryId, record)) return false;
  StopExpiry(record->timer);
  requests_.Remove(queryId);
  return true;
}

bool CKernel::IsRequestPending(uint16_t queryId) {
  CFrameworkLock lock;
  TRequestData record;
  return requests_.Find(queryId, record);
}

void CKernel::CompleteRequest(const M& message) {
  if (!message.IsPresent(M::ieQueryIdV1) || message.m_tQueryIdV1.queryid > 0xffff) return;
  const uint16_t id = static_cast<uint16_t>(message.m_tQueryIdV1.queryid);
  TRequestData* record = nullptr;
  if (!requests_.Find(id, record) || services_.bus == nullptr) return;
  record->Handle(*services_.bus, message);
  if (record->replies == 0) StopRequest(id);
}

uint16_t CKernel::GetNextQueryId() {
  CFrameworkLock lock;
  return nextQueryId_;
}

void CKernel::SetNextQueryIdForTest(uint16_t id) {
  CFrameworkLock lock;
  nextQueryId_ = id;
}

// ---- The second table: relay requests of objects ----

bool CKernel::SendVerificationRequest(Ng::Messaging::CMessage& request, uint16_t& queryId,
                                      Kernel::IVerificationServer* requester) {
  return SendRelayRequest(M::mtVerificationRelayMessage, "CKernel::SendVerificationRequest",
                          "parameter:CVerificationServerV2Message", request, queryId, requester);
}

bool CKernel::SendUserServerRequest(Ng::Messaging::CMessage& request, uint16_t& queryId,
                                    Kernel::IVerificationServer* requester) {
  return SendRelayRequest(M::mtUserServerRelayMessage, "CKernel::SendUserServerRequest",
                          "parameter:CUserServerMessageNG", request, queryId, requester);
}

bool CKernel::SendRelayRequest(uint32_t messageType, const char* builder, const char* parameter,
                               Ng::Messaging::CMessage& request, uint16_t& queryId,
                               Kernel::IVerificationServer* requester) {
  ZORV_TRACE("%s", builder);
  ZORV_TRACE_SCOPE();
  if (IsDumpTraced()) {
    ZORV_TRACE("%s", parameter);
    ZORV_TRACE("%s", request.Dump(kDumpIndent).c_str());
  }
  CFrameworkLock lock;
  if (state_ != LOGGED_ON) {
    ZORV_TRACE("Not logged in");
    return false;
  }
  TRelayRequest probe;
  uint16_t id = relayQueryCounter_;
  for (uint32_t tries = 0; relayRequests_.Find(id, probe); ++tries) {
    if (tries > 0xffff) return false;
    ++id;  // 65535 is followed by 0
  }
  queryId = id;
  TRelayRequest entry;
  entry.requester = requester;
  relayRequests_.InsertAtTail(id, entry);
  M message;
  message.m_tHeader.messagetype = static_cast<M::EMessageType>(messageType);
  message.SetPresent(M::ieQueryIdV1);
  message.m_tQueryIdV1.queryid = id;
  request.Encode();
  message.SetPresent(M::ieBinaryDataV1);
  message.m_tBinaryDataV1.Set(request.GetEncodedData(), request.GetEncodedLength());
  int32_t route = kRouteToServer;
  if (!Send(message, route, nullptr, -1)) {
    ZORV_TRACE("%s - query ID %u not sent", builder, id);
    relayRequests_.Remove(id);
    return false;
  }
  TRelayRequest* stored = nullptr;
  if (relayRequests_.Find(id, stored)) stored->timer = StartExpiry(RequestTimeoutMs(0), STimed{ETimed::kRelay, id, {}});
  relayQueryCounter_ = static_cast<uint16_t>(id + 1);
  return true;
}

bool CKernel::TakeRelayRequest(uint16_t queryId, Kernel::IVerificationServer*& requester) {
  TRelayRequest* entry = nullptr;
  if (!relayRequests_.Find(queryId, entry)) return false;
  requester = entry->requester;
  StopExpiry(entry->timer);
  relayRequests_.Remove(queryId);
  return true;
}

bool CKernel::CancelRequestV2(uint16_t queryId) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::CancelRequestV2");
  Kernel::IVerificationServer* requester = nullptr;
  return TakeRelayRequest(queryId, requester);
}

bool CKernel::IsRequestV2Pending(uint16_t queryId) {
  CFrameworkLock lock;
  TRelayRequest entry;
  return relayRequests_.Find(queryId, entry);
}

uint16_t CKernel::GetRelayQueryCounter() {
  CFrameworkLock lock;
  return relayQueryCounter_;
}

void CKernel::SetRelayQueryCounterForTest(uint16_t id) {
  CFrameworkLock lock;
  relayQueryCounter_ = id;
}

// ---- UI codes ----

bool CKernel::CanPostUi() {
  return services_.bus != nullptr && uiWindow_ != kNoWindow && services_.bus->IsWindow(uiWindow_);
}

bool CKernel::PostUi(uint32_t code, int64_t value, std::unique_ptr<INotificationPayload> payload) {
  ZORV_TRACE("CKernel::SendUIMessage - %s", UiCodeName(code));
  if (!CanPostUi()) return false;
  return services_.bus->Post(uiWindow_, engineMessage_, code, value, std::move(payload));
}

bool CKernel::SendUIMessage(uint32_t code) { return PostUi(code, 0, nullptr); }

bool CKernel::SendUIMessage(uint32_t code, int32_t value) { return PostUi(code, value, nullptr); }

bool CKernel::SendUIMessage(uint32_t code, std::unique_ptr<INotificationPayload> payload) {
  return PostUi(code, 0, std::move(payload));
}

bool CKernel::SendUIMessage(uint32_t code, uint32_t value) { return PostUi(code, value, nullptr); }

// The payloads the engine builds itself are built only for a window that
// can take them.
bool CKernel::SendUIMessage(uint32_t code, const M* message) {
  if (message == nullptr || !CanPostUi()) return PostUi(code, 0, nullptr);
  return PostUi(code, 0, MakePayload(M(*message)));
}

bool CKernel::SendUIMessage(uint32_t code, const std::string& text) {
  if (!CanPostUi()) return PostUi(code, 0, nullptr);
  return PostUi(code, 0, MakePayload(text));
}

bool CKernel::SendUIMessage(uint32_t code, const std::string& text, int32_t value) {
  if (!CanPostUi()) return PostUi(code, 0, nullptr);
  return PostUi(code, 0, MakePayload(SUiTextAndValue{text, value}));
}

bool CKernel::SendUIMessage(uint32_t code, SUiHeapInteger value) {
  if (!CanPostUi()) return PostUi(code, 0, nullptr);
  return PostUi(code, 0, MakePayload<int32_t>(value.value));
}

}  // namespace Zorv::Engine
