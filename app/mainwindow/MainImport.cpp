/*
 * Lets users import contacts from a mail client, a vCard file or another user, and send contacts
 * on, by tying dialogs, a background reader and the notification bus together. Dialogs are made at
 * first use, registered on the window bus and kept until destruction. For a mail import, the
 * dialog's host calls StartReader, the reader posts its outcome to this object's bus id, and
 * Receive passes the records to the dialog or restores its information page. Contacts sent by
 * other users arrive through the view adapter, which looks up the import object on every call
 * because it may not exist yet.
 */
#include "app/mainwindow/MainImport.h"

#include "app/SystemInfo.h"
#include "engine/Kernel.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "ui/contacts/exchange/ImportRecords.h"
#include "ui/platform/FileDialog.h"

namespace Zorv::App {

namespace {

// StartReader hands this number to the reader and Receive filters on it, so both must use the same
// constant.
constexpr uint32_t kReaderMessage = Engine::CKernel::kWmApp + 13;

}  // namespace

// The initialisers read hooks_, not the parameter, which has been moved from by then. This relies
// on hooks_ being declared before host_; likewise sessionWindow_ is declared before sessions_,
// which receives its address.
CMainImport::CMainImport(Engine::CKernel& kernel, Engine::INotificationBus& poster,
                         Engine::CNotificationBus& windowBus, Ui::WindowId owner, SHooks hooks)
    : windowBus_(windowBus),
      owner_(owner),
      hooks_(std::move(hooks)),
      host_(kernel, {.closeProfileWindow = hooks_.closeProfileWindow,
                     .listSeparator = [] { return GetListSeparator(); },
                     .showProfile = hooks_.showProfile,
                     .startReader = [this] { return StartReader(); },
                     .bringOwnerToFront = hooks_.bringToFront,
                     .refreshHistoryAndCallNames = hooks_.refreshHistoryAndCallNames,
                     .ownProfile = hooks_.ownProfile}),
      reader_(poster),
      sessionWindow_(poster),
      sessions_(kernel, &sessionWindow_, Views::CSendContactsDlg::kSessionMessage) {
  busId_ = windowBus_.Register(this, false);
}

CMainImport::~CMainImport() {
  // The reader posts from its own thread to busId_, so it is stopped before that id is
  // unregistered.
  reader_.Stop();
  windowBus_.Unregister(busId_);
  if (dialogBusId_ != Engine::kNoWindow) windowBus_.Unregister(dialogBusId_);
  if (tellAFriendBusId_ != Engine::kNoWindow) windowBus_.Unregister(tellAFriendBusId_);
  // Session reports are detached from the send dialog before its bus id is given up.
  sessionWindow_.SetWindow(Engine::kNoWindow);
  if (sendBusId_ != Engine::kNoWindow) windowBus_.Unregister(sendBusId_);
}

void CMainImport::ShowSendContacts(const std::string& recipients) {
  if (!send_) {
    send_ = std::make_unique<Views::CSendContactsDlg>(*this, sessions_, owner_);
    sendBusId_ = windowBus_.Register(send_.get());
    send_->SetBusId(sendBusId_);
    sessionWindow_.SetWindow(sendBusId_);
  }
  send_->Show(recipients);
}

bool CMainImportView::HasWindow() {
  CMainImport* import = import_();
  return import != nullptr && import->dialog_ != nullptr && import->dialog_->HasWindow();
}

bool CMainImportView::IsVisible() {
  CMainImport* import = import_();
  return import != nullptr && import->IsVisible();
}

// The number is cast without a range check, so callers must pass values of Views::EImportMode.
void CMainImportView::ShowStep(int step) {
  if (CMainImport* import = import_()) import->ShowStep(static_cast<Views::EImportMode>(step));
}

void CMainImportView::Offer(const CContactRecord& contact) {
  if (CMainImport* import = import_()) {
    CContactRecord copy = contact;
    import->EnsureDialog().AddContactToTable(copy, true);
  }
}

void CMainImportView::ShowSender(const CContactRecord& sender) {
  if (CMainImport* import = import_()) import->EnsureDialog().SetIncomingSender(sender);
}

void CMainImportView::Show() {
  CMainImport* import = import_();
  if (import == nullptr) return;
  Views::CImportContactsDlg& dialog = import->EnsureDialog();
  if (dialog.GetTableCount() > 0) {
    dialog.Show();
  } else {
    dialog.Hide();
  }
}

Views::CImportContactsDlg& CMainImport::EnsureDialog() { return Ensure(dialog_, dialogBusId_); }

Views::CImportContactsDlg& CMainImport::EnsureTellAFriend() { return Ensure(tellAFriend_, tellAFriendBusId_); }

// The pointer and its bus id are passed as a pair and filled together, so an id other than
// kNoWindow means the destructor has a registration to undo. Later calls return the same dialog.
Views::CImportContactsDlg& CMainImport::Ensure(std::unique_ptr<Views::CImportContactsDlg>& dialog,
                                               Engine::WindowId& busId) {
  if (!dialog) {
    dialog = std::make_unique<Views::CImportContactsDlg>(host_, owner_);
    busId = windowBus_.Register(dialog.get());
    dialog->SetBusId(busId);
  }
  return *dialog;
}

void CMainImport::ShowTellAFriend(const std::string& address) {
  Views::CImportContactsDlg& dialog = EnsureTellAFriend();
  dialog.tellAFriendAddress = address;
  dialog.ShowStep(Views::EImportMode::TellAFriend);
}

void CMainImport::ResumeTellAFriend() {
  // The empty default covers a missing entry; returning here avoids creating a dialog when nobody
  // invited the user.
  const std::string inviting = Ng::AppRegGetString("TellAFriend", "Username", "");
  if (inviting.empty()) return;
  Views::CImportContactsDlg& dialog = EnsureTellAFriend();
  dialog.ShowStep(Views::EImportMode::TellAFriendHidden);
  dialog.SetInvitingUser(inviting);
}

void CMainImport::OpenMailImport() {
  ZORV_TRACE("%s", "CCalvanetDlg::OnImportFromMailClient");
  ShowStep(Views::EImportMode::ImportOutlook);
}

void CMainImport::ShowStep(Views::EImportMode mode) { EnsureDialog().ShowStep(mode); }

bool CMainImport::IsVisible() const { return dialog_ != nullptr && dialog_->HasWindow() && dialog_->IsVisible(); }

void CMainImport::Retranslate() {
  if (dialog_) dialog_->Retranslate();
  if (tellAFriend_) tellAFriend_->Retranslate();
}

void CMainImport::OfferContacts(const CContactRecord* sender, const std::vector<CContactRecord>& contacts) {
  Views::CImportContactsDlg& dialog = EnsureDialog();
  dialog.ShowStep(Views::EImportMode::IncomingContacts);
  dialog.ClearTable(true);
  const std::string own = hooks_.ownUserName ? hooks_.ownUserName() : std::string();
  for (CContactRecord contact : contacts) {
    CContactRecord existing;
    // With own name "anna" and records "", "anna" and "cleo", only "cleo" reaches the table, and
    // only if the contact list lacks it. Repeats within the offer itself are not filtered here.
    if (contact.userName.empty() || contact.userName == own || host_.FindContact(contact.userName, 0, existing)) continue;
    dialog.AddContactToTable(contact, true);
  }
  // Without a sender, a blank record replaces one left by an earlier offer.
  CContactRecord none;
  dialog.SetIncomingSender(sender != nullptr ? *sender : none);
  if (dialog.GetTableCount() > 0) {
    dialog.Show();
  } else {
    dialog.Hide();
  }
}

void CMainImport::OfferMailContacts(const std::vector<CContactRecord>& contacts) {
  std::vector<std::string> records;
  for (const CContactRecord& contact : contacts) {
    std::string record = Contacts::BuildImportRecord(contact);
    if (!record.empty()) records.push_back(std::move(record));
  }
  Views::CImportContactsDlg& dialog = EnsureDialog();
  // An import already active in this mode is not restarted; the records are simply loaded into it.
  if (dialog.Mode() != Views::EImportMode::ImportOutlook || !dialog.IsActive()) {
    dialog.ShowStep(Views::EImportMode::ImportOutlook);
  }
  dialog.LoadImportedContacts(records);
}

bool CMainImport::StartReader() {
  // The desktop's address book where its service runs; else the user's
  // vCard export of it.
  std::string why;
  if (Contacts::COutlookContactReader::HasAddressBook(why)) {
    ZORV_TRACE("%s", "CCalvanetDlg::ImportFromMailClient - reading the desktop's address book");
    reader_.Start(busId_, kReaderMessage, "");
    return true;
  }
  ZORV_TRACE("CCalvanetDlg::ImportFromMailClient - %s: asking for a file", why.c_str());
  std::string path;
  // An empty path counts as cancelling, because an empty path given to the reader is what the
  // address-book branch uses.
  if (!Ui::GetOpenFilePath(dialog_ != nullptr ? dialog_->GetId() : owner_, kFilter, "vcf", path) || path.empty()) {
    return false;
  }
  ZORV_TRACE("CCalvanetDlg::ImportFromMailClient - reading %s", path.c_str());
  reader_.Start(busId_, kReaderMessage, path);
  return true;
}

void CMainImport::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kReaderMessage || dialog_ == nullptr) return;
  ZORV_TRACE("CCalvanetDlg::OnOutlookContactsImported - %u", notification.wParam);
  std::vector<std::string> records;
  // A missing or differently typed payload leaves the list empty.
  if (auto* given = Engine::PayloadValue<std::vector<std::string>>(notification.payload.get())) records = *given;
  if (notification.wParam == static_cast<uint32_t>(Contacts::COutlookContactReader::kStateRecords)) {
    dialog_->LoadImportedContacts(records);
    return;
  }
  // Nothing read: the reader's message, and the information page again.
  std::string message, caption;
  reader_.GetStatusText(message, caption);
  // Undoes the waiting state before the message appears, so that Next can start another read.
  dialog_->InfoPage().ShowItem(Views::CImportContactsInfoDlg::kWait, false);
  dialog_->EnableItem(Views::CImportContactsDlg::kNext, true);
  if (hooks_.messageBox) hooks_.messageBox(message, caption);
}

}  // namespace Zorv::App
