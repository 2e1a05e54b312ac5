// CAudioWizard: the modal "Audio Wizard" (template 1027) over
// CAudioWizardModel: a banner with the logo on the left, the step's title,
// one of the five pages (AudioWizardPages.h) over the frame 1692, "< Back"
// and "Next >". The verification page records to `recordingFile` (the
// user's data folder's AT_Recording.wav).
//
//   CAudioWizard wizard(main.GetId(), recordingFile);
//   wizard.SetAudioSettings(input, output, ring, 10, false);
//   wizard.ActivatePage(0);
//   if (wizard.DoModal() == kIdOk) use(wizard.Model().InputDevice(), ...);
//
// GUI thread only; DoModal gives the framework lock up while it runs.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "ui/options/audio/AudioWizardModel.h"
#include "ui/options/audio/windows/AudioWizardPages.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Options {

class CAudioWizard final : public Ui::CDialogWindow, public IAudioWizardView {
 public:
  CAudioWizard(Ui::WindowId parent, std::string recordingFile, Ng::TimersV2::Timers* timers = nullptr);
  ~CAudioWizard() override;

  CAudioWizardModel& Model() { return model_; }
  void SetAudioSettings(const std::string& input, const std::string& output, const std::string& ring,
                        int recordingLength, bool noAudio) {
    model_.SetAudioSettings(input, output, ring, recordingLength, noAudio);
  }
  void ActivatePage(int index) { model_.ActivatePage(index); }
  int DoModal();
  Ui::CChildDialog* Page(int index) const;
  CAudioWizardSpeakerSetupDlg& SpeakerPage() { return *speaker_; }
  CAudioWizardMicrophoneSetupDlg& MicrophonePage() { return *microphone_; }
  CAudioWizardVerifySetupDlg& VerifyPage() { return *verify_; }

  // IAudioWizardView
  void ShowPage(int index, bool show) override;
  void EnableBack(bool enable) override { EnableItem(AudioWizard::kBack, enable); }
  void SetNextText(const std::string& text) override { SetItemText(AudioWizard::kNext, text); }
  void SetFinishText(const std::string& html) override { finish_->SetText(html); }
  void InvalidateTitle() override { Invalidate(); }
  void EndDialog(int result) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnPaint(Ui::CPainter& dc) override;
  void OnDestroy() override;

 private:
  CAudioWizardModel model_;
  std::string recordingFile_;
  std::unique_ptr<CAudioWizardWelcomeDlg> welcome_;
  std::unique_ptr<CAudioWizardNoAudioWelcome> noAudioWelcome_;
  std::unique_ptr<CAudioWizardSpeakerSetupDlg> speaker_;
  std::unique_ptr<CAudioWizardMicrophoneSetupDlg> microphone_;
  std::unique_ptr<CAudioWizardVerifySetupDlg> verify_;
  std::unique_ptr<CAudioWizardFinishDlg> finish_;
  Ui::CHtmlDraw title_;
  Ui::CGdiImage banner_, logo_;
  bool hasBanner_ = false, hasLogo_ = false;
};

}  // namespace Zorv::Options
