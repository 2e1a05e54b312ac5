/*
 * Carries raw TCP connections to a target host through a proxy service, with one TCP server
 * session for each tunnel. Begin creates a tunnel record, starts its session with the record's
 * address as context and sends the create command. Events bring that context back, and Find turns
 * it into the record again if the tunnel is still in tunnels_. Commands are built in the shared
 * send_ and answers decoded in the shared receive_. A tunnel that ends while this object lives
 * goes through End, which reports to the user and frees the record.
 */
#include "vtp/sessions/TcpSession.h"

#include "vtp/ConnectionErrorText.h"
#include "vtp/VtpTcpProxyMessage.h"
#include "vtp/VtpTrace.h"

namespace Vtp::TcpSession {
namespace {

using VtpTcpServerSession::CSessionInfo;
using VtpTcpServerSession::Private::CVtpTcpServerSessionPriv;
using EType = CVtpTcpProxyMessage::CMessageType::EMessageType;

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

}  // namespace

CTcpSession& CTcpSession::GetInstance() {
  static CTcpSession instance;
  return instance;
}

// Both messages are reused for all tunnels. They are separate so that a user who calls Write from
// inside a data callback overwrites send_ and not the received message whose bytes are being read.
CTcpSession::CTcpSession(CVtpTcpServerSessionPriv* sessions)
    : sessions_(sessions),
      receive_(std::make_unique<CVtpTcpProxyMessage>()),
      send_(std::make_unique<CVtpTcpProxyMessage>()) {}

CTcpSession::~CTcpSession() {
  // Tunnels still open go without a report. The process-wide sessions may
  // be gone already at exit; sessions given to this object outlive it.
  for (CTcpSessionHandle* tunnel : tunnels_) {
    if (sessions_ != nullptr) sessions_->Cancel(tunnel->session);
    delete tunnel;
  }
}

CVtpTcpServerSessionPriv& CTcpSession::Sessions() {
  return sessions_ != nullptr ? *sessions_ : CVtpTcpServerSessionPriv::GetInstance();
}

bool CTcpSession::Start(const std::string& host, int32_t port, uintptr_t context, ITcpSession* callback,
                        CTcpSessionHandle*& handle, std::string& errorText) {
  CVtpTraceOperation operation("Vtp::TcpSession::CTcpSession::Start");
  return Begin(host, port, context, callback, handle, errorText, nullptr, 0);
}

bool CTcpSession::Start(const std::string& host, int32_t port, uintptr_t context, ITcpSession* callback,
                        CTcpSessionHandle*& handle, std::string& errorText, const std::string& serverAddress,
                        int32_t serverPort) {
  CVtpTraceOperation operation("Vtp::TcpSession::CTcpSession::Start");
  return Begin(host, port, context, callback, handle, errorText, &serverAddress, serverPort);
}

// Common part of both Start calls; a null serverAddress selects the well-known service. On failure
// the unique_ptr frees the record, handle becomes null and no callback is made, so errorText is
// the caller's one report.
bool CTcpSession::Begin(const std::string& host, int32_t port, uintptr_t context, ITcpSession* callback,
                        CTcpSessionHandle*& handle, std::string& errorText, const std::string* serverAddress,
                        int32_t serverPort) {
  Trace().Trace("* target :%s:%d", host.c_str(), port);
  auto tunnel = std::make_unique<CTcpSessionHandle>();
  tunnel->context = context;
  tunnel->callback = callback;
  // The record is on the heap and does not move, so its address can serve as the session's context
  // and lead each event back to its tunnel.
  const uintptr_t record = reinterpret_cast<uintptr_t>(tunnel.get());
  const bool started =
      serverAddress != nullptr
          ? Sessions().Start(record, *serverAddress, serverPort, this, tunnel->session, errorText)
          : Sessions().Start(record, std::string(kServiceName), this, tunnel->session, errorText);
  if (!started) {
    Trace().Trace("%s", errorText.c_str());
    handle = nullptr;
    return false;
  }
  // Ownership passes from the unique_ptr to tunnels_ here. From now on End or the destructor
  // deletes the record.
  handle = tunnel.release();
  tunnels_.insert(handle);

  CVtpTcpProxyMessage& message = *send_;
  message.Clear();
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.eMessageType.Set(EType::Cmd_CreateConnection);
  message.m_cCreateConnection.SetPresent(true);
  message.m_cCreateConnection.eConnectType.Set(CVtpTcpProxyMessage::CCreateConnection::RawSocket);
  message.m_cCreateConnection.sHost.Set(host);
  message.m_cCreateConnection.iPort.Set(port);
  // Sent without waiting for the session to connect. The caller's Start has succeeded at this
  // point, but the target is not reached until ITcpSession_Connected arrives.
  SendCommand(*handle);
  return true;
}

void CTcpSession::SendCommand(CTcpSessionHandle& tunnel) { Sessions().Send(tunnel.session, *send_, false); }

// Compares the pointer with the open tunnels and does not dereference it, so it can be asked about
// a handle whose record is already deleted. Null is not in the set and gives null.
CTcpSessionHandle* CTcpSession::Live(CTcpSessionHandle* handle) const {
  return tunnels_.count(handle) != 0 ? handle : nullptr;
}

void CTcpSession::Write(CTcpSessionHandle* handle, const uint8_t* bytes, uint32_t length) {
  CTcpSessionHandle* tunnel = Live(handle);
  if (tunnel == nullptr) {
    Trace().Trace("Write on a tunnel that has ended ignored");
    return;
  }
  CVtpTcpProxyMessage& message = *send_;
  message.Clear();
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.eMessageType.Set(EType::Cmd_WriteData);
  message.m_cData.SetPresent(true);
  message.m_cData.binMessage.Set(bytes, length, false);
  SendCommand(*tunnel);
  message.Clear();  // the bytes are the caller's
}

void CTcpSession::HoldReceiving(CTcpSessionHandle* handle, bool hold) {
  CTcpSessionHandle* tunnel = Live(handle);
  if (tunnel == nullptr || tunnel->session == nullptr) return;
  Sessions().HoldReceiving(tunnel->session, hold);
}

// Asks the far side to close and keeps the record. The tunnel stays live, and data may still
// arrive, until a closing notification or the end of the session leads to End and
// ITcpSession_Closed.
void CTcpSession::Close(CTcpSessionHandle* handle) {
  CVtpTraceOperation operation("Vtp::TcpSession::CTcpSession::Close");
  CTcpSessionHandle* tunnel = Live(handle);
  if (tunnel == nullptr) return;
  CVtpTcpProxyMessage& message = *send_;
  message.Clear();
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.eMessageType.Set(EType::Cmd_CloseConnection);
  SendCommand(*tunnel);
}

// Live has to come first, since the context may point to a deleted record that must not be read.
// The session comparison then rejects a late event of an old tunnel when a new record happens to
// have the same address.
CTcpSessionHandle* CTcpSession::Find(CSessionInfo* session, uintptr_t context) const {
  CTcpSessionHandle* tunnel = Live(reinterpret_cast<CTcpSessionHandle*>(context));
  return tunnel != nullptr && tunnel->session == session ? tunnel : nullptr;
}

// Takes the tunnel out of the set before the callback, so a Write or Close made from inside it
// finds no live tunnel and End cannot run twice. The record itself lives until this method
// returns, because the callback and the cancel still use it. Callers must not touch the tunnel
// afterwards.
void CTcpSession::End(CTcpSessionHandle* tunnel, int32_t code, const std::string& text, bool cancelSession) {
  tunnels_.erase(tunnel);
  std::unique_ptr<CTcpSessionHandle> record(tunnel);
  if (record->callback != nullptr) record->callback->ITcpSession_Closed(record.get(), record->context, code, text);
  if (cancelSession) Sessions().Cancel(record->session);
}

void CTcpSession::IVtpTcpServerSession_Data(CSessionInfo* session, uintptr_t context, const uint8_t* bytes,
                                            uint32_t length) {
  CTcpSessionHandle* tunnel = Find(session, context);
  if (tunnel == nullptr) return;
  CVtpTcpProxyMessage& message = *receive_;
  // A bad block costs that one message; the tunnel stays open.
  if (!message.Decode(bytes, length) || !message.m_cMessageType.IsPresent()) {
    Trace().Trace("Undecodable tunnel message dropped");
    return;
  }
  ITcpSession* user = tunnel->callback;
  switch (message.m_cMessageType.eMessageType.Get()) {
    case EType::Notify_ReceivedData:
      if (message.m_cData.IsPresent() && user != nullptr) {
        // The bytes belong to receive_, which the next block for any tunnel decodes into again, so
        // the user has to consume or copy them within the callback.
        user->ITcpSession_Data(tunnel, tunnel->context, message.m_cData.binMessage.GetData(),
                               message.m_cData.binMessage.GetLength());
      }
      return;
    case EType::Notify_Connected:
      if (user != nullptr) user->ITcpSession_Connected(tunnel, tunnel->context);
      return;
    case EType::Notify_ConnectError:
    case EType::Notify_Closed:
      // The server session is still up in both cases, hence the cancel. A close without error
      // details is reported as -1 and "Unspecified".
      if (message.m_cErrorInfo.IsPresent()) {
        End(tunnel, message.m_cErrorInfo.iError.Get(),
            win32::ConnectionErrorName(message.m_cErrorInfo.eError.Get()), true);
      } else {
        End(tunnel, -1, "Unspecified", true);
      }
      return;
    case EType::Notify_DataWritten:
      if (message.m_cWriteId.IsPresent() && user != nullptr) {
        user->ITcpSession_DataWritten(tunnel, tunnel->context, message.m_cWriteId.Id.Get());
      }
      return;
    default:
      return;
  }
}

void CTcpSession::IVtpTcpServerSession_SessionStopped(CSessionInfo* session, uintptr_t context, int32_t code,
                                                      const std::string& text) {
  CVtpTraceOperation operation("Vtp::TcpSession::CTcpSession::IVtpTcpServerSession_SessionStopped");
  // The session layer frees its slot itself.
  if (CTcpSessionHandle* tunnel = Find(session, context)) End(tunnel, code, text, false);
}

// A failure ends the tunnel just as a stop does; the user can tell them apart by code and text
// alone.
void CTcpSession::IVtpTcpServerSession_SessionFailed(CSessionInfo* session, uintptr_t context, int32_t code,
                                                     const std::string& text) {
  IVtpTcpServerSession_SessionStopped(session, context, code, text);
}

void CTcpSession::IVtpTcpServerSession_StopRequest(CSessionInfo* session, uintptr_t context) {
  CVtpTraceOperation operation("Vtp::TcpSession::CTcpSession::IVtpTcpServerSession_StopRequest");
  // Does not wait for the server to stop: the user gets ITcpSession_Closed with -1 now, and the
  // session is cancelled from this side.
  if (CTcpSessionHandle* tunnel = Find(session, context)) End(tunnel, -1, "Server is going down", true);
}

}  // namespace Vtp::TcpSession
