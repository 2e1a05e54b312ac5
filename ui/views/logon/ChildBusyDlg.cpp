/*
 * Puts the model's text into the page's one text control, and turns the finished message into a
 * call to MarkDone.
 */
#include "ui/views/logon/ChildBusyDlg.h"

#include "ui/platform/StringTable.h"

namespace Zorv::Views {

bool CChildBusyDlg::OnInitDialog() {
  CChildDialog::OnInitDialog();
  Ui::TranslateWindow(GetId(), false);
  Refresh();
  return true;
}

void CChildBusyDlg::Refresh() {
  // A call made before the window exists is dropped; OnInitDialog calls again, so text set early
  // still shows.
  if (!HasWindow()) return;
  // Until the wizard gives one, the template's text stays.
  if (!model_.Text().empty() && GetItemText(CChildBusyModel::kText) != model_.Text()) SetItemText(CChildBusyModel::kText, model_.Text());
}

intptr_t CChildBusyDlg::OnMessage(Ui::SAppMessage& message) {
  if (message.message == CChildBusyModel::kDoneMessage) {
    model_.MarkDone();
    return 1;
  }
  return CChildDialog::OnMessage(message);
}

}  // namespace Zorv::Views
