/*
 * Judges a link's congestion by how long each completed write took; one completion moves the state
 * by one step at most.
 */
#include "net/tcp/SendMonitor.h"

namespace Zorv::Ng::Connections {

bool CSendMonitor::StartWrite() {
  if (state_ == kCongested) return false;
  ++outstanding_;
  return true;
}

void CSendMonitor::WriteCompleted(uint64_t startedAt, uint64_t now) {
  const uint32_t before = outstanding_;
  if (outstanding_ > 0) --outstanding_;
  const uint64_t took = now - startedAt;
  switch (state_) {
    case kNormal:
      if (took > kSlowAfterMs) {
        state_ = kSlow;
        slowSince_ = now;
      }
      break;
    case kSlow:
      if (took <= kNormalWithinMs) {
        state_ = kNormal;
      } else if (now - slowSince_ > kCongestedAfterMs) {
        state_ = kCongested;
      }
      break;
    case kCongested:
      // Counts this write too: a completion that finds 11 outstanding leaves the link congested,
      // one that finds 10 ends it.
      if (before >= 1 && before < kDrainedBelow) state_ = kNormal;
      break;
  }
}

}  // namespace Zorv::Ng::Connections
