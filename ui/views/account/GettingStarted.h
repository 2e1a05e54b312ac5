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
// to the options (ui/options): the wizard makes them from what the main
// window gives (SGettingStartedOptions) and drives them with the page
// protocol; a step whose page was not asked for shows an empty frame.
//
// GUI thread only; Run gives the framework lock up while it runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "ui/options/audio/windows/AudioWizardPages.h"
#include "ui/options/audio/windows/TestCallDlg.h"
#include "ui/options/bandwidth/windows/BandwidthTestDlg.h"
#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/views/account/GettingStartedPages.h"
#include "ui/views/logon/CaptchaCtrl.h"
#include "ui/views/logon/ChildBusyDlg.h"
#include "ui/views/logon/LogonDlgV2Pages.h"
#include "ui/views/model/GettingStartedModel.h"

namespace Zorv::Views {

// What the option steps' pages need of the rest of the client.
struct SGettingStartedOptions {
  // The bandwidth test (null: no page): the connection's type and WAN test,
  // and the test server (none: the engine's settings).
  Options::IBandwidthTestEnvironment* bandwidth = nullptr;
  std::optional<Options::SBandwidthPageSettings> bandwidthSettings;
  // The audio pages (no file: no pages): where the verification records,
  // and the timers of their tests (null: the process's).
  std::string recordingFile;
  Ng::TimersV2::Timers* audioTimers = nullptr;
  // The test call (both, and the wizard's bus: the page).
  Options::ITestCallHost* testCallHost = nullptr;
  Calls::SCallEnvironment* callEnvironment = nullptr;
};

// An option page as the wizard drives it.
class CChildWizardPage final : public IWizardPage {
 public:
  explicit CChildWizardPage(Ui::CChildDialog& page) : page_(page) {}
  void Start() override { page_.Start(); }
  void Stop() override { page_.Stop(); }
  void Clear() override { page_.Clear(); }
  bool Validate(bool skip) override { return page_.CanLeave(skip); }
  bool Succeeded() override { return page_.IsSucceeded(); }
  bool Finished() override { return page_.IsFailed(); }
  bool NameTaken() override { return page_.IsAlternative(); }
  bool IsRunning() override { return page_.IsBusy(); }

 private:
  Ui::CChildDialog& page_;
};

class CGettingStarted final : public Ui::CDialogWindow,
                              public IGettingStartedWindow,
                              public Engine::INotificationReceiver,
                              private IGettingStartedAudioPages {
 public:
  // `bus` (may be null: no replies) is where the engine's answers come.
  CGettingStarted(Engine::CKernel& kernel, CLoginCredentials& credentials, IProfileValues* profile,
                  IGettingStartedShell& shell, Engine::CNotificationBus* bus, Ui::WindowId parent,
                  CCaptchaCtrl::Random captchaRandom = {}, SGettingStartedOptions options = {});
  ~CGettingStarted() override;

  // Runs the wizard modally (`firstStart`: its own caption and task-bar
  // entry); its result.
  int Run(bool firstStart);
  // For a window made with Create (the tests): the mode Init takes.
  void SetFirstStart(bool firstStart) { firstStart_ = firstStart; }
  CGettingStartedModel& Model() { return model_; }
  // The page window of GettingStarted::EPage `page` (none for an option
  // step without its page).
  Ui::CChildDialog* Page(int page) const;
  Options::CBandwidthTestDlg* BandwidthPage() const { return bandwidthPage_.get(); }
  Options::CAudioWizardSpeakerSetupDlg* SpeakerPage() const { return speakerPage_.get(); }
  Options::CAudioWizardMicrophoneSetupDlg* MicrophonePage() const { return microphonePage_.get(); }
  Options::CAudioWizardVerifySetupDlg* VerifyPage() const { return verifyPage_.get(); }
  Options::CTestCallDlg* TestCallPage() const { return testCallPage_.get(); }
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
  // IGettingStartedAudioPages
  void Prepare(int seconds, const std::string& finishText) override;
  void SetSpeakerDevices(const SAudioDevices& devices) override;
  void GetSpeakerChoice(std::string& output, std::string& ring) override;
  void SetMicrophoneDevices(const std::string& input, const std::string& output) override;
  std::string MicrophoneChoice() override;
  void SetVerifyDevices(const std::string& input, const std::string& output) override;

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
  // The options' pages, and how the model drives each.
  std::unique_ptr<Options::CBandwidthTestDlg> bandwidthPage_;
  std::unique_ptr<Options::CAudioWizardWelcomeDlg> welcomePage_;
  std::unique_ptr<Options::CAudioWizardSpeakerSetupDlg> speakerPage_;
  std::unique_ptr<Options::CAudioWizardMicrophoneSetupDlg> microphonePage_;
  std::unique_ptr<Options::CAudioWizardVerifySetupDlg> verifyPage_;
  std::unique_ptr<Options::CAudioWizardFinishDlg> finishPage_;
  std::unique_ptr<Options::CTestCallDlg> testCallPage_;
  std::vector<std::unique_ptr<CChildWizardPage>> drivers_;
  int shownPage_ = -1;
  Ui::SRect titleBand_;
  Ui::CGdiImage picture_;  // the skin's band picture
  bool hasPicture_ = false;
};

}  // namespace Zorv::Views
