/*
 * Decides from timestamps alone what a link's timer tick should do; answers, data and sent control
 * frames move the times that the next tick compares.
 */
#include "net/tcp/LinkWatchdog.h"

namespace Zorv::Ng::Connections {

CLinkWatchdog::EAction CLinkWatchdog::Tick(uint64_t now, uint32_t intervalMs) {
  if (state_ != kRequestOutstanding) {
    state_ = kRequestOutstanding;
    requestSentAt_ = now;
    return EAction::kSendRequest;
  }
  const uint64_t interval = intervalMs;
  // Doubling the request's age avoids halving the interval: at 10000 ms, a request from 45000 is
  // too young at 45002 (4 < 10000).
  if (now - lastReceive_ >= 2 * interval && 2 * (now - requestSentAt_) >= interval) {
    closedByWatchdog_ = true;
    return EAction::kClose;
  }
  if (now - lastControlSent_ > interval && !late_) {
    late_ = true;
    return EAction::kLate;
  }
  return EAction::kNone;
}

bool CLinkWatchdog::AnswerReceived(uint64_t now) {
  state_ = kAnswered;
  lastReceive_ = now;
  if (!late_) return false;
  late_ = false;
  return true;
}

void CLinkWatchdog::DataReceived(uint64_t now) {
  if (dataIsSignOfLife_) lastReceive_ = now;
}

bool CLinkWatchdog::TakeLateOnRemoval() {
  const bool wasLate = late_;
  late_ = false;
  return wasLate;
}

}  // namespace Zorv::Ng::Connections
