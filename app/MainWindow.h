// What the application object knows of the windows above it: the shell's
// windows (the hidden owner window, the splash, message boxes, the GUI
// thread), and the main window, which the hidden owner window makes from
// its initialisation through the factory the main window's code installs.
//
//   SetMainWindowFactory([] { return std::make_unique<CCalvanetDlg>(); });   // at start-up
//   ...
//   CreateMainWindow();           // the hidden owner window's initialisation
//   GetMainWindow()->StartLogon();
//
// Threads: the GUI thread, except PostToGui.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/HandOver.h"

namespace Zorv::App {

// The shell's windows, over the window layer.
class IShellWindows {
 public:
  virtual ~IShellWindows() = default;
  // The screen's colour depth.
  virtual int DisplayBitsPerPixel() = 0;
  // A message box without owner; the button pressed (kIdOk...).
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t type) = 0;
  // The splash: a text to draw, the picture shown for `displayMs`.
  virtual void AddSplashText(int x, int y, const std::string& text) = 0;
  virtual bool ShowSplash(uint32_t displayMs, bool closeOnClick) = 0;
  // Lets the windows work for `ms` (the splash paints meanwhile).
  virtual void Pause(uint32_t ms) = 0;
  // The hidden owner window; its initialisation makes the main window
  // (CreateMainWindow). False when it could not be made.
  virtual bool CreateOwnerWindow() = 0;
  virtual void DestroyOwnerWindow() = 0;
  // Runs `work` on the GUI thread soon; any thread.
  virtual void PostToGui(std::function<void()> work) = 0;
};

// The main window as the application object uses it.
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  // Logs on with the remembered account, or shows the logon or the
  // getting-started dialog.
  virtual void StartLogon() = 0;
  // A number or an SMS handed over by a later start of the program.
  virtual void HandOverArrived(const SHandOver& handOver) = 0;
};

using MainWindowFactory = std::function<std::unique_ptr<IMainWindow>()>;

void SetMainWindowFactory(MainWindowFactory factory);
// Makes the main window (once); false when no factory is installed or it
// made none.
bool CreateMainWindow();
IMainWindow* GetMainWindow();
void DestroyMainWindow();

}  // namespace Zorv::App
