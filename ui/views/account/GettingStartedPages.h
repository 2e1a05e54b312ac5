// The getting-started wizard's own pages: the introduction (template 1066),
// which welcomes the user and asks whether he is a new or an existing user,
// and the closing page (1068), which lists what the program offers, with a
// link to the SMS rates. Both paint their text themselves (CHtmlDraw).
//
// GUI thread only.
#pragma once

#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/views/model/GettingStartedModel.h"

namespace Zorv::Views {

class CGettingStartedIntroductionDlg final : public Ui::CChildDialog {
 public:
  CGettingStartedIntroductionDlg(Ui::WindowId parent, CGettingStartedModel& model)
      : CChildDialog(GettingStarted::kIntroductionTemplate, parent), model_(model) {}
  // The choice and whether it is offered, from the wizard.
  void Refresh();
  // String 868 with the product name.
  static std::string Text();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnPaint(Ui::CPainter& dc) override;

 private:
  CGettingStartedModel& model_;
  Ui::CHtmlDraw html_;
  bool updating_ = false;
};

class CGettingStartedFinished final : public Ui::CChildDialog {
 public:
  explicit CGettingStartedFinished(Ui::WindowId parent)
      : CChildDialog(GettingStarted::kFinishedTemplate, parent) {}
  // String 870 with the product name and the web site.
  static std::string Text();

 protected:
  bool OnInitDialog() override;
  bool OnPaint(Ui::CPainter& dc) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;

 private:
  Ui::CHtmlDraw html_;
};

}  // namespace Zorv::Views
