#include "framework/threads/WaitableQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv::Ng {
namespace {

using Platform::CFakeClock;
using Platform::CThread;
using Platform::kInfinite;

using Platform::Eventually;

TEST(WaitableQueue, HandsItemsOverInPostingOrder) {
  CWaitableQueue<std::string> queue;
  ASSERT_TRUE(queue.Init(4));
  EXPECT_EQ(queue.Post("first"), kQueueOk);
  EXPECT_EQ(queue.Post("second"), kQueueOk);
  EXPECT_EQ(queue.GetCount(), 2u);
  std::string item;
  EXPECT_EQ(queue.Get(item, 0), kQueueOk);
  EXPECT_EQ(item, "first");
  EXPECT_EQ(queue.Get(item, 0), kQueueOk);
  EXPECT_EQ(item, "second");
  EXPECT_EQ(queue.Get(item, 0), kQueueNoItem);
  EXPECT_EQ(queue.GetCount(), 0u);
}

// Two slots, five items: three wait in the overflow list and still come out
// in order, also when posting and taking interleave around the ring's wrap.
TEST(WaitableQueue, OverflowKeepsFirstInFirstOut) {
  for (bool unsynchronised : {false, true}) {
    CWaitableQueue<int> queue;
    ASSERT_TRUE(queue.Init(2, unsynchronised));
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(queue.Post(i), kQueueOk);
    EXPECT_EQ(queue.GetCount(), 5u);
    EXPECT_EQ(queue.GetPeakOverflow(), 3u);
    std::vector<int> got;
    int item = 0;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(queue.Get(item, 0), kQueueOk);
      got.push_back(item);
    }
    for (int i = 6; i <= 8; ++i) ASSERT_EQ(queue.Post(i), kQueueOk);
    while (queue.Get(item, 0) == kQueueOk) got.push_back(item);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << "unsynchronised " << unsynchronised;
    EXPECT_EQ(queue.GetPeakOverflow(), 4u);
    queue.Reset();
    EXPECT_EQ(queue.GetPeakOverflow(), 0u);
  }
}

TEST(WaitableQueue, NotInitialisedAndBadInit) {
  CWaitableQueue<int> queue;
  int item = 0;
  EXPECT_EQ(queue.Post(1), kQueueNotInitialised);
  EXPECT_EQ(queue.Get(item, 0), kQueueNotInitialised);
  EXPECT_EQ(queue.Abort(), kQueueNotInitialised);
  EXPECT_EQ(queue.GetCount(), 0u);
  EXPECT_FALSE(queue.Init(0));
  EXPECT_EQ(queue.Post(1), kQueueNotInitialised);

  ASSERT_TRUE(queue.Init(1));
  ASSERT_TRUE(queue.Init(100));  // keeps one slot
  queue.Post(1);
  queue.Post(2);
  EXPECT_EQ(queue.GetPeakOverflow(), 1u);
}

TEST(WaitableQueue, AbortRefusesPostsButKeepsQueuedItems) {
  CWaitableQueue<int> queue;
  ASSERT_TRUE(queue.Init(2));
  queue.Post(7);
  EXPECT_EQ(queue.Abort(), kQueueOk);
  EXPECT_EQ(queue.Post(8), kQueueAborted);
  int item = 0;
  EXPECT_EQ(queue.Get(item, kInfinite), kQueueOk);
  EXPECT_EQ(item, 7);
  EXPECT_EQ(queue.Get(item, kInfinite), kQueueAborted);
  queue.Reset();
  EXPECT_EQ(queue.Post(9), kQueueOk);
  queue.Abort();
  ASSERT_TRUE(queue.Init(2));  // a second Init only clears the abort
  EXPECT_EQ(queue.Post(10), kQueueOk);
  EXPECT_EQ(queue.GetCount(), 2u);
}

TEST(WaitableQueue, AbortWakesAWaitingConsumer) {
  CFakeClock clock;
  CWaitableQueue<int> queue(&clock);
  ASSERT_TRUE(queue.Init(2));
  std::atomic<uint32_t> result{99};
  CThread consumer;
  ASSERT_TRUE(consumer.Start("consumer", [&] {
    int item = 0;
    result = queue.Get(item, kInfinite);
  }));
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));  // blocked in Get
  queue.Abort();
  ASSERT_TRUE(consumer.Join());
  EXPECT_EQ(result, kQueueAborted);
}

