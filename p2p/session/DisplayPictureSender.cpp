/*
 * Answers one inbound picture session: Attach binds the sender to the session in a slot, and from
 * then on the session's state changes start the upload or delete the sender. The end of a
 * transfer, good or bad, only ends the session, and the idle state that follows frees the object.
 * If Attach finds no session, no callback is registered, so the caller has to delete the sender.
 */
#include "p2p/session/DisplayPictureSender.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "p2p/session/P2PSession.h"

using Zorv::Ng::CFrameworkLock;

namespace {
constexpr const char* kAllowThroughServer = "ALLOWDISPLAYPICTURETHROUGHCS";
constexpr uint32_t kEndCauseNormal = CVoipSignalingMessageV2::ecNormal;
}  // namespace

CDisplayPictureSender::CDisplayPictureSender(IP2PSessionHost& host)
    : host_(host), transfer_(host, &OnFileTransferEvent, this) {}

CDisplayPictureSender::~CDisplayPictureSender() {
  CFrameworkLock lock;
  if (session_) session_->UnsetStateChangeCallback(&OnSessionStateChange, this);
}

bool CDisplayPictureSender::Attach(int slotId) {
  session_ = host_.GetP2PSession(slotId);
  if (!session_) return false;
  slotId_ = slotId;
  // Registered before the session is accepted or rejected, so that the idle state after a
  // rejection also reaches this object and frees it.
  session_->SetStateChangeCallback(&OnSessionStateChange, this);
  return true;
}

bool CDisplayPictureSender::AcceptSession(int slotId) {
  CFrameworkLock lock;
  ZORV_TRACE("CDisplayPictureSender::AcceptSession");
  ZORV_TRACE_SCOPE();
  if (!Attach(slotId)) return false;
  session_->AcceptInbound(0);
  return true;
}

bool CDisplayPictureSender::RejectSession(int slotId, uint32_t endCause) {
  CFrameworkLock lock;
  ZORV_TRACE("CDisplayPictureSender::RejectSession");
  ZORV_TRACE_SCOPE();
  if (!Attach(slotId)) return false;
  session_->RejectInbound(endCause, 0);
  return true;
}

void CDisplayPictureSender::OnSessionStateChange(void* context, int, uint32_t, uint32_t newState) {
  auto* self = static_cast<CDisplayPictureSender*>(context);
  switch (newState) {
    case CP2PSession::SessionConnectedDirect: self->SendPicture(); break;
    case CP2PSession::SessionConnectedTimedOut:
      // This state still counts as connected, only without a direct path. Lacking the permission,
      // the session is ended rather than left open with nothing sent.
      if (self->host_.ReadWebConfigFlag(kAllowThroughServer)) {
        self->SendPicture();
      } else {
        self->session_->End(kEndCauseNormal);
      }
      break;
    // The callback deletes its own context here, so nothing after the switch may use self.
    case CP2PSession::SessionIdle: delete self; break;
    default: break;
  }
}

void CDisplayPictureSender::SendPicture() {
  // A session may become direct after it ran without a direct path: one offer only.
  if (transfer_.GetState() != CP2PFileTransfer::FileTransferIdle) return;
  const std::string folder = host_.GetOwnPictureFolder();
  if (folder.empty()) return;
  // The file's existence is not checked here: a missing one makes the transfer fail, and
  // OnFileTransferEvent then ends the session.
  transfer_.Send(slotId_, folder + "/" + host_.GetMyDisplayPicture() + ".png");
}

void CDisplayPictureSender::OnFileTransferEvent(void* context, uint32_t code, const void*) {
  auto* self = static_cast<CDisplayPictureSender*>(context);
  if (code == CP2PFileTransfer::FileFailed || code == CP2PFileTransfer::FileCompleted)
    self->session_->End(kEndCauseNormal);
}
