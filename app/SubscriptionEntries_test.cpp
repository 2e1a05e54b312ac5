// The timed subscriptions on the fake clock: entries come, are replaced and
// go with their elements, the sweep runs only while entries exist, and an
// entry's time runs out at its seconds left.
#include "app/SubscriptionEntries.h"

#include <gtest/gtest.h>

#include "app/MainControllerTestSupport.h"
#include "app/MainTimers.h"
#include "platform/Clock.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::App {
namespace {

using M = CVoipSignalingMessageV2;

// Builds a message with the subscription element marked present. Without the SetPresent call the
// element would not count, however its fields are filled, as the message called other in the last
// test shows.
M Mutation(int64_t id, bool active, int32_t secondsLeft) {
  M message;
  message.SetPresent(M::ieSubscriptionMutationV1);
  message.m_tSubscriptionMutationV1.i64Identifier = id;
  message.m_tSubscriptionMutationV1.bActive = active;
  message.m_tSubscriptionMutationV1.iSecondsLeft = secondsLeft;
  return message;
}

class SubscriptionEntriesTest : public ::testing::Test {
 protected:
  SubscriptionEntriesTest() {
    // Stands in for the owner of the timers: it forwards the sweep timer's id to the entries and
    // ignores other ids. The body runs after the members are built, so entries is ready although
    // it is declared below.
    timers.SetExpiry([this](uint32_t id) {
      if (id == CSubscriptionEntries::kTimerSweep) entries.ExpireSubscriptions();
    });
  }
  // Moves the clock in steps of at most one second and runs the due timers after each, so a sweep
  // comes at its own time within a long wait. Advance(1500) steps 1000 ms and then 500 ms.
  void Advance(uint64_t ms) {
    for (uint64_t done = 0; done < ms; done += 1000) {
      clock.Advance(std::min<uint64_t>(1000, ms - done));
      timers.RunDue();
    }
  }
  std::vector<int64_t> Ids() const {
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : entries.Entries()) ids.push_back(id);
    return ids;
  }

  // The order of declaration matters: the entries take the timers, the clock and the start object,
  // so these must be built before them and destroyed after them.
  Platform::CFakeClock clock;
  CMainTimers timers{&clock};
  Testing::ViewLog log;
  Testing::CFakeStart start{log};
  CSubscriptionEntries entries{timers, &clock, &start};
};

TEST_F(SubscriptionEntriesTest, ElementsAddReplaceAndRemoveEntries) {
  // The steps share one set of entries, so an expected list is the state after that step and those
  // before it. Reordering rows changes the results.
  struct Step {
    const char* name;
    int64_t id;
    bool active;
    int32_t secondsLeft;
    std::vector<int64_t> expected;
  } steps[] = {
      {"an active element with time left is added", 7, true, 60, {7}},
      {"another one beside it", 9, true, 30, {7, 9}},
      {"an inactive element for an unknown id adds nothing", 11, false, 60, {7, 9}},
      {"0 seconds left never inserts", 12, true, 0, {7, 9}},
      {"0 seconds left erases an existing entry", 9, true, 0, {7}},
      {"an inactive element erases", 7, false, 60, {}},
  };
  for (const Step& s : steps) {
    const M message = Mutation(s.id, s.active, s.secondsLeft);
    entries.HandleSubscriptionMutation(&message);
    EXPECT_EQ(Ids(), s.expected) << s.name;
    EXPECT_EQ(timers.IsRunning(CSubscriptionEntries::kTimerSweep), !s.expected.empty()) << s.name;
  }
}

TEST_F(SubscriptionEntriesTest, EntriesRunOutAtTheirSecondsLeftAndTheSweepStopsWithTheLast) {
  M message = Mutation(1, true, 15);
  entries.HandleSubscriptionMutation(&message);
  message = Mutation(2, true, 45);
  entries.HandleSubscriptionMutation(&message);
  EXPECT_EQ(timers.Interval(CSubscriptionEntries::kTimerSweep), CSubscriptionEntries::kSweepMs);

  Advance(14000);
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2}));
  Advance(6000);  // the sweep at 20 s finds the first run out
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2}));
  // A replacement starts the time again.
  message = Mutation(2, true, 100);
  entries.HandleSubscriptionMutation(&message);
  // The replacement came at 20 s, so entry 2 now ends at 120 s. At 80 s it is past its first end
  // at 45 s and still there; 50 s later, at 130 s, it is gone.
  Advance(60000);
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2}));
  Advance(50000);
  EXPECT_TRUE(Ids().empty());
  EXPECT_FALSE(timers.IsRunning(CSubscriptionEntries::kTimerSweep));
}

TEST_F(SubscriptionEntriesTest, NoMessageEmptiesEverythingAndAMessageWithoutTheElementChangesNothing) {
  M message = Mutation(1, true, 15);
  entries.HandleSubscriptionMutation(&message);
  const M other;
  entries.HandleSubscriptionMutation(&other);
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1}));
  EXPECT_TRUE(timers.IsRunning(CSubscriptionEntries::kTimerSweep));
  entries.HandleSubscriptionMutation(nullptr);
  EXPECT_TRUE(Ids().empty());
  EXPECT_FALSE(timers.IsRunning(CSubscriptionEntries::kTimerSweep));
}

}  // namespace
}  // namespace Zorv::App
