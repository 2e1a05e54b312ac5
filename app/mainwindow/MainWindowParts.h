// The main window's smaller parts that the controller talks to: message
// boxes over the window (with the lock given up while they show), the
// notification popups near the tray, the sounds, the modal dialogs of the
// views, and the account's credentials.
//
//   CMainParts parts(window.GetId(), table);
//   views.boxes = &parts.boxes; views.tray = &parts.popups; ...
//
// Dialogs whose windows are not built yet (logon, options, live update,
// account page) answer as a user who closed them would, with a trace line.
// GUI thread only.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/MainViews.h"
#include "engine/KernelServices.h"
#include "ui/platform/Window.h"

namespace Zorv::Engine {
class CKernel;
}
namespace Zorv::Views {
class CRelogonDlg;
}

namespace Zorv::App {

class CRingTones;
class CWindowTimerTable;

// The account the window logs on with.
class IMainCredentials : public Engine::ILoginCredentials {
 public:
  // The password is kept for the next start.
  virtual bool IsAutoLogon() = 0;
  // Sets all three; `password` is wiped.
  virtual void SetCredentials(const std::string& userName, std::string& password, bool autoLogon) = 0;
};

// The process's credentials (kept while the program runs).
class CProcessCredentials final : public IMainCredentials {
 public:
  std::string GetUsername() override;
  std::string GetPassword() override;
  bool IsAutoLogon() override;
  void SetCredentials(const std::string& userName, std::string& password, bool autoLogon) override;

 private:
  bool autoLogon_ = false;
};

class CMainMessageBoxes final : public IMessageBoxes {
 public:
  explicit CMainMessageBoxes(Ui::WindowId owner) : owner_(owner) {}
  void SetOwner(Ui::WindowId owner) { owner_ = owner; }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  // A kept answer ("MessageBoxMemory") comes back without a box.
  int MessageBoxRemembered(const std::string& text, const std::string& caption, uint32_t style,
                           const std::string& memory) override;
  int MessageBoxWithButtons(const std::string& text, const std::string& caption, uint32_t style,
                            const std::string& buttons) override;
  void ShowAttention(const std::string& title, const std::string& text) override;

 private:
  Ui::WindowId owner_;
};

// A notice near the tray: the skin's notice picture with one or two lines of
// text, or the buttons of a created popup; a click reports it.
class CTrayPopupWindow final : public Ui::CWindow {
 public:
  static constexpr uint32_t kCloseTimer = 1;
  static constexpr uint32_t kShownMs = 10000;

  void Show(const std::string& text, const std::string& secondLine, const std::vector<ITrayPopups::SEntry>& entries,
            std::function<void(int entry, bool right)> clicked);
  void Close();
  const std::string& Text() const { return text_; }
  const std::string& SecondLine() const { return secondLine_; }

 protected:
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  void OnTimer(uint32_t timerId) override;

 private:
  int EntryAt(Ui::SPoint point) const;
  std::string text_, secondLine_;
  std::vector<ITrayPopups::SEntry> entries_;
  std::function<void(int, bool)> clicked_;
  QImage background_;
  int entriesTop_ = 40;  // where the last paint put the second line or the entries
};

class CMainTrayPopups final : public ITrayPopups {
 public:
  // A click in a created popup: its entry's kind, call and text.
  using Request = std::function<void(uint32_t kind, int callId, const std::string& text)>;
  // The missed-calls notice clicked: left shows the history, right dismisses.
  using MissedCallsClick = std::function<void(bool right)>;

  void SetHandlers(Request request, MissedCallsClick missedCalls, MissedCallsClick voicemail = {}) {
    request_ = std::move(request);
    missedCalls_ = std::move(missedCalls);
    voicemail_ = std::move(voicemail);
  }
  void ShowText(EPopup popup, const std::string& text, const std::string& secondLine) override;
  void Close(EPopup popup) override;
  bool IsVisible(EPopup popup) override;
  void CreatePopup(const SPopup& popup) override;
  // The popup's window (tests).
  CTrayPopupWindow& Window(EPopup popup) { return windows_[popup]; }
  void CloseAll();

 private:
  std::array<CTrayPopupWindow, 5> windows_;
  CTrayPopupWindow created_;
  Request request_;
  MissedCallsClick missedCalls_;
  MissedCallsClick voicemail_;
};

// The sounds go to the window's tones (app/RingTones.h) once it has made
// them; the knock is the timer table's, which plays it through the tones.
class CMainSounds final : public IMainSounds {
 public:
  explicit CMainSounds(std::function<void(bool)> knock) : knock_(std::move(knock)) {}
  void SetTones(CRingTones* tones) { tones_ = tones; }
  void PlayRing(bool on) override;
  void PlayRingback(bool on) override;
  void PlayKnock(bool on) override { knock_(on); }
  void PlayDtmfToontjes() override;

 private:
  std::function<void(bool)> knock_;
  CRingTones* tones_ = nullptr;
};

class CMainDialogs final : public IMainDialogs {
 public:
  explicit CMainDialogs(Ui::WindowId owner) : owner_(owner) {}
  void SetOwner(Ui::WindowId owner) { owner_ = owner; }
  bool RunLogonDialog() override;
  void RunRelogonDialog(uint32_t msToNextAttempt, uint32_t attempt) override;
  void SetRelogonCountdown(uint32_t msToNextAttempt, uint32_t attempt) override;
  void EndRelogonDialog() override;
  bool IsLiveUpdateOpen() override;
  void ShowLiveUpdate(uint32_t mode, uint32_t value) override;
  int RunApprovalDialog(const CContactRecord& contact) override;
  void ShowAccountPage(const std::string& text, uint32_t action) override;
  void ShowAccountPageForReason(const std::string& text, uint32_t uiCode) override;
  bool RunOwnNumberDialog(std::string& number) override;
  void ShowOptions(int page) override;
  void ShowAbout() override;
  // Runs instead of the About box (tests); empty: the box.
  void SetAbout(std::function<void()> about) { about_ = std::move(about); }
  // Runs for the logon dialog (its answer); empty: none is built.
  void SetLogon(std::function<bool()> logon) { logon_ = std::move(logon); }
  // The engine the dialogs call (the reconnect dialog's logon and logoff).
  void SetKernel(std::function<Engine::CKernel&()> kernel) { kernel_ = std::move(kernel); }
  // The reconnect dialog while it runs (tests); nullptr otherwise.
  Views::CRelogonDlg* RelogonDialog() const { return relogon_; }
  // Runs the options on a page; empty: none are shown.
  void SetOptions(std::function<void(int)> options) { options_ = std::move(options); }
  // Runs the live update (automatic, reason); empty: none is shown.
  void SetLiveUpdate(std::function<void(bool, int32_t)> liveUpdate) { liveUpdate_ = std::move(liveUpdate); }

 private:
  Ui::WindowId owner_;
  std::function<void()> about_;
  std::function<bool()> logon_;
  std::function<Engine::CKernel&()> kernel_;
  Views::CRelogonDlg* relogon_ = nullptr;  // on RunRelogonDialog's stack
  std::function<void(int)> options_;
  std::function<void(bool, int32_t)> liveUpdate_;
};

struct CMainParts {
  CMainParts(Ui::WindowId owner, std::function<void(bool)> knock)
      : boxes(owner), sounds(std::move(knock)), dialogs(owner) {}
  CMainMessageBoxes boxes;
  CMainTrayPopups popups;
  CMainSounds sounds;
  CMainDialogs dialogs;
};

}  // namespace Zorv::App
