// TCP tunnels through the VTP proxy: a local component (the local HTTP
// proxy) opens an ordinary TCP connection to any host and port on the far
// side. Each tunnel rides on one VTP TCP server session to a tunnel server
// (the well-known service "VtpTcpProxy", or a server given by address); the
// client sends CVtpTcpProxyMessage commands on it and the server answers
// with notifications.
//
//   using namespace Vtp::TcpSession;
//   CTcpSessionHandle* tunnel = nullptr;
//   std::string error;
//   if (CTcpSession::GetInstance().Start("example.org", 80, context, &user, tunnel, error))
//     CTcpSession::GetInstance().Write(tunnel, bytes, length);   // need not wait for Connected
//   ... user.ITcpSession_Connected / _Data / _DataWritten
//   CTcpSession::GetInstance().Close(tunnel);                     // asks the server; Closed follows
//
// Every tunnel ends with exactly one ITcpSession_Closed (the target closed,
// could not be reached, the VTP session ended or the server is going down);
// the handle is dead from then on and no VTP session is left behind. A
// handle that is not (or no longer) a live tunnel is ignored by Write and
// Close.
//
// Threads: no lock of its own. Every call is made, and every callback
// arrives, with the framework lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "vtp/sessions/VtpTcpServerSession.h"

namespace Vtp {
class CVtpTcpProxyMessage;
}

namespace Vtp::TcpSession {

class ITcpSession;

// One tunnel; its address is the handle the user holds.
struct CTcpSessionHandle {
  uintptr_t context = 0;
  ITcpSession* callback = nullptr;  // not owned
  VtpTcpServerSession::CSessionInfo* session = nullptr;
};

class ITcpSession {
 public:
  // The server reached the target.
  virtual void ITcpSession_Connected(CTcpSessionHandle* handle, uintptr_t context) = 0;
  // The tunnel ended; the handle is invalid afterwards.
  virtual void ITcpSession_Closed(CTcpSessionHandle* handle, uintptr_t context, int32_t code,
                                  const std::string& text) = 0;
  // Bytes from the target, valid during the call.
  virtual void ITcpSession_Data(CTcpSessionHandle* handle, uintptr_t context, const uint8_t* bytes,
                                uint32_t length) = 0;
  virtual void ITcpSession_DataWritten(CTcpSessionHandle*, uintptr_t, uint32_t /*writeId*/) {}
  virtual ~ITcpSession() = default;
};

class CTcpSession final : public VtpTcpServerSession::IVtpTcpServerSession {
 public:
  static constexpr const char* kServiceName = "VtpTcpProxy";

  static CTcpSession& GetInstance();

  // `sessions` nullptr: the process-wide TCP server sessions (tests give their own).
  explicit CTcpSession(VtpTcpServerSession::Private::CVtpTcpServerSessionPriv* sessions = nullptr);
  ~CTcpSession() override;
  CTcpSession(const CTcpSession&) = delete;
  CTcpSession& operator=(const CTcpSession&) = delete;

  // Through a server of the service "VtpTcpProxy". False (handle nullptr)
  // with the session layer's reason ("No free sessions available", "Transport
  // not up", ...); true once the connect request is sent or buffered.
  bool Start(const std::string& host, int32_t port, uintptr_t context, ITcpSession* callback,
             CTcpSessionHandle*& handle, std::string& errorText);
  // The same through the tunnel server at `serverAddress`:`serverPort`.
  bool Start(const std::string& host, int32_t port, uintptr_t context, ITcpSession* callback,
             CTcpSessionHandle*& handle, std::string& errorText, const std::string& serverAddress,
             int32_t serverPort);
  // Asks the server to close the target connection; the tunnel ends with
  // ITcpSession_Closed when the server says so or the session ends.
  void Close(CTcpSessionHandle* handle);
  void Write(CTcpSessionHandle* handle, const uint8_t* bytes, uint32_t length);
  // For a user that passes the data on more slowly than they come: while
  // held, the tunnel still delivers what the server has sent already, but
  // the server reads no more from the target than its window allows
  // (VtpTcpServerSession's HoldReceiving). Release when caught up.
  void HoldReceiving(CTcpSessionHandle* handle, bool hold);

  // Tunnels that exist now.
  size_t Count() const { return tunnels_.size(); }

  // IVtpTcpServerSession (the tunnel record is the context)
  void IVtpTcpServerSession_Data(VtpTcpServerSession::CSessionInfo* session, uintptr_t context,
                                 const uint8_t* bytes, uint32_t length) override;
  void IVtpTcpServerSession_SessionStopped(VtpTcpServerSession::CSessionInfo* session, uintptr_t context,
                                           int32_t code, const std::string& text) override;
  void IVtpTcpServerSession_SessionFailed(VtpTcpServerSession::CSessionInfo* session, uintptr_t context,
                                          int32_t code, const std::string& text) override;
  void IVtpTcpServerSession_StopRequest(VtpTcpServerSession::CSessionInfo* session, uintptr_t context) override;

 private:
  bool Begin(const std::string& host, int32_t port, uintptr_t context, ITcpSession* callback,
             CTcpSessionHandle*& handle, std::string& errorText, const std::string* serverAddress,
             int32_t serverPort);
  // The live tunnel whose record is `context` and whose session is `session`, else nullptr.
  CTcpSessionHandle* Find(VtpTcpServerSession::CSessionInfo* session, uintptr_t context) const;
  CTcpSessionHandle* Live(CTcpSessionHandle* handle) const;
  void SendCommand(CTcpSessionHandle& tunnel);
  // Reports the end once, cancels the session when asked and frees the record.
  void End(CTcpSessionHandle* tunnel, int32_t code, const std::string& text, bool cancelSession);

  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv& Sessions();

  VtpTcpServerSession::Private::CVtpTcpServerSessionPriv* const sessions_;
  std::unique_ptr<CVtpTcpProxyMessage> receive_;
  std::unique_ptr<CVtpTcpProxyMessage> send_;
  std::set<CTcpSessionHandle*> tunnels_;  // owned
};

}  // namespace Vtp::TcpSession
