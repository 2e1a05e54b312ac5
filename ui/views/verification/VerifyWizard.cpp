/*
 * Puts the verification model on screen: clicks and edits, on the frame or on a page, go to the
 * model, and Refresh copies the model's state back into the controls. The constructor builds the
 * page objects, but their windows appear only in OnInitDialog, which activates the model last.
 * Work handed to Post travels as a window message and runs in OnMessage. The dialog closes through
 * EndWizard, and its result decides what Run returns.
 */
#include "ui/views/verification/VerifyWizard.h"

#include <QWidget>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/Painter.h"
#include "ui/platform/Resources.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
using namespace VerifyWizard;

namespace {
// Where the pages sit in the frame, in dialog units.
constexpr SRect kPageArea{7, 7, 307, 157};
}  // namespace

// resource_ is set before the load, so Picture() tells the number last asked for even when loading
// failed, and asking for the same number again does not retry. Resource 0 only frees the image and
// leaves the static empty.
void CPictureStatic::SetPicture(int resource) {
  if (resource == resource_) return;
  resource_ = resource;
  image_.Free();
  if (resource != 0 && !image_.LoadFromResource(resource, "PNG")) {
    ZORV_TRACE("CPictureStatic::SetPicture - no picture %d", resource);
  }
  if (HasWindow()) Invalidate();
}

bool CPictureStatic::OnPaint(CPainter& painter) {
  if (image_.IsLoaded()) image_.DrawInRect(painter.Qt(), GetClientRect(), kImageCenterH | kImageCenterV);
  return true;
}

// One page: its controls forward to the model; the pictures are statics
// of their own.
class CVerifyWizard::CPage final : public CChildDialog {
 public:
  // The page has no parent yet; it gets one from Create in the wizard's OnInitDialog.
  CPage(int page, CVerificationWizardModel& model)
      : CChildDialog(kTemplates[page], kNoWindow), page_(page), model_(model) {}

  // Null for an id this page has no picture for, and for every id until OnInitDialog has filled
  // the list.
  CPictureStatic* PictureAt(int controlId) {
    for (auto& [id, picture] : pictures_)
      if (id == controlId) return picture.get();
    return nullptr;
  }
  // The template's caption, translated: the frame shows it.
  std::string Caption() const {
    // The caption is copied because TranslateString changes its argument in place and the template
    // must keep the original text. An unknown template gives an empty caption.
    const SDialogTemplate* own = CResourceSet::Program().FindDialog(GetTemplateId());
    std::string caption = own != nullptr ? own->caption : std::string();
    TranslateString(caption);
    return caption;
  }
  // True while RefreshPage writes the controls. OnCommand then swallows notifications, so a value
  // coming from the model is not sent back to it as user input.
  bool updating = false;

 protected:
  bool OnInitDialog() override {
    CChildDialog::OnInitDialog();
    TranslateWindow(GetId(), true);
    std::vector<int> ids;
    // The method page has three fixed pictures and one for errors; any other page has only its
    // status image.
    if (page_ == kMethodPage) ids = {kSmsImage, kNarratorImage, kHaveCodeImage, kMethodErrorImage};
    else ids = {kStatusImages[page_]};
    for (int id : ids) {
      pictures_.emplace_back(id, std::make_unique<CPictureStatic>());
    }
    for (auto& [id, picture] : pictures_) picture->SubclassItem(id, GetId());
    // These three stay the same for the life of the page. The error picture is left to
    // RefreshPage, which picks the icon from the state.
    if (page_ == kMethodPage) {
      PictureAt(kSmsImage)->SetPicture(kSmsPicture);
      PictureAt(kNarratorImage)->SetPicture(kNarratorPicture);
      PictureAt(kHaveCodeImage)->SetPicture(kHaveCodePicture);
    }
    return true;
  }
  bool OnCommand(int controlId, int code, WindowId from) override {
    if (updating) return true;
    // Clicks on the method page end here, even one that matches no radio button.
    if (page_ == kMethodPage && code == kNotifyClicked) {
      if (controlId == kSmsRadio) model_.OnChoice(kBySms);
      if (controlId == kNarratorRadio) model_.OnChoice(kByNarrator);
      if (controlId == kHaveCodeRadio) model_.OnChoice(kHaveCode);
      return true;
    }
    if (controlId == kCodeEdits[page_] && code == kNotifyEditChange) {
      model_.OnCodeEdited(GetItemText(controlId));
      return true;
    }
    if (controlId == kResend && code == kNotifyClicked) {
      model_.OnResend();
      return true;
    }
    if (controlId == kRedial && code == kNotifyClicked) {
      model_.OnRedial();
      return true;
    }
    return CChildDialog::OnCommand(controlId, code, from);
  }

