// What the skins, controls and views need of the application shell beyond
// the main window (MainWindow.h): the command line, the program's file,
// window positions in the profile, the dialogs' icons, opening web
// addresses and the problem report.
//
//   if (HasCommandLineSwitch("editskin")) ...
//   SaveWindowPosition(GetId(), "TranslateDlg", true);
//   OpenUrl("https://www.plovik.example/help");
//
// Opening addresses and sending reports go through the shell's
// IShellServices, installed at start-up. Until then OpenUrl opens only
// http, https, mailto and callto addresses with the desktop's handler, and
// a report is only traced. String loading is in ui/platform/StringTable.h,
// message boxes in ui/platform/Application.h.
//
// GUI thread, except the command line, the program's file and the list
// separator, which any thread may ask for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/platform/Geometry.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

class IShellServices {
 public:
  // Opens a web address (through the program's own browser when the
  // connection runs over VTP, else the desktop's handler).
  virtual void OpenUrl(const std::string& url) = 0;
  // Posts a problem report to the service's report page, on a thread of its
  // own when asked, with the recent trace and log lines when asked.
  virtual void SendMailText(bool ownThread, bool withTraceAndLog, const std::string& address,
                            const std::string& subject, const std::string& body) = 0;

 protected:
  ~IShellServices() = default;
};

// nullptr goes back to the defaults. The services must outlive their use.
void SetShellServices(IShellServices* services);

// The program's command line, as the shell starts it (by default the
// process's own, read once).
void SetCommandLine(const std::string& commandLine);
// True when the lower-cased command line holds the lower-cased name right
// after '-', '/' or '+' anywhere (so "-editskins" also has "editskin").
bool HasCommandLineSwitch(const std::string& name);

// The folder of the running program, ending with '/'; empty when unknown.
std::string GetExeFolder();
// The running program's full path, or only its file name; empty when unknown.
std::string GetExeFilePath(bool fullPath);
// UTF-16 text as the program's text (UTF-8); -1: up to the first zero,
// else cut to that many bytes.
std::string WideToAnsi(std::u16string_view text, int length = -1);
// What separates the items of a list in the user's locale: ";" where the
// decimal separator is a comma, else ",".
std::string GetListSeparator();

// The window's position (and with `withSize` its size) in the profile
// section "WindowPositions" as name + "X", "Y", "DX", "DY".
void SaveWindowPosition(WindowId window, const std::string& name, bool withSize);
// Moves the window back there (not smaller than `minimum`); false when no
// position was saved.
bool RestoreWindowPosition(WindowId window, const std::string& name, bool withSize, SSize minimum = SSize{});

// Gives a dialog the application's icon.
void SetDialogIcons(WindowId dialog);

// Through the shell's services (see above).
void OpenUrl(const std::string& url);
void SendMailText(bool ownThread, bool withTraceAndLog, const std::string& address, const std::string& subject,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace Zorv::Ui
