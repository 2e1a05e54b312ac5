// CLogonDialogModel: the modal "Logon" dialog without its window. Its tabs
// log on with an existing account ("Existing user") or create one with the
// service ("New user"); a third tab, "Suggestions", offers other names when
// the chosen one is taken. The main window runs it at start when no
// password is stored and from its menu; the logon pane runs it on its
// new-user page for "Signup for a new account".
//
// The existing page's OK stores the credentials and starts the logon. The
// new page's OK checks the fields (length and characters of the name, the
// captcha, the passwords, the e-mail address), stores the credentials,
// sends the registration and waits in the wait dialog for the service's
// answer, whose result code becomes a message and the focus on the field
// the service refused. A field the service refused keeps OK disabled until
// it differs from what was sent. After one successful registration the
// program offers no new-account tab until it restarts (the main window
// keeps that count).
//
// The window (ILogonDialogWindow) draws SLogonDialogState, forwards what
// the user does to the On... methods, the engine's replies (registration
// reply kRegisterReply, newsletter reply kNewsletterReply, both with the
// reply message as payload or none) and timer kNewsletterTimer.
//
//   CLogonDialogModel model(window, shell, kernel, credentials, profile);
//   model.SelectPage(LogonDialog::kPageNew);   // before the window exists
//   model.Init();                              // when the window is made
//   model.OnExistingUserNameEdited("anna"); model.OnExistingPasswordEdited("s3cret");
//   model.OnOk();                              // stores them, CKernel::Logon, EndDialog(1)
//
// Threads: the GUI thread; the handlers that reach the engine hold the
// framework lock. Passwords go to the credentials and the engine, never to
// a trace.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"
#include "phone/numbers/NumberHistory.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLoginCredentials;

// The dialog's and its pages' templates and controls.
namespace LogonDialog {
inline constexpr int kTemplate = 722;
inline constexpr int kTabs = 1248;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

inline constexpr int kPageExisting = 0;
inline constexpr int kPageNew = 1;
inline constexpr int kPageSuggestions = 2;

// "Existing user" (template 720)
inline constexpr int kExistingTemplate = 720;
inline constexpr int kExistingUserName = 1095;
inline constexpr int kExistingPassword = 1027;
inline constexpr int kForgotPassword = 1355;
inline constexpr int kAutoLogon = 1048;
inline constexpr int kUserNameLabel = 1504;

// "New user" (template 721)
inline constexpr int kNewTemplate = 721;
inline constexpr int kNewUserName = 1019;
inline constexpr int kEmail = 1022;
inline constexpr int kNewPassword = 1074;
inline constexpr int kPasswordAgain = 1021;
inline constexpr int kPhone = 1023;
inline constexpr int kCaptchaText = 1701;
inline constexpr int kCaptcha = 1698;
inline constexpr int kCountry = 1239;
inline constexpr int kNewsletter = 1049;
inline constexpr int kPhoneLabel = 1509;
inline constexpr int kCountryLabel = 1300;

// "Suggestions" (template 852)
inline constexpr int kSuggestionsTemplate = 852;
inline constexpr int kFirstSuggestion = 1097;  // to 1101
inline constexpr int kOwnChoice = 1102;
inline constexpr int kOwnName = 1019;
inline constexpr int kNote = 1441;
}  // namespace LogonDialog

// The field colours of the new-account page.
inline constexpr uint32_t kFieldGood = 0xAFFFAF;
inline constexpr uint32_t kFieldPending = 0xE6E6FF;

struct SLogonDialogState {
  std::vector<std::string> tabs;  // "Existing user", "New user", "Suggestions"
  int page = 0;                   // the page shown (LogonDialog::kPage...)
  bool okEnabled = false;
  // A control of the shown page that takes the focus next (0: none); the
  // window takes it and resets it.
  int focus = 0;

  // "Existing user"
  std::string userName;
  std::vector<std::string> userNames;  // the remembered names, newest first
  std::string password;
  bool autoLogon = false;

  // "New user"
  std::string newUserName, email, newPassword, passwordAgain, phone, captchaText;
  int32_t country = 0;  // 0 until one is chosen
  bool newAutoLogon = true, newsletter = true;

  // "Suggestions": five names and the user's own (index 5).
  std::array<std::string, 5> suggestions;
  int chosen = 0;
  std::string ownName;
};

// The dialog's window.
class ILogonDialogWindow {
 public:
  // The state changed: the controls show it again.
  virtual void Refresh() = 0;
  // A message box; the button pressed.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
  // The wait dialog with `text`, modal, until EndBusy; its result. Its
  // Cancel button comes to OnBusyCancel.
  virtual int RunBusy(const std::string& text) = 0;
  virtual void EndBusy(int result) = 0;
  virtual void EndDialog(int result) = 0;
  // The captcha of the new-account page: a new text of `length` letters,
  // and the check of a typed text (false before one was drawn).
  virtual void NewCaptcha(int length) = 0;
  virtual bool VerifyCaptcha(const std::string& typed) = 0;
  virtual void SetTimer(uint32_t id, uint32_t ms) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  // Whether the dialog's window exists (a late reply finds it gone).
  virtual bool IsOpen() = 0;

