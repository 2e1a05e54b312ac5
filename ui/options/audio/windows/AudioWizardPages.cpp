/*
 * Connects the page windows with their models and draws the pages' HTML texts. User actions arrive
 * in OnCommand or OnNotify and go to the model, which sets the controls through the IAudioPageView
 * methods. Reports from a running test take another way: the poster sends them to the window as
 * kAudioTestReport, and OnMessage hands them to the model. The poster is set in OnInitDialog and
 * emptied in OnDestroy after the test has been stopped. The speaker page also ties its two sliders
 * to the model's mixers from Start to OnDestroy.
 */
#include "ui/options/audio/windows/AudioWizardPages.h"

#include "audio/devices/MixerHandle.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Options {

using namespace Ui;

namespace {
std::string NextLine() { return ::LoadTranslatedString(826, "Click <b>'Next'</b> to continue"); }
}  // namespace

// ---- pages with drawn texts

bool CAudioTextPage::OnInitDialog() {
  CChildDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  return true;
}

// Texts() is asked again at each paint, so a changed text needs only an Invalidate. The control
// gives just the rectangle; a drawer is made for it at its first paint and kept in html_.
bool CAudioTextPage::OnPaint(CPainter& dc) {
  for (const auto& [id, text] : Texts()) {
    const WindowId item = GetItem(id);
    if (item == kNoWindow) continue;
    auto& html = html_[id];
    if (!html) {
      html = std::make_unique<CHtmlDraw>();
      html->SetFont(GetFont());
    }
    SRect rect = ScreenToClient(GetWindowRectOf(item));
    html->DrawText(dc, text, rect, 0);
  }
  return false;  // the controls and the background as usual
}

bool CAudioTextPage::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == closeButton_ && code == kNotifyClicked) {
    OnCloseButton();
    EndDialog(kIdOk);
    return true;
  }
  return CChildDialog::OnCommand(controlId, code, from);
}

std::map<int, std::string> CAudioWizardWelcomeDlg::Texts() {
  return {{1649, NextLine()},
          {1650, ::LoadTranslatedString(829, "Make sure your speakers, microphone and or headset are plugged in, turned "
                                           "on and <u>not</u> muted.")}};
}

bool CAudioWizardFinishDlg::OnInitDialog() {
  CAudioTextPage::OnInitDialog();
  SetItemText(1653, ::FormatTranslatedString(837, "You have tuned your audio settings for %s.",
                                           Engine::GetProductName().c_str()));
  return true;
}

// The text may come before the window exists; it is kept, and Texts() hands it to the first paint.
void CAudioWizardFinishDlg::SetText(const std::string& html) {
  text_ = html;
  if (HasWindow()) Invalidate();
}

// ---- testing pages

CAudioTestPageDlg::CAudioTestPageDlg(int templateId, WindowId parent, CAudioTestPage& model,
                                     std::initializer_list<int> meters, std::initializer_list<int> edits)
    : CAudioTextPage(templateId, parent), model_(model) {
  // The controls' classes exist before the template is made.
  for (int id : meters) meters_[id] = std::make_unique<CSkinProgressCtrl>();
  for (int id : edits) edits_[id] = std::make_unique<CMyEditCtrl>();
}

// The control objects made in the constructor take over the template's controls here; until then
// SetItemText and SetMeter find no window in them.
bool CAudioTestPageDlg::OnInitDialog() {
  CAudioTextPage::OnInitDialog();
  for (auto& [id, meter] : meters_) {
    meter->SubclassItem(id, GetId());
    meter->SetRange(CAudioTestPage::kMeterMinimum, CAudioTestPage::kMeterMaximum, CAudioTestPage::kMeterThreshold);
    meter->SetValue(CAudioTestPage::kMeterMinimum);
  }
  for (auto& [id, edit] : edits_) edit->SubclassItem(id, GetId());
  // Reports from the test's threads come as messages to this window.
  const WindowId self = GetId();
  model_.SetPoster([self](uint32_t code, uint32_t value) { SendNotifyAppMessage(self, kAudioTestReport, code, value); });
  return true;
}

void CAudioTestPageDlg::OnDestroy() {
  // The test is stopped first, then the poster is emptied, and only then does the base go on, so
  // the model has no way left to address this window.
  model_.StopTest();
  model_.SetPoster({});
  CAudioTextPage::OnDestroy();
}

