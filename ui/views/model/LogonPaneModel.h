// CLogonPaneModel: the logon pane laid over the main window, without its
// window. The user picks or types a user name, types the password, sets the
// three remember boxes and logs on; the pane also signs up, forgets the
// stored login, and opens the About box and two web pages. As soon as the
// engine starts connecting it gives way to the logon progress pane
// (LogonProgressModel.h), whose Cancel brings it back.
//
// The window (ILogonPaneWindow) draws SLogonPaneState, forwards what the
// user does to the On... methods and the engine's connection-state changes
// (message kStateMessage on the notification bus, wParam the state) to
// OnConnectionState. What the user types is cleaned on the way in
// (InputText.h): the user name to 39 characters, the password to 39 (the
// service's passwords are no longer).
//
//   CLogonPaneModel pane(window, kernel, credentials);
//   pane.SetWindowId(busId);
//   pane.SetProgressPane(&progress);
//   pane.Show("", "");                  // fills the fields, shows the page
//   pane.OnPasswordEdited("s3cret");
//   pane.Logon();                       // stores the credentials, CKernel::Logon
//
// Threads: the GUI thread; the handlers that reach the engine hold the
// framework lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLoginCredentials;
class CLogonProgressModel;

// The controls of the pane's dialog.
namespace LogonPane {
inline constexpr int kMessage = 1751;
inline constexpr int kUserName = 1729;
inline constexpr int kPassword = 1747;
inline constexpr int kRememberUserName = 1709;
inline constexpr int kRememberPassword = 1710;
inline constexpr int kAutoLogon = 1750;
inline constexpr int kSignin = 1600;
inline constexpr int kCancel = 2;
inline constexpr int kTermsOfUse = 1674;
inline constexpr int kAbout = 1673;
inline constexpr int kForgetMe = 1675;
inline constexpr int kSignup = 1601;
inline constexpr int kForgotPassword = 1676;
}  // namespace LogonPane

// What the pane shows; the window writes it to its controls.
struct SLogonPaneState {
  enum class EFocus { kNone, kUserName, kPassword };

  std::string userName;                // the user-name box's text
  std::vector<std::string> userNames;  // its list as last read: the remembered names, newest first
  std::string password;                // the password field
  bool rememberUserName = false, rememberPassword = false, autoLogon = false;
  bool rememberUserNameEnabled = true, rememberPasswordEnabled = true, autoLogonEnabled = true;
  std::string message;  // the message line (plain text)
  bool messageVisible = false;
  bool signupVisible = false;
  std::string userNameHint, passwordHint;
  // Where the keyboard focus goes next; the window takes it and resets it.
  EFocus focus = EFocus::kNone;
};

// The user-name box's list: the remembered user names, newest first, kept
// in the profile ("Count" and the prefix with a two-digit index). The
// window's history combo holds them, so that a name the user deletes from
// the dropped list is gone for the pane as well.
class IUserNameHistory {
 public:
  // Forgets the names held and reads the stored ones.
  virtual void Reload(const std::string& section, const std::string& prefix) = 0;
  // Puts the name on top (an older copy removed) and saves the list.
  virtual void AddToHistory(const std::string& name) = 0;
  // Takes the name out, when held, and saves the list.
  virtual void RemoveFromHistory(const std::string& name) = 0;
  virtual std::vector<std::string> GetEntries() const = 0;

 protected:
  ~IUserNameHistory() = default;
};

// The pane's window.
class ILogonPaneWindow {
 public:
  // The user-name box's list, for as long as the window lives.
  virtual IUserNameHistory& UserNameHistory() = 0;
  // The page over the main window (shown: the main window in its logon
  // state; hidden: the main window back).
  virtual void ShowPage() = 0;
  virtual void HidePage() = 0;
  virtual bool IsPageVisible() = 0;
  // The state changed: the controls show it again.
  virtual void Refresh() = 0;
  virtual void ShowAbout() = 0;
  // The desktop's browser; OpenUrl: the program's browser window over VTP.
  virtual void OpenWithShell(const std::string& url) = 0;
  virtual void OpenUrl(const std::string& url) = 0;
  // The logon dialog on its new-user page (modal); its result, 2 for Cancel.
  virtual int RunSignupDialog() = 0;
  virtual void ExitApplication(uint32_t reason, const std::string& text) = 0;
  // Removes the account's settings and data folder (app/WebPages.h).
  virtual bool DeleteUserData(const std::string& userName) = 0;
  virtual void Log(const std::string& line) = 0;

 protected:
  ~ILogonPaneWindow() = default;
};

class CLogonPaneModel {
 public:
  static constexpr uint32_t kStateMessage = 0x8000;  // WM_APP
  static constexpr uint32_t kPowerMessage = 0x8001;  // WM_APP + 1
  static constexpr size_t kMaxPasswordCharacters = 39;
  static constexpr uint32_t kLogonAbortedReason = 9;
  // Power-broadcast events that mean the machine woke up.
  static constexpr uint32_t kResumeCritical = 6;
  static constexpr uint32_t kResumeSuspend = 7;
  static constexpr uint32_t kResumeAutomatic = 18;

  CLogonPaneModel(ILogonPaneWindow& window, Engine::CKernel& kernel, CLoginCredentials& credentials);
  ~CLogonPaneModel();
  CLogonPaneModel(const CLogonPaneModel&) = delete;
  CLogonPaneModel& operator=(const CLogonPaneModel&) = delete;

  // The pane's id on the notification bus (for the connection states).
  void SetWindowId(Engine::WindowId id) { windowId_ = id; }
  void SetProgressPane(CLogonProgressModel* progress) { progress_ = progress; }
  const SLogonPaneState& State() const { return state_; }
  // The window took the focus request.
  void FocusTaken() { state_.focus = SLogonPaneState::EFocus::kNone; }

  // Fills and shows the pane; both texts may be empty. With a message the
  // focus goes to the password field when a name is there, else to the name.
  void Show(const std::string& message, const std::string& userName);
  // Hides the pane when it is shown (the progress pane takes its place).
  void HideIfVisible();
  bool IsVisible() { return window_.IsPageVisible(); }
  void UpdateGui();
  // Signin, Enter, and the resume after sleep.
  void Logon();

  // What the user does.
  void OnUserNameEdited(const std::string& text);
  void OnUserNameChosen(size_t index);
  void OnPasswordEdited(const std::string& text);
  void OnRememberUserNameClicked(bool checked);
  void OnRememberPasswordClicked(bool checked);
  void OnAutoLogonClicked(bool checked);
  void OnAbout();
  void OnTermsOfUse();
  void OnForgotPassword();
  void OnForgetMe();
  void OnSignup();
  // Cancel or Escape; with Shift held only the pane goes.
  void OnCancel(bool shiftHeld);
  // The engine's state changes and the power events (always answered 1).
  void OnConnectionState(int32_t state);
  int OnPowerEvent(uint32_t event);
  // The tooltip of a control; empty: none.
  std::string TooltipText(int controlId) const;

 private:
  void ReadControls();
  void WriteControls();
  void StoreCredentials();
  void LoadNames();
  // Names the history holds now (the user may have deleted some).
  void ReadNames();
  void Register();

  ILogonPaneWindow& window_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  IUserNameHistory& history_;
  CLogonProgressModel* progress_ = nullptr;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  bool registered_ = false;
  SLogonPaneState state_;
  // The members the controls are exchanged with.
  std::string userName_;
  std::string password_;
};

}  // namespace Zorv::Views
