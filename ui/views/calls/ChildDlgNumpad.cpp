/*
 * Binds each entry of the dial pad model's key table to its skin control and passes clicks on keys
 * to that model.
 */
#include "ui/views/calls/ChildDlgNumpad.h"

#include "ui/platform/InputHints.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinControlRecord.h"

namespace Zorv::Views {

using namespace Ui;

CChildDlgNumpad::CChildDlgNumpad(IViewsHost& host, WindowId parent)
    : CSkinDialog(kTemplateId, false, parent), model_(host) {}

bool CChildDlgNumpad::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  // The loop counts on the hint being the table's first entry; placed elsewhere, it would be bound
  // as a button.
  bool first = true;
  for (const auto& key : CDialPadModel::Bindings()) {
    // The hint is a static, the keys are buttons.
    BindSkinControl(first ? kSkinTypeStatic : kSkinTypeButton, key.skinId, key.controlId);
    SetToolTip(GetItem(key.controlId), CDialPadModel::TooltipText(key.controlId));
    first = false;
  }
  return true;
}

bool CChildDlgNumpad::OnCommand(int controlId, int code, WindowId from) {
  // KeyOf gives 0 for a control without a key, whose clicks go to the base class.
  if (code == kNotifyClicked && CDialPadModel::KeyOf(controlId) != 0) {
    model_.OnKey(controlId);
    return true;
  }
  return CSkinDialog::OnCommand(controlId, code, from);
}

}  // namespace Zorv::Views
