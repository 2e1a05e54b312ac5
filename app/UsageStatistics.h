// How often the client was started and stopped, how logons went and how
// many calls of each kind were started and connected, counted from a start
// time and kept in the profile's section "Stats" so that the counts survive
// restarts. Once a week, while logged on, the main window's timer has the
// engine send them to the service and the counting starts again.
//
//   CUsageStatistics stats;
//   stats.LoadUsageStatistics();
//   stats.CountUsageEvent(kUsageStarts);
//   stats.SendWeeklyReportIfDue(kernel.IsLoggedOn(), [&](const Engine::SUsageCounters& c) {
//     kernel.SendStatsMessage(c);
//   });
//
// "StatStartTime" is a 64-bit value (seconds since 1970), each counter a
// DWORD under its name. Times come from the platform clock, so a test moves
// them with a fake clock. A start time that lies ahead of the clock (the
// clock was set back) is taken back to now, counts kept, so that reports go
// on rather than wait until the clock catches up.
//
// Threads: counted on the thread that reports the event (the GUI thread,
// calls under the framework lock, a crashing thread); the object takes no
// lock of its own, and each count writes its own value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Kernel.h"

namespace Zorv::App {

// Usage events: the index of the counter each one counts.
enum EUsageEvent : uint32_t {
  kUsageStarts = 0,
  kUsageManStops = 1,
  kUsageCrashes = 2,
  kUsageAutoStops = 3,
  kUsageLogonOk = 4,
  kUsageLogonFail = 5,
  kUsageStartPstn = 6,
  kUsageStartP2P = 7,
  kUsageConnPstn = 8,
  kUsageConnP2P = 9,
  kUsageNone = 10,  // counts nothing
  kUsageStartClick2Call = 11,
  kUsageConnClick2Call = 12,
};

// The value name of the event's counter; "Unknown" for 10 and above 12.
std::string GetUsageEventName(uint32_t event);

class CUsageStatistics {
 public:
  static constexpr int64_t kReportPeriodDays = 7;
  static constexpr int kCounterCount = 12;

  // The profile's start time and counters; the start time is now when none
  // is stored yet (it is written by the first count).
  void LoadUsageStatistics();
  // One event counted and its counter written at once.
  void CountUsageEvent(uint32_t event);
  // A new period: start time now, every counter 0, all written.
  void ResetUsageStatistics();
  // Logged on and a whole week since the start time: sends the counters and
  // starts a new period. True when a report was sent.
  bool SendWeeklyReportIfDue(bool loggedOn, const std::function<void(const Engine::SUsageCounters&)>& send);

  int64_t GetStartTime() const { return startTime_; }
  // The counter of event 0 to 9, 11 or 12; 0 for others.
  int32_t GetCount(uint32_t event) const;
  // The ten counters the service is sent.
  Engine::SUsageCounters GetReportCounters() const;

 private:
  // The counters in the order of the profile: Starts, ManStops, Crashes,
  // AutoStops, LogonOk, LogonFail, StartPSTN, StartP2P, StartClick2Call,
  // ConnPSTN, ConnP2P, ConnClick2Call.
  static int CounterIndex(uint32_t event);
  void WriteStartTime();

  int64_t startTime_ = 0;
  int32_t counters_[kCounterCount] = {};
};

}  // namespace Zorv::App
