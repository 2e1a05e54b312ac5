// Outbound requests to the connection server: each request goes out as the
// legacy message 1000 (ConnectionServerSessionStart) with a query id and the
// encoded CConnectionServerMessage, and waits for its one final reply, 1001
// (ConnectionServerSessionEnd, with the reply message) or 1002
// (ConnectionServerSessionFailed). Session::CSessionList keeps the open
// requests; the engine hands it every 1001 and 1002 it receives (Handle),
// which matches them by query id.
//
//   Session::SetEngine(&engine);   // the engine's send operation, at start-up
//   Session::Outbound::ConnectionServer::CConnectionServerRef request = nullptr;
//   if (Session::Outbound::ConnectionServer::Start(&listener, context, request, message)) ...
//   ... listener.IConnectionServerStopped(request, context, reply)   (or ...Failed)
//   Session::Outbound::ConnectionServer::Cancel(request);   // no callback follows
//
// Threads: no lock of its own. Start, Cancel and Handle run with the
// framework lock held (the engine dispatches replies under it, the WAN test's
// threads hold it). Every request builds its messages in objects of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signalling/VoipSignalingMessageV2.h"
#include "vtp/requests/ConnectionServerMessage.h"

namespace Session {

// What the requests need of the client engine, which implements it.
class IEngine {
 public:
  // Fills the header and credentials and sends the message; `callId` -1
  // sends it to the connection server. True when handed over.
  virtual bool IEngine_Send(CVoipSignalingMessageV2& message, int32_t deliveryMode, int32_t callId) = 0;
  // The session id of the logon reply.
  virtual uint32_t IEngine_GetSessionId() = 0;
  // The client setting "CallerIdForCalls".
  virtual std::string IEngine_GetCallerIdForCalls() = 0;
  // The product version numbers (major, minor, build).
  virtual void IEngine_GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) = 0;

 protected:
  ~IEngine() = default;
};

// The engine the requests send through; null refuses every Start.
void SetEngine(IEngine* engine);
IEngine* GetEngine();

namespace Outbound::ConnectionServer {

namespace _Private {
class CConnectionServer;
}
using CConnectionServerRef = _Private::CConnectionServer*;

class IConnectionServer {
 public:
  virtual void IConnectionServerFailed(CConnectionServerRef request, uintptr_t context, const std::string& text) = 0;
  // An intermediate message; the request stays open.
  virtual void IConnectionServerMessage(CConnectionServerRef request, uintptr_t context,
                                        CConnectionServerMessage& message) = 0;
  virtual void IConnectionServerStopped(CConnectionServerRef request, uintptr_t context,
                                        CConnectionServerMessage& message) = 0;

 protected:
  ~IConnectionServer() = default;
};

// Sends `message`; true when the engine took it (`request` is then set).
// False leaves nothing behind and calls back nothing.
bool Start(IConnectionServer* listener, uintptr_t context, CConnectionServerRef& request,
           CConnectionServerMessage& message);
// Ends the request without a callback and without telling the server.
void Cancel(CConnectionServerRef request);

}  // namespace Outbound::ConnectionServer

class CSessionList {
 public:
  static constexpr uint32_t kDeliveryMode = 1;

  static CSessionList& GetInstance();

  // The next query id (0 first), then counts on.
  uint32_t NextId() { return nextId_++; }
  void Add(Outbound::ConnectionServer::CConnectionServerRef request);
  // The first entry equal to `request`; nothing when absent.
  void Remove(Outbound::ConnectionServer::CConnectionServerRef request);
  // A received legacy message of type 1001 or 1002.
  void Handle(const CVoipSignalingMessageV2& message);

  size_t GetOpenCount() const { return requests_.size(); }

 private:
  CSessionList() = default;
  std::vector<Outbound::ConnectionServer::CConnectionServerRef> requests_;
  uint32_t nextId_ = 0;
};

}  // namespace Session
