// The audio wizard's pages as windows: the two welcome pages (templates
// 1022 and 1077), the speaker and ring device page (1023), the microphone
// page (1024), the verification page (1025) and the finish page (1026).
// The three testing pages show what their models (ui/options/audio) tell
// them; their tests' reports come to the page window as kAudioTestReport
// (from other threads posted, on the GUI thread at once) and go on to the
// model. Texts drawn on a page go into the rectangles of its hidden
// statics.
//
// GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ui/options/audio/MicrophoneSetupModel.h"
#include "ui/options/audio/SpeakerSetupModel.h"
#include "ui/options/audio/VerifySetupModel.h"
#include "ui/platform/AppMessage.h"
#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/MyEditCtrl.h"
#include "ui/skin/controls/MySliderCtrl.h"
#include "ui/skin/controls/SkinProgressCtrl.h"

namespace Zorv::Options {

inline constexpr uint32_t kAudioTestReport = Ui::kAppMessage + 0;

// A page that shows texts drawn in the rectangles of some of its controls.
class CAudioTextPage : public Ui::CChildDialog {
 public:
  CAudioTextPage(int templateId, Ui::WindowId parent, int closeButton = 1021)
      : CChildDialog(templateId, parent), closeButton_(closeButton) {}

 protected:
  bool OnInitDialog() override;
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  // The page's texts: control id and HTML.
  virtual std::map<int, std::string> Texts() { return {}; }
  // The hidden "close" button: the page stops what it runs.
  virtual void OnCloseButton() {}

 private:
  int closeButton_;
  std::map<int, std::unique_ptr<Ui::CHtmlDraw>> html_;
};

// A testing page: the window side of IAudioPageView.
class CAudioTestPageDlg : public CAudioTextPage, public IAudioPageView {
 public:
  CAudioTestPageDlg(int templateId, Ui::WindowId parent, CAudioTestPage& model, std::initializer_list<int> meters,
                    std::initializer_list<int> edits = {});

  // IAudioPageView
  void SetItemText(int controlId, const std::string& text) override;
  void EnableItem(int controlId, bool enable) override { CChildDialog::EnableItem(controlId, enable); }
  void ShowItem(int controlId, bool show) override { CChildDialog::ShowItem(controlId, show); }
  void SetMeter(int controlId, double level) override;
  void SetProgress(int controlId, int position) override;
  void FillList(int controlId, const std::vector<std::string>& names) override;
  void SelectString(int controlId, const std::string& name) override;
  std::string GetListText(int controlId) override;

 protected:
  bool OnInitDialog() override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnDestroy() override;

 private:
  CAudioTestPage& model_;
  std::map<int, std::unique_ptr<Ui::CSkinProgressCtrl>> meters_;
  std::map<int, std::unique_ptr<Ui::CMyEditCtrl>> edits_;
};

class CAudioWizardWelcomeDlg final : public CAudioTextPage {
 public:
  explicit CAudioWizardWelcomeDlg(Ui::WindowId parent) : CAudioTextPage(1022, parent) {}

 protected:
  std::map<int, std::string> Texts() override;
};

class CAudioWizardNoAudioWelcome final : public CAudioTextPage {
 public:
  explicit CAudioWizardNoAudioWelcome(Ui::WindowId parent) : CAudioTextPage(1077, parent, 1703) {}
};

class CAudioWizardFinishDlg final : public CAudioTextPage {
 public:
  explicit CAudioWizardFinishDlg(Ui::WindowId parent) : CAudioTextPage(1026, parent) {}
  void SetText(const std::string& html);

 protected:
  bool OnInitDialog() override;
  std::map<int, std::string> Texts() override { return {{1649, text_}}; }

 private:
  std::string text_;
};

class CAudioWizardSpeakerSetupDlg final : public CAudioTestPageDlg {
 public:
  explicit CAudioWizardSpeakerSetupDlg(Ui::WindowId parent, Ng::TimersV2::Timers* timers = nullptr);
  ~CAudioWizardSpeakerSetupDlg() override;
  CSpeakerSetupModel& Model() { return model_; }

  void Start() override;
  void Stop() override { model_.Stop(); }
  void Clear() override { model_.Clear(); }
  bool CanLeave(bool backwards) override { return model_.OnPageLeave(backwards); }

 protected:
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnNotify(const Ui::SNotify& notify) override;
  std::map<int, std::string> Texts() override;
  void OnCloseButton() override { model_.Stop(); }
  void OnDestroy() override;

 private:
  class CSlider;
  CSpeakerSetupModel model_;
  Ui::CMySliderCtrl custom_;
  std::unique_ptr<CSlider> speakerSlider_, ringSlider_;
};

class CAudioWizardMicrophoneSetupDlg final : public CAudioTestPageDlg {
 public:
  explicit CAudioWizardMicrophoneSetupDlg(Ui::WindowId parent, Ng::TimersV2::Timers* timers = nullptr)
      : CAudioTestPageDlg(MicrophoneSetup::kTemplate, parent, model_, {MicrophoneSetup::kMeter}),
        model_(*this, timers) {}
  // The model goes before the window: nothing it does from here reaches the window.
  ~CAudioWizardMicrophoneSetupDlg() override {
    model_.SetPoster({});
    model_.StopTest();
  }
  CMicrophoneSetupModel& Model() { return model_; }

  void Start() override { model_.Start(); }
  void Stop() override { model_.Stop(); }
  void Clear() override { model_.Clear(); }
  bool CanLeave(bool backwards) override { return model_.OnPageLeave(backwards); }

 protected:
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  std::map<int, std::string> Texts() override;
  void OnCloseButton() override { model_.Stop(); }
  void OnDestroy() override;

 private:
  CMicrophoneSetupModel model_;
};

class CAudioWizardVerifySetupDlg final : public CAudioTestPageDlg {
 public:
  explicit CAudioWizardVerifySetupDlg(Ui::WindowId parent, Ng::TimersV2::Timers* timers = nullptr)
      : CAudioTestPageDlg(VerifySetup::kTemplate, parent, model_, {VerifySetup::kMeter},
                          {VerifySetup::kStatus, VerifySetup::kTime}),
        model_(*this, timers) {}
  ~CAudioWizardVerifySetupDlg() override {
    model_.SetPoster({});
    model_.StopTest();
  }
  CVerifySetupModel& Model() { return model_; }

  void Start() override { model_.Start(); }
  void Stop() override { model_.Stop(); }
  void Clear() override { model_.Clear(); }
  bool CanLeave(bool backwards) override { return model_.OnPageLeave(backwards); }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnCloseButton() override { model_.Stop(); }
  void OnDestroy() override;

 private:
  CVerifySetupModel model_;
};

}  // namespace Zorv::Options