 private:
  int page_;
  CVerificationWizardModel& model_;
  // The picture statics by control id (pointers: a subclassed window stays put).
  std::vector<std::pair<int, std::unique_ptr<CPictureStatic>>> pictures_;
};

CVerifyWizard::CVerifyWizard(Engine::CKernel& kernel, Ng::Timers::CTimers& timers, SVerificationRequest request,
                             WindowId parent)
    : CDialogWindow(kSheetTemplate, parent), model_(*this, kernel, timers, std::move(request)) {
  // The pages keep a reference to model_. It is declared before pages_, so it is built before them
  // and destroyed after them.
  for (int page = 0; page < kPageCount; ++page) pages_[page] = std::make_unique<CPage>(page, model_);
}

// Defaulted here and not in the header, because destroying the unique_ptrs needs the complete
// CPage.
CVerifyWizard::~CVerifyWizard() = default;

bool CVerifyWizard::Run() {
  Ng::CFrameworkUnlock unlock;
  return DoModal() == kFinished;
}

CDialogWindow* CVerifyWizard::Page(int page) const {
  return page >= 0 && page < kPageCount ? pages_[page].get() : nullptr;
}

// 0 stands for a page out of range, a control without a picture and a picture not set yet.
int CVerifyWizard::PictureOf(int page, int controlId) const {
  if (page < 0 || page >= kPageCount) return 0;
  CPictureStatic* picture = pages_[page]->PictureAt(controlId);
  return picture != nullptr ? picture->Picture() : 0;
}

bool CVerifyWizard::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), true);
  const SRect area = MapDialogRect(kPageArea);
  // All pages lie on the same area and start hidden; Refresh shows the current one.
  for (auto& page : pages_) {
    if (!page->Create(page->GetTemplateId(), GetId())) return false;
    page->MoveWindow(area);
    page->Show(false);
  }
  // Has to follow the loop: RefreshPage uses PictureAt without a null check, and the pictures
  // exist only once the pages are created.
  model_.Activate(kMethodPage);
  return true;
}

void CVerifyWizard::Refresh() {
  if (!HasWindow()) return;
  const SVerificationWizardState& state = model_.State();
  // Once there is a result the controls are left as they are.
  if (state.result != 0) return;
  // Next and Finish take turns: with state.finish true, Next is hidden and Finish is shown,
  // enabled and the default button.
  ShowItem(kNext, !state.finish);
  ShowItem(kFinish, state.finish);
  EnableItem(kBack, state.back);
  EnableItem(kNext, state.next);
  EnableItem(kFinish, state.finish);
  SetDefaultButton(state.finish ? kFinish : kNext);
  // shownPage_ starts at -1, so the first call has no page to hide. The caption changes only
  // together with the page.
  if (state.page != shownPage_) {
    if (shownPage_ >= 0) pages_[shownPage_]->Show(false);
    shownPage_ = state.page;
    CPage& page = *pages_[shownPage_];
    SetText(page.Caption());
    page.Show(true);
    if (QWidget* widget = page.Widget()) widget->raise();
  }
  RefreshPage(state.page);
}

