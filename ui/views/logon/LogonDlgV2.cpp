/*
 * Runs the modal logon dialog as a window over its model. Tab changes, OK, timers and a cancelled
 * busy box go to the model, which calls back through Refresh to have its state shown. The three
 * pages are created in OnInitDialog and from then on shown or hidden. The dialog is on the
 * notification bus from OnInitDialog until OnDestroy, and Receive hands the replies that come in
 * between to the model. The static s_open keeps a second dialog from running.
 */
#include "ui/views/logon/LogonDlgV2.h"

#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = LogonDialog;

namespace {
// The page's distance from the tab control's edges.
constexpr int kPageInset = 3;
}  // namespace

// The pages are built before the dialog has a window, hence kNoWindow; OnInitDialog creates their
// windows with the real parent. model_ is declared ahead of the pages, so it exists before they
// are handed it and is destroyed after them.
CLogonDlgV2::CLogonDlgV2(Engine::CKernel& kernel, CLoginCredentials& credentials, IProfileValues* profile,
                         ILogonDialogShell& shell, Engine::CNotificationBus* bus, WindowId parent,
                         CCaptchaCtrl::Random captchaRandom)
    : CCaptionDialog(Id::kTemplate, parent),
      model_(*this, shell, kernel, credentials, profile),
      bus_(bus),
      existingPage_(std::make_unique<CLogonDlgV2Existing>(kNoWindow, model_)),
      newPage_(std::make_unique<CLogonDlgV2New>(kNoWindow, model_, std::move(captchaRandom))),
      suggestionsPage_(std::make_unique<CLogonDlgV2Suggestions>(kNoWindow, model_)) {}

CLogonDlgV2::~CLogonDlgV2() {
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
}

int CLogonDlgV2::DoModal(bool /*ownTaskbarButton*/) {
  if (s_open) return kAlreadyOpen;
  s_open = true;
  int result = -1;
  {
    // Engine threads go on while the user types.
    Ng::CFrameworkUnlock unlock;
    result = CCaptionDialog::DoModal();
  }
  // The block above has ended, so the framework lock is held again before the result goes back to
  // the caller.
  s_open = false;
  return result;
}

CLogonDlgV2Page* CLogonDlgV2::Page(int index) const {
  switch (index) {
    case Id::kPageExisting: return existingPage_.get();
    case Id::kPageNew: return newPage_.get();
    case Id::kPageSuggestions: return suggestionsPage_.get();
    default: return nullptr;
  }
}

bool CLogonDlgV2::OnInitDialog() {
  CCaptionDialog::OnInitDialog();
  SetText(model_.Caption());
  // This loop and those in PlacePages and Refresh need page ids without a gap from kPageExisting
  // to kPageSuggestions, because Page answers null for other indexes.
  for (int i = Id::kPageExisting; i <= Id::kPageSuggestions; ++i) {
    if (!Page(i)->Create(Page(i)->GetTemplateId(), GetId())) return false;
    Page(i)->Show(false);
  }
  if (bus_ != nullptr) {
    // Registered before Init, so the model already has its address for replies when it starts.
    busId_ = bus_->Register(this);
    model_.SetWindowId(busId_);
  }
  model_.Init();
  return true;
}

void CLogonDlgV2::OnDestroy() {
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
  // Reset so that the destructor does not unregister the same id a second time.
  busId_ = Engine::kNoWindow;
  model_.SetWindowId(Engine::kNoWindow);
  // Matches no page, so the first Refresh after the dialog is opened again places its page anew.
  shownPage_ = -1;
  CCaptionDialog::OnDestroy();
}

void CLogonDlgV2::PlacePages() {
  SRect area = CTabCtrl(GetItem(Id::kTabs)).GetPageRect();
  // Three units come off each side: a tab area from 10 to 310 across gives a page from 13 to 307.
  area.left += kPageInset;
  area.top += kPageInset;
  area.right -= kPageInset;
  area.bottom -= kPageInset;
  for (int i = Id::kPageExisting; i <= Id::kPageSuggestions; ++i) {
    CLogonDlgV2Page* page = Page(i);
    if (i != model_.State().page) {
      page->Show(false);
      continue;
    }
    page->MoveWindow(area);
    page->Show(true);
    // The page's parent is the dialog, not the tab control, so it has to be raised or the tab
    // control could cover it.
    if (QWidget* widget = page->Widget()) widget->raise();
  }
}

