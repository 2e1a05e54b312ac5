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

#include <cstdint>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "phone/numbers/NumberHistory.h"
#include "ui/views/model/LogonPageFields.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLoginCredentials;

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

class CLogonDialogModel final : public CLogonPageFields {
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
  static constexpr uint32_t kAbortReason = 9;
  // Message-box styles (those of the window layer).
  static constexpr uint32_t kMbIconError = 0x10;
  static constexpr uint32_t kMbIconInformation = 0x40;

  CLogonDialogModel(ILogonDialogWindow& window, ILogonDialogShell& shell, Engine::CKernel& kernel,
                    CLoginCredentials& credentials, IProfileValues* profile);

  // The dialog's id on the notification bus (its replies come there).
  void SetWindowId(Engine::WindowId id) { windowId_ = id; }
  std::string Caption() const;

  // Shows page 0, 1 or 2; before Init it only chooses the first page.
  void SelectPage(int index);
  // The window exists: tabs, fields, the first page and its focus timer.
  void Init();
  // The user chose a tab (its index among the tabs).
  void OnTabChanged(int tab);
  void OnOk();
  void OnForward() override { OnOk(); }
  void OnTimer(uint32_t id);
  // The engine's replies; `reply` may be null (none came).
  void OnRegistrationReply(const CVoipSignalingMessageV2* reply);
  void OnNewsletterReply(const CVoipSignalingMessageV2* reply);
  // The wait dialog's Cancel.
  void OnBusyCancel();

  // Five names from the taken `baseName`, the first chosen.
  void MakeSuggestions(const std::string& baseName);

  int FailedAttempts() const { return failedAttempts_; }

 private:
  void FieldsChanged() override;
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
  CNumberHistory history_;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  bool initialised_ = false;

  int failedAttempts_ = 0;
  bool userNameRejected_ = false, passwordRejected_ = false, emailRejected_ = false;
  int pageIndex_ = 0;
  std::string sentEmail_, sentPhone_;
  int32_t sentCountry_ = 0;
  std::string baseName_;  // the name that was taken
};

}  // namespace Zorv::Views
