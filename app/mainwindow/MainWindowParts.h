// The main window's smaller parts that the controller talks to: message
// boxes over the window (with the lock given up while they show), the
// notification popups near the tray, the sounds, the modal dialogs of the
// views, and the account's credentials.
//
//   CMainParts parts(window.GetId(), table);
//   views.boxes = &parts.boxes; views.tray = &parts.popups; ...
//
// The account page's requests are kept (ui/views/model/AccountPage.h) and
// shown on the start page, whose link opens the page with their action.
// GUI thread only.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainViews.h"
#include "engine/KernelServices.h"
#include "ui/platform/Window.h"
#include "ui/skin/popups/TaskbarWnd.h"
#include "ui/skin/popups/TaskbarWndV2.h"

namespace Zorv::Engine {
class CKernel;
}
namespace Zorv::Views {
class CRelogonDlg;
class CApproveContactInDlg;
}
namespace Zorv::Ui {
class CSkinDialog;
struct SkinControlRecord;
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

// A kept notice whose clicks the main window sees before the popup does
// (the missed-calls and voicemail notices: left or right button down).
class CMainNoticePopup final : public Ui::CTaskbarWnd {
 public:
  std::function<void(bool right)> clicked;

 protected:
  bool OnMouse(const Ui::SMouseEvent& event) override;
};

// The notices near the tray: four kept popups (missed calls, queued
// messages, voicemail, dialling errors), the logon offer of the second
// form, and the self-deleting popups of calls and contacts
// (ui/skin/popups). The window hands its skin records to AddSkinRecords
// before the skin is applied, calls Create once it is, and gives its
// messages to OnMessage.
class CMainTrayPopups final : public ITrayPopups, private Ui::ITaskbarOwner {
 public:
  // A click in a created popup: its entry's kind, call and text.
  using Request = std::function<void(uint32_t kind, int callId, const std::string& text)>;
  // The missed-calls notice clicked: left shows the history, right dismisses.
  using MissedCallsClick = std::function<void(bool right)>;
  // The skin's notice picture carries a title band across its top; the
  // texts begin below it.
  static constexpr int kTitleBand = 30;

  struct SHandlers {
    Request request;
    MissedCallsClick missedCalls;
    MissedCallsClick voicemail;
    std::function<void()> logon;             // the logon offer clicked
    std::function<void()> markMessageRead;   // the message notice's message was read
    std::function<void()> showNextMessage;
    std::function<void(int callId)> chatWithCaller;
  };

  CMainTrayPopups();
  ~CMainTrayPopups();
  void SetHandlers(SHandlers handlers) { handlers_ = std::move(handlers); }
  // The skin's "TaskBarWnd" element and its three button pictures.
  void AddSkinRecords(Ui::CSkinDialog& window);
  // The popups' picture and colour from the applied skin.
  void ApplySkin();
  // The kept popups' windows, owned by `owner`.
  void Create(Ui::WindowId owner);
  // The popups' messages to the window; true when it was one.
  bool OnMessage(const Ui::SAppMessage& message);

  void ShowText(EPopup popup, const std::string& text, const std::string& secondLine) override;
  void Close(EPopup popup) override;
  bool IsVisible(EPopup popup) override;
  void CreatePopup(const SPopup& popup) override;
  // The kept popups (tests).
  Ui::CTaskbarWnd& Window(EPopup popup) { return windows_[popup]; }
  Ui::CTaskbarWndV2& LogonWindow() { return logon_; }
  void CloseAll();

 private:
  Ui::WindowId GetWindowId() override { return owner_; }
  void MarkCurrentMessageRead() override;
  void ShowNextUnreadMessage() override;
  void ChatWithCaller(int callId) override;
  QImage SkinPicture(int record) const;

  std::array<CMainNoticePopup, 5> windows_;  // by EPopup; kLogon's is unused
  Ui::CTaskbarWndV2 logon_;
  std::vector<Ui::WindowId> created_;  // the self-deleting popups made here
  std::array<std::unique_ptr<Ui::SkinControlRecord>, 4> skin_;
  Ui::WindowId owner_ = Ui::kNoWindow;
  SHandlers handlers_;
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
  // A log-off ends an open "Approval request" undecided (result 3).
  void EndApprovalForLogoff();
  void ShowAccountPage(const std::string& text, uint32_t action) override;
  void ShowAccountPageForReason(const std::string& text, uint32_t uiCode) override;
  bool RunOwnNumberDialog(std::string& number) override;
  void ShowOptions(int page) override;
  void ShowAbout() override;
  // Runs instead of the About box (tests); empty: the box.
  void SetAbout(std::function<void()> about) { about_ = std::move(about); }
  // Runs for the logon dialog (its answer); empty: the user is not asked.
  void SetLogon(std::function<bool()> logon) { logon_ = std::move(logon); }
  // Shows an account-page request (text, action) where the user reaches the page.
  void SetAccountNotice(std::function<void(const std::string&, uint32_t)> notice) { notice_ = std::move(notice); }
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
  Views::CApproveContactInDlg* approval_ = nullptr;  // on RunApprovalDialog's stack
  std::function<void(int)> options_;
  std::function<void(bool, int32_t)> liveUpdate_;
  std::function<void(const std::string&, uint32_t)> notice_;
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
