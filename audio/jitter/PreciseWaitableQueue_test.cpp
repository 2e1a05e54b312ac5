#include "audio/jitter/PreciseWaitableQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using Ng::kQueueAborted;
using Ng::kQueueNoItem;
using Ng::kQueueNotInitialised;
using Ng::kQueueOk;
using Platform::CFakeClock;
using Platform::Eventually;
using Platform::kInfinite;

struct SFrame {
  uint16_t sequence = 0;
  uint8_t payload[32] = {};
};

// A reader blocked in Get on another thread; the fake clock counts it among
// its waiters once it sleeps.
class CReader {
 public:
  CReader(CPreciseWaitableQueue<SFrame>& queue, uint32_t waitMs)
      : result_(std::async(std::launch::async, [&queue, waitMs, this] { return queue.Get(frame_, waitMs); })) {}
  bool Done() { return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  uint32_t Result() { return result_.get(); }
  const SFrame& Frame() const { return frame_; }

 private:
  SFrame frame_;
  std::future<uint32_t> result_;
};

TEST(PreciseWaitableQueue, PostedFramesComeOutInPostingOrderAlsoBeyondTheSlots) {
  CPreciseWaitableQueue<SFrame> queue;
  ASSERT_TRUE(queue.Init(3, false));
  for (uint16_t i = 1; i <= 10; ++i) ASSERT_EQ(queue.Post(SFrame{i, {static_cast<uint8_t>(i)}}), kQueueOk);
  EXPECT_EQ(queue.GetCount(), 10u);
  EXPECT_EQ(queue.GetPeakOverflow(), 7u);
  SFrame frame;
  for (uint16_t i = 1; i <= 10; ++i) {
    ASSERT_EQ(queue.Get(frame, 0), kQueueOk);
    EXPECT_EQ(frame.sequence, i);
    EXPECT_EQ(frame.payload[0], i);
  }
  EXPECT_EQ(queue.Get(frame, 0), kQueueNoItem) << "a wait of 0 does not block";
  EXPECT_EQ(queue.GetCount(), 0u);
}

// The deadline is the requested wait plus one timer period (at least 5 ms,
// more when the clock's timers are coarser), counted from the call.
TEST(PreciseWaitableQueue, ATimedWaitEndsOneTimerPeriodAfterTheRequestedTime) {
  struct Case {
    const char* name;
    bool capsAvailable;
    uint32_t waitMs;
    uint32_t expectedPeriod;
  } cases[] = {
      {"fine timers are held at 5 ms", true, 20, 5},
      {"no timer caps: 5 ms", false, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeClock clock;
    clock.SetTimerCapsAvailable(c.capsAvailable);
    {
      CPreciseWaitableQueue<SFrame> queue(&clock);
      EXPECT_EQ(queue.Period(), c.expectedPeriod);
      EXPECT_EQ(clock.BeginPeriodCalls(), 1);
      ASSERT_TRUE(queue.Init(200, false));
      CReader reader(queue, c.waitMs);
      ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
      clock.Advance(c.waitMs + c.expectedPeriod - 1);
      EXPECT_FALSE(Eventually([&] { return reader.Done(); }, std::chrono::milliseconds(100)))
          << "one ms before the deadline";
      clock.Advance(1);
      EXPECT_EQ(reader.Result(), kQueueNoItem);
    }
    EXPECT_EQ(clock.EndPeriodCalls(), c.capsAvailable ? 1 : 0) << "the period is given back when it was taken";
  }
}

TEST(PreciseWaitableQueue, APostWakesTheWaitingReader) {
  for (uint32_t waitMs : {kInfinite, 40u}) {
    SCOPED_TRACE(waitMs);
    CFakeClock clock;
    CPreciseWaitableQueue<SFrame> queue(&clock);
    ASSERT_TRUE(queue.Init(200, false));
    CReader reader(queue, waitMs);
    ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
    ASSERT_EQ(queue.Post(SFrame{77, {}}), kQueueOk);
    EXPECT_EQ(reader.Result(), kQueueOk);
    EXPECT_EQ(reader.Frame().sequence, 77);
  }
}

TEST(PreciseWaitableQueue, AbortRefusesPostsAndEndsGetsOnceDrained) {
  CFakeClock clock;
  CPreciseWaitableQueue<SFrame> queue(&clock);
  ASSERT_TRUE(queue.Init(2, false));
  queue.Post(SFrame{1, {}});
  EXPECT_EQ(queue.Abort(), kQueueOk);
  EXPECT_EQ(queue.Post(SFrame{2, {}}), kQueueAborted);
  SFrame frame;
  EXPECT_EQ(queue.Get(frame, kInfinite), kQueueOk) << "a queued frame is still returned";
  EXPECT_EQ(frame.sequence, 1);
  EXPECT_EQ(queue.Get(frame, kInfinite), kQueueAborted);
  EXPECT_EQ(queue.Get(frame, 0), kQueueAborted);
  // A second Init, like Reset, clears the abort.
  ASSERT_TRUE(queue.Init(2, false));
  EXPECT_EQ(queue.Post(SFrame{3, {}}), kQueueOk);
  queue.Abort();
  queue.Reset();
  EXPECT_EQ(queue.GetCount(), 0u);
  EXPECT_EQ(queue.Post(SFrame{4, {}}), kQueueOk);
  queue.Get(frame, 0);

  // Readers asleep in either kind of wait wake with "aborted".
  for (uint32_t waitMs : {kInfinite, 1000u}) {
    CReader reader(queue, waitMs);
    ASSERT_TRUE(Eventually([&] { return clock.Waiters() == 1; }));
    queue.Abort();
    EXPECT_EQ(reader.Result(), kQueueAborted) << waitMs;
    queue.Reset();
  }
}

TEST(PreciseWaitableQueue, AQueueThatIsNotInitialisedAnswersNotInitialised) {
  CPreciseWaitableQueue<SFrame> never;
  CPreciseWaitableQueue<SFrame> failed;
  EXPECT_FALSE(failed.Init(0, false)) << "no slot: the overflow list could never drain";
  for (CPreciseWaitableQueue<SFrame>* queue : {&never, &failed}) {
    SFrame frame;
    EXPECT_EQ(queue->Post(frame), kQueueNotInitialised);
    EXPECT_EQ(queue->Get(frame, kInfinite), kQueueNotInitialised);
    EXPECT_EQ(queue->Abort(), kQueueNotInitialised);
    EXPECT_EQ(queue->GetCount(), 0u);
    queue->Reset();
  }
}

TEST(PreciseWaitableQueue, WithoutLockingTheOwnerSerialisesCalls) {
  CPreciseWaitableQueue<SFrame> queue;
  ASSERT_TRUE(queue.Init(1, true));
  queue.Post(SFrame{1, {}});
  queue.Post(SFrame{2, {}});
  SFrame frame;
  ASSERT_EQ(queue.Get(frame, 0), kQueueOk);
  ASSERT_EQ(queue.Get(frame, 0), kQueueOk);
  EXPECT_EQ(frame.sequence, 2);
}

// Receiving threads post while the jitter buffer's thread takes with short
// deadlines on the real clock: nothing is lost and each sender's frames keep
// their order.
TEST(PreciseWaitableQueue, WritersAndTheTimedReaderLoseNothing) {
  constexpr int kWriters = 3;
  constexpr uint16_t kFrames = 300;
  CPreciseWaitableQueue<SFrame> queue;
  ASSERT_TRUE(queue.Init(4, false));
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&queue, w] {
      for (uint16_t i = 0; i < kFrames; ++i) queue.Post(SFrame{i, {static_cast<uint8_t>(w)}});
    });
  std::vector<int> next(kWriters, 0);
  int received = 0;
  while (received < kWriters * kFrames) {
    SFrame frame;
    const uint32_t result = queue.Get(frame, 1);
    if (result != kQueueOk) {
      ASSERT_EQ(result, kQueueNoItem);
      continue;
    }
    ASSERT_EQ(frame.sequence, next[frame.payload[0]]++);
    ++received;
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(queue.GetCount(), 0u);
}

// On the real clock a timed wait never ends before its deadline (how late it
// ends under load is measured in the benchmarks, not here). The clock reads
// whole milliseconds, so the wait may begin up to one before the exact call.
TEST(PreciseWaitableQueue, ARealTimedWaitDoesNotEndEarly) {
  CPreciseWaitableQueue<SFrame> queue;
  ASSERT_TRUE(queue.Init(4, false));
  SFrame frame;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.Get(frame, 15), kQueueNoItem);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(15 + queue.Period() - 1));
}

}  // namespace
}  // namespace Zorv::Audio
