/*
 * Carries out what the account, SMS and system message logic in messages_ asks for: engine
 * questions go to the kernel, the own picture to the settings, and the window's share to the
 * functions in actions_. Of those functions kernel and ownContact are called without a test and
 * must be set; the others may be empty. Sleep and shutdown signals run from the logind session
 * into the suspend guard, which counts the calls through this object. SetKeepAwake links the guard
 * to the desktop's keep-awake.
 */
#include "app/mainwindow/MainWindowMessages.h"

#include <sys/stat.h>

#include "app/SettingsCalvanet.h"
#include "app/SystemInfo.h"
#include "app/mainwindow/LogindSession.h"
#include "app/mainwindow/MainImport.h"
#include "app/windows/WindowHelpers.h"
#include "engine/Kernel.h"
#include "engine/brand/UserFolders.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/history/HistoryList.h"
#include "engine/history/SmsItem.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/platform/Application.h"
#include "ui/platform/WindowStyle.h"
#include "ui/views/dialogs/SuspendRequestDlg.h"
#include "ui/views/profile/DisplayPictureDlg.h"

namespace Zorv::App {

CMainWindowMessages::CMainWindowMessages(Ui::WindowId owner, IMessageBoxes& boxes, SMainWindowMessagesActions actions,
                                         IKeepAwake& keepAwake, const std::string& logindAddress)
    : owner_(owner),
      actions_(std::move(actions)),
      keepAwake_(keepAwake),
      messages_(boxes, *this),
      logind_(std::make_unique<CLogindSession>(QString::fromStdString(logindAddress))) {
  // The order matters: the guard is given messages_ and the session, so both must exist by now.
  // The handlers come last because they use guard_.
  guard_ = std::make_unique<CSuspendGuard>(messages_, *logind_, [this] { return ActiveCallCount(); });
  logind_->SetHandlers([this](bool start) { guard_->OnPrepareForSleep(start); },
                       [this](bool start) { guard_->OnPrepareForShutdown(start); });
}

CMainWindowMessages::~CMainWindowMessages() {
  // The guard was given *logind_, so it goes first and never outlives the session. The explicit
  // resets keep that order even if the members are declared in another one.
  guard_.reset();
  logind_.reset();
}

void CMainWindowMessages::SetKeepAwake(bool on) {
  // OnCallsChanged takes no flag: the guard can count the calls itself through the function it got
  // in the constructor. The flag goes to the desktop's keep-awake alone.
  guard_->OnCallsChanged();
  keepAwake_.SetKeepAwake(on);
}

// ---- display picture

bool CMainWindowMessages::RunDisplayPictureDialog(std::string& name) {
  // The pictures are the logged-on user's: without one there are none to choose.
  const std::string user = Kernel().GetLoggedOnUser();
  if (user.empty()) return false;
  Views::CDisplayPictureDlg dialog(user, owner_);
  // The dialog starts from the current name. The caller's string changes only after OK, so any
  // other way out leaves the old choice in place.
  dialog.chosenName = name;
  if (dialog.DoModal() != Ui::kIdOk) return false;
  name = dialog.chosenName;
  return true;
}

bool CMainWindowMessages::IsLoggedOn() { return Kernel().IsLoggedOn(); }

std::string CMainWindowMessages::GetMyDisplayPicture() {
  return CSettingsCalvanet::GetInstance().GetMyDisplayPicture();
}

std::string CMainWindowMessages::PicturePath(const std::string& name) {
  std::string folder;
  if (!::GetUserSubFolder(Kernel().GetLoggedOnUser(), "My Display Pictures", folder)) return {};
  // Names are kept without their extension: "cat" becomes cat.png in the user's picture folder.
  // Callers must test for an empty path before they use the result.
  return Platform::JoinPath(folder, name + ".png");
}

bool CMainWindowMessages::DisplayPictureFileSize(const std::string& name, uint64_t& size) {
  const std::string path = PicturePath(name);
  // Only a regular file counts. A missing file, a directory of that name or an empty path gives
  // false and leaves size as it was.
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

void CMainWindowMessages::StoreMyDisplayPicture(const std::string& name) {
  CSettingsCalvanet& settings = CSettingsCalvanet::GetInstance();
  // Set and saved before the callback runs, so a listener that reads the setting back finds the
  // new name.
  settings.SetMyDisplayPicture(name);
  settings.Save();
  if (actions_.ownPictureChanged) actions_.ownPictureChanged();
}

bool CMainWindowMessages::DisplayPictureChecksum(const std::string& name, uint32_t& sum) {
  const std::string path = PicturePath(name);
  return !path.empty() && ::ComputeFileChecksum(path, sum);
}

void CMainWindowMessages::AnnounceDisplayPicture(uint32_t sum) { Kernel().SendChangeDisplayPictureMessage(sum); }

// ---- contacts

void CMainWindowMessages::RefreshHistoryAndCallNames() {
  if (actions_.refreshHistoryAndCallNames) actions_.refreshHistoryAndCallNames();
}

void CMainWindowMessages::FinishContactsFileJob(int mode) {
  // The window's backup and restore (CMainContactFiles) receive their
  // workers' ends themselves and join a worker at its next start: a join
  // here could stop a run started after this one ended.
  ZORV_TRACE("CCalvanetDlg - the contact file job ended (%d)", mode);
}

void CMainWindowMessages::OfferRestoredContacts(const std::vector<CContactRecord>& contacts) {
  // The contacts of the file, offered as contacts another user sends.
  if (CMainImport* import = actions_.import ? actions_.import() : nullptr) import->OfferContacts(nullptr, contacts);
}

bool CMainWindowMessages::IsMailImportVisible() {
  CMainImport* import = actions_.import ? actions_.import() : nullptr;
  // The dialog may not exist yet: an empty function and a null result both count as not visible.
  return import != nullptr && import->IsVisible();
}

void CMainWindowMessages::ShowMailImportStep(int step) {
  ZORV_TRACE("CCalvanetDlg - the mail-client import (%d)", step);
  if (CMainImport* import = actions_.import ? actions_.import() : nullptr) {
    import->ShowStep(Views::EImportMode::ImportOutlook);
  }
}

void CMainWindowMessages::ShowMailImport() { ShowMailImportStep(CMainMessages::kImportStepMailClient); }

void CMainWindowMessages::OfferMailContacts(const std::vector<CContactRecord>& contacts, const std::string&,
                                            const std::string&) {
  // The mail client's contacts, matched as the reader's records are.
  if (CMainImport* import = actions_.import ? actions_.import() : nullptr) import->OfferMailContacts(contacts);
}

void CMainWindowMessages::MailModuleTexts(std::string& first, std::string& second) {
  first.clear();
  second.clear();
}

// ---- SMS

std::string CMainWindowMessages::ListSeparator() { return GetListSeparator(); }

bool CMainWindowMessages::CustomCallerIdAllowed() {
  // As long as no web configuration can be had, a custom caller id is refused.
  return actions_.webConfig ? actions_.webConfig().customCallerIdAllowed : false;
}

bool CMainWindowMessages::FindContactByNumber(const std::string& number, std::string& name) {
  // The store's lookup fills in kind and ambiguous, but both are dropped here: the caller gets the
  // name and the lookup's result. The own contact's country goes along with the number.
  uint32_t kind = 0;
  bool ambiguous = false;
  return Kernel().GetContactStore().FindContactByNumber(number, actions_.ownContact().country, name, kind, ambiguous,
                                                        false);
}

bool CMainWindowMessages::SendSmsItem(const SSmsSend& sms) {
  auto item = std::make_unique<CSmsItem>();
  item->SetDestinationIsContact(sms.toContact);
  item->SetNumber(sms.number);
  item->SetName(sms.name);
  // With an empty originator the item keeps the caller id it was made with. Card and schedule
  // below are likewise set only when the request has them.
  if (!sms.originator.empty()) item->SetCallerId(sms.originator);
  item->SetUserCountry(actions_.ownContact().country);
  item->SetTextW(sms.text);
  if (sms.hasCard) item->SetBusinessCard(sms.card);
  if (sms.scheduled) item->Schedule(sms.schedule);
  // The move into the history list empties item, so this pointer is the way to the item
  // afterwards. It stays valid only while the list keeps the item alive, which the GetGuid call
  // below relies on.
  CSmsItem* sent = item.get();
  Engine::CKernel& kernel = Kernel();
  // Sent first, which stamps its time, then kept: the history takes the
  // item's time as the entry's when it is added (it showed 1970 before).
  // The answer that looks the item up comes under the same lock.
  Ng::CFrameworkLock lock;
  const bool started = sent->Start(kernel);
  // The item is added and announced even when Start returned false. The failure reaches the caller
  // through the return value, not through a missing history entry.
  kernel.GetHistoryList().Add(std::move(item));
  if (actions_.smsAdded) actions_.smsAdded(sent->GetGuid());
  return started;
}

// ---- power and session

int CMainWindowMessages::ActiveCallCount() { return Kernel().GetActiveCalls(nullptr); }

bool CMainWindowMessages::AskSuspend() {
  // Any answer but kYes counts as no. The dialog gets a function instead of a number, so it can
  // ask for the call count again while it is open.
  return Views::CSuspendRequestDlg::Ask(owner_, [this] { return ActiveCallCount(); }) ==
         Views::CSuspendRequestModel::kYes;
}

void CMainWindowMessages::Logoff(uint32_t reason, const std::string& text) { Kernel().Logoff(reason, text); }

bool CMainWindowMessages::IsConnectingOrLoggedOn() { return Kernel().IsConnecting() || Kernel().IsLoggedOn(); }

void CMainWindowMessages::SignIn() {
  if (actions_.signIn) actions_.signIn();
}

void CMainWindowMessages::SetSmsLimited(bool limited) {
  if (actions_.setSmsLimited) actions_.setSmsLimited(limited);
}

void CMainWindowMessages::ExitApplication(uint32_t reason, const std::string& text) {
  if (actions_.exitApplication) actions_.exitApplication(reason, text);
}

}  // namespace Zorv::App
