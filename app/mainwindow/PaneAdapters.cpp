/*
 * Carries calls between the main window's controller and its panes, in both directions. The
 * controller-side adapters forward to a pane or model pointer that can still be null, and then do
 * nothing or give an empty answer. The pane-side hosts forward to the controller or to the
 * optional functions and pointers of an SPaneWindow. Most of them hold the controller as a
 * reference to its owner's pointer, so they see it as soon as it is set and test it at each use.
 * Where the getting-started shell calls the kernel, it holds the framework lock.
 */
#include "app/mainwindow/PaneAdapters.h"

#include <QApplication>

#include "app/MainController.h"
#include "app/SettingsCalvanet.h"
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/ZorvBase.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/contacts/model/SpeedDialList.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "ui/views/model/ActiveCallsModel.h"
#include "ui/views/model/DirectCallModel.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::App {

// ---- credentials

std::string CProfileCredentials::GetUsername() { return account_.GetUsername(); }

std::string CProfileCredentials::GetPassword() { return account_.GetPassword(); }

bool CProfileCredentials::IsAutoLogon() { return account_.GetAutoLogon(); }

// The password is a non-const reference handed straight on, so the account is able to change the
// caller's string.
void CProfileCredentials::SetCredentials(const std::string& userName, std::string& password, bool autoLogon) {
  account_.SetCredentials(userName, password, autoLogon);
}

// ---- contacts

bool CContactsViewAdapter::UpdateContact(const std::string& previousName, const std::string& userName,
                                         uint32_t kind) {
  if (pane_ == nullptr) return false;
  bool added = false;
  // An empty previous name goes to the pane as a null pointer, so that "no earlier name" differs
  // from a name. `added` starts as false and is returned as the pane leaves it.
  pane_->UpdateContact(previousName.empty() ? nullptr : &previousName, userName, kind, &added);
  return added;
}

void CContactsViewAdapter::UpdateContactStatus(const std::string& userName, uint32_t kind) {
  if (pane_ != nullptr) pane_->RefreshContact(userName, kind);
}

void CContactsViewAdapter::RemoveContact(const std::string& userName, uint32_t kind) {
  if (pane_ != nullptr) pane_->RemoveContact(userName, kind);
}

bool CContactsViewAdapter::UpdateGroup(int32_t groupId) {
  if (pane_ == nullptr) return false;
  bool added = false;
  pane_->UpdateGroup(groupId, &added);
  return added;
}

void CContactsViewAdapter::RemoveGroup(int32_t groupId) {
  if (pane_ != nullptr) pane_->RemoveGroup(groupId);
}

void CContactsViewAdapter::RefreshList() {
  if (pane_ == nullptr) return;
  // The sort setting may have changed: the order follows it.
  pane_->SortList();
  // Sorting needs no window and has already run; only the repaint depends on the list having one.
  if (pane_->List().HasWindow()) pane_->List().Invalidate();
}

void CContactsViewAdapter::PrepareMostUsed(bool show, int32_t maxItems) {
  if (pane_ != nullptr) pane_->PrepareMostUsed(show, maxItems);
}

void CContactsViewAdapter::AddMostUsedContact(const std::string& name, uint32_t kind) {
  if (pane_ != nullptr) pane_->UpdateMostUsed(name, kind, nullptr);
}

// Acts only on logging off. With true nothing happens here, and filling the list is left to the
// other calls.
void CContactsViewAdapter::SetLoggedOn(bool loggedOn) {
  // Logged off, nobody's contacts stay on view.
  if (pane_ != nullptr && !loggedOn) pane_->ClearList();
}

// Returns false without a controller or when the contact has nothing to dial, otherwise what Dial1
// returns. `callId` may be null, as it is when the history pane calls.
bool CContactsViewAdapter::CallContact(const CContactRecord& contact, bool direct, int* callId,
                                       bool fromControlInterface) {
  if (controller_ == nullptr) return false;
  bool isUserName = false;
  // `isUserName` tells what sort of string came back and picks the call kind below: true dials as
  // kDialUser, false as kDialTelephone.
  const std::string dial = contact.GetDialString(isUserName);
  if (dial.empty()) {
    ZORV_TRACE("CChildDlgContacts::CallContact - %s has nothing to dial", contact.userName.c_str());
    // A user of the service who is offline and left no number: the user
    // learns why nothing rings.
    if (contact.kind == CContactRecord::kKindUser && window_.boxes != nullptr) {
      // Only contacts of kind kKindUser get this message; for other kinds the trace above is the
      // only sign.
      window_.boxes->MessageBox(
          FormatTranslatedString(560,
                                 "%s is not online and has no valid numbers in his/her profile that can be "
                                 "dialed.\r\nPlease contact this user later when he/she is online.",
                                 contact.userName.c_str()),
          "", Box::kOk | Box::kIconExclamation);
    }
    // The controller was not called, so `*callId` is still unwritten and the caller has to go by
    // the result.
    return false;
  }
  // The kind is given, so that the controller does not look the contact up
  // again (which would bring it back here).
  return controller_->Dial1(isUserName ? Views::kDialUser : Views::kDialTelephone, dial, true, fromControlInterface,
                            callId, false, direct);
}

