/*
 * Keeps one add-contact dialog, reopens it on request, and passes its calls on to the kernel, the
 * search window and the main window's messages. Open makes the dialog and registers it on the
 * window bus; the host methods then let it send, check and stop a request by its queryId. A reply
 * handed to OnContactAdded is judged here and passed on.
 */
#include "app/mainwindow/MainAddContact.h"

#include "app/MainController.h"
#include "app/MainMessages.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "engine/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::App {

using M = CVoipSignalingMessageV2;

CMainAddContact::~CMainAddContact() {
  // The bus entry exists only once Open has made a dialog. It is removed here, before the members
  // go, so the bus never holds a destroyed receiver.
  if (busId_ != Engine::kNoWindow) main_.WindowBus().Unregister(busId_);
}

void CMainAddContact::Open(const std::string& number, const std::string& name, uint64_t groups,
                           Views::CAddContactV4Dlg::EReason reason) {
  if (!main_.IsLoggedOn()) {
    main_.ShowNotLoggedOn();
    return;
  }
  if (!dialog_) {
    dialog_ = std::make_unique<Views::CAddContactV4Dlg>(*this, main_.GetId());
    busId_ = main_.WindowBus().Register(dialog_.get());
    dialog_->SetBusId(busId_);
    dialog_->SetReplyTarget(replyTarget_);
  }
  main_.Search().CloseIfOpen();
  // A dialog already on screen keeps what it shows; this call's arguments are dropped.
  if (dialog_->HasWindow() && dialog_->IsVisible()) return;
  // No group given: the top of the list (group 0).
  dialog_->Open(number, name, groups != 0 ? groups : 1, 0, reason);
}

void CMainAddContact::SetReplyTarget(std::function<void(uint32_t, std::unique_ptr<M>)> target) {
  // Kept here as well, so a target set before the first Open reaches the dialog when it is made.
  replyTarget_ = std::move(target);
  if (dialog_) dialog_->SetReplyTarget(replyTarget_);
}

bool CMainAddContact::CloseIfOpen() { return dialog_ != nullptr && dialog_->CloseIfOpen(); }

void CMainAddContact::Retranslate() {
  if (dialog_) dialog_->Retranslate();
}

bool CMainAddContact::IsLoggedOn() { return main_.IsLoggedOn(); }

bool CMainAddContact::AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                                 const CContactRecord& contact) {
  return main_.Kernel().AddContact(window, message, queryId, contact);
}

bool CMainAddContact::IsRequestPending(uint16_t queryId) { return main_.Kernel().IsRequestPending(queryId); }

void CMainAddContact::StopRequest(uint16_t queryId) { main_.Kernel().StopRequest(queryId); }

int CMainAddContact::OnContactAdded(uint32_t wParam, std::unique_ptr<M> reply) {
  const bool failed = (wParam & 0xFFFF) != 0;
  // Must be worked out before the next line moves the reply away. Only the low 16 bits of wParam
  // signal failure: 0x00050000 passes, 0x00050001 fails.
  const bool added = !failed && reply != nullptr && reply->IsPresent(M::ieResultV1) && reply->m_tResultV1.result == 1;
  main_.windowMessages_->Messages().OnContactAdded(failed, std::move(reply));
  return added ? 1 : 0;
}

int32_t CMainAddContact::CountryKey() { return main_.Controller().OwnContact().country; }

void CMainAddContact::EndSearchDialog() { main_.Search().CloseIfOpen(); }

}  // namespace Zorv::App
