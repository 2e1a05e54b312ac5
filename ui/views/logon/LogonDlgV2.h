// CLogonDlgV2: the modal "Logon" dialog (template 722) over
// CLogonDialogModel: its tab control (1248) shows one of the three pages
// (LogonDlgV2Pages.h) inside it; OK runs the logon or the registration,
// whose replies the engine posts to the dialog's id on the notification bus
// while it runs. One dialog at a time: a second DoModal while one runs
// answers 5 and shows nothing.
//
//   CLogonDlgV2 dialog(kernel, credentials, &profile, shell, &bus, main.GetId());
//   dialog.Model().SelectPage(LogonDialog::kPageNew);
//   if (dialog.DoModal(false) == kIdOk) ...   // the logon or registration started
//
// GUI thread only; DoModal gives the framework lock up while it runs.
#pragma once

#include <memory>

#include "engine/bus/NotificationBus.h"
#include "ui/skin/base/CaptionDialog.h"
#include "ui/skin/popups/BusyDlg.h"
#include "ui/views/logon/LogonDlgV2Pages.h"
#include "ui/views/model/LogonDialogModel.h"

namespace Zorv::Views {

class CLogonDlgV2 final : public Ui::CCaptionDialog, public ILogonDialogWindow, public Engine::INotificationReceiver {
 public:
  static constexpr int kAlreadyOpen = 5;
  static constexpr uint32_t kBusyCancelMessage = Ui::kAppMessage + 1;

  // `bus` (may be null: no replies) is where the engine's answers come.
  CLogonDlgV2(Engine::CKernel& kernel, CLoginCredentials& credentials, IProfileValues* profile,
              ILogonDialogShell& shell, Engine::CNotificationBus* bus, Ui::WindowId parent,
              CCaptchaCtrl::Random captchaRandom = {});
  ~CLogonDlgV2() override;

  CLogonDialogModel& Model() { return model_; }
  // `ownTaskbarButton` is accepted for the callers that ask for it: the
  // desktop gives a dialog without an owner its own task-bar entry, and
  // this one always has the main window as owner.
  int DoModal(bool ownTaskbarButton);
  static bool IsAnyOpen() { return s_open; }
  CLogonDlgV2Page* Page(int index) const;
  CCaptchaCtrl& Captcha() { return newPage_->Captcha(); }

  // ILogonDialogWindow
  void Refresh() override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  int RunBusy(const std::string& text) override;
  void EndBusy(int result) override;
  void EndDialog(int result) override;
  void NewCaptcha(int length) override;
  bool VerifyCaptcha(const std::string& typed) override;
  void SetTimer(uint32_t id, uint32_t ms) override { CWindow::SetTimer(id, ms); }
  void KillTimer(uint32_t id) override { CWindow::KillTimer(id); }
  bool IsOpen() override { return HasWindow(); }

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnNotify(const Ui::SNotify& notify) override;
  void OnOK() override { model_.OnOk(); }
  void OnTimer(uint32_t timerId) override { model_.OnTimer(timerId); }
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnDestroy() override;

 private:
  void PlacePages();

  static inline bool s_open = false;
  CLogonDialogModel model_;
  Engine::CNotificationBus* bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  std::unique_ptr<CLogonDlgV2Existing> existingPage_;
  std::unique_ptr<CLogonDlgV2New> newPage_;
  std::unique_ptr<CLogonDlgV2Suggestions> suggestionsPage_;
  Ui::CBusyDlg* busy_ = nullptr;
  int shownPage_ = -1;
  bool updating_ = false;
};

}  // namespace Zorv::Views
