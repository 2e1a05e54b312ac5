/*
 * Joins the pane's controls to the model. What the user does comes in through OnCommand, OnKeyDown
 * and the pointer hooks and goes to model_; Refresh writes the model's state back into the
 * controls. The two share updating_, so that filling a control is not taken for typing. Receive
 * passes bus messages to the same model, and DrawClient paints its note over the place of a hidden
 * control. The phonebook picker returns its number to the model through a callback.
 */
#include "ui/views/calls/ChildDlgDirectCall.h"

#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinControlRecord.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/skin/controls/SkinButton2.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = DirectCall;

// The Call button, watched for the pointer coming over it (the price is
// asked then, and shown as its tooltip).
class CChildDlgDirectCall::CCallButtonWatch final : public CWindow {
 public:
  explicit CCallButtonWatch(CChildDlgDirectCall& pane) : pane_(pane) {}

 protected:
  void OnMouseEnter() override { pane_.model_.OnMouseOverCall(); }
  bool OnMouse(const SMouseEvent& event) override {
    // The charge reply comes later as a notification, so the text is read again on each move and
    // not only when the pointer enters.
    if (event.kind == EMouseEvent::kMove) {
      pane_.model_.OnMouseOverCall();
      SetToolTip(GetId(), pane_.model_.TooltipText(Id::kCall));
    }
    return false;
  }

 private:
  CChildDlgDirectCall& pane_;
};

CChildDlgDirectCall::CChildDlgDirectCall(IViewsHost& host, Engine::CKernel& kernel, CLoginCredentials& credentials,
                                         App::CSettingsCalvanet& settings, IProfileValues* profile, WindowId parent)
    : CSkinDialog(kTemplateId, false, parent),
      model_(*this, host, kernel, credentials, settings, profile),
      phonebookHost_(kernel) {}

CChildDlgDirectCall::~CChildDlgDirectCall() = default;

bool CChildDlgDirectCall::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  BindSkinControl(kSkinTypeStatic, "directcall.info", Id::kInfo);
  BindSkinControl(kSkinTypeStatic, "directcall.st_anr", Id::kOwnNumberLabel);
  BindSkinControl(kSkinTypeStatic, "directcall.st_bnr", Id::kDestinationLabel);
  BindSkinControl(kSkinTypeComboBoxV2, "directcall.cb_callerid", Id::kCallerIds);
  BindSkinControl(kSkinTypeTextBox, "directcall.tb_bnr", Id::kDestination);
  BindSkinControl(kSkinTypeButton, "directcall.phonebook", Id::kPhonebook);
  // Without a skin button the template's own control is subclassed to see the pointer; with one,
  // the handler below does the same work, so only one of the two is in use.
  if (BindSkinControl(kSkinTypeButton, "directcall.call", Id::kCall) == nullptr) {
    callWatch_ = std::make_unique<CCallButtonWatch>(*this);
    callWatch_->SubclassItem(Id::kCall, GetId());
  } else if (auto* call = dynamic_cast<CSkinButton2*>(GetSkinControl("directcall.call")); call != nullptr) {
    // The skin's button takes the pointer's moves itself and tells them on.
    call->SetPointerOverHandler([this] {
      model_.OnMouseOverCall();
      SetToolTip(GetItem(Id::kCall), model_.TooltipText(Id::kCall));
    });
  }
  BindSkinControl(kSkinTypeButton, "directcall.help", Id::kHelp);
  ShowItem(Id::kNoteArea, false);  // only its place counts: the note is drawn there
  // Runs last, so the controls are bound before the model can call back into Refresh.
  model_.Init();
  return true;
}

// Takes the place from the hidden control at each call, so the note follows the layout; without
// that control the rectangle is a default one.
SRect CChildDlgDirectCall::NoteRect() const {
  const WindowId area = GetItem(Id::kNoteArea);
  return area != kNoWindow ? ScreenToClient(GetWindowRectOf(area)) : SRect{};
}

