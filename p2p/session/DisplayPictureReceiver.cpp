/*
 * Runs one picture download as a chain of callbacks: Start opens the session, a file start message
 * on it goes to the transfer, and the transfer's events come back to decide on the offer and to
 * finish. A completed or failed transfer ends the session and deletes the receiver, while a
 * session that ends with the transfer still idle deletes it from the state callback. After a
 * successful Start the creator must therefore neither delete the object nor count on its pointer
 * staying valid.
 */
#include "p2p/session/DisplayPictureReceiver.h"

#include <algorithm>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "p2p/session/P2PSession.h"
#include "platform/File.h"

using Zorv::Ng::CFrameworkLock;

namespace {

constexpr const char* kAllowThroughServer = "ALLOWDISPLAYPICTURETHROUGHCS";
// The oldest client version that serves pictures: the first version of
// this program, 0.1 (every version of it has the exchange; versions start
// at 0.1, so a gate of 4.1 build 462 would refuse them all).
constexpr int32_t kMinimalMajor = 0;
constexpr int32_t kMinimalMinor = 1;
constexpr int32_t kMinimalBuild = 0;
constexpr uint32_t kEndCauseNormal = CVoipSignalingMessageV2::ecNormal;
}  // namespace

std::string ContactPictureFileName(const std::string& userName) {
  std::string name = userName;
  std::replace(name.begin(), name.end(), '*', '@');
  const std::string encoded = Zorv::Platform::EncodeFileName(name);
  // Testing the encoded name before ".png" is added keeps a refused name empty: ".." gives "" and
  // not ".png", and OnOffer relies on that to reject.
  return encoded.empty() ? std::string() : encoded + ".png";
}

CDisplayPictureReceiver::CDisplayPictureReceiver(IP2PSessionHost& host, IDisplayPictureWindow* window,
                                                 uint32_t notifyMessageId)
    : host_(host), window_(window), notifyMessageId_(notifyMessageId), transfer_(host, &OnFileTransferEvent, this) {}

CDisplayPictureReceiver::~CDisplayPictureReceiver() {
  CFrameworkLock lock;
  // Unsetting both callbacks keeps a session that outlives this object from calling back with a
  // dangling context. The pointer is null when Start failed or never ran.
  if (session_) {
    session_->UnsetMessageCallback(&OnSessionMessage, this);
    session_->UnsetStateChangeCallback(&OnSessionStateChange, this);
  }
}

bool CDisplayPictureReceiver::Start(const std::string& userName) {
  CFrameworkLock lock;
  ZORV_TRACE("CDisplayPictureReceiver::Start");
  ZORV_TRACE_SCOPE();
  userName_ = userName;
  session_ = new CP2PSession(host_, nullptr, 0);
  session_->SetMessageCallback(&OnSessionMessage, this);
  session_->SetStateChangeCallback(&OnSessionStateChange, this);
  session_->SetMinimalOtherPartyVersion(kMinimalMajor, kMinimalMinor, kMinimalBuild, Zorv::Ng::CVersionNumber::kUnset);
  if (!session_->StartOutbound(CVoipSignalingMessageV2::stDisplayPictureExchange, userName, "", nullptr, 0)) {
    // The pointer is cleared along with the delete, because the caller now deletes the receiver
    // and its destructor would otherwise unset callbacks on a freed session.
    delete session_;
    session_ = nullptr;
    return false;
  }
  // Set only after success: should the session report its end while the start is failing,
  // OnSessionStateChange must not delete a receiver that the caller deletes on false.
  started_ = true;
  return true;
}

void CDisplayPictureReceiver::OnSessionMessage(void* context, int slotId, const CVoipSignalingMessageV2& message) {
  auto* self = static_cast<CDisplayPictureReceiver*>(context);
  if (message.m_tHeader.messagetype == CVoipSignalingMessageV2::mtFileStart) self->transfer_.Receive(slotId, message);
}

void CDisplayPictureReceiver::OnSessionStateChange(void* context, int, uint32_t, uint32_t newState) {
  // With the transfer no longer idle, deletion is left to EndAndDestroy, so the two paths do not
  // both delete the receiver.
  auto* self = static_cast<CDisplayPictureReceiver*>(context);
  // A session that ends before any offer would leave the receiver behind.
  if (self->started_ && newState == CP2PSession::SessionEnded && self->transfer_.GetState() == CP2PFileTransfer::FileTransferIdle) {
    ZORV_TRACE("CDisplayPictureReceiver - the session ended without an offer");
    delete self;
  }
}

void CDisplayPictureReceiver::OnFileTransferEvent(void* context, uint32_t code, const void* data) {
  auto* self = static_cast<CDisplayPictureReceiver*>(context);
  switch (code) {
    case CP2PFileTransfer::FileOffered: self->OnOffer(*static_cast<const CP2PFileTransfer::SOffer*>(data)); break;
    case CP2PFileTransfer::FileCompleted:
      if (self->window_ && self->host_.IsContact(self->userName_)) {
        auto text = std::make_unique<std::string>(self->userName_);
        self->window_->IDisplayPictureWindow_Post(self->notifyMessageId_, 1, text);
      }
      self->EndAndDestroy();
      break;
    case CP2PFileTransfer::FileFailed: self->EndAndDestroy(); break;
    default: break;
  }
}

// Called inside the transfer's offer: Reject may end the transfer and with
// it this receiver, so nothing follows either decision.
void CDisplayPictureReceiver::OnOffer(const CP2PFileTransfer::SOffer& offer) {
  uint32_t state = 0;
  // IsConnected fills state, so it has to run before the comparison, an order that && guarantees.
  // Being connected is not enough without the server permission.
  if (!host_.ReadWebConfigFlag(kAllowThroughServer) &&
      !(session_->IsConnected(&state) && state == CP2PSession::SessionConnectedDirect)) {
    ZORV_TRACE("CDisplayPictureReceiver - no direct path, pictures through the server are not allowed");
    transfer_.Reject();
    return;
  }
  const std::string folder = host_.GetContactPictureFolder();
  const std::string fileName = ContactPictureFileName(userName_);
  // An empty folder or file name is refused as well, because the path joined below would otherwise
  // be "/ben.png" or end in a bare slash.
  if (offer.fileSize >= kMaxPictureSize || folder.empty() || fileName.empty()) {
    ZORV_TRACE("CDisplayPictureReceiver - picture of %u bytes refused", offer.fileSize);
    transfer_.Reject();
    return;
  }
  transfer_.Accept(folder + "/" + fileName);
}

void CDisplayPictureReceiver::EndAndDestroy() {
  // End comes first because it needs session_; once the delete has run, no caller up the chain may
  // touch a member.
  if (session_) session_->End(kEndCauseNormal);
  delete this;
}
