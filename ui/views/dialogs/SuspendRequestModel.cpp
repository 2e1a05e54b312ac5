/*
 * Runs a question in two stages on two timers. While asking, each tick of the first timer polls
 * the call counter; once it reports none, the second timer takes over and counts down to Yes.
 * Buttons and countdown both answer through End, where the first answer wins.
 */
#include "ui/views/dialogs/SuspendRequestModel.h"

#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"

namespace Zorv::Views {

CSuspendRequestModel::CSuspendRequestModel(std::function<int()> activeCalls, Platform::IClock* clock)
    : activeCalls_(std::move(activeCalls)), timers_(clock) {
  timers_.SetExpiry([this](uint32_t id) { OnTimer(id); });
}

void CSuspendRequestModel::Start() { timers_.Set(kAskTimer, kAskPeriodMs); }

std::string CSuspendRequestModel::CountdownText() const {
  return ::FormatTranslatedString(669, "All your calls are finished.\r\n\r\nThe computer will suspend in %d seconds.",
                                  countdown_);
}

std::string CSuspendRequestModel::CancelText() { return ::LoadTranslatedString(400, "Cancel"); }

void CSuspendRequestModel::OnTimer(uint32_t id) {
  if (result_ != 0) return;
  if (id == kAskTimer) {
    if (activeCalls_() > 0) return;
    ZORV_TRACE("CSuspendRequestDlg::OnTimer - the calls are finished: suspending in %d seconds", kCountdownSeconds);
    timers_.Kill(kAskTimer);
    countdown_ = kCountdownSeconds;
    countingDown_ = true;
    timers_.Set(kCountdownTimer, kCountdownPeriodMs);
    Changed();
  } else if (id == kCountdownTimer) {
    // Each tick takes one from 10, so the tenth tick reaches 0 and answers Yes.
    if (--countdown_ <= 0) return End(kYes);
    Changed();
  }
}

void CSuspendRequestModel::End(int result) {
  if (result_ != 0) return;
  ZORV_TRACE("CSuspendRequestDlg - answered %s", result == kYes ? "Yes" : "No");
  // Stored before Changed runs, so a listener reads the final answer and cannot replace it by
  // answering again.
  result_ = result;
  timers_.Kill(kAskTimer);
  timers_.Kill(kCountdownTimer);
  Changed();
}

}  // namespace Zorv::Views
