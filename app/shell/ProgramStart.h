// What the program `plovik` sets up around the application object: the
// window classes, pictures and translation every window needs before the
// first is made, and the main window on the production services.
//
//   CProgramMainWindow main(app, print);
//   SetMainWindowFactory([&] { return main.Make(); });
//   ... main.Window()->SessionEnds();                  // the desktop session ends
//
// The main window is the real one (CCalvanetDlg) on the real engine, its
// calls on the real voice engine; the account it logs on with is the one
// the user asked the client to remember, unless the command line names
// another. The program's lines ("exit") come from
// here; the application object prints the hand-overs.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/MainWindow.h"

namespace Zorv::Platform {
class CRegistryBatch;
}

namespace Zorv::App {

class CCalvanetApp;
class CCalvanetDlg;

// What Make does first (once is enough; again does no harm).
void RegisterProgramWindows();

class CProgramMainWindow {
 public:
  using Print = std::function<void(const std::string& line)>;

  CProgramMainWindow(CCalvanetApp& app, Print print);
  ~CProgramMainWindow();
  CProgramMainWindow(const CProgramMainWindow&) = delete;
  CProgramMainWindow& operator=(const CProgramMainWindow&) = delete;

  // The main window, made and initialised; nullptr when the engine did not
  // start (the message loop has then been told to end). The settings the
  // start changes from here on are written together once the window has
  // first been painted (or at the latest a second after it was made).
  std::unique_ptr<IMainWindow> Make();
  // The window Make made, while it exists (the application object owns it).
  CCalvanetDlg* Window() const { return window_; }
  void Forget();

  // The exit as the user's (after "-stay") or the desktop session's end.
  void ExitAsUser();
  void SessionEnds();
  // A picture of the main window as it is now; false when there is none or
  // it could not be written.
  bool WritePicture(const std::string& path);
  // Tells the user, in the tray's message popup, that a call goes on
  // without sound and why (a line for each direction that has none).
  void TellNoSoundDevice(const std::string& why);

 private:
  CCalvanetApp& app_;
  Print print_;
  CCalvanetDlg* window_ = nullptr;
  std::unique_ptr<Platform::CRegistryBatch> startSettings_;
};

// Where the program keeps what it writes for the user to look at: the
// state folder of its log.
std::string ProgramStateFolder();

}  // namespace Zorv::App