 protected:
  ~ILogonDialogWindow() = default;
};

// What the dialog asks of the main window.
class ILogonDialogShell {
 public:
  // The registrations that succeeded since the program started.
  virtual int SuccessfulRegistrations() = 0;
  // One more succeeded: at the limit the main window disables its
  // "Register New User..." item and marks the registrations used up.
  virtual void AddSuccessfulRegistration() = 0;
  // The service told this client to remove itself (result 39).
  virtual void SelfDestruct() = 0;

 protected:
  ~ILogonDialogShell() = default;
};

class CLogonDialogModel {
 public:
  static constexpr uint32_t kRegisterReply = 0x8000;    // WM_APP
  static constexpr uint32_t kNewsletterReply = 0x8002;  // WM_APP + 2
  static constexpr uint32_t kFocusTimer = 1;
  static constexpr uint32_t kFocusPasswordTimer = 2;
  static constexpr uint32_t kNewsletterTimer = 3;
  static constexpr uint32_t kFocusDelayMs = 200;
  static constexpr uint32_t kNewsletterTimeoutMs = 5000;
  static constexpr int kRegistrationLimit = 1;
  static constexpr int kMaxFailedAttempts = 4;
  static constexpr int kCaptchaLength = 6;
  static constexpr size_t kMaxUserName = 39;
  static constexpr size_t kMinUserName = 4;
  static constexpr size_t kMaxEmail = 79;
  static constexpr size_t kMaxPassword = 39;
  static constexpr size_t kMaxPhone = 39;
  static constexpr uint32_t kAbortReason = 9;
  // Message-box styles (those of the window layer).
  static constexpr uint32_t kMbIconError = 0x10;
  static constexpr uint32_t kMbIconInformation = 0x40;

  CLogonDialogModel(ILogonDialogWindow& window, ILogonDialogShell& shell, Engine::CKernel& kernel,
                    CLoginCredentials& credentials, IProfileValues* profile);
  CLogonDialogModel(const CLogonDialogModel&) = delete;
  CLogonDialogModel& operator=(const CLogonDialogModel&) = delete;

  // The dialog's id on the notification bus (its replies come there).
  void SetWindowId(Engine::WindowId id) { windowId_ = id; }
  const SLogonDialogState& State() const { return state_; }
  void FocusTaken() { state_.focus = 0; }
  std::string Caption() const;

  // Shows page 0, 1 or 2; before Init it only chooses the first page.
  void SelectPage(int index);
  // The window exists: tabs, fields, the first page and its focus timer.
  void Init();
  // The user chose a tab (its index among the tabs).
  void OnTabChanged(int tab);
  void OnOk();
  void OnTimer(uint32_t id);
  // The engine's replies; `reply` may be null (none came).
  void OnRegistrationReply(const CVoipSignalingMessageV2* reply);
  void OnNewsletterReply(const CVoipSignalingMessageV2* reply);
  // The wait dialog's Cancel.
  void OnBusyCancel();

  // "Existing user"
  void OnExistingUserNameEdited(const std::string& text);
  void OnExistingUserNameChosen(size_t index);
  void OnExistingPasswordEdited(const std::string& text);
  void OnExistingAutoLogonClicked(bool checked);

  // "New user": a field's text (by control id), a country, the boxes.
  void OnNewFieldEdited(int controlId, const std::string& text);
  void OnCountryChosen(int32_t countryKey);
  void OnNewAutoLogonClicked(bool checked);
  void OnNewsletterClicked(bool checked);
  // The background of a new-account field by control id.
  uint32_t FieldColor(int controlId) const;

  // "Suggestions"
  void MakeSuggestions(const std::string& baseName);
  void OnSuggestionChosen(int index);  // 0 to 5
  void OnOwnNameEdited(const std::string& text);

  int FailedAttempts() const { return failedAttempts_; }

 private:
  void ShowPageNow(int index);
  void UpdateOk();
  bool NewUserTabOffered();
  void OkExisting();
  void OkNew();
  bool CheckNewFields(const std::string& userName);
  void RefuseCaptcha();
  void SendNewsletter();
  void ShowRegistered();
  int ShowError(const std::string& text, const std::string& caption = std::string());
  void AddSuggestionsTab();
  void RemoveSuggestionsTab();

  ILogonDialogWindow& window_;
  ILogonDialogShell& shell_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  IProfileValues* profile_;
  CNumberHistory history_;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  std::mt19937 random_;
  SLogonDialogState state_;
  bool initialised_ = false;

  int failedAttempts_ = 0;
  bool userNameRejected_ = false, passwordRejected_ = false, emailRejected_ = false;
  int pageIndex_ = 0;
  std::string sentEmail_, sentPhone_;
  int32_t sentCountry_ = 0;
  std::string baseName_;  // the name that was taken
};

}  // namespace Zorv::Views
