/*
 * Keeps a hidden dialog that creates the main window when it is initialised. Each show queues a
 * hide, and a repeating timer hides the dialog as well. The first show in the process passes
 * silently; later ones are reported.
 */
#include "app/shell/MainDlg.h"

#include <QMetaObject>
#include <QWidget>
#include <atomic>

#include "app/MainWindow.h"
#include "app/ProblemReport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

std::atomic<bool> gShownOnce{false};

}  // namespace

CMainDlg::CMainDlg(std::function<void()> reportShownAgain)
    : Ui::CDialogWindow(kTemplate, Ui::kNoWindow), reportShownAgain_(std::move(reportShownAgain)) {
  if (!reportShownAgain_) {
    reportShownAgain_ = [] { SendMailText(true, true, "", "Hidden dialog shown", "%s", ""); };
  }
}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::HasBeenShown() { return gShownOnce.load(); }

bool CMainDlg::OnInitDialog() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CMainDlg::OnInitDialog");
  ZORV_TRACE_SCOPE();
  // A failure is only traced; the dialog still starts its timer and stays.
  if (!CreateMainWindow()) ZORV_TRACE("CMainDlg::OnInitDialog - no main window was made");
  SetTimer(kHideTimer, kHideTimerMs);
  return true;
}

void CMainDlg::ShowAndHideOnce() {
  MoveWindow(Ui::SRect{0, 0, 0, 0}, true);
  Show(true);
  Show(false);
}

void CMainDlg::OnShowWindow(bool shown) {
  if (!shown) return;
  // exchange returns the old value: false for the first show, true for each one after it, even
  // from another CMainDlg.
  if (gShownOnce.exchange(true)) {
    ZORV_TRACE("CMainDlg::OnShowWindow - shown again");
    reportShownAgain_();
  }
  // Hidden again as soon as the show has ended (not inside it).
  const Ui::WindowId self = GetId();
  // The lambda holds the id, not this, and looks the window up again, since it may be gone when
  // the queued call runs.
  QMetaObject::invokeMethod(
      Widget(),
      [self] {
        if (Ui::CWindow* window = Ui::CWindow::FromId(self); window != nullptr) window->Show(false);
      },
      Qt::QueuedConnection);
}

void CMainDlg::OnTimer(uint32_t timerId) {
  if (timerId == kHideTimer) Show(false);
}

}  // namespace Zorv::App
