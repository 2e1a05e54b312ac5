/*
 * Sends requests through the installed engine and leads each reply back to the request that waits
 * for it. A request is a heap object that enters the list in its constructor and leaves it in its
 * destructor, so the list holds just the live ones. Handle looks the object up by query id and
 * calls Failed or Stopped, which report to the listener and then delete the object. Cancel deletes
 * it directly, so a late reply finds no entry and is only traced.
 */
#include "vtp/requests/SessionList.h"

#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Session {
namespace {

// Not owned: nothing here deletes the engine, so it must stay alive until another pointer or null
// is set.
IEngine* g_engine = nullptr;

}  // namespace

void SetEngine(IEngine* engine) { g_engine = engine; }
IEngine* GetEngine() { return g_engine; }

namespace Outbound::ConnectionServer::_Private {

// One open request; its address is the reference its listener holds.
class CConnectionServer {
 public:
  // The id is set before the body adds the object to the list, so an entry can be matched as soon
  // as it is there.
  CConnectionServer(IConnectionServer* listener, uintptr_t context)
      : queryId_(CSessionList::GetInstance().NextId()), listener_(listener), context_(context) {
    CSessionList::GetInstance().Add(this);
  }
  ~CConnectionServer() { CSessionList::GetInstance().Remove(this); }
  CConnectionServer(const CConnectionServer&) = delete;
  CConnectionServer& operator=(const CConnectionServer&) = delete;

  uint32_t QueryId() const { return queryId_; }

  // The listener is called first because it receives this pointer, which is still valid and still
  // listed during the call. It must not pass it to Cancel from there, or the object would be
  // deleted twice.
  void Failed(const std::string& text) {
    ZORV_TRACE("Session::Outbound::ConnectionServer::_Private::CConnectionServer::Failed");
    ZORV_TRACE("* %s", text.c_str());
    listener_->IConnectionServerFailed(this, context_, text);
    delete this;
  }
  // The message is a local of Handle, so a listener has to copy what it wants to keep.
  void Stopped(CConnectionServerMessage& message) {
    ZORV_TRACE("Session::Outbound::ConnectionServer::_Private::CConnectionServer::Stopped");
    listener_->IConnectionServerStopped(this, context_, message);
    delete this;
  }

 private:
  const uint32_t queryId_;
  IConnectionServer* const listener_;
  const uintptr_t context_;
};

}  // namespace Outbound::ConnectionServer::_Private

namespace Outbound::ConnectionServer {

bool Start(IConnectionServer* listener, uintptr_t context, CConnectionServerRef& request,
           CConnectionServerMessage& message) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::Start");
  ZORV_TRACE_SCOPE();
  // Created before the message is built, since the message carries its query id.
  auto* created = new _Private::CConnectionServer(listener, context);

  CVoipSignalingMessageV2 legacy;
  legacy.Clear();
  legacy.m_tHeader.messagetype = LegacyEnums::mtConnectionServerSessionStart;
  legacy.SetPresent(CVoipSignalingMessageV2::ieHeaderV2);
  legacy.m_tQueryIdV1.queryid = created->QueryId();
  legacy.SetPresent(CVoipSignalingMessageV2::ieQueryIdV1);
  message.SetEncodeOffset(0);
  message.Encode();
  legacy.m_tBinaryDataV1.Set(message.GetEncodedData(), message.GetEncodedLength());
  legacy.SetPresent(CVoipSignalingMessageV2::ieBinaryDataV1);
  if (ZORV_TRACE_IS_ON()) {
    ZORV_TRACE("* QueryId = %u", created->QueryId());
    ZORV_TRACE("%s", message.Dump(10).c_str());
  }

  IEngine* engine = GetEngine();
  // On refusal the destructor takes the entry off the list again. The query id stays used up, and
  // the caller's reference is left as it was.
  if (engine == nullptr || !engine->IEngine_Send(legacy, static_cast<int32_t>(CSessionList::kDeliveryMode), -1)) {
    ZORV_TRACE("Send refused");
    delete created;
    return false;
  }
  request = created;
  return true;
}

void Cancel(CConnectionServerRef request) {
  ZORV_TRACE("Session::Outbound::ConnectionServer::Cancel");
  delete request;
}

}  // namespace Outbound::ConnectionServer

CSessionList& CSessionList::GetInstance() {
  static CSessionList list;
  return list;
}

void CSessionList::Add(Outbound::ConnectionServer::CConnectionServerRef request) { requests_.push_back(request); }

void CSessionList::Remove(Outbound::ConnectionServer::CConnectionServerRef request) {
  // Returns straight after erase, which invalidates the iterator.
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (*it == request) {
      requests_.erase(it);
      return;
    }
  }
}

void CSessionList::Handle(const CVoipSignalingMessageV2& message) {
  ZORV_TRACE("Session::CSessionList::Handle");
  ZORV_TRACE_SCOPE();
  if (!message.IsPresent(CVoipSignalingMessageV2::ieQueryIdV1)) {
    ZORV_TRACE("Missing IE QueryIdV1");
    return;
  }
  const uint32_t queryId = message.m_tQueryIdV1.queryid;
  Outbound::ConnectionServer::CConnectionServerRef request = nullptr;
  // The loop only searches. Failed and Stopped erase the entry from this same vector, so calling
  // them inside the loop would break the iteration.
  for (Outbound::ConnectionServer::CConnectionServerRef open : requests_) {
    if (open->QueryId() == queryId) {
      request = open;
      break;
    }
  }
  if (request == nullptr) {
    ZORV_TRACE("Session %u not found in outbound sessionlist", queryId);
    return;
  }
  // Tested before the payload, because a failure is reported without needing binary data. Any
  // other type is treated as a final reply.
  if (message.m_tHeader.messagetype == LegacyEnums::mtConnectionServerSessionFailed) {
    request->Failed("Session failed");
    return;
  }
  if (!message.IsPresent(CVoipSignalingMessageV2::ieBinaryDataV1)) {
    request->Failed("Missing IE BinaryDataV1");
    return;
  }
  CConnectionServerMessage reply;
  const std::vector<uint8_t>& data = message.m_tBinaryDataV1.Data;
  if (!reply.Decode(data.data(), static_cast<uint32_t>(data.size()))) {
    request->Failed(Zorv::Platform::Format("Unable to decode ConnectionServerMessage (%s)",
                                           reply.GetErrorText().c_str()));
    return;
  }
  if (!reply.m_cResult.IsPresent()) {
    request->Failed("Missing IE Result in ConnectionServerMessage");
    return;
  }
  if (reply.m_cResult.bSuccess.Get()) {
    request->Stopped(reply);
  } else {
    // A description "busy" reaches the listener as "ConnectionServer result is not success
    // (busy)".
    request->Failed(Zorv::Platform::Format("ConnectionServer result is not success (%s)",
                                           reply.m_cResult.sDescription.Get().c_str()));
  }
}

}  // namespace Session
