/*
 * Passes RTP session calls straight on to a VTP transport and keeps no record of the sessions: the
 * channel pointer that SessionStart hands out is what Send and Cancel take.
 */
#include "vtp/sessions/Rtp.h"

#include "vtp/VtpTrace.h"

namespace Vtp::Rtp {
namespace {

// Shared by CRtp and the static CRtpSession calls, so a session has to be sent on and cancelled
// before SetTransport switches to another transport. Not owned: it must stay valid until it is
// reset.
CVtpSslTransport* g_transport = nullptr;

CVtpSslTransport& Transport() { return g_transport != nullptr ? *g_transport : CVtpSslTransport::GetInstance(); }

}  // namespace

void Session::CRtpSession::SetTransport(CVtpSslTransport* transport) { g_transport = transport; }

void Session::CRtpSession::Send(CVtpChannel* session, const uint8_t* payload) {
  Transport().RtpSendData(session, payload);
}

void Session::CRtpSession::Cancel(CVtpChannel* session) {
  CVtpTraceOperation operation("Vtp::Rtp::Session::CRtpSession::Cancel");
  Transport().CancelSession(session);
}

CRtp& CRtp::GetInstance() {
  static CRtp instance;
  return instance;
}

bool CRtp::SessionStart(uintptr_t context, const std::string& address, int32_t port, uint8_t payloadType,
                        int32_t frameSize, int32_t payloadSize, IRtp* callback, CVtpChannel*& session,
                        std::string& reason) {
  CVtpTraceOperation operation("Vtp::Rtp::CRtp::SessionStart");
  return Transport().RtpSessionStart(context, address, port, payloadType, frameSize, payloadSize, callback, session,
                                     reason);
}

}  // namespace Vtp::Rtp
