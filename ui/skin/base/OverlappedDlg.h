// The dialogs laid over the main window in place of its panes: the logon
// page and the logon-in-progress page.
//
// While one is shown the main window has a fixed frame, no menu, no status
// bar and no banner, and takes the size remembered for the logon state
// ("LogonWindowPosition", else the dialog's own size); Hide gives the main
// window its frame, menu and status bar back and the size remembered for
// the started state ("StartWindowPositions", else "MainWindowWidth" and
// "MainWindowHeight" in the profile's "WindowPositions", else the smallest
// the main window allows). Every dialog made with Create joins one list, so
// that showing one hides the others and the main window can ask which one
// is up (GetVisibleDialog).
//
// GUI thread only; Show holds the framework lock while it works.
#pragma once

#include <vector>

#include "ui/skin/base/MyZorvWnd.h"

namespace Zorv::Ui {

class COverlappedDlg : public CMyZorvWnd<CDialogWindow> {
 public:
  COverlappedDlg() : CMyZorvWnd<CDialogWindow>(true) {}
  ~COverlappedDlg() override;

  // Makes the dialog (a child of the main window) and adds it to the list,
  // also when making it failed.
  bool Create(int templateId, WindowId parent);
  // Lays the dialog over the main window and gives it the focus.
  void Show();
  // Hides it and gives the main window back its normal state.
  void Hide();
  using CWindow::Show;

  // The overlapped dialogs in the order they were made.
  static std::vector<COverlappedDlg*>& GetDialogs();
  // Hides every listed dialog but `keep`, then all tab panes of the main window.
  static void HideOthers(COverlappedDlg* keep);
  // The first listed dialog whose window exists and is visible, or nullptr.
  static COverlappedDlg* GetVisibleDialog();
};

}  // namespace Zorv::Ui
