/*
 * Keeps the sleep inhibitor in step with the number of running calls and turns sleep and shutdown
 * signals into power and session messages. The flag sleeping_ links the two paths: from the first
 * sleep signal until the wake signal, call changes leave the inhibitor alone. Waking clears the
 * flag before it recomputes, since OnCallsChanged returns early while it is set.
 */
#include "app/SuspendGuard.h"

#include "app/MainMessages.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

void CSuspendGuard::OnCallsChanged() {
  // While the sleep question is open the inhibitor stays until the answer.
  if (sleeping_) return;
  const bool calls = activeCalls_() > 0;
  if (calls && !inhibitor_.Held()) {
    // A failed take is only traced; as long as Held stays false, the next call change tries again.
    if (!inhibitor_.Take()) ZORV_TRACE("CSuspendGuard::OnCallsChanged - no sleep inhibitor");
  } else if (!calls && inhibitor_.Held()) {
    inhibitor_.Release();
  }
}

void CSuspendGuard::OnPrepareForSleep(bool start) {
  ZORV_TRACE("CSuspendGuard::OnPrepareForSleep - %s", start ? "sleep" : "awake");
  if (!start) {
    sleeping_ = false;
    messages_.OnPowerBroadcast(CMainMessages::kPowerResumeSuspend);
    OnCallsChanged();
    return;
  }
  if (sleeping_) return;
  sleeping_ = true;
  if (messages_.OnPowerBroadcast(CMainMessages::kPowerQuerySuspend) == CMainMessages::kTrue) {
    messages_.OnPowerBroadcast(CMainMessages::kPowerSuspend);
  } else {
    ZORV_TRACE("CSuspendGuard::OnPrepareForSleep - the calls stay; the computer sleeps all the same");
  }
  inhibitor_.Release();
}

void CSuspendGuard::OnPrepareForShutdown(bool start) {
  if (start) messages_.OnEndSession(true);
}

}  // namespace Zorv::App
