#include "net/tcp/SendMonitor.h"

#include <gtest/gtest.h>

namespace Zorv::Ng::Connections {
namespace {

// One write's life on the monitor's clock: started at `start`, completed at
// `end`, with the state the link is in afterwards.
struct SStep {
  uint64_t start;
  uint64_t end;
  CSendMonitor::EState after;
};

struct Case {
  const char* name;
  std::vector<SStep> steps;
};

TEST(SendMonitor, FollowsHowLongWritesTake) {
  const Case cases[] = {
      {"quick writes stay normal", {{0, 1500, CSendMonitor::kNormal}, {2000, 2100, CSendMonitor::kNormal}}},
      {"a write over 1500 ms makes the link slow", {{0, 1501, CSendMonitor::kSlow}}},
      {"one within 100 ms makes it normal again",
       {{0, 1501, CSendMonitor::kSlow}, {2000, 2100, CSendMonitor::kNormal}}},
      {"slow writes for 20 s make it congested",
       {{0, 1501, CSendMonitor::kSlow},
        {1600, 21501, CSendMonitor::kSlow},  // 20000 since slow: not yet
        {1700, 21502, CSendMonitor::kCongested}}},
      {"a middling write keeps it slow", {{0, 2000, CSendMonitor::kSlow}, {2000, 2101, CSendMonitor::kSlow}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSendMonitor monitor;
    for (const SStep& step : c.steps) {
      ASSERT_TRUE(monitor.StartWrite());
      monitor.WriteCompleted(step.start, step.end);
      EXPECT_EQ(monitor.State(), step.after);
    }
  }
}

// Congested: new writes are refused until a completion finds between 1 and
// 10 writes outstanding before it.
TEST(SendMonitor, CongestionEndsWhenTheBacklogHasDrained) {
  CSendMonitor monitor;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(monitor.StartWrite());
  monitor.WriteCompleted(0, 1501);       // slow, 11 left
  monitor.WriteCompleted(100, 21600);    // congested, 10 left
  ASSERT_EQ(monitor.State(), CSendMonitor::kCongested);
  EXPECT_FALSE(monitor.StartWrite());
  EXPECT_EQ(monitor.Outstanding(), 10u);
  monitor.WriteCompleted(200, 30000);  // 10 outstanding before it: drained enough
  EXPECT_EQ(monitor.State(), CSendMonitor::kNormal);
  EXPECT_TRUE(monitor.StartWrite());

  CSendMonitor full;
  for (int i = 0; i < 13; ++i) ASSERT_TRUE(full.StartWrite());
  full.WriteCompleted(0, 1501);
  full.WriteCompleted(100, 21600);  // congested with 11 left
  full.WriteCompleted(200, 21700);  // 11 before it: still congested
  EXPECT_EQ(full.State(), CSendMonitor::kCongested);
}

}  // namespace
}  // namespace Zorv::Ng::Connections
