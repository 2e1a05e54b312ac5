/*
 * Runs the crash report dialog and acts on its answers, and installs the handler that starts this
 * helper. The report is processed whether or not the user agrees to send it; the answers only
 * steer what happens to it.
 */
#include "app/shell/CrashHelper.h"

#include <QTimer>

#include "app/CrashReports.h"
#include "framework/trace/Trace.h"
#include "framework/util/Win32ErrorName.h"
#include "platform/CrashHandler.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/ProcessControl.h"
#include "ui/platform/Application.h"
#include "ui/views/dialogs/ProblemReportDlg.h"

namespace Zorv::App {

int RunCrashReportHelper(const std::string& reportPath, const std::function<void(const std::string&)>& print) {
  ZORV_TRACE("CrashReportHelper %s", reportPath.c_str());
  Views::CProblemReportDlg dialog;
  // Queued before DoModal blocks, so it runs from the dialog's own event loop. The reference to
  // print stays valid because this function does not return until the dialog has closed.
  QTimer::singleShot(0, [&print] { print("problem report shown " + std::to_string(Platform::ProcessId())); });
  SCrashAnswers answers;
  answers.send = dialog.DoModal() == Ui::kIdOk;
  answers.description = dialog.description;
  answers.restart = dialog.restart != 0;

  SCrashReportSettings settings;
  settings.restart = [](std::string& errorName, uint32_t& errorCode) {
    if (Platform::StartDetached(Platform::ExecutablePath(), {})) return true;
    // Read straight after the failed start, before another call can replace the error.
    errorCode = Platform::GetLastError();
    errorName = Ng::GetWin32ErrorName(errorCode);
    return false;
  };
  const SCrashOutcome outcome = ProcessCrashReport(reportPath, answers, settings);
  if (!outcome.restartError.empty()) {
    Ui::ShowMessageBox(Ui::kNoWindow, outcome.restartError, "", Ui::kMbIconError);
  }
  print(outcome.restarted ? "crash reported, restarted" : "crash reported");
  return 0;
}

void InstallCrashHandler(const std::string& stateFolder) {
  // A static local is built on the first call only, so the stateFolder of later calls has no
  // effect.
  static Platform::CCrashHandler handler(
      {CrashReportFolder(stateFolder), {Platform::ExecutablePath(), std::string("-") + kCrashReportSwitch + ":"}});
  if (!handler.IsInstalled()) ZORV_TRACE("InstallCrashHandler - no crash reports: the folder cannot be opened");
}

}  // namespace Zorv::App
