// CLinkWatchdog: the timeline of one link's watchdog, without timers or
// sockets, so that both TCP engines share it and a test drives it with
// plain numbers.
//
// A type-1 link runs a periodic timer of the engine's watchdog interval. At
// each tick the engine asks Tick what to do:
//   - no request outstanding: send a watchdog request (kSendRequest);
//   - the last request unanswered for half an interval at least and
//     nothing heard for two intervals since the last answer: close the
//     link (kClose);
//   - the last request unanswered and the last control frame sent more than
//     one interval ago: report the answer late, once (kLate).
// The first timely answer after a late report clears it (AnswerReceived
// answers true: the engine reports "Ok").
//
// A repeating timer makes up the ticks it missed, back to back: after the
// process stood still for two intervals, the first of them sends a request
// and the next would find it unanswered at once. The request therefore
// gets half an interval before the link is closed for it: a made-up tick
// comes at once, a due one an interval later, give or take how late the
// timer fired the tick that sent it.
//
// The last answer time starts at 0, so a link whose other party never
// answers is closed at the first tick that finds its request unanswered
// (the tick counters are far above two intervals by then); that is the
// intended reaction to a peer that does not speak the watchdog at all.
//
// Times are 64-bit milliseconds of the engine's clock. The framework engine
// counts received user data as a sign of life; the client engine only
// watchdog answers.
//
// Threading: guarded by the engine's lock, like the rest of the link record.
#pragma once

#include <cstdint>

namespace Zorv::Ng::Connections {

class CLinkWatchdog {
 public:
  // The watchdog's state, as the engines trace it.
  enum EState : uint32_t {
    kIdle = 0,
    kRequestOutstanding = 1,
    kAnswered = 2,
  };
  enum class EAction {
    kNone,
    kSendRequest,  // send mtWatchdog, then ControlSent
    kLate,         // report the answer late (status "Error")
    kClose,        // close the link's socket: the watchdog ends it
  };

  explicit CLinkWatchdog(bool dataIsSignOfLife) : dataIsSignOfLife_(dataIsSignOfLife) {}

  // One tick of the link's timer at `now`.
  EAction Tick(uint64_t now, uint32_t intervalMs);
  // An mtWatchdogResponse arrived; true when it clears a late report.
  bool AnswerReceived(uint64_t now);
  // User data arrived (counts only where data is a sign of life).
  void DataReceived(uint64_t now);
  // A control frame without payload went out (requests, answers, tests).
  void ControlSent(uint64_t now) { lastControlSent_ = now; }
  // The link ends: true when a late report is still raised (the engine
  // then clears it with "Ok").
  bool TakeLateOnRemoval();

  EState State() const { return state_; }
  bool Late() const { return late_; }
  bool ClosedByWatchdog() const { return closedByWatchdog_; }
  uint64_t LastReceive() const { return lastReceive_; }
  uint64_t LastControlSent() const { return lastControlSent_; }

 private:
  const bool dataIsSignOfLife_;
  EState state_ = kIdle;
  uint64_t lastReceive_ = 0;
  uint64_t lastControlSent_ = 0;
  uint64_t requestSentAt_ = 0;  // the tick that sent the outstanding request
  bool late_ = false;
  bool closedByWatchdog_ = false;
};

}  // namespace Zorv::Ng::Connections