intptr_t CAudioTestPageDlg::OnMessage(SAppMessage& message) {
  if (message.message != kAudioTestReport) return CAudioTextPage::OnMessage(message);
  model_.OnAudioTestReport(static_cast<uint32_t>(message.wParam), static_cast<uint32_t>(message.lParam));
  return 0;
}

// Subclassed edits take the text through their own object; other controls, and edits not yet
// subclassed, go to the base.
void CAudioTestPageDlg::SetItemText(int controlId, const std::string& text) {
  auto edit = edits_.find(controlId);
  if (edit != edits_.end() && edit->second->HasWindow()) {
    edit->second->SetText(text);
    return;
  }
  CChildDialog::SetItemText(controlId, text);
}

void CAudioTestPageDlg::SetMeter(int controlId, double level) {
  auto meter = meters_.find(controlId);
  if (meter != meters_.end() && meter->second->HasWindow()) meter->second->SetValue(level);
}

void CAudioTestPageDlg::SetProgress(int controlId, int position) {
  // Set at each call, so that the position counts as a percentage: 50 of 100 recorded tenths fill
  // half the bar.
  SetRangeOf(GetItem(controlId), 0, 100);
  SetPosOf(GetItem(controlId), position);
}

void CAudioTestPageDlg::FillList(int controlId, const std::vector<std::string>& names) {
  CComboBox list(GetItem(controlId));
  list.ResetContent();
  for (const std::string& name : names) list.AddString(name);
}

// Matches by beginning, since rfind with position 0 looks nowhere else: "Speak" selects
// "Speakers". The first match in list order wins, an empty name takes the first entry, and without
// a match the selection stays as it was.
void CAudioTestPageDlg::SelectString(int controlId, const std::string& name) {
  CComboBox list(GetItem(controlId));
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetItemText(i).rfind(name, 0) == 0) {
      list.SetCurSel(i);
      return;
    }
}

std::string CAudioTestPageDlg::GetListText(int controlId) {
  CComboBox list(GetItem(controlId));
  const int selected = list.GetCurSel();
  return selected < 0 ? std::string() : list.GetItemText(selected);
}

// ---- speaker and ring device

// A hidden volume slider of the page, as the mixer handle moves it.
class CAudioWizardSpeakerSetupDlg::CSlider final : public Audio::IMixerSlider {
 public:
  // Keeps only the page and the id and looks the control up at each call, so it can be made before
  // the window exists.
  CSlider(CDialogWindow& page, int id) : page_(page), id_(id) {}
  void Enable(bool enabled) override { page_.EnableItem(id_, enabled); }
  void SetRange(int minimum, int maximum) override { SetRangeOf(page_.GetItem(id_), minimum, maximum); }
  void SetPos(int position) override { SetPosOf(page_.GetItem(id_), position); }
  int GetPos() const override { return GetPosOf(page_.GetItem(id_)); }

 private:
  CDialogWindow& page_;
  int id_;
};

// The base gets a reference to model_ before model_ is constructed, so its constructor may only
// store it. The sliders are made after the model and destroyed before it.
CAudioWizardSpeakerSetupDlg::CAudioWizardSpeakerSetupDlg(WindowId parent, Ng::TimersV2::Timers* timers)
    : CAudioTestPageDlg(SpeakerSetup::kTemplate, parent, model_, {SpeakerSetup::kSpeakerMeter, SpeakerSetup::kRingMeter}),
      model_(*this, timers),
      speakerSlider_(std::make_unique<CSlider>(*this, SpeakerSetup::kSpeakerVolume)),
      ringSlider_(std::make_unique<CSlider>(*this, SpeakerSetup::kRingVolume)) {}

// The poster goes first, so that stopping sends nothing to the window. The mixers let go of the
// sliders because these are destroyed before model_, which would otherwise be left with dangling
// pointers.
CAudioWizardSpeakerSetupDlg::~CAudioWizardSpeakerSetupDlg() {
  model_.SetPoster({});
  model_.StopPlaySound(false);
  model_.StopTest();
  model_.Mixer(false).Attach(nullptr);
  model_.Mixer(true).Attach(nullptr);
}

