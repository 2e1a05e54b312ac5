// Clicks on the missed-calls and voicemail notices near the tray.
#include "app/MainControllerInternal.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

void CMainController::OnMissedCallsPopupClick(bool right) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::PreTranslateMessage - the missed-calls notice clicked");
  // Either button: the calls count as seen.
  WriteMissedCalls(0);
  if (!right) {
    returnTab_ = Tab::kNone;
    ShowTab(Tab::kHistory);
    BringToFront();
  }
  missedCallsPending_ = false;
  views_.tray->Close(ITrayPopups::kMissedCalls);
  views_.parts->ShowNextUnreadMessage();
}

void CMainController::OnVoicemailPopupClick(bool right) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::PreTranslateMessage - the voicemail notice clicked");
  if (!right) {
    ShowTab(Tab::kHistory);
    BringToFront();
  }
  views_.tray->Close(ITrayPopups::kVoicemail);
}

}  // namespace Zorv::App