TEST(WaitableQueue, TimeOutRunsOnTheClock) {
  CFakeClock clock;
  CWaitableQueue<int> queue(&clock);
  ASSERT_TRUE(queue.Init(2));
  std::atomic<uint32_t> result{99};
  CThread consumer;
  ASSERT_TRUE(consumer.Start("consumer", [&] {
    int item = 0;
    result = queue.Get(item, 100);
  }));
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
  clock.Advance(99);
  EXPECT_EQ(result, 99u);
  clock.Advance(1);
  ASSERT_TRUE(consumer.Join());
  EXPECT_EQ(result, kQueueNoItem);
}

// -1 is the infinite time-out: no amount of clock time ends the wait, an
// item does.
TEST(WaitableQueue, MinusOneWaitsUntilAnItemComes) {
  CFakeClock clock;
  CWaitableQueue<int> queue(&clock);
  ASSERT_TRUE(queue.Init(2));
  std::atomic<uint32_t> result{99};
  std::atomic<int> got{0};
  CThread consumer;
  ASSERT_TRUE(consumer.Start("consumer", [&] {
    int item = 0;
    result = queue.Get(item, static_cast<uint32_t>(-1));
    got = item;
  }));
  ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
  clock.Advance(uint64_t{1} << 33);
  // A wait that the step ended would answer kQueueNoItem, whatever comes
  // after it.
  queue.Post(42);
  ASSERT_TRUE(consumer.Join());
  EXPECT_EQ(result, kQueueOk);
  EXPECT_EQ(got, 42);
}

// The consumers of queues live as long as the process; tests install fake
// clocks for a while. A consumer's waits keep running in real time while a
// fake clock is installed, so none of them is left inside that clock when
// the test destroys it.
TEST(WaitableQueue, WaitsIgnoreAFakeClockInstalledForAWhile) {
  CWaitableQueue<int> queue;
  ASSERT_TRUE(queue.Init(2));
  std::atomic<int> timeOuts{0};
  std::atomic<int> last{0};
  CThread consumer;
  ASSERT_TRUE(consumer.Start("consumer", [&] {
    for (;;) {
      int item = 0;
      const uint32_t result = queue.Get(item, 5);
      if (result == kQueueNoItem) {
        ++timeOuts;
      } else if (result == kQueueOk) {
        last = item;
      } else {
        return;
      }
    }
  }));
  {
    auto clock = std::make_unique<CFakeClock>();
    Platform::CClockOverride useClock(*clock);
    // A fake clock that never moves would end these time-outs.
    const int before = timeOuts;
    EXPECT_TRUE(Eventually([&] { return timeOuts >= before + 3; }));
    EXPECT_EQ(clock->Waiters(), 0);
    queue.Post(1);
    EXPECT_TRUE(Eventually([&] { return last == 1; }));
  }
  // A consumer still waiting on the destroyed clock would wake inside it.
  queue.Post(2);
  EXPECT_TRUE(Eventually([&] { return last == 2; }));
  queue.Abort();
  ASSERT_TRUE(consumer.Join());
}

// Several producers, one consumer that waits: every item arrives once and
// each producer's items in its own order.
TEST(WaitableQueue, ManyProducersOneConsumer) {
  constexpr int kProducers = 4;
  constexpr int kItems = 2000;
  CWaitableQueue<int> queue;
  ASSERT_TRUE(queue.Init(8));
  std::vector<int> next(kProducers, 0);
  bool inOrder = true;
  CThread consumer;
  ASSERT_TRUE(consumer.Start("consumer", [&] {
    int item = 0;
    for (int received = 0; received < kProducers * kItems; ++received) {
      if (queue.Get(item, kInfinite) != kQueueOk) {
        inOrder = false;
        return;
      }
      const int producer = item / kItems;
      if (item % kItems != next[producer]) inOrder = false;
      ++next[producer];
    }
  }));
  std::vector<std::unique_ptr<CThread>> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.push_back(std::make_unique<CThread>());
    ASSERT_TRUE(producers.back()->Start("producer", [&queue, p] {
      for (int i = 0; i < kItems; ++i) queue.Post(p * kItems + i);
    }));
  }
  for (auto& producer : producers) ASSERT_TRUE(producer->Join());
  ASSERT_TRUE(consumer.Join());
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next, std::vector<int>(kProducers, kItems));
  EXPECT_EQ(queue.GetCount(), 0u);
}

}  // namespace
}  // namespace Zorv::Ng
