#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

using EReset = CEvent::EReset;
constexpr uint32_t kLongEnoughMs = 10000;  // a wait that ends only when something is wrong

TEST(Event, AutoResetLetsOneWaitThroughManualStaysSetUntilReset) {
  CEvent automatic;
  EXPECT_FALSE(automatic.Wait(0));
  automatic.Set();
  automatic.Set();  // a second Set before a wait does not count twice
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));

  CEvent manual(EReset::Manual);
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.IsSet());
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  CEvent initiallySet(EReset::Auto, true);
  EXPECT_TRUE(initiallySet.Wait(0));
  EXPECT_FALSE(initiallySet.IsSet());
}

// Events: 0 auto, 1 manual, 2 auto. WaitAny answers the lowest set index and
// consumes only that event, and only when it is auto-reset.
TEST(Event, WaitAnyAnswersLowestSetIndexAndConsumesOnlyThatAutoEvent) {
  struct Case {
    const char* name;
    bool set[3];
    int expected;
    bool setAfter[3];
  };
  const Case cases[] = {
      {"nothing set times out", {false, false, false}, kWaitTimeout, {false, false, false}},
      {"lowest auto consumed, later auto kept", {true, false, true}, 0, {false, false, true}},
      {"manual answered and kept set", {false, true, true}, 1, {false, true, true}},
      {"all set: only index 0 consumed", {true, true, true}, 0, {false, true, true}},
      {"last auto alone consumed", {false, false, true}, 2, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEvent first(EReset::Auto), manual(EReset::Manual), last(EReset::Auto);
    CEvent* events[] = {&first, &manual, &last};
    for (int i = 0; i < 3; ++i) {
      if (c.set[i]) events[i]->Set();
    }
    EXPECT_EQ(WaitAny({&first, &manual, &last}, 0), c.expected);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i]->IsSet(), c.setAfter[i]) << "event " << i;
  }
}

TEST(Event, TimedWaitsLastAtLeastTheirTimeout) {
  CEvent event;
  CEvent other(EReset::Manual);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(30));
  EXPECT_EQ(WaitAny({&event, &other}, 30), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(Event, WaitAnyOnNothingFailsAtOnce) {
  SetLastError(kErrorSuccess);
  EXPECT_EQ(WaitAny({}, kInfinite), kWaitTimeout);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

TEST(Event, SetFromAnotherThreadWakesWaitAnyWithThatIndex) {
  CEvent a, b;
  std::atomic<int> answer{-2};
  std::thread waiter([&] { answer = WaitAny({&a, &b}, kLongEnoughMs); });
  ASSERT_TRUE(Eventually([&] { return a.Waiters() == 1 && b.Waiters() == 1; }));  // blocked on both
  b.Set();
  waiter.join();
  EXPECT_EQ(answer, 1);
  EXPECT_FALSE(b.IsSet());
  EXPECT_FALSE(a.IsSet());
}

// Several threads in WaitAny on {auto, manual}: a Set of the auto event lets
// exactly one of them through and is consumed; a Set of the manual event
// lets all the others through and stays set.
TEST(Event, BlockedWaitAnyHonoursAutoAndManualReset) {
  constexpr int kWaiters = 3;
  CEvent automatic(EReset::Auto), manual(EReset::Manual);
  std::atomic<int> answers[kWaiters];
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    answers[i] = -2;
    threads.emplace_back([&, i] {
      answers[i] = WaitAny({&automatic, &manual}, kLongEnoughMs);
      ++released;
    });
  }
  ASSERT_TRUE(Eventually([&] { return automatic.Waiters() == kWaiters; }));

  automatic.Set();
  // One waiter leaves; the others look, find the event consumed and block
  // again. A Set that let two through would never get here.
  ASSERT_TRUE(Eventually([&] { return released == 1 && automatic.Waiters() == kWaiters - 1; }))
      << "one Set of the auto event released " << released << " waiters";
  EXPECT_FALSE(automatic.IsSet());

  manual.Set();
  for (std::thread& t : threads) t.join();
  int onAuto = 0, onManual = 0;
  for (const auto& answer : answers) {
    if (answer == 0) ++onAuto;
    if (answer == 1) ++onManual;
  }
  EXPECT_EQ(onAuto, 1);
  EXPECT_EQ(onManual, kWaiters - 1);
  EXPECT_TRUE(manual.IsSet());
  EXPECT_FALSE(automatic.IsSet());
}

TEST(Event, EachSetOfAnAutoEventReleasesExactlyOneOfSeveralWaiters) {
  constexpr int kWaiters = 4;
  CEvent event;
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      if (event.Wait(kLongEnoughMs)) ++released;
    });
  }
  ASSERT_TRUE(Eventually([&] { return event.Waiters() == kWaiters; }));
  for (int i = 1; i <= kWaiters; ++i) {
    event.Set();
    // The released one leaves, the others block again; a Set that let two
    // through would never get here.
    ASSERT_TRUE(Eventually([&] { return released == i && event.Waiters() == static_cast<size_t>(kWaiters - i); }))
        << "Set " << i << " released " << released - (i - 1) << " waiters";
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(event.IsSet());
}

TEST(Event, ManualEventReleasesEveryWaiter) {
  constexpr int kWaiters = 4;
  CEvent event(EReset::Manual);
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      if (event.Wait(kLongEnoughMs)) ++released;
    });
  }
  ASSERT_TRUE(Eventually([&] { return event.Waiters() == kWaiters; }));  // all blocked
  event.Set();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(released, kWaiters);
  EXPECT_TRUE(event.IsSet());
}

// A lost wake-up shows as a wait that runs into its time-out.
TEST(Event, PingPongBetweenThreadsLosesNoWakeUp) {
  constexpr int kRounds = 2000;
  CEvent ping, pong, never;
  std::atomic<int> missed{0};
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.Wait(kLongEnoughMs)) ++missed;
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    if (WaitAny({&never, &pong}, kLongEnoughMs) != 1) ++missed;
  }
  partner.join();
  EXPECT_EQ(missed, 0);
}

}  // namespace
}  // namespace Zorv::Platform
