/*
 * Keeps a map of running subscriptions by identifier, each with its end in tick-count
 * milliseconds. A message updates the map and then goes through the same expiry pass as the timer,
 * which decides whether the sweep goes on.
 */
#include "app/SubscriptionEntries.h"

#include "app/MainTimers.h"
#include "app/MainViews.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::App {

CSubscriptionEntries::CSubscriptionEntries(CMainTimers& timers, Platform::IClock* clock, IStartView* start)
    : timers_(timers), clock_(clock), start_(start) {}

uint64_t CSubscriptionEntries::Now() {
  return (clock_ != nullptr ? *clock_ : Platform::Clock()).TickCount64();
}

void CSubscriptionEntries::HideNotice() {
  if (start_ != nullptr) start_->ShowAccountNotice("", 0);
}

void CSubscriptionEntries::HandleSubscriptionMutation(const CVoipSignalingMessageV2* message) {
  ZORV_TRACE("CCalvanetDlg::HandleSubscriptionMutation");
  if (message == nullptr) {
    timers_.Kill(kTimerSweep);
    entries_.clear();
    HideNotice();
    return;
  }
  if (!message->IsPresent(CVoipSignalingMessageV2::ieSubscriptionMutationV1)) return;
  // Stopped first; ExpireSubscriptions starts it again with a full interval if entries remain.
  timers_.Kill(kTimerSweep);
  const IESubscriptionMutationV1& element = message->m_tSubscriptionMutationV1;
  const bool running = element.bActive && element.iSecondsLeft > 0;
  if (!running) {
    entries_.erase(element.i64Identifier);
  } else {
    SEntry& entry = entries_[element.i64Identifier];
    entry.element = element;
    // Widened before multiplying, so a large count does not overflow 32 bits. With 30 seconds left
    // at tick 5000, the end is 35000.
    entry.expiresAtMs = Now() + static_cast<uint64_t>(element.iSecondsLeft) * 1000;
  }
  ExpireSubscriptions();
}

void CSubscriptionEntries::ExpireSubscriptions() {
  const uint64_t now = Now();
  // An entry whose end equals `now` stays until the next pass.
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expiresAtMs < now; });
  if (entries_.empty()) {
    timers_.Kill(kTimerSweep);
  } else {
    timers_.Set(kTimerSweep, kSweepMs);
  }
  HideNotice();
}

}  // namespace Zorv::App
