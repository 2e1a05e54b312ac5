/*
 * Turns an announced wait into a fixed moment and derives the countdown from the clock at each
 * update. As no ticks are counted, late or lost timer ticks do not shift the countdown.
 */
#include "ui/views/dialogs/RelogonModel.h"

#include <cstdio>

#include "framework/trace/Trace.h"
#include "platform/Clock.h"

namespace Zorv::Views {

int64_t CRelogonModel::Now() const { return (clock_ != nullptr ? *clock_ : Platform::Clock()).UnixTime(); }

void CRelogonModel::SetNextAttempt(uint32_t delayMs, uint32_t attempts) {
  ZORV_TRACE("CRelogonDlg::SetNextAttempt - %u ms, attempt %u", delayMs, attempts);
  // Whole-number division: 2999 ms gives 2 seconds, and 999 ms gives 0, which shows as connecting
  // at once.
  nextAttempt_ = Now() + delayMs / 1000;
  attempts_ = attempts;
  timerRunning_ = true;
}

void CRelogonModel::UpdateTexts() {
  attemptsText_ = std::to_string(attempts_);
  const int64_t remaining = nextAttempt_ - Now();
  if (remaining > 0) {
    char text[16];
    // 65 seconds left gives 65 / 60 = 1 and 65 % 60 = 5, so "01:05".
    std::snprintf(text, sizeof text, "%.2d:%02d", static_cast<int>(remaining / 60 % 60),
                  static_cast<int>(remaining % 60));
    countdown_ = text;
    status_.clear();
  } else {
    countdown_ = kNoCountdown;
    status_ = kConnecting;
  }
}

void CRelogonModel::RetryNow() {
  ZORV_TRACE("CRelogonDlg::OnRetryNow");
  timerRunning_ = false;
  countdown_ = kNoCountdown;
  status_ = kConnecting;
  // Called last, so an announcement arriving during the call would not be overwritten by the lines
  // above.
  engine_.Logon();
}

void CRelogonModel::Cancel() {
  ZORV_TRACE("CRelogonDlg::OnCancelButton");
  engine_.Logoff(kCancelLogoffCode, kCancelLogoffReason);
}

}  // namespace Zorv::Views
