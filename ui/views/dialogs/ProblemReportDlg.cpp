/*
 * Shows the crash report dialog and carries its two answers between the controls and the public
 * fields. OnInitDialog writes the fields out before it sets the texts, and a click on the check
 * box reads them back without waiting for OK.
 */
#include "ui/views/dialogs/ProblemReportDlg.h"

#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = ProblemReport;

std::string ProblemReport::ExplanationText() {
  return ::LoadTranslatedString(
      296,
      "The application crashed due to an unexpected event.\r\nThe development team would like to have some "
      "additional information. By pressing the 'Send information button' detailed process information will be sent "
      "to us. The datasize is limited to 200kB.\r\n\r\nWe honor your privacy so no confidential data will be sent "
      "during this process.");
}

bool CProblemReportDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  UpdateData(false);  // the box starts ticked
  TranslateWindow(GetId(), false);
  // Follows the translation, so the product name is appended to the translated caption; the " for
  // " between them is fixed text.
  SetText(GetText() + " for " + Engine::GetProductName());
  SetItemText(Id::kExplanation, Id::ExplanationText());
  return true;
}

bool CProblemReportDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == Id::kRestart && code == kNotifyClicked) {
    // Without this read, unticking the box and then cancelling would still report `restart` as 1.
    UpdateData(true);
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CProblemReportDlg::DoDataExchange(CDataExchange& dx) {
  dx.Check(Id::kRestart, restart);
  dx.Text(Id::kDescription, description);
}

}  // namespace Zorv::Views