// In Mixer, false is the speaker and true the ring device. UpdateDevices runs last, with the test
// prepared and both sliders attached.
void CAudioWizardSpeakerSetupDlg::Start() {
  model_.PrepareTest();
  model_.Mixer(false).Attach(speakerSlider_.get());
  model_.Mixer(true).Attach(ringSlider_.get());
  model_.UpdateDevices();
}

void CAudioWizardSpeakerSetupDlg::OnDestroy() {
  model_.StopPlaySound(true);
  // The sliders look up controls of this window, so the mixers drop them before the base goes on
  // with the destruction.
  model_.Mixer(false).Attach(nullptr);
  model_.Mixer(true).Attach(nullptr);
  CAudioTestPageDlg::OnDestroy();
}

bool CAudioWizardSpeakerSetupDlg::OnCommand(int controlId, int code, WindowId from) {
  using namespace SpeakerSetup;
  const bool ring = controlId == kRingPlay || controlId == kRingList;
  if ((controlId == kSpeakerPlay || controlId == kRingPlay) && code == kNotifyClicked) {
    model_.OnPlaySound(ring);
    return true;
  }
  if (controlId == kSpeakerList || controlId == kRingList) {
    if (code == kNotifySelChange) {
      model_.OnSelectionChange(ring);
      return true;
    }
    if (code == kNotifyComboDropDown) {
      model_.OnDropDown();
      return true;
    }
  }
  return CAudioTestPageDlg::OnCommand(controlId, code, from);
}

bool CAudioWizardSpeakerSetupDlg::OnNotify(const SNotify& notify) {
  using namespace SpeakerSetup;
  if (notify.code == kNotifyPositionChanged && (notify.controlId == kSpeakerVolume || notify.controlId == kRingVolume)) {
    const bool ring = notify.controlId == kRingVolume;
    model_.Mixer(ring).OnSliderMoved(ring ? ringSlider_.get() : speakerSlider_.get());
    return true;
  }
  return CAudioTestPageDlg::OnNotify(notify);
}

std::map<int, std::string> CAudioWizardSpeakerSetupDlg::Texts() { return {{SpeakerSetup::kHint, NextLine()}}; }

// ---- microphone

bool CAudioWizardMicrophoneSetupDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == MicrophoneSetup::kList) {
    if (code == kNotifySelChange) {
      model_.StartTest();
      return true;
    }
    if (code == kNotifyComboDropDown) {
      model_.OnDropDown();
      return true;
    }
  }
  return CAudioTestPageDlg::OnCommand(controlId, code, from);
}

std::map<int, std::string> CAudioWizardMicrophoneSetupDlg::Texts() {
  using namespace MicrophoneSetup;
  return {{kSentence, ::LoadTranslatedString(827, "<font color=\"#7878D1\" size=10>\"I am using the audio wizard. Now it "
                                                "is checking whether my microphone is plugged in and working "
                                                "properly.\"</font>")},
          {kHint, ::LoadTranslatedString(830, "If you are having trouble, check your microphone to make sure it is "
                                            "plugged in, turned on and <u>not</u> muted.")},
          {kNext, NextLine()}};
}

void CAudioWizardMicrophoneSetupDlg::OnDestroy() {
  // The base calls StopTest on the same model again, so it has to bear a call with nothing
  // running.
  model_.StopTest();
  CAudioTestPageDlg::OnDestroy();
}

// ---- verification

bool CAudioWizardVerifySetupDlg::OnInitDialog() {
  // The base comes first: it hooks up the meter, the edits and the poster before the model's own
  // initialisation.
  CAudioTestPageDlg::OnInitDialog();
  model_.OnInitDialog();
  return true;
}

bool CAudioWizardVerifySetupDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId == VerifySetup::kRecord) {
    // One button both starts and stops; the model tells which from its own state.
    model_.StartStopRecord(true);
    return true;
  }
  if (code == kNotifyClicked && controlId == VerifySetup::kPlay) {
    model_.StartStopPlay(true);
    return true;
  }
  return CAudioTestPageDlg::OnCommand(controlId, code, from);
}

void CAudioWizardVerifySetupDlg::OnDestroy() {
  model_.StopTest();
  CAudioTestPageDlg::OnDestroy();
}

}  // namespace Zorv::Options