void CVerifyWizard::RefreshPage(int index) {
  const SVerificationWizardState& state = model_.State();
  CPage& page = *pages_[index];
  page.updating = true;
  const int statusIcon = state.statusSuccess ? kSuccessIcon : kErrorIcon;
  if (index == kMethodPage) {
    page.CheckButton(kSmsRadio, state.choice == kBySms);
    page.CheckButton(kNarratorRadio, state.choice == kByNarrator);
    page.CheckButton(kHaveCodeRadio, state.choice == kHaveCode);
    page.ShowItem(kMethodErrorImage, state.statusShown);
    page.ShowItem(kMethodErrorText, state.statusShown);
    page.PictureAt(kMethodErrorImage)->SetPicture(statusIcon);
    page.SetItemText(kMethodErrorText, state.statusText);
  } else {
    // A zero id means the page has no code edit. Equal text is not written again, since that could
    // move the cursor while the user types.
    if (kCodeEdits[index] != 0 && page.GetItemText(kCodeEdits[index]) != state.code)
      page.SetItemText(kCodeEdits[index], state.code);
    page.ShowItem(kStatusImages[index], state.statusShown);
    page.ShowItem(kStatusTexts[index], state.statusShown);
    page.PictureAt(kStatusImages[index])->SetPicture(statusIcon);
    page.SetItemText(kStatusTexts[index], state.statusText);
  }
  if (index == kSmsPage) {
    // The countdown controls and the resend hint exclude each other.
    for (int id : {kCountdown, kWithin, kSeconds, kPatience}) page.ShowItem(id, state.countdownShown);
    page.ShowItem(kResendHint, !state.countdownShown);
    page.SetItemText(kCountdown, state.countdown);
    page.EnableItem(kResend, state.resendEnabled);
  }
  if (index == kNarratorPage) page.EnableItem(kRedial, state.redialEnabled);
  // Every path must get here: while the flag is set, OnCommand drops all input on this page.
  page.updating = false;
}

// Work posted after the window is gone is dropped with a trace, so callers cannot count on it
// running.
void CVerifyWizard::Post(std::function<void()> work) {
  if (!PostAppMessage(GetId(), kPostedWork, 0, 0, MakePayload(std::move(work)))) {
    ZORV_TRACE("CVerifyWizard::Post - the wizard is gone");
  }
}

intptr_t CVerifyWizard::OnMessage(SAppMessage& message) {
  if (message.message == kPostedWork) {
    if (auto* work = message.Payload<std::function<void()>>()) (*work)();
    return 0;
  }
  return CDialogWindow::OnMessage(message);
}

void CVerifyWizard::EndWizard(int result) {
  if (HasWindow()) EndDialog(result);
}

bool CVerifyWizard::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked) {
    switch (controlId) {
      case kBack: model_.OnBack(); return true;
      case kNext: model_.OnNext(); return true;
      case kFinish: model_.OnFinish(); return true;
      case kCancel: model_.OnCancel(); return true;
      default: break;
    }
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool StartNumberVerification(const SVerificationServices& services, const std::string& userName, int label,
                             const std::string& phoneNumber, WindowId parent) {
  ZORV_TRACE("StartNumberVerification");
  if (services.kernel == nullptr || !CVerificationWizardModel::IsVerifiableNumber(phoneNumber)) {
    ZORV_TRACE("StartNumberVerification - %s cannot be verified", phoneNumber.c_str());
    return false;
  }
  // Without timers of its own the caller gets the process-wide ones.
  Ng::Timers::CTimers& timers = services.timers != nullptr ? *services.timers : Ng::Timers::CTimers::GetInstance();
  CVerifyWizard wizard(*services.kernel, timers, {userName, label, phoneNumber, services.ownCountry}, parent);
  return wizard.Run();
}

}  // namespace Zorv::Views
