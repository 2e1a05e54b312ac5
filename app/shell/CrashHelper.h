// The program's helper mode after a crash: "plovik -crashreport:<path>",
// started by the crash handler (platform/CrashHandler.h) with the report
// it wrote. It shows the problem report dialog, and with the user's
// answers reports the crash, deletes the report and starts the program
// again when the user asked (app/CrashReports.h). It prints "problem report
// shown <pid>" once the dialog is on the screen.
//
// Also: the program installs the crash handler at start, writing into
// "crashes" in its state folder and naming itself as the helper.
//
// GUI thread; the Qt application exists.
#pragma once

#include <functional>
#include <string>

namespace Zorv::App {

// The answer of the helper's run: the program's exit code.
int RunCrashReportHelper(const std::string& reportPath, const std::function<void(const std::string&)>& print);

// Installs the process's crash handler (once; later calls do nothing).
void InstallCrashHandler(const std::string& stateFolder);

}  // namespace Zorv::App