// Gives the current row's name, kind and whether it can be called. The three outputs are written
// only when the result is true; on false they keep the caller's values.
bool CContactsViewAdapter::GetSelectedEntry(std::string& name, uint32_t& kind, bool& callable) {
  if (pane_ == nullptr) return false;
  const Contacts::CContactListModel& list = pane_->List().Model();
  const Contacts::TItem* row = list.GetCurrentItem();
  if (row == nullptr) return false;
  const int32_t type = list.GetItemType(row);
  // The list also holds rows that are not entries to call. Only a contact row or a most-used entry
  // counts as a selection here.
  if (type != Contacts::kItemContact && type != Contacts::kItemMostUsedEntry) return false;
  name = list.GetUserName(row);
  kind = static_cast<uint32_t>(list.GetKind(row));
  // Only an address-book entry needs a number to be callable. Such a row without one gives false,
  // while a row of another kind gives true even with no number, and CallContact can then still
  // find nothing to dial.
  callable = (kind != Contacts::kContactAddressBook) || list.HasNumber(row);
  return true;
}

// The window is tested before the visibility, so a pane whose window is not made yet answers
// false.
bool CContactsViewAdapter::IsVisible() { return pane_ != nullptr && pane_->HasWindow() && pane_->IsVisible(); }

// ---- active calls

void CActiveCallsViewAdapter::AddCall(int id) {
  if (model_ != nullptr) model_->AddCall(id);
}

void CActiveCallsViewAdapter::RemoveCall(int id) {
  if (model_ != nullptr) model_->RemoveCall(id);
}

bool CActiveCallsViewAdapter::HasCall(int id) { return model_ != nullptr && model_->ContainsCall(id); }

void CActiveCallsViewAdapter::UpdateCall(int id) {
  // An update for a call that the list does not hold is dropped here and does not reach the model.
  if (model_ != nullptr && model_->ContainsCall(id)) model_->UpdateCall(id);
}

int CActiveCallsViewAdapter::GetCallCount() { return model_ != nullptr ? model_->GetCallCount() : 0; }

// Without a model the answer is -1, which fits no row or call; GetRingingCallId does the same.
int CActiveCallsViewAdapter::GetCallIdAt(int index) { return model_ != nullptr ? model_->GetCallIdAt(index) : -1; }

bool CActiveCallsViewAdapter::IsSelected(int index) {
  // The range is checked before the row is asked for. With three calls, 0 to 2 reach the model,
  // while -1 and 3 give false.
  return model_ != nullptr && index >= 0 && index < model_->GetCallCount() && model_->IsRowSelected(index);
}

int CActiveCallsViewAdapter::GetRingingCallId() { return model_ != nullptr ? model_->GetRingingInboundCall() : -1; }

// ---- direct call

void CDirectCallViewAdapter::SetClick2CallMode(bool on) {
  if (model_ != nullptr) model_->SetClick2CallMode(on);
}

void CDirectCallViewAdapter::ReloadCallerIds() {
  if (model_ != nullptr) model_->RefreshCallerIds();
}

// ---- the call panes' host

bool CMainViewsHost::Dial1(uint32_t callKind, const std::string& target, bool direct) {
  // The call comes from a pane, not from the control interface, and no call id is wanted, hence
  // the second false and the null. The third argument is false here but true in
  // CContactsViewAdapter::CallContact, which has already settled what to dial.
  return controller_ != nullptr && controller_->Dial1(callKind, target, false, false, nullptr, false, direct);
}

void CMainViewsHost::PlayDtmf(char key) {
  // An empty std::function throws when called, so each optional function of the window is tested
  // first.
  if (window_.dialKey) window_.dialKey(key);
}

void CMainViewsHost::AppendToNumber(const std::string& text) {
  if (controller_ != nullptr) controller_->AppendDialText(text);
}

void CMainViewsHost::AnswerCall(int callId) {
  if (controller_ != nullptr) controller_->AnswerCall(callId);
}

