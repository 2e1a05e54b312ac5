/*
 * Drives the watchdog with plain timestamps, playing the engine's part. A table of timelines, each
 * a list of ticks, answers and data with the expected results, runs through one loop that records
 * a control frame whenever a tick asks for a request. Each timeline gets a fresh watchdog, so no
 * state passes between cases. A second test takes one late link through removal by hand.
 */
#include "net/tcp/LinkWatchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zorv::Ng::Connections {
namespace {

using EAction = CLinkWatchdog::EAction;
// With this value a link is late more than 10000 ms after the last control frame, and closes 20000
// ms after the last sign of life if its request is at least 5000 ms old.
constexpr uint32_t kInterval = 10000;

struct SStep {
  enum EKind { kTick, kAnswer, kData } kind;
  // An offset from the first request; the loop adds kStart, so 9000 means 1'009'000 on the
  // watchdog's clock.
  uint64_t at;
  EAction expected = EAction::kNone;  // for ticks
  bool clearsLate = false;            // for answers
};

struct SCase {
  const char* name;
  bool dataIsSignOfLife;
  std::vector<SStep> steps;
};

// Times in ms from the link's first request (sent at 1'000'000). Ticks come
// every interval, a little late as real timers do.
const SCase kCases[] = {
    {"a peer that answers once, then falls silent: late after one interval, closed after two",
     false,
     {{SStep::kAnswer, 9000},
      {SStep::kTick, 10000, EAction::kSendRequest},
      {SStep::kTick, 20001, EAction::kLate},
      {SStep::kTick, 25000, EAction::kNone},  // late is reported once
      {SStep::kTick, 29000, EAction::kClose}}},
    {"a late answer clears the report; the next tick asks again", false,
     {{SStep::kAnswer, 9000},
      {SStep::kTick, 10000, EAction::kSendRequest},
      {SStep::kTick, 20001, EAction::kLate},
      {SStep::kAnswer, 20500, EAction::kNone, true},
      {SStep::kTick, 30001, EAction::kSendRequest},
      {SStep::kAnswer, 30002}}},
    {"a peer that never answers is closed at the first tick that finds a request unanswered", false,
     {{SStep::kTick, 10000, EAction::kSendRequest}, {SStep::kTick, 20000, EAction::kClose}}},
    {"so it is when the tick that sent the request fired late and the next one on time", false,
     {{SStep::kTick, 10003, EAction::kSendRequest}, {SStep::kTick, 20000, EAction::kClose}}},
    {"answers on time: a request at every second tick", false,
     {{SStep::kAnswer, 5},
      {SStep::kTick, 10000, EAction::kSendRequest},
      {SStep::kAnswer, 10005},
      {SStep::kTick, 20000, EAction::kSendRequest},
      {SStep::kAnswer, 20005}}},
    {"the ticks a stalled timer makes up: the request they send gets time to be answered", false,
     {{SStep::kAnswer, 9000},
      {SStep::kTick, 10000, EAction::kSendRequest},
      {SStep::kAnswer, 10005},
      {SStep::kTick, 45000, EAction::kSendRequest},  // the process stood still from 10005
      {SStep::kTick, 45001, EAction::kNone},
      {SStep::kTick, 45002, EAction::kNone},
      {SStep::kAnswer, 45010},
      {SStep::kTick, 50000, EAction::kSendRequest},
      {SStep::kTick, 60001, EAction::kLate},
      {SStep::kTick, 70001, EAction::kClose}}},
    {"framework: user data keeps a link alive whose answers stopped", true,
     {{SStep::kAnswer, 9000},
      {SStep::kTick, 10000, EAction::kSendRequest},
      {SStep::kData, 19000},
      {SStep::kTick, 20001, EAction::kLate},
      {SStep::kData, 38000},
      {SStep::kTick, 39000, EAction::kNone},
      {SStep::kTick, 58000, EAction::kClose}}},
    {"client: user data is no answer", false,
     {{SStep::kAnswer, 9000},
      {SStep::kTick, 10000, EAction::kSendRequest},
      {SStep::kData, 19000},
      {SStep::kTick, 20001, EAction::kLate},
      {SStep::kData, 28000},
      {SStep::kTick, 29000, EAction::kClose}}},
};

TEST(LinkWatchdog, Timelines) {
  // Must lie far above two intervals, because the last receive time starts at 0: without an
  // answer, the tick at 20000 sees 1'020'000 ms of silence and closes.
  constexpr uint64_t kStart = 1'000'000;
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CLinkWatchdog watchdog(c.dataIsSignOfLife);
    // ControlSent leaves the state idle, so the first tick still sends a request although one
    // counts as sent here.
    watchdog.ControlSent(kStart);  // the first request, at connect
    for (const SStep& step : c.steps) {
      SCOPED_TRACE(step.at);
      const uint64_t now = kStart + step.at;
      switch (step.kind) {
        case SStep::kTick: {
          const EAction action = watchdog.Tick(now, kInterval);
          EXPECT_EQ(static_cast<int>(action), static_cast<int>(step.expected));
          // Without this the late check would measure from the connect: the stalled timeline's
          // tick at 45001 would see 45001 ms since the last control frame and answer kLate.
          if (action == EAction::kSendRequest) watchdog.ControlSent(now);
          break;
        }
        case SStep::kAnswer:
          EXPECT_EQ(watchdog.AnswerReceived(now), step.clearsLate);
          break;
        case SStep::kData:
          watchdog.DataReceived(now);
          break;
      }
    }
  }
}

TEST(LinkWatchdog, RemovalClearsALateReportOnce) {
  CLinkWatchdog watchdog(false);
  watchdog.AnswerReceived(9000);
  watchdog.Tick(10000, kInterval);
  watchdog.ControlSent(10000);
  // 10001 ms after the control frame is late, but 11001 ms after the answer is short of the 20000
  // needed to close.
  ASSERT_EQ(watchdog.Tick(20001, kInterval), EAction::kLate);
  EXPECT_TRUE(watchdog.TakeLateOnRemoval());
  EXPECT_FALSE(watchdog.TakeLateOnRemoval());
  EXPECT_FALSE(watchdog.ClosedByWatchdog());
  // The removal left the request of 10000 outstanding, and 31000 ms have passed since the answer,
  // so this tick closes.
  EXPECT_EQ(watchdog.Tick(40000, kInterval), EAction::kClose);
  EXPECT_TRUE(watchdog.ClosedByWatchdog());
}

}  // namespace
}  // namespace Zorv::Ng::Connections