void CChildDlgDirectCall::Refresh() {
  // The model may report a change while there is no window, and then there are no controls to
  // fill.
  if (GetId() == kNoWindow) return;
  const SDirectCallState& state = model_.State();
  // Filling the controls can raise the same notifications as the user's input. OnCommand drops
  // them while this is set; otherwise the model would get its own values back as edits.
  updating_ = true;
  CComboBox ids(GetItem(Id::kCallerIds));
  ids.ResetContent();
  for (const std::string& id : state.callerIds) ids.AddString(id);
  if (state.selectedCallerId >= 0) ids.SetCurSel(state.selectedCallerId);
  // Comes after the selection, because selecting an entry puts that entry's text in the edit
  // field. The own number need not be one of the listed ones.
  SetItemText(Id::kCallerIds, state.ownNumber);
  // Rewriting equal text would disturb the caret while the user types, so a refresh caused by an
  // edit leaves the field alone.
  if (GetItemText(Id::kDestination) != state.destination) SetItemText(Id::kDestination, state.destination);
  // The "disabled look": the fields stay usable but say the account is off.
  EnableItem(Id::kCallerIds, state.enabledLook);
  EnableItem(Id::kDestination, state.enabledLook);
  EnableItem(Id::kCall, state.callEnabled);
  SetToolTip(GetItem(Id::kCall), model_.TooltipText(Id::kCall));
  // Nothing returns between setting and clearing the flag; an early return added there would leave
  // the pane deaf to commands.
  updating_ = false;
}

void CChildDlgDirectCall::InvalidateNote() {
  if (GetId() != kNoWindow) InvalidateRect(NoteRect());
}

// The Ui:: qualifier picks the free function; without it the method would call itself.
void CChildDlgDirectCall::OpenUrlWithLanguageCode(const std::string& url) { Ui::OpenUrlWithLanguageCode(url); }

void CChildDlgDirectCall::ShowPhonebook() {
  // The dialog is kept between openings. It is declared after model_ and phonebookHost_, so it is
  // destroyed before both, and its callback cannot meet a dead model.
  if (phonebook_ == nullptr) {
    phonebook_ = std::make_unique<CImportContactsDlg>(phonebookHost_, GetId());
    phonebook_->SetDirectCallTarget([this](const std::string& number) {
      // Nothing checked keeps the number typed.
      if (!number.empty()) model_.OnPhonebookNumber(number);
    });
  }
  phonebook_->ShowStep(EImportMode::DirectCallContacts);
  // Filled at each opening, not only when the dialog is made, since the same dialog is shown
  // again.
  phonebook_->FillDirectCallNumbers();
  phonebook_->Show();
}

bool CChildDlgDirectCall::OnCommand(int controlId, int code, WindowId from) {
  if (updating_) return true;
  if (controlId == Id::kDestination && code == kNotifyEditChange) {
    model_.OnDestinationEdited(GetItemText(Id::kDestination));
    return true;
  }
  if (controlId == Id::kCallerIds) {
    if (code == kNotifyComboEditChange) model_.OnOwnNumberEdited(GetItemText(Id::kCallerIds));
    if (code == kNotifySelChange) {
      const int chosen = CComboBox(GetItem(Id::kCallerIds)).GetCurSel();
      // The check for a negative index must stay: -1 cast to size_t would become a huge position.
      if (chosen >= 0) model_.OnOwnNumberChosen(static_cast<size_t>(chosen));
    }
    return true;
  }
  if (code == kNotifyClicked) {
    switch (controlId) {
      case Id::kCall: model_.OnCall(); return true;
      case Id::kHelp: model_.OnHelp(); return true;
      case Id::kPhonebook: model_.OnPhonebook(); return true;
      default: break;
    }
  }
  return CSkinDialog::OnCommand(controlId, code, from);
}

bool CChildDlgDirectCall::OnKeyDown(const SKeyEvent& key) {
  // Enter in the caller-id box never reaches the dialog; elsewhere it is
  // the Call button, as the template's default.
  if (key.key == kVkReturn && GetFocusWindow() == GetItem(Id::kCallerIds)) return true;
  // Consumed before the base class sees it, as a pane behind a tab has nothing to cancel.
  if (key.key == kVkEscape) return true;
  return CSkinDialog::OnKeyDown(key);
}

void CChildDlgDirectCall::DrawClient(CPainter& dc) {
  // The base class paints first, so the note lies on top of the background.
  CSkinDialog::DrawClient(dc);
  const std::string& html = model_.State().noteHtml;
  if (html.empty()) return;
  SRect area = NoteRect();
  note_.DrawText(dc, html, area, 0);
}

// Handles the two messages the model defines and ignores others. The state travels in wParam and
// is narrowed to a signed 32-bit value.
void CChildDlgDirectCall::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == CDirectCallModel::kStateMessage) {
    model_.OnConnectionState(static_cast<int32_t>(notification.wParam));
  } else if (notification.message == CDirectCallModel::kChargeInfoMessage) {
    model_.OnChargeInfoReply(notification.wParam, Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get()));
  }
}

}  // namespace Zorv::Views
