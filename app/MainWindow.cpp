/*
 * Holds the installed factory and the window it made in one function-local static:
 * SetMainWindowFactory must run before CreateMainWindow, which keeps an existing window until
 * DestroyMainWindow drops it.
 */
#include "app/MainWindow.h"

#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

struct SMainWindow {
  MainWindowFactory factory;
  std::unique_ptr<IMainWindow> window;
};

SMainWindow& TheMainWindow() {
  static SMainWindow mainWindow;
  return mainWindow;
}

}  // namespace

void SetMainWindowFactory(MainWindowFactory factory) { TheMainWindow().factory = std::move(factory); }

bool CreateMainWindow() {
  SMainWindow& main = TheMainWindow();
  if (main.window) return true;
  if (!main.factory) {
    ZORV_TRACE("CMainDlg::OnInitDialog - no main window is installed");
    return false;
  }
  main.window = main.factory();
  // A factory that returns null leaves the slot empty, so a later call tries again.
  return main.window != nullptr;
}

IMainWindow* GetMainWindow() { return TheMainWindow().window.get(); }

void DestroyMainWindow() { TheMainWindow().window.reset(); }

}  // namespace Zorv::App
