/*
 * Puts the reconnect countdown on screen and turns timer ticks and clicks into calls on the model.
 * The model changes first, then Show copies its texts into members and writes them to the
 * controls. The timer runs from OnInitDialog until Retry now stops it, and a later announcement
 * starts it again.
 */
#include "ui/views/dialogs/RelogonDlg.h"

#include "framework/lock/FrameworkLock.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;

void CRelogonDlg::SetNextAttempt(uint32_t delayMs, uint32_t attempts) {
  model_.SetNextAttempt(delayMs, attempts);
  // The controls are not touched here; they change at the next tick.
  if (HasWindow()) SetTimer(CRelogonModel::kTimerId, CRelogonModel::kTimerPeriodMs);
}

int CRelogonDlg::DoModal() {
  // Engine threads keep working (and announcing) while the user decides.
  Ng::CFrameworkUnlock unlock;
  // `unlock` lives until this call returns, so the framework lock is given up for the whole modal
  // loop.
  return CDialogWindow::DoModal();
}

bool CRelogonDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  // Fills the texts before the first tick, so the dialog does not open with empty fields.
  model_.UpdateTexts();
  Show();
  SetTimer(CRelogonModel::kTimerId, CRelogonModel::kTimerPeriodMs);
  return true;
}

void CRelogonDlg::Tick() {
  model_.UpdateTexts();
  Show();
}

void CRelogonDlg::OnTimer(uint32_t timerId) {
  if (timerId == CRelogonModel::kTimerId) Tick();
}

bool CRelogonDlg::OnCommand(int controlId, int code, WindowId from) {
  if (code == kNotifyClicked && controlId == Relogon::kRetryNow) {
    // A further tick would recompute the texts from the old moment: with 20 seconds left it would
    // put "00:20" back over "connecting...".
    KillTimer(CRelogonModel::kTimerId);
    model_.RetryNow();
    Show();
    return true;
  }
  if (code == kNotifyClicked && controlId == Relogon::kCancel) {
    model_.Cancel();
    // Ends the dialog directly, because OnOK and OnCancel are overridden to do nothing.
    EndDialog(kIdOk);
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool CRelogonDlg::OnKeyDown(const SKeyEvent& key) {
  if (key.key == kVkReturn || key.key == kVkEscape) return true;
  return CDialogWindow::OnKeyDown(key);
}

void CRelogonDlg::DoDataExchange(CDataExchange& dx) {
  dx.Text(Relogon::kCountdown, countdown_);
  dx.Text(Relogon::kAttempts, attempts_);
  dx.Text(Relogon::kStatus, status_);
}

void CRelogonDlg::Show() {
  countdown_ = model_.CountdownText();
  attempts_ = model_.AttemptsText();
  status_ = model_.StatusText();
  UpdateData(false);
}

}  // namespace Zorv::Views
