// RTP sessions over VTP: a call's media to its gateway through the proxy.
// The call opens a session with SessionStart, sends each encoded frame with
// CRtpSession::Send (exactly the session's payload size), receives the far
// end's frames with a rebuilt sequence number and timestamp through IRtp,
// and cancels the session when it ends (no IRtp_SessionStopped follows).
//
//   CVtpChannel* session = nullptr;
//   std::string reason;
//   if (!Vtp::Rtp::CRtp::GetInstance().SessionStart(0, gateway, port, 8, 160, 33, &call, session, reason)) ...
//   Vtp::Rtp::Session::CRtpSession::Send(session, frame);
//   Vtp::Rtp::Session::CRtpSession::Cancel(session);
//
// Threads: no lock of its own; every call and event with the framework lock held.
#pragma once

#include <cstdint>
#include <string>

#include "vtp/VtpSslTransport.h"

namespace Vtp::Rtp {

// The call's side: it provides IRtp_Data and IRtp_SessionStopped.
class IRtp : public IVtpClientProtocolRxRtp {
 public:
  void IVtpProtocolRxRtp_Stopped(CVtpChannel* session, uintptr_t context, int32_t reasonCode,
                                 const std::string& reason) final {
    IRtp_SessionStopped(session, context, reasonCode, reason);
  }
  void IVtpProtocolRxRtp_Data(CVtpChannel* session, uintptr_t context, uint16_t sequenceNumber, uint32_t timestamp,
                              const uint8_t* payload, uint32_t length) final {
    IRtp_Data(session, context, sequenceNumber, timestamp, payload, length);
  }
  virtual void IRtp_Data(CVtpChannel* session, uintptr_t context, uint16_t sequenceNumber, uint32_t timestamp,
                         const uint8_t* payload, uint32_t length) = 0;
  virtual void IRtp_SessionStopped(CVtpChannel* session, uintptr_t context, int32_t reasonCode,
                                   const std::string& reason) = 0;
};

namespace Session {
class CRtpSession {
 public:
  // `transport` nullptr: the process-wide transport.
  static void SetTransport(CVtpSslTransport* transport);
  static void Send(CVtpChannel* session, const uint8_t* payload);
  static void Cancel(CVtpChannel* session);
};
}  // namespace Session

class CRtp {
 public:
  static CRtp& GetInstance();

  // "Transport not up", "No proxy operational" or "All sessions are in use"
  // in `reason` when it fails.
  bool SessionStart(uintptr_t context, const std::string& address, int32_t port, uint8_t payloadType,
                    int32_t frameSize, int32_t payloadSize, IRtp* callback, CVtpChannel*& session,
                    std::string& reason);
  Session::CRtpSession& GetSession() { return session_; }

 private:
  Session::CRtpSession session_;
};

}  // namespace Vtp::Rtp
