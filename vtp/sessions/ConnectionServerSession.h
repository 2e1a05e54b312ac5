// The client engine's one signalling session to the connection server over
// VTP: a VTP TCP server session to the well-known service "ConnectionServer"
// or to an explicit address and port. The engine sends its client-server
// messages on it and hears what arrives through IConnectionServerSession.
//
//   using Vtp::ConnectionServerSession::CConnectionServerSession;
//   std::string reason;
//   if (CConnectionServerSession::GetInstance().Start(0, &kernel, reason))
//     CConnectionServerSession::GetInstance().Send(keyExchange);
//
// Events of a session that is no longer the current one are dropped.
// Threads: no lock of its own; every call and event with the framework lock held.
#pragma once

#include <cstdint>
#include <string>

#include "vtp/sessions/VtpTcpServerSession.h"

namespace Vtp::ConnectionServerSession {

class IConnectionServerSession {
 public:
  virtual ~IConnectionServerSession() = default;
  virtual void IConnectionServerSession_Data(uintptr_t context, const uint8_t* bytes, uint32_t length) = 0;
  virtual void IConnectionServerSession_SessionStopped(uintptr_t context, int32_t code, const std::string& text) = 0;
  virtual void IConnectionServerSession_SessionFailed(uintptr_t context, int32_t code, const std::string& text) = 0;
  virtual void IConnectionServerSession_StopRequest(uintptr_t context) = 0;
  virtual void IConnectionServerSession_Error(const std::string&) {}
};

class CConnectionServerSession {
 public:
  static constexpr const char* kServiceName = "ConnectionServer";

  static CConnectionServerSession& GetInstance();

  // `sessions` nullptr: the process-wide TCP server sessions (tests give their own).
  explicit CConnectionServerSession(VtpTcpServerSession::Private::CVtpTcpServerSessionPriv* sessions = nullptr);
  ~CConnectionServerSession();
  CConnectionServerSession(const CConnectionServerSession&) = delete;
  CConnectionServerSession& operator=(const CConnectionServerSession&) = delete;

  // By the well-known service; refused while a session exists.
  bool Start(uintptr_t context, IConnectionServerSession* callback, std::string& reason);
  // By address; replaces an existing session.
  bool Start(uintptr_t context, IConnectionServerSession* callback, const std::string& address, int32_t port,
             std::string& reason);
  void Send(Zorv::Ng::Messaging::CMessage& message);
  void Cancel();
  bool HasSession() const;

  class CPrivate;

 private:
  CPrivate* p_;
};

}  // namespace Vtp::ConnectionServerSession