void CLogonDlgV2::Refresh() {
  if (!HasWindow()) return;
  const SLogonDialogState& state = model_.State();
  updating_ = true;
  CTabCtrl tabs(GetItem(Id::kTabs));
  while (tabs.GetItemCount() > static_cast<int>(state.tabs.size())) tabs.DeleteItem(tabs.GetItemCount() - 1);
  // Tabs are matched by count: going from two to three leaves indexes 0 and 1 alone and inserts
  // index 2.
  for (size_t i = 0; i < state.tabs.size(); ++i) {
    const int index = static_cast<int>(i);
    if (index >= tabs.GetItemCount()) {
      tabs.InsertItem(index, state.tabs[i]);
    }
  }
  tabs.SetCurSel(state.page);
  if (state.page != shownPage_) {
    shownPage_ = state.page;
    PlacePages();
  }
  // Hidden pages are refreshed too, so a page is up to date when its tab is chosen.
  for (int i = Id::kPageExisting; i <= Id::kPageSuggestions; ++i) Page(i)->Refresh();
  EnableItem(Id::kOk, state.okEnabled);
  updating_ = false;
  // Left until the page has been placed and shown; 0 means that no control asks for the focus.
  if (state.focus != 0) {
    Page(state.page)->FocusItem(state.focus);
    model_.FocusTaken();
  }
}

bool CLogonDlgV2::OnNotify(const SNotify& notify) {
  if (notify.controlId == Id::kTabs && notify.code == kNotifyTabSelChange) {
    if (!updating_) model_.OnTabChanged(notify.item);
    return true;
  }
  return CCaptionDialog::OnNotify(notify);
}

bool CLogonDlgV2::OnCommand(int controlId, int code, WindowId from) {
  return CCaptionDialog::OnCommand(controlId, code, from);
}

intptr_t CLogonDlgV2::OnMessage(SAppMessage& message) {
  if (message.message == kBusyCancelMessage) {
    model_.OnBusyCancel();
    return 1;
  }
  return CCaptionDialog::OnMessage(message);
}

int CLogonDlgV2::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return ShowMessageBox(GetId(), text, caption.empty() ? Engine::GetProductName() : caption, style);
}

// DoModal blocks here while messages are still handled, and busy_ points to the local box for just
// that time. This lets EndBusy close it from a reply or a timer. The box's own abort comes back as
// kBusyCancelMessage, which OnMessage gives to the model.
int CLogonDlgV2::RunBusy(const std::string& text) {
  CBusyDlg busy(GetId());
  busy.SetAbortTarget(GetId(), kBusyCancelMessage);
  busy_ = &busy;
  const int result = busy.DoModal("%s", text.c_str());
  busy_ = nullptr;
  return result;
}

void CLogonDlgV2::EndBusy(int result) {
  // A call that comes when no box is up finds null and does nothing.
  if (busy_ != nullptr) busy_->Finish(result);
}

void CLogonDlgV2::EndDialog(int result) {
  if (HasWindow()) CCaptionDialog::EndDialog(result);
}

void CLogonDlgV2::NewCaptcha(int length) { newPage_->Captcha().NewText(length); }

bool CLogonDlgV2::VerifyCaptcha(const std::string& typed) { return newPage_->Captcha().Verify(typed); }

void CLogonDlgV2::Receive(Engine::WindowId, Engine::SNotification notification) {
  // The reply comes from the notification's payload, and nothing here keeps that payload beyond
  // this call.
  auto* reply = Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get());
  if (notification.message == CLogonDialogModel::kRegisterReply) model_.OnRegistrationReply(reply);
  if (notification.message == CLogonDialogModel::kNewsletterReply) model_.OnNewsletterReply(reply);
}

}  // namespace Zorv::Views
