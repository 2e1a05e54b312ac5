/*
 * Connects the password window to model_, which holds the texts and decides what happens. Edits
 * and OK go to the model, and the model calls back through Refresh, MessageBox and EndDialog. The
 * service's reply arrives on the bus under the id registered in OnInitDialog, which the model is
 * given there.
 */
#include "ui/views/logon/ChangePasswordDlg.h"

#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/EditControl.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = ChangePassword;

CChangePasswordDlg::CChangePasswordDlg(Engine::CKernel& kernel, CLoginCredentials& credentials,
                                       Engine::CNotificationBus* bus, WindowId parent)
    : CCaptionDialog(Id::kTemplate, parent), model_(*this, kernel, credentials), bus_(bus) {}

CChangePasswordDlg::~CChangePasswordDlg() {
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
}

int CChangePasswordDlg::DoModal() {
  Ng::CFrameworkUnlock unlock;
  return CCaptionDialog::DoModal();
}

bool CChangePasswordDlg::OnInitDialog() {
  CCaptionDialog::OnInitDialog();  // translates
  CEditControl(GetItem(Id::kNew)).SetLimitText(static_cast<int>(CChangePasswordModel::kMaxPassword));
  if (bus_ != nullptr) {
    busId_ = bus_->Register(this);
    model_.SetWindowId(busId_);
  }
  Refresh();
  return true;
}

void CChangePasswordDlg::OnDestroy() {
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
  // Marks the registration as gone, so that the destructor does not unregister it a second time.
  busId_ = Engine::kNoWindow;
  CCaptionDialog::OnDestroy();
}

void CChangePasswordDlg::Refresh() {
  if (!HasWindow()) return;
  const SChangePasswordState& state = model_.State();
  // Setting a text raises the same edit change as typing; the flag keeps OnCommand from passing it
  // back to the model.
  updating_ = true;
  const struct {
    int id;
    const std::string& text;
  } fields[] = {{Id::kOld, state.oldPassword}, {Id::kNew, state.newPassword}, {Id::kConfirm, state.confirmation}};
  for (const auto& f : fields) {
    // Equal text is not written again, as that would move the caret while the user types.
    if (GetItemText(f.id) != f.text) SetItemText(f.id, f.text);
    EnableItem(f.id, !state.waiting);
  }
  EnableItem(Id::kOk, !state.waiting);
  EnableItem(Id::kCancel, !state.waiting);
  updating_ = false;
  // Comes after the enabling, since a disabled field cannot take the focus. FocusTaken then tells
  // the model that its request was served.
  if (state.focus != 0) {
    if (CWindow* field = FromId(GetItem(state.focus))) field->SetFocus();
    model_.FocusTaken();
  }
}

bool CChangePasswordDlg::OnCommand(int controlId, int code, WindowId from) {
  if ((controlId == Id::kOld || controlId == Id::kNew || controlId == Id::kConfirm) && code == kNotifyEditChange) {
    if (!updating_) model_.OnFieldEdited(controlId, GetItemText(controlId));
    return true;
  }
  return CCaptionDialog::OnCommand(controlId, code, from);
}

void CChangePasswordDlg::OnCancel() {
  if (model_.CanCancel()) CCaptionDialog::OnCancel();
}

int CChangePasswordDlg::MessageBox(const std::string& text, uint32_t style) {
  return ShowMessageBox(GetId(), text, Engine::GetProductName(), style);
}

void CChangePasswordDlg::EndDialog(int result) {
  // The model's call has no effect once the window is gone.
  if (HasWindow()) CCaptionDialog::EndDialog(result);
}

void CChangePasswordDlg::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == CChangePasswordModel::kReplyMessage) {
    // The reply belongs to the payload and is lent to the model for this call.
    model_.OnReply(Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get()));
  }
}

}  // namespace Zorv::Views