void CMainViewsHost::ShowMainContextMenu(int x, int y) {
  if (window_.contextMenu) window_.contextMenu(x, y);
}

void CMainViewsHost::OnVolumeSlider(int position) {
  if (window_.volumeSlider) window_.volumeSlider(position);
}

// The record is a local copy whose verified flags are filled in here, so the controller's own
// record does not change. Without a controller the caller gets a default record.
CContactRecord CMainViewsHost::OwnContact() {
  if (controller_ == nullptr) return {};
  CContactRecord own = controller_->OwnContact();
  // One flag for each number slot, 0 to 4.
  for (int i = 0; i < 5; ++i) own.verified[static_cast<size_t>(i)] = controller_->IsNumberVerified(i);
  return own;
}

// Reads the country straight from the controller, which spares the five verification queries of
// OwnContact().
int32_t CMainViewsHost::AccountCountry() { return controller_ != nullptr ? controller_->OwnContact().country : 0; }

// Qt returns null when no window of this application is active, so null is taken as another
// program being in front.
bool CMainViewsHost::IsOtherWindowInForeground() { return QApplication::activeWindow() == nullptr; }

int CMainViewsHost::MessageBox(const std::string& text, uint32_t style) {
  // With no message boxes the answer is Cancel, so a question that could not be shown counts as
  // declined.
  return window_.boxes != nullptr ? window_.boxes->MessageBox(text, "", style) : Box::kAnswerCancel;
}

CWebConfigValues CMainViewsHost::WebConfig() {
  // The window's function goes first and the shared CWebConfig is the fallback. The values are
  // returned by value, so each call fetches its own copy.
  return window_.webConfig ? window_.webConfig() : CWebConfig::GetInstance().GetValues();
}

bool CMainViewsHost::IsRequestChargeInfoEnabled() { return WebConfig().requestChargeInfo; }

bool CMainViewsHost::GetLocalAccessNumber(int32_t country, std::string& number) {
  // The list is kept as a copy because WebConfig() returns a temporary that is gone after this
  // statement.
  const std::vector<std::string> numbers = WebConfig().geoAccessNumbers.Get(country);
  // With no number for the country, `number` stays as the caller set it. Otherwise the first in
  // the list is taken and the rest are ignored.
  if (numbers.empty()) return false;
  number = numbers.front();
  return true;
}

uint32_t CMainViewsHost::LanguageId() { return window_.languageId ? window_.languageId() : 0; }

// ---- the history pane's host

bool CMainHistoryHost::Dial(uint32_t kind, const std::string& target, bool direct, const std::string& ownNumber) {
  return controller_ != nullptr && controller_->Dial1(kind, target, false, false, nullptr, false, direct, ownNumber);
}

bool CMainHistoryHost::CallContact(const CContactRecord& contact) {
  // Goes through the contacts view and not straight to the controller, so the view chooses between
  // user name and telephone number and can explain a failure.
  return contacts_.CallContact(contact, false, nullptr, false);
}

void CMainHistoryHost::AddContact(const std::string& number, const std::string& name) {
  if (window_.addContact) window_.addContact(number, name);
}

void CMainHistoryHost::ClearHistory() {
  if (window_.clearHistory) window_.clearHistory();
}

void CMainHistoryHost::ShowNextUnreadMessage() {
  if (window_.showNextUnreadMessage) window_.showNextUnreadMessage();
}

bool CMainHistoryHost::CloseMessagePopupOf(uint32_t historyId) {
  // Without the function the answer is false, the same as when no popup was closed.
  return window_.closeMessagePopupOf && window_.closeMessagePopupOf(historyId);
}

void CMainHistoryHost::ViewMessage(const std::string& header, const std::string& text, bool sms) {
  if (window_.viewMessage) window_.viewMessage(header, text, sms);
}

int CMainHistoryHost::MessageBox(const std::string& text, uint32_t style) {
  return window_.boxes != nullptr ? window_.boxes->MessageBox(text, "", style) : Box::kAnswerCancel;
}

void CMainHistoryHost::PlayRecording(const std::string& path) {
  if (window_.playRecording) window_.playRecording(path);
}

int32_t CMainHistoryHost::CountryKey() { return controller_ != nullptr ? controller_->OwnContact().country : 0; }

uint32_t CMainHistoryHost::LanguageId() { return window_.languageId ? window_.languageId() : 0; }

bool CMainHistoryHost::IsOtherWindowInForeground() { return QApplication::activeWindow() == nullptr; }

