// CChildDlgNumpad: the dial pad behind the main window's "Dialpad" tab
// (template 163): twelve keys whose presses CDialPadModel turns into a tone
// in the connected call and a character in the main window's number.
// Enter and Escape never close it. GUI thread only.
#pragma once

#include "ui/skin/SkinDialog.h"
#include "ui/views/model/DialPadModel.h"

namespace Zorv::Views {

class CChildDlgNumpad : public Ui::CSkinDialog {
 public:
  static constexpr int kTemplateId = 163;

  CChildDlgNumpad(IViewsHost& host, Ui::WindowId parent);
  CDialPadModel& Model() { return model_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnClose() override { return true; }
  void OnOK() override {}
  void OnCancel() override {}

 private:
  CDialPadModel model_;
};

}  // namespace Zorv::Views
