// CChildBusyDlg: the getting-started wizard's sign-up page (template 1067),
// one line of text (1075) over CChildBusyModel, which logs on or registers
// and keeps the outcome the wizard asks for. WM_APP + 1 marks the page done.
//
// GUI thread only.
#pragma once

#include "ui/skin/base/ChildDialog.h"
#include "ui/views/model/ChildBusyModel.h"

namespace Zorv::Views {

class CChildBusyDlg final : public Ui::CChildDialog {
 public:
  CChildBusyDlg(Ui::WindowId parent, CChildBusyModel& model)
      : CChildDialog(CChildBusyModel::kTemplate, parent), model_(model) {}
  // The model's text into 1075.
  void Refresh();

 protected:
  bool OnInitDialog() override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;

 private:
  CChildBusyModel& model_;
};

}  // namespace Zorv::Views
