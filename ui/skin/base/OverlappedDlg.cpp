/*
 * Switches the main window between a logon state, in which one dialog covers it, and its normal
 * state. Show strips the main window, hides the other dialogs and the panes, sizes the main window
 * and only then shows its own dialog; Hide goes the other way and picks a remembered size. A
 * static list of raw pointers ties the dialogs together: Create adds to it, the destructor
 * removes. Without a main window only the dialogs change.
 */
#include "ui/skin/base/OverlappedDlg.h"

#include <algorithm>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "ui/platform/Application.h"
#include "ui/skin/base/MainWindow.h"

namespace Zorv::Ui {
namespace {

// Names without their endings: the lookup adds "Width" and "Height", as in
// "LogonWindowPositionWidth".
constexpr const char* kLogonSize = "LogonWindowPosition";
constexpr const char* kStartedSize = "StartWindowPositions";

}  // namespace

COverlappedDlg::~COverlappedDlg() {
  // The list keeps no pointer to an object that is gone.
  std::vector<COverlappedDlg*>& dialogs = GetDialogs();
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
}

std::vector<COverlappedDlg*>& COverlappedDlg::GetDialogs() {
  static std::vector<COverlappedDlg*> dialogs;
  return dialogs;
}

bool COverlappedDlg::Create(int templateId, WindowId parent) {
  const bool made = CDialogWindow::Create(templateId, parent);
  std::vector<COverlappedDlg*>& dialogs = GetDialogs();
  // A dialog created a second time keeps its first place and is not listed twice.
  if (std::find(dialogs.begin(), dialogs.end(), this) == dialogs.end()) dialogs.push_back(this);
  return made;
}

void COverlappedDlg::Show() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "COverlappedDlg::Show");
  ZORV_TRACE_SCOPE();
  IMainWindow* main = GetMainWindow();
  if (main != nullptr) {
    main->SetResizable(false);
    main->ShowMenu(false);
    main->ShowStatusBar(false);
    main->HideBanner();
  }
  HideOthers(this);
  if (main != nullptr) {
    SSize size;
    // Overwrites whatever a failed lookup may have left in `size`.
    if (!main->GetWindowPosSize(kLogonSize, size)) size = GetWindowRect().Size();
    main->SetWindowSize(size.cx, size.cy);
  }
  // The overload with an argument only shows the window; Show() without one is this method.
  CWindow::Show(true);
  SetFocus();
}

void COverlappedDlg::Hide() {
  // Done before the main window is looked up, so the dialog hides without one too.
  CWindow::Show(false);
  IMainWindow* main = GetMainWindow();
  if (main == nullptr) return;
  main->SetResizable(true);
  main->ShowMenu(true);
  main->ShowStatusBar(true);
  SSize size;
  uint32_t width = 0;
  uint32_t height = 0;
  // A pair counts only when whole: with "StartWindowPositionsWidth" saved but not its height, the
  // main window's own pair is tried next.
  if (main->GetWindowPosSize(kStartedSize, size)) {
    main->SetWindowSize(size.cx, size.cy);
  } else if (Ng::AppRegReadDWORD("WindowPositions", "MainWindowWidth", width) &&
             Ng::AppRegReadDWORD("WindowPositions", "MainWindowHeight", height)) {
    main->SetWindowSize(static_cast<int>(width), static_cast<int>(height));
  } else {
    // Far too small on purpose: the main window raises it to the least its skin allows.
    main->SetWindowSize(2 * GetSystemMetric(ESystemMetric::kCxFrame), GetSystemMetric(ESystemMetric::kCyFrame));
  }
}

void COverlappedDlg::HideOthers(COverlappedDlg* keep) {
  for (COverlappedDlg* dialog : GetDialogs()) {
    if (dialog != keep) dialog->CWindow::Show(false);
  }
  if (IMainWindow* main = GetMainWindow(); main != nullptr) main->ShowTab(0);
}

COverlappedDlg* COverlappedDlg::GetVisibleDialog() {
  for (COverlappedDlg* dialog : GetDialogs()) {
    // IsWindow comes first because a listed dialog may have no window: its creation failed, or the
    // window was destroyed before the object.
    if (IsWindow(dialog->GetId()) && dialog->IsVisible()) return dialog;
  }
  return nullptr;
}

}  // namespace Zorv::Ui
