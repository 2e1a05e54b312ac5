// For tests: a client engine whose send operation hands each request to the
// connection-server stand-in and keeps the stand-in's replies, which the
// test then dispatches to Session::CSessionList as the engine would.
#pragma once

#include <deque>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "vtp/requests/SessionList.h"

namespace Session::Testing {

class CStandInEngine : public IEngine {
 public:
  CStandInEngine() { SetEngine(this); }
  ~CStandInEngine() { SetEngine(nullptr); }

  bool IEngine_Send(CVoipSignalingMessageV2& message, int32_t deliveryMode, int32_t callId) override {
    lastDeliveryMode = deliveryMode;
    lastCallId = callId;
    if (refuse) return false;
    if (!message.Encode(CVoipSignalingMessageV2::kCheckConnectionServerSession, 0, false)) return false;
    for (auto& reply : server.Receive(message.m_pucBuffer.get(), message.m_uiEncodedLength)) {
      pending.push_back(std::move(reply));
    }
    return true;
  }
  uint32_t IEngine_GetSessionId() override { return 4711; }
  std::string IEngine_GetCallerIdForCalls() override { return "+31201234567"; }
  void IEngine_GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) override {
    major = 3;
    minor = 2;
    build = 1017;
  }

  // Hands every reply so far to the request list, as the engine's handler
  // of connection-server messages does.
  void DispatchReplies() {
    Zorv::Ng::CFrameworkLock lock;
    while (!pending.empty()) {
      std::vector<uint8_t> bytes = std::move(pending.front());
      pending.pop_front();
      CVoipSignalingMessageV2 reply;
      if (reply.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()))) CSessionList::GetInstance().Handle(reply);
    }
  }

  Zorv::ConnServer::CConnectionServerStandIn server;
  std::deque<std::vector<uint8_t>> pending;
  bool refuse = false;
  int32_t lastDeliveryMode = 0;
  int32_t lastCallId = 0;
};

}  // namespace Session::Testing
