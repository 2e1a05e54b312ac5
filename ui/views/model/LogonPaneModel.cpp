/*
 * Runs the logon pane: it fills in the user name and the stored settings, takes the user's edits
 * and starts the engine's logon. What the controls show lives in state_, while userName_ and
 * password_ are the working copies; ReadControls and WriteControls move values between the two,
 * and StoreCredentials passes them on to the credentials. Handlers therefore read the controls
 * before they store, and store before UpdateGui, which takes the password and the automatic logon
 * flag back from the credentials. Once the engine starts connecting, the pane hides and the
 * progress pane takes over.
 */
#include "ui/views/model/LogonPaneModel.h"

#include "app/TextFormats.h"
#include "app/WebPages.h"
#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/views/model/InputText.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/LogonProgressModel.h"

namespace Zorv::Views {

namespace {

using Ng::CFrameworkLock;
using EFocus = SLogonPaneState::EFocus;

constexpr int32_t kWebsiteBasePage = 12;

}  // namespace

CLogonPaneModel::CLogonPaneModel(ILogonPaneWindow& window, Engine::CKernel& kernel, CLoginCredentials& credentials)
    : window_(window), kernel_(kernel), credentials_(credentials), history_(window.UserNameHistory()) {}

// Takes back the registration made in Show, if there was one, so that the kernel does not keep a
// window whose model is gone.
CLogonPaneModel::~CLogonPaneModel() {
  if (registered_) kernel_.RegisterNotifyWindow(false, windowId_, kStateMessage);
}

// The name comes from the first source that has one: the caller's, the stored credentials, then
// the newest remembered name. LoadNames has to run first, because the last choice reads the list
// it fills.
void CLogonPaneModel::Show(const std::string& message, const std::string& userName) {
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgLogon::Show");
  Engine::ResetLabelCache();
  if (progress_ != nullptr) progress_->HideIfVisible();
  state_.userNameHint = LoadTranslatedString(272, "Username");
  state_.passwordHint = LoadTranslatedString(982, "Password");
  LoadNames();

  const std::string given = CleanTypedText(userName, CLoginCredentials::kMaxUserNameCharacters);
  if (!given.empty()) {
    userName_ = given;
    // UpdateGui reads its settings from the credentials, so they must know the name before it
    // runs.
    credentials_.SetUsername(userName_);
  } else if (std::string stored = credentials_.GetUsername(); !stored.empty()) {
    userName_ = stored;
  } else {
    userName_ = state_.userNames.empty() ? std::string() : state_.userNames.front();
    credentials_.SetUsername(userName_);
  }
  state_.userName = userName_;
  UpdateGui();
  Register();
  if (!message.empty()) {
    state_.message = message;
    state_.messageVisible = true;
    // The focus goes to what the user has to enter next: the name if there is none, otherwise the
    // password.
    state_.focus = userName_.empty() ? EFocus::kUserName : EFocus::kPassword;
  }
  state_.signupVisible = true;
  window_.Refresh();
  window_.ShowPage();
}

void CLogonPaneModel::HideIfVisible() {
  if (window_.IsPageVisible()) window_.HidePage();
}

void CLogonPaneModel::UpdateGui() {
  if (userName_.empty()) {
    state_.rememberUserNameEnabled = state_.rememberPasswordEnabled = state_.autoLogonEnabled = true;
    // Only the first value lasts; the password and automatic logon boxes are set again below from
    // the stored flag.
    state_.rememberUserName = state_.rememberPassword = state_.autoLogon = true;
  } else {
    state_.rememberUserNameEnabled = true;
    state_.rememberUserName = true;
    state_.rememberPasswordEnabled = true;
  }
  // A password is kept only together with automatic logon, so the one box
  // shows the other's flag.
  const bool autoLogon = credentials_.GetAutoLogon();
  state_.rememberPassword = autoLogon;
  if (state_.rememberPassword) {
    password_ = credentials_.GetPassword();
    state_.autoLogonEnabled = true;
    state_.autoLogon = autoLogon;
  } else {
    // Without automatic logon no password is shown, so one left from an earlier name must not
    // reach the controls through WriteControls.
    App::WipeString(password_);
    state_.autoLogon = false;
    state_.autoLogonEnabled = false;
  }
  WriteControls();
}

// Stores what was typed and then checks the stored values, so the engine is started only when the
// credentials hold both a name and a password. Otherwise a message and the focus point to the
// missing one, the name first.
void CLogonPaneModel::Logon() {
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgLogon::Logon");
  ReadControls();
  StoreCredentials();
  if (credentials_.GetUsername().empty()) {
    state_.message = LoadTranslatedString(986, "Please enter your username.");
    state_.messageVisible = true;
    state_.focus = EFocus::kUserName;
  } else if (std::string password = credentials_.GetPassword(); password.empty()) {
    state_.message = LoadTranslatedString(987, "Please enter your password.");
    state_.messageVisible = true;
    state_.focus = EFocus::kPassword;
  } else {
    // This copy served only for the check for an empty password.
    App::WipeString(password);
    state_.messageVisible = false;
    kernel_.Logon();
  }
  // The history follows the box whether or not a logon was started, and the list in the state is
  // then read again to match.
  if (state_.rememberUserName) {
    history_.AddToHistory(userName_);
  } else {
    history_.RemoveFromHistory(userName_);
  }
  ReadNames();
  window_.Refresh();
}

void CLogonPaneModel::OnUserNameEdited(const std::string& text) {
  CFrameworkLock lock;
  state_.userName = CleanTypedText(text, CLoginCredentials::kMaxUserNameCharacters);
  // Takes over the new name; the password copied along with it belonged to the old name and is
  // wiped just below in both places. The credentials learn of the new name only at the next store.
  ReadControls();
  App::WipeString(state_.password);
  App::WipeString(password_);
  state_.messageVisible = false;
  window_.Refresh();
}

void CLogonPaneModel::OnUserNameChosen(size_t index) {
  CFrameworkLock lock;
  // The list is brought up to date first, so that the index is checked against the names as they
  // are now.
  ReadNames();
  if (index >= state_.userNames.size()) return;
  userName_ = state_.userNames[index];
  state_.userName = userName_;
  credentials_.SetUsername(userName_);
  UpdateGui();
  state_.messageVisible = false;
  window_.Refresh();
}

void CLogonPaneModel::OnPasswordEdited(const std::string& text) {
  // Only the state changes here; password_ follows at the next ReadControls.
  state_.password = CleanTypedText(text, kMaxPasswordCharacters);
  state_.messageVisible = false;
  window_.Refresh();
}

void CLogonPaneModel::OnRememberUserNameClicked(bool checked) {
  CFrameworkLock lock;
  state_.rememberUserName = checked;
  // Must come before the name field is cleared, since userName_ is what tells the history which
  // name to remove.
  ReadControls();
  if (!checked) {
    history_.RemoveFromHistory(userName_);
    ReadNames();
    state_.userName.clear();
    App::WipeString(state_.password);
  }
  StoreCredentials();
  window_.Refresh();
}

void CLogonPaneModel::OnRememberPasswordClicked(bool checked) {
  CFrameworkLock lock;
  state_.rememberPassword = checked;
  ReadControls();
  StoreCredentials();
  UpdateGui();
  window_.Refresh();
}

void CLogonPaneModel::OnAutoLogonClicked(bool checked) {
  CFrameworkLock lock;
  state_.autoLogon = checked;
  ReadControls();
  // UpdateGui sets the box from the credentials, so without this store it would put the old
  // setting back.
  StoreCredentials();
  UpdateGui();
  window_.Refresh();
}

void CLogonPaneModel::OnAbout() { window_.ShowAbout(); }

void CLogonPaneModel::OnTermsOfUse() { window_.OpenWithShell(App::GetWebsiteUrl(kWebsiteBasePage)); }

void CLogonPaneModel::OnForgotPassword() { window_.OpenUrl(App::GetWebsiteUrl(App::kPageRetrievePassword)); }

void CLogonPaneModel::OnForgetMe() {
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgLogon::OnForgetMe");
  // Reads the name from the controls, so a name that was typed but never used for a logon can be
  // forgotten too.
  ReadControls();
  if (!userName_.empty()) {
    // A failed deletion is only logged; the credentials and the history entry are removed all the
    // same.
    if (!window_.DeleteUserData(userName_)) window_.Log("Failed to delete user related info");
    // What lets the program log this account on by itself goes with it.
    credentials_.Forget(userName_);
    history_.RemoveFromHistory(userName_);
  }
  ReadNames();
  state_.userName.clear();
  App::WipeString(state_.password);
  // Cleared last, because the steps above need the name.
  userName_.clear();
  App::WipeString(password_);
  state_.focus = EFocus::kUserName;
  window_.Refresh();
}

void CLogonPaneModel::OnSignup() {
  // A result of 2 means the sign-up was cancelled. With an empty name, Show falls back to the
  // stored or remembered one.
  if (window_.RunSignupDialog() == 2) Show("Signup canceled", "");
}

// With Shift held the pane is only hidden and the program keeps running.
void CLogonPaneModel::OnCancel(bool shiftHeld) {
  if (shiftHeld) {
    window_.HidePage();
  } else {
    window_.ExitApplication(kLogonAbortedReason, "Logon aborted");
  }
}

void CLogonPaneModel::OnConnectionState(int32_t state) {
  CFrameworkLock lock;
  // Only the three states on the way to a logon matter here; for the others the pane stays as it
  // is.
  if (state != Engine::CHECKING_INTERNET && state != Engine::CONNECTING && state != Engine::LOGGING_ON) return;
  HideIfVisible();
  if (progress_ == nullptr) return;
  // Asked before Show, which registers the progress pane and would make the answer always true.
  const bool heardBefore = progress_->IsRegistered();
  progress_->Show("");
  // The progress pane registers only now, after this state went out to the
  // registered windows: it hears it from here. The engine may have gone on
  // meanwhile (on a near service, as far as logged on) and told only the
  // windows registered then: the pane takes the state it has now as well.
  progress_->OnConnectionState(state);
  if (heardBefore) return;
  const int32_t now = kernel_.GetConnectionState();
  // If the first state passed on is CONNECTING and the kernel is already at LOGGING_ON, the
  // progress pane gets both, in that order.
  if (now != state) progress_->OnConnectionState(now);
}

// After the computer wakes up, logs on again if automatic logon is ticked and the engine is
// neither connecting nor logged on. The answer is 1 for every event, handled or not.
int CLogonPaneModel::OnPowerEvent(uint32_t event) {
  if (event == kResumeCritical || event == kResumeSuspend || event == kResumeAutomatic) {
    // Logon takes the same lock again while this one is held, so the lock has to allow nesting
    // within a thread.
    CFrameworkLock lock;
    if (state_.autoLogon && !kernel_.IsConnecting() && !kernel_.IsLoggedOn()) Logon();
  }
  return 1;
}

std::string CLogonPaneModel::TooltipText(int controlId) const {
  switch (controlId) {
    case LogonPane::kUserName: return LoadTranslatedString(1131, "Enter your username");
    case LogonPane::kPassword: return LoadTranslatedString(1132, "Enter your password");
    case LogonPane::kRememberUserName:
      return LoadTranslatedString(1133, "Saves your username and password on this computer");
    case LogonPane::kAutoLogon:
      // A grey box gets no tooltip, the same as an unknown control.
      return state_.autoLogonEnabled ? LoadTranslatedString(1134, "Logon automatically") : std::string();
    case LogonPane::kSignin: return FormatTranslatedString(1135, "Logon to %s", Engine::GetProductName().c_str());
    case LogonPane::kCancel: return LoadTranslatedString(1136, "Cancel logon");
    case LogonPane::kAbout: return LoadTranslatedString(984, "About");
    case LogonPane::kTermsOfUse: return LoadTranslatedString(985, "Terms of use");
    case LogonPane::kForgetMe: return LoadTranslatedString(983, "Remove my login information from this computer");
    default: return {};
  }
}

// Cleans the name once more on the way in, so userName_ keeps to the length limit whatever put the
// text into the state.
void CLogonPaneModel::ReadControls() {
  userName_ = CleanTypedText(state_.userName, CLoginCredentials::kMaxUserNameCharacters);
  password_ = state_.password;
}

void CLogonPaneModel::WriteControls() {
  state_.userName = userName_;
  state_.password = password_;
}

void CLogonPaneModel::StoreCredentials() {
  // Passed as a copy, so password_ keeps its value whatever the call does with its argument.
  std::string password = password_;
  credentials_.SetCredentials(userName_, password, state_.autoLogon);
}

// Reloads the history from its section before reading it. The other handlers only call ReadNames,
// which copies the entries the history already holds.
void CLogonPaneModel::LoadNames() {
  history_.Reload(CLoginCredentials::kUsernamesSection, CLoginCredentials::kUsernamePrefix);
  ReadNames();
}

void CLogonPaneModel::ReadNames() { state_.userNames = history_.GetEntries(); }

void CLogonPaneModel::Register() {
  // Show calls this every time, but the window is registered once. Without a window id nothing
  // happens, and a later Show tries again.
  if (registered_ || windowId_ == Engine::kNoWindow) return;
  kernel_.RegisterNotifyWindow(true, windowId_, kStateMessage);
  registered_ = true;
}

}  // namespace Zorv::Views
