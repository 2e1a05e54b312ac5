// CSubscriptionEntries: the account's timed subscriptions that the main
// window keeps while they are active and have time left, each with the
// moment it runs out. The engine's subscription-mutation messages add,
// replace and remove entries; a sweep every 10 s (the main window's timer
// 54, run only while entries exist) drops those whose time is up. Every
// change hides the start pane's notice, which reads the entries afresh.
//
//   CSubscriptionEntries entries(timers, &clock, startView);
//   entries.HandleSubscriptionMutation(&message);   // msgSubscriptionMutation
//   ... timer 54: entries.ExpireSubscriptions();
//   entries.HandleSubscriptionMutation(nullptr);    // logged off: all go
//
// The expiry is kept on the monotonic tick count, so a clock set back or
// forward neither keeps nor drops an entry early.
//
// Threads: the GUI thread (the main window's handlers and timers).
#pragma once

#include <cstdint>
#include <map>

#include "signalling/SignalingElements.h"

class CVoipSignalingMessageV2;

namespace Zorv::Platform {
class IClock;
}

namespace Zorv::App {

class CMainTimers;
class IStartView;

class CSubscriptionEntries {
 public:
  static constexpr uint32_t kTimerSweep = 54;
  static constexpr uint32_t kSweepMs = 10000;

  struct SEntry {
    IESubscriptionMutationV1 element;
    uint64_t expiresAtMs = 0;
  };

  // `clock` nullptr: the process-wide clock; `start` may be null.
  CSubscriptionEntries(CMainTimers& timers, Platform::IClock* clock, IStartView* start);
  CSubscriptionEntries(const CSubscriptionEntries&) = delete;
  CSubscriptionEntries& operator=(const CSubscriptionEntries&) = delete;

  // nullptr: every entry goes. A message without the element changes nothing.
  void HandleSubscriptionMutation(const CVoipSignalingMessageV2* message);
  void ExpireSubscriptions();
  const std::map<int64_t, SEntry>& Entries() const { return entries_; }

 private:
  uint64_t Now();
  void HideNotice();

  CMainTimers& timers_;
  Platform::IClock* clock_;
  IStartView* start_;
  std::map<int64_t, SEntry> entries_;
};

}  // namespace Zorv::App
