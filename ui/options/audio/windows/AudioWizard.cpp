/*
 * Hosts the wizard's pages as child dialogs inside one modal window and paints the banner, logo
 * and title around them. Button clicks go to the model, which answers through the IAudioWizardView
 * methods, such as ShowPage and EndDialog. Settings and a start page may be given before the
 * window exists: the model keeps them, and OnInitDialog applies them again once the pages have
 * windows. The model is given the three testing pages' models in OnInitDialog and loses them again
 * in OnDestroy.
 */
#include "ui/options/audio/windows/AudioWizard.h"

#include <QWidget>
#include <algorithm>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinManager.h"

namespace Zorv::Options {

using namespace Ui;
using namespace AudioWizard;

CAudioWizard::CAudioWizard(WindowId parent, std::string recordingFile, Ng::TimersV2::Timers* timers)
    : CDialogWindow(kTemplate, parent),
      model_(*this),
      recordingFile_(std::move(recordingFile)),
      welcome_(std::make_unique<CAudioWizardWelcomeDlg>(kNoWindow)),
      noAudioWelcome_(std::make_unique<CAudioWizardNoAudioWelcome>(kNoWindow)),
      speaker_(std::make_unique<CAudioWizardSpeakerSetupDlg>(kNoWindow, timers)),
      microphone_(std::make_unique<CAudioWizardMicrophoneSetupDlg>(kNoWindow, timers)),
      verify_(std::make_unique<CAudioWizardVerifySetupDlg>(kNoWindow, timers)),
      finish_(std::make_unique<CAudioWizardFinishDlg>(kNoWindow)) {
  verify_->Model().SetRecordingFile(recordingFile_);
}

// model_ is declared before the pages, so it is destroyed after them; its pointers to their models
// are cleared first, even if OnDestroy never ran.
CAudioWizard::~CAudioWizard() { model_.SetPages(nullptr, nullptr, nullptr); }

int CAudioWizard::DoModal() {
  ZORV_TRACE("%s", "CAudioWizard::DoModal");
  // The pages' tests call back under the framework lock while the wizard runs.
  Ng::CFrameworkUnlock unlock;
  return CDialogWindow::DoModal();
}

CChildDialog* CAudioWizard::Page(int index) const {
  switch (index) {
    case kWelcome:
      // The cast gives both branches one pointer type; the mode decides which of the two welcome
      // dialogs index 0 stands for.
      return model_.IsNoAudioMode() ? static_cast<CChildDialog*>(noAudioWelcome_.get()) : welcome_.get();
    case kSpeaker: return speaker_.get();
    case kMicrophone: return microphone_.get();
    case kVerify: return verify_.get();
    case kFinish: return finish_.get();
    default: return nullptr;
  }
}

bool CAudioWizard::OnInitDialog() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizard::OnInitDialog");
  CDialogWindow::OnInitDialog();
  for (int index = 0; index < kPageCount; ++index) {
    CChildDialog* page = Page(index);
    // The pages were built with kNoWindow and get the wizard as their parent here. Only the
    // welcome page of the current mode is created.
    if (!page->Create(page->GetTemplateId(), GetId())) return false;
    page->Show(false);
  }
  ShowItem(kDoNotShowAgain, model_.IsNoAudioMode());
  TranslateWindow(GetId(), false);
  title_.SetFont(GetFont());
  hasBanner_ = GetSkinManager().LoadSkinImage("GettingStarted.png", &banner_, nullptr);
  hasLogo_ = logo_.LoadFromResource(kLogo, "PNG");
  model_.SetPages(&speaker_->Model(), &microphone_->Model(), &verify_->Model());
  // The pages' tests, for the settings given before the window existed.
  model_.SetAudioSettings(model_.InputDevice(), model_.OutputDevice(), model_.RingDevice(), model_.RecordingLength(),
                          model_.IsNoAudioMode());
  // Read before ActivatePage(0) changes it: with page 2 chosen earlier, the model activates 0 and
  // then 2.
  const int first = model_.CurrentPage();
  model_.ActivatePage(0);
  if (first != 0) model_.ActivatePage(first);
  return true;
}

void CAudioWizard::OnDestroy() {
  // The pages stop while their windows and the model's pointers to their models still exist.
  for (int index = 0; index < kPageCount; ++index) Page(index)->Stop();
  model_.SetPages(nullptr, nullptr, nullptr);
  CDialogWindow::OnDestroy();
}

void CAudioWizard::ShowPage(int index, bool show) {
  CChildDialog* page = Page(index);
  // The model may ask for a page before OnInitDialog has created it.
  if (page == nullptr || !page->HasWindow()) return;
  if (!show) {
    page->Show(false);
    return;
  }
  // Centred in the frame in its template's size.
  const SRect frame = ScreenToClient(GetWindowRectOf(GetItem(kPages)));
  const SRect own = page->GetWindowRect();
  // A page larger than the frame is cut to it. A page 300 wide in a frame from 160 to 560 gets
  // left = 160 + (400 - 300) / 2 = 210.
  const int width = std::min(own.right - own.left, frame.right - frame.left);
  const int height = std::min(own.bottom - own.top, frame.bottom - frame.top);
  const int left = frame.left + (frame.right - frame.left - width) / 2;
  const int top = frame.top + (frame.bottom - frame.top - height) / 2;
  page->MoveWindow(SRect{left, top, left + width, top + height});
  page->Show(true);
  if (QWidget* widget = page->Widget()) widget->raise();
}

void CAudioWizard::EndDialog(int result) {
  if (HasWindow()) CDialogWindow::EndDialog(result);
}

bool CAudioWizard::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked) {
    switch (controlId) {
      case kNext: model_.OnNext(); return true;
      case kBack: model_.OnPrevious(); return true;
      case kDoNotShowAgain: model_.SetDoNotShowAgain(IsButtonChecked(kDoNotShowAgain)); return true;
      default: break;
    }
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool CAudioWizard::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  // With a client area 600 wide and a frame from 180 to 590, the right margin is 10 and the banner
  // ends at 180 - 10 = 170; max keeps its width from going negative.
  const SRect frame = ScreenToClient(GetWindowRectOf(GetItem(kPages)));
  // The banner left of the frame by the frame's right margin.
  const SRect banner{client.left, client.top, std::max(client.left, frame.left - (client.right - frame.right)),
                     client.bottom};
  if (hasBanner_) {
    banner_.DrawInRect(dc.Qt(), banner);
  } else {
    dc.FillSolidRect(banner, GetSysColor(ESysColor::kBtnShadow));
  }
  if (hasLogo_) logo_.DrawAt(dc.Qt(), 5, 5);
  dc.FillSolidRect(SRect{banner.right, client.top, client.right, client.bottom}, GetSysColor(ESysColor::kBtnFace));
  SRect title = ScreenToClient(GetWindowRectOf(GetItem(kTitle)));
  title_.DrawText(dc, model_.TitleHtml(), title, 0);
  return true;
}

}  // namespace Zorv::Options
