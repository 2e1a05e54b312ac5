/*
 * Keeps at most one TCP server session and passes its events on to a single callback. The public
 * class forwards to CPrivate, which starts, sends and cancels through the TCP server session layer
 * and gives itself to that layer as the receiver. Events name their session, and CPrivate compares
 * it with session_ before the callback hears of them. Start has session_ filled in, while Cancel,
 * a stop or a failure empties it. The callback pointer outlives the session, so a later Send can
 * still report that none is active.
 */
#include "vtp/sessions/ConnectionServerSession.h"

#include "vtp/VtpTrace.h"

namespace Vtp::ConnectionServerSession {

using VtpTcpServerSession::CSessionInfo;
using VtpTcpServerSession::Private::CVtpTcpServerSessionPriv;

class CConnectionServerSession::CPrivate final : public VtpTcpServerSession::IVtpTcpServerSession {
 public:
  explicit CPrivate(CVtpTcpServerSessionPriv* sessions) : sessions_(sessions) {}

  // The choice is made at each call, so with a null pointer the process-wide instance is not
  // touched until a session operation needs it.
  CVtpTcpServerSessionPriv& Sessions() {
    return sessions_ != nullptr ? *sessions_ : CVtpTcpServerSessionPriv::GetInstance();
  }

  bool Start(uintptr_t context, IConnectionServerSession* callback, std::string& reason) {
    CVtpTraceOperation operation("Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::Start");
    callback_ = callback;
    if (session_ != nullptr) {
      reason = "Already a connection to the connectionserver present";
      return false;
    }
    return Sessions().Start(context, CConnectionServerSession::kServiceName, this, session_, reason);
  }

  bool Start(uintptr_t context, IConnectionServerSession* callback, const std::string& address, int32_t port,
             std::string& reason) {
    CVtpTraceOperation operation("Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::Start");
    callback_ = callback;
    // The old session goes before the new one is asked for, so it is lost even when the new start
    // fails. This also leaves session_ null for the session layer to fill in.
    Cancel();
    return Sessions().Start(context, address, port, this, session_, reason);
  }

  // Returns nothing, so a missing session is reported through the callback. Before the first Start
  // there is no callback either, and the message is dropped without a report.
  void Send(Zorv::Ng::Messaging::CMessage& message) {
    CVtpTraceOperation operation("Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::Send");
    if (session_ != nullptr) {
      Sessions().Send(session_, message, false);
    } else if (callback_ != nullptr) {
      callback_->IConnectionServerSession_Error("Tried to write data but there is no session active");
    }
  }

  void Cancel() {
    if (session_ == nullptr) return;
    Sessions().Cancel(session_);
    session_ = nullptr;
  }

  bool HasSession() const { return session_ != nullptr; }

  void IVtpTcpServerSession_Data(CSessionInfo* session, uintptr_t context, const uint8_t* bytes,
                                 uint32_t length) override {
    CVtpTraceOperation operation(
        "Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::IVtpTcpServerSession_Data");
    if (IsCurrent(session)) callback_->IConnectionServerSession_Data(context, bytes, length);
  }
  void IVtpTcpServerSession_SessionStopped(CSessionInfo* session, uintptr_t context, int32_t code,
                                           const std::string& text) override {
    CVtpTraceOperation operation(
        "Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::IVtpTcpServerSession_SessionStopped");
    if (!IsCurrent(session)) return;
    // Cleared before the callback runs, so that the callback can start the next session at once:
    // with session_ still set, the Start by service name would refuse.
    session_ = nullptr;
    callback_->IConnectionServerSession_SessionStopped(context, code, text);
  }
  void IVtpTcpServerSession_SessionFailed(CSessionInfo* session, uintptr_t context, int32_t code,
                                          const std::string& text) override {
    CVtpTraceOperation operation(
        "Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::IVtpTcpServerSession_SessionFailed");
    if (!IsCurrent(session)) return;
    session_ = nullptr;
    callback_->IConnectionServerSession_SessionFailed(context, code, text);
  }
  void IVtpTcpServerSession_StopRequest(CSessionInfo* session, uintptr_t context) override {
    CVtpTraceOperation operation(
        "Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::IVtpTcpServerSession_StopRequest");
    // session_ stays set here: a stop request does not end the session, so the callback can still
    // send on it or cancel it.
    if (IsCurrent(session)) callback_->IConnectionServerSession_StopRequest(context);
  }

 private:
  // The null test matters after a Cancel, when session_ is null too and would equal a null
  // argument. The callback test lets the event methods use callback_ without a check of their own.
  bool IsCurrent(CSessionInfo* session) const {
    return session != nullptr && session == session_ && callback_ != nullptr;
  }

  CVtpTcpServerSessionPriv* const sessions_;
  CSessionInfo* session_ = nullptr;
  IConnectionServerSession* callback_ = nullptr;
};

CConnectionServerSession& CConnectionServerSession::GetInstance() {
  static CConnectionServerSession instance;
  return instance;
}

CConnectionServerSession::CConnectionServerSession(CVtpTcpServerSessionPriv* sessions)
    : p_(new CPrivate(sessions)) {}

CConnectionServerSession::~CConnectionServerSession() { delete p_; }

bool CConnectionServerSession::Start(uintptr_t context, IConnectionServerSession* callback, std::string& reason) {
  CVtpTraceOperation operation("Vtp::ConnectionServerSession::CConnectionServerSession::Start");
  return p_->Start(context, callback, reason);
}

bool CConnectionServerSession::Start(uintptr_t context, IConnectionServerSession* callback,
                                     const std::string& address, int32_t port, std::string& reason) {
  CVtpTraceOperation operation("Vtp::ConnectionServerSession::CConnectionServerSession::Start");
  return p_->Start(context, callback, address, port, reason);
}

void CConnectionServerSession::Send(Zorv::Ng::Messaging::CMessage& message) { p_->Send(message); }

void CConnectionServerSession::Cancel() {
  CVtpTraceOperation operation("Vtp::ConnectionServerSession::CConnectionServerSession::Cancel");
  // CPrivate::Cancel opens no trace operation itself, so its name is opened here; the cancel
  // inside the Start by address does not pass this way.
  CVtpTraceOperation inner("Vtp::ConnectionServerSession::CConnectionServerSession::CPrivate::Cancel");
  p_->Cancel();
}

bool CConnectionServerSession::HasSession() const { return p_->HasSession(); }

}  // namespace Vtp::ConnectionServerSession
