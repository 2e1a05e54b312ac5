/*
 * Runs the contact search for the main window: it owns the search dialog and answers the dialog's
 * requests by passing them to the kernel, the controller or the window's other parts. The dialog
 * is made at the first Open and kept for later ones. Adding a contact takes two steps: the request
 * goes out with a bus id of this object, and the answer comes back later through Receive.
 */
#include "app/mainwindow/MainSearch.h"

#include "app/MainController.h"
#include "app/MainMessages.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainImport.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "engine/Kernel.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/model/ContactCommands.h"
#include "ui/views/contacts/ApproveContactDlgs.h"

namespace Zorv::App {

using M = CVoipSignalingMessageV2;

CMainSearch::CMainSearch(CCalvanetDlg& main) : main_(main) {}

// Both ids are set only on first use, so either may still be unset. The dialog is a receiver too
// and must leave the bus before it is destroyed, and main_ must still have its bus at this point.
CMainSearch::~CMainSearch() {
  Engine::CNotificationBus& bus = main_.WindowBus();
  if (busId_ != Engine::kNoWindow) bus.Unregister(busId_);
  if (addReplyId_ != Engine::kNoWindow) bus.Unregister(addReplyId_);
}

void CMainSearch::Open(const std::string& text) {
  // Logged off too: the dialog's Search tells that.
  if (!dialog_) {
    dialog_ = std::make_unique<Views::CSearchDlg>(*this, main_.GetId());
    busId_ = main_.WindowBus().Register(dialog_.get());
    dialog_->SetBusId(busId_);
  }
  dialog_->Show(text);
}

bool CMainSearch::CloseIfOpen() { return dialog_ != nullptr && dialog_->CloseIfOpen(); }

void CMainSearch::Retranslate() {
  if (dialog_) dialog_->Retranslate();
}

// Asks for the request text first; cancelling sends nothing and returns false. Otherwise the
// result is only that of handing the request to the kernel, while the outcome of the add arrives
// in Receive.
bool CMainSearch::AddContactWithMessage(const CContactRecord& contact) {
  // The question belongs to the search dialog while that is visible, and to the main window
  // otherwise.
  Views::CApproveContactOutDlg ask(dialog_ != nullptr && dialog_->IsVisible() ? dialog_->GetId() : main_.GetId());
  ask.userName = contact.userName;
  ask.displayName = contact.displayName;
  if (ask.DoModal() != Ui::kIdOk) return false;
  // The caller's record is const, so the approval text goes into a copy.
  CContactRecord added = contact;
  added.SetApprovalText(ask.RequestMessage());
  // Registered once and reused, so repeated adds do not pile up receivers on the bus.
  if (addReplyId_ == Engine::kNoWindow) addReplyId_ = main_.WindowBus().Register(this);
  uint16_t queryId = 0;
  return main_.Kernel().AddContact(addReplyId_, kAddReply, queryId, added);
}

void CMainSearch::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kAddReply) return;
  std::unique_ptr<M> reply;
  // The reply stays null when the payload holds no such message, and the outcome is passed on all
  // the same.
  if (auto* message = Engine::PayloadValue<M>(notification.payload.get())) reply = std::make_unique<M>(std::move(*message));
  // Only the low 16 bits of wParam tell success: 0x00010000 counts as failed, 0x00010001 as added.
  main_.windowMessages_->Messages().OnContactAdded((notification.wParam & 0xFFFF) != 0, std::move(reply));
}

bool CMainSearch::IsLoggedOn() { return main_.IsLoggedOn(); }

bool CMainSearch::SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                                const IESearchInfoV2& fields) {
  return main_.Kernel().SearchContact(window, message, queryId, fields);
}

bool CMainSearch::IsRequestPending(uint16_t queryId) { return main_.Kernel().IsRequestPending(queryId); }

void CMainSearch::StopRequest(uint16_t queryId) { main_.Kernel().StopRequest(queryId); }

// Does nothing when the main window has no mail import.
void CMainSearch::ShowTellAFriend(const std::string& address) {
  if (CMainImport* import = main_.MailImport()) import->ShowTellAFriend(address);
}

void CMainSearch::CloseProfileWindow() {}

bool CMainSearch::FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) {
  return main_.Kernel().GetContactStore().FindContact(userName, kind, contact);
}

std::string CMainSearch::OwnUserName() { return main_.Controller().OwnContact().userName; }

CContactRecord CMainSearch::OwnProfile() { return main_.Controller().OwnContact(); }

void CMainSearch::ShowProfile(const CContactRecord& contact, bool, Ui::WindowId) {
  main_.contactCommands_.ShowProfile(contact);
}

// A contact whose status is kStatusOnlineSip is dialled as a SIP user; every other status, offline
// included, dials as a plain user.
void CMainSearch::CallContact(const CContactRecord& contact) {
  main_.Controller().Dial1(contact.presenceStatus == CContactRecord::kStatusOnlineSip ? Contacts::DialKind::kSipUser
                                                                                     : Contacts::DialKind::kUser,
                           contact.userName, true, false, nullptr, false, false);
}

}  // namespace Zorv::App
