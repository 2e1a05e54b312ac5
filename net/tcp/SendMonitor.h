// The send-congestion monitor of a type-1 link (the engine runs it when its
// congestion check is on): a link whose writes take long to complete turns
// slow, and one that stays slow for 20 s turns congested, after which its
// writes fail with error 39 until the backlog has nearly drained.
//
// Times are milliseconds of the engine's 64-bit tick clock. The owner (the
// engine, under its lock) serialises every call.
#pragma once

#include <cstdint>

namespace Zorv::Ng::Connections {

class CSendMonitor {
 public:
  enum EState : uint32_t { kNormal = 0, kSlow = 1, kCongested = 2 };

  static constexpr uint64_t kSlowAfterMs = 1500;       // a write that took longer makes the link slow
  static constexpr uint64_t kNormalWithinMs = 100;     // one at least this quick makes it normal again
  static constexpr uint64_t kCongestedAfterMs = 20000; // slow for longer: congested
  static constexpr uint32_t kDrainedBelow = 11;        // congested until 1..10 writes were outstanding

  // A write starts: false (nothing counted) while congested.
  bool StartWrite();
  // A write started at `startedAt` completed at `now`.
  void WriteCompleted(uint64_t startedAt, uint64_t now);

  EState State() const { return state_; }
  uint32_t Outstanding() const { return outstanding_; }

 private:
  EState state_ = kNormal;
  uint32_t outstanding_ = 0;
  uint64_t slowSince_ = 0;
};

}  // namespace Zorv::Ng::Connections