// ---- the contacts pane's host

void CMainContactsHost::SetDialText(const std::string& text) {
  if (controller_ != nullptr) controller_->SetDialText(text);
}

void CMainContactsHost::ClearDialText() {
  if (controller_ != nullptr) controller_->ClearDialText();
}

bool CMainContactsHost::IsControlInterfaceOn() {
  // The notices pointer decides whether the interface is on. NotifyDialText and NotifyGroup rely
  // on this test before they use both the controller and its notices.
  return controller_ != nullptr && controller_->ControlNotices() != nullptr;
}

void CMainContactsHost::NotifyDialText() {
  if (IsControlInterfaceOn()) controller_->ControlNotices()->NotifyDialText(controller_->GetDialText());
}

void CMainContactsHost::NotifyGroup(const std::string& note) {
  if (IsControlInterfaceOn()) controller_->ControlNotices()->NotifyGroup(note);
}

int32_t CMainContactsHost::GetSortSetting() {
  return window_.userSettings != nullptr ? static_cast<int32_t>(window_.userSettings->sortMethod)
                                         : Contacts::CContactsPaneModel::kSortSettingByStatus;
}

std::string CMainContactsHost::GetSpeedDialKey(const std::string& userName, uint32_t kind) {
  return window_.speedDial != nullptr ? window_.speedDial->GetKeyForContact(userName, kind) : std::string();
}

int32_t CMainContactsHost::GetCountryKey() { return controller_ != nullptr ? controller_->OwnContact().country : 0; }

std::string CMainContactsHost::GetExpandedGroups() {
  return window_.settings != nullptr ? window_.settings->GetExpandedGroups() : std::string();
}

void CMainContactsHost::SetExpandedGroups(const std::string& groups) {
  if (window_.settings != nullptr) window_.settings->SetExpandedGroups(groups);
}

bool CMainContactsHost::IsOtherWindowInForeground() {
  // The desktop's active window is none of the program's own (its main
  // window, its dialogs, its chat windows).
  return QApplication::activeWindow() == nullptr;
}

// ---- the logon pane's shell

void CLogonShell::ShowAbout() {
  if (window_.showAbout) window_.showAbout();
}

int CLogonShell::RunSignupDialog() {
  return window_.runLogonDialog ? window_.runLogonDialog(Views::LogonDialog::kPageNew) : 2;
}

void CLogonDialogShell::SelfDestruct() {
  ZORV_TRACE("CCalvanetDlg::SelfDestruct");
  Ng::CZorvBase::GetDefault().Log("CCalvanetDlg::SelfDestruct - the service asked this client to remove itself");
}

// Has to come before a new logon attempt, since LastEngineMessage and LogonFailure report whatever
// the controller still keeps.
void CGettingStartedShell::BeginWizardLogon() { controller_.ForgetWizardLogon(); }

int32_t CGettingStartedShell::LastEngineMessage() { return controller_.WizardLogon().lastEvent; }

Views::SWizardMessage CGettingStartedShell::LogonFailure() {
  const CMainController::SWizardLogon& failure = controller_.WizardLogon();
  // The fields are filled by position, so their order must match that of SWizardMessage.
  return {failure.text, failure.caption, failure.style};
}

bool CGettingStartedShell::IsLoggedOn() {
  // The lock is held until the kernel's answer has been taken and is released on return.
  Ng::CFrameworkLock lock;
  return kernel_.IsLoggedOn();
}

Views::SAudioDevices CGettingStartedShell::AudioDevices() {
  SUserSettings& values = settings_.Values();
  // One empty name is enough to load the settings: input and output set but ring empty still
  // loads. `values` is a reference, so the return below reads the settings after the load. Names
  // still empty then are returned empty.
  if (values.input.empty() || values.output.empty() || values.ring.empty()) settings_.LoadSettings();
  return {values.input, values.output, values.ring};
}

void CGettingStartedShell::UseAudioDevices(const Views::SAudioDevices& devices) {
  SUserSettings& values = settings_.Values();
  values.input = devices.input;
  values.output = devices.output;
  values.ring = devices.ring;
  settings_.SaveSettings();
  // Taken only after the settings are saved, so the save does not run under this lock. The kernel
  // is given the input and output devices; the ring device is only stored in the settings.
  Ng::CFrameworkLock lock;
  kernel_.SetCallDevices(devices.input, devices.output);
}

void CLogonShell::ExitApplication(uint32_t reason, const std::string& text) {
  if (controller_ != nullptr) controller_->ExitApplication(reason, text, false);
}

}  // namespace Zorv::App
