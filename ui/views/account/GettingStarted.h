// CGettingStarted: the modal "Getting Started" wizard (template 1038) over
// CGettingStartedModel. The title band on the left shows the skin's picture
// "GettingStarted.png", the current step's title is drawn above the tab
// control 1676, inside which one page at a time is shown: the introduction,
// the logon dialog's three pages, the sign-up page, and the closing page.
// The buttons "< Previous", "Next >", "Skip >>" and "Abort" below are shown
// as the current step offers them. Registration answers come from the engine
// on the notification bus while it runs.
//
//   CGettingStarted wizard(kernel, credentials, &profile, shell, &bus, main.GetId());
//   wizard.Run(true);   // at the first start: "Getting started with ..."
//
// The pages of the bandwidth test, the audio setup and the test call belong
// to the options; their steps show an empty frame here until those pages
// exist.
//
// GUI thread only; Run gives the framework lock up while it runs.
#pragma once

#include <memory>

#include "engine/bus/NotificationBus.h"
#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/views/account/GettingStartedPages.h"
#include "ui/views/logon/CaptchaCtrl.h"
#include "ui/views/logon/ChildBusyDlg.h"
#include "ui/views/logon/LogonDlgV2Pages.h"
#include "ui/views/model/GettingStartedModel.h"

namespace Zorv::Views {

class CGettingStarted final : public Ui::CDialogWindow,
                              public IGettingStartedWindow,
                              public Engine::INotificationReceiver {
 public:
  // `bus` (may be null: no replies) is where the engine's answers come.
  CGettingStarted(Engine::CKernel& kernel, CLoginCredentials& credentials, IProfileValues* profile,
                  IGettingStartedShell& shell, Engine::CNotificationBus* bus, Ui::WindowId parent,
                  CCaptchaCtrl::Random captchaRandom = {});
  ~CGettingStarted() override;

  // Runs the wizard modally (`firstStart`: its own caption and task-bar
  // entry); its result.
  int Run(bool firstStart);
  // For a window made with Create (the tests): the mode Init takes.
  void SetFirstStart(bool firstStart) { firstStart_ = firstStart; }
  CGettingStartedModel& Model() { return model_; }
  // The page window of GettingStarted::EPage `page` (none for the options'
  // steps).
  Ui::CChildDialog* Page(int page) const;
  CCaptchaCtrl& Captcha() { return newPage_->Captcha(); }

  // IGettingStartedWindow
  void Refresh() override;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  void SetTimer(uint32_t id, uint32_t ms) override { CWindow::SetTimer(id, ms); }
  void KillTimer(uint32_t id) override { CWindow::KillTimer(id); }
  void EndDialog(int result) override;
  void NewCaptcha(int length) override { newPage_->Captcha().NewText(length); }
  bool VerifyCaptcha(const std::string& typed) override { return newPage_->Captcha().Verify(typed); }

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnPaint(Ui::CPainter& dc) override;
  void OnOK() override { model_.OnClose(); }
  void OnCancel() override { model_.OnClose(); }
  void OnTimer(uint32_t timerId) override { model_.OnTimer(timerId); }
  void OnDestroy() override;

 private:
  void PlacePage();

  CGettingStartedModel model_;
  Engine::CNotificationBus* bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  bool firstStart_ = false;
  std::unique_ptr<CGettingStartedIntroductionDlg> introductionPage_;
  std::unique_ptr<CLogonDlgV2Existing> existingPage_;
  std::unique_ptr<CLogonDlgV2New> newPage_;
  std::unique_ptr<CLogonDlgV2Suggestions> suggestionsPage_;
  std::unique_ptr<CChildBusyDlg> busyPage_;
  std::unique_ptr<CGettingStartedFinished> finishedPage_;
  int shownPage_ = -1;
  Ui::SRect titleBand_;
  Ui::CGdiImage picture_;  // the skin's band picture
  bool hasPicture_ = false;
};

}  // namespace Zorv::Views
