// CChildBusyModel: the getting-started wizard's sign-up page without its
// window (template 1067, one line of text). It carries out what the earlier
// pages collected: in logon mode it stores the credentials and logs on; in
// registration mode it checks the sign-up data as the logon dialog does
// (except that '@' is refused in a user name here), stores the credentials
// and sends the registration, whose answer becomes the page's result and a
// message. The wizard polls the outcome: Succeeded (registered), Finished
// (a refusal, or stopped), NameTaken (the name is taken: suggestions).
// A successful registration is remembered in the profile
// ("GettingStarted" "RegisterUserSucceeded").
//
//   CChildBusyModel busy(window, shell, kernel, credentials, &profile);
//   busy.SetLogonMode(false);
//   busy.Data() = {...};               // the wizard copies the new page's fields
//   busy.Start();                      // checks, CKernel::Register
//   busy.OnRegistrationReply(reply);   // the engine's answer (kRegisterReply)
//
// GUI thread; the engine is reached under the framework lock. Passwords go
// to the credentials and the engine, never to a trace.
#pragma once

#include <cstdint>
#include <string>

#include "app/ProfileValues.h"
#include "engine/bus/NotificationBus.h"
#include "ui/views/model/LogonDialogModel.h"
#include "ui/views/model/WizardPage.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLoginCredentials;

// A message the main window kept for the wizard.
struct SWizardMessage {
  std::string text, caption;
  uint32_t style = 0;
};

// The devices calls use: microphone, speaker, ring device (names).
struct SAudioDevices {
  std::string input, output, ring;
  bool operator==(const SAudioDevices&) const = default;
};

// What the wizard and its sign-up page ask of the main window, beyond the
// logon dialog's registration count and self-destruct.
class IGettingStartedShell : public ILogonDialogShell {
 public:
  // A logon from the wizard begins: the main window enters its logon state
  // and forgets the engine messages of an earlier attempt.
  virtual void BeginWizardLogon() = 0;
  // The main window's last engine message code since then (-1: none), and
  // the text of a failed logon it kept for the wizard.
  virtual int32_t LastEngineMessage() = 0;
  virtual SWizardMessage LogonFailure() = 0;
  virtual bool IsLoggedOn() = 0;
  // The main window's devices for calls; it loads its settings first when
  // one of them is empty.
  virtual SAudioDevices AudioDevices() = 0;
  // The devices the wizard's audio steps chose become the main window's:
  // kept in its settings, saved, and used by every call.
  virtual void UseAudioDevices(const SAudioDevices& devices) = 0;

 protected:
  ~IGettingStartedShell() = default;
};

// The page's window (the wizard stands for it).
class IChildBusyWindow {
 public:
  // The text changed.
  virtual void BusyTextChanged() = 0;
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
  // Too many failed attempts: the wizard ends with Cancel.
  virtual void EndWithCancel() = 0;

 protected:
  ~IChildBusyWindow() = default;
};

// What the wizard hands the page to register or log on with.
struct SSignUpData {
  std::string userName, password, passwordAgain, email, phone;
  bool autoLogon = true;
  int32_t country = 0;
};

class CChildBusyModel final : public IWizardPage {
 public:
  static constexpr int kTemplate = 1067;
  static constexpr int kText = 1075;
  static constexpr uint32_t kRegisterReply = 0x8000;  // WM_APP
  static constexpr uint32_t kDoneMessage = 0x8001;    // WM_APP + 1
  static constexpr int kMaxFailedAttempts = 4;
  static constexpr uint32_t kAbortReason = 9;
  static constexpr const char* kSection = "GettingStarted";
  static constexpr const char* kSucceededValue = "RegisterUserSucceeded";
  // The results the page keeps for a reply without a result, and for a
  // result it does not know.
  static constexpr int kNoResult = 45;
  static constexpr int kUnknownResult = 22;

  CChildBusyModel(IChildBusyWindow& window, IGettingStartedShell& shell, Engine::CKernel& kernel,
                  CLoginCredentials& credentials, IProfileValues* profile);
  CChildBusyModel(const CChildBusyModel&) = delete;
  CChildBusyModel& operator=(const CChildBusyModel&) = delete;

  // The page's id on the notification bus (the registration's reply).
  void SetWindowId(Engine::WindowId id) { windowId_ = id; }
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }
  void SetLogonMode(bool logon) { logonMode_ = logon; }
  bool LogonMode() const { return logonMode_; }
  SSignUpData& Data() { return data_; }
  const SSignUpData& Data() const { return data_; }

  // IWizardPage
  void Start() override;
  // Logs off ("Registration aborted by user") and marks the page done.
  void Stop() override;
  bool Succeeded() override { return result_ == 1; }
  bool Finished() override;
  bool NameTaken() override { return result_ == 2; }

  // The engine's answer to the registration (null: none came).
  void OnRegistrationReply(const CVoipSignalingMessageV2* reply);
  // WM_APP + 1.
  void MarkDone() { done_ = true; }

  int Result() const { return result_; }
  int FailedAttempts() const { return failedAttempts_; }
  bool UserNameRejected() const { return userNameRejected_; }
  bool PasswordRejected() const { return passwordRejected_; }
  bool EmailRejected() const { return emailRejected_; }

 private:
  void StartLogon();
  void StartRegistration();
  // A local check failed: its message, and the result it leaves.
  void Refuse(const std::string& text, int result, uint32_t style = 0);

  IChildBusyWindow& window_;
  IGettingStartedShell& shell_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  IProfileValues* profile_;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  bool done_ = false;
  bool logonMode_ = false;
  int result_ = 0;
  SSignUpData data_;
  bool userNameRejected_ = false, passwordRejected_ = false, emailRejected_ = false;
  int failedAttempts_ = 0;
  std::string text_;
};

}  // namespace Zorv::Views
