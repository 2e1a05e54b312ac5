// CProblemReportDlg: the dialog the crash handler shows after the program
// crashed (template 751, "Problem report for <product>"): an explanation,
// what the user was doing, "Restart the application" (ticked) and the
// choice to send the information or not. It only collects the answers;
// what is sent and the restart are the crash handler's.
//
//   CProblemReportDlg report;
//   const bool send = report.DoModal() == Ui::kIdOk;
//   if (report.restart) ...; upload(report.description);
//
// The check box reads every control at each click, so `restart` follows
// it and `description` holds the text as it was then; OK reads them again,
// Cancel ("Do not send information", Escape, the close box) does not.
// Enter in the description makes a new line. GUI thread only.
#pragma once

#include <string>

#include "ui/platform/DialogWindow.h"

namespace Zorv::Views {

namespace ProblemReport {
inline constexpr int kTemplate = 751;
inline constexpr int kExplanation = 1289;
inline constexpr int kDescription = 1020;
inline constexpr int kRestart = 1048;
// String 296.
std::string ExplanationText();
}  // namespace ProblemReport

class CProblemReportDlg final : public Ui::CDialogWindow {
 public:
  explicit CProblemReportDlg(Ui::WindowId parent = Ui::kNoWindow)
      : CDialogWindow(ProblemReport::kTemplate, parent) {}

  // 1 ticked, 0 clear.
  int restart = 1;
  std::string description;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void DoDataExchange(Ui::CDataExchange& dx) override;
};

}  // namespace Zorv::Views
