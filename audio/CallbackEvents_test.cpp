#include "audio/CallbackEvents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Event.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv::Audio {
namespace {

using Platform::Eventually;

// An owner that records what reaches its callback, where and how; its
// callback can be held at a gate to play a slow owner.
class COwner {
 public:
  struct SDelivery {
    int32_t code;
    int32_t value;
    std::string thread;
    bool underFrameworkLock;
  };

  static void OnEvent(void* context, int32_t code, int32_t value) {
    static_cast<COwner*>(context)->Deliver(code, value);
  }

  void HoldAtGate() { gate_.Reset(); }
  void OpenGate() { gate_.Set(); }
  bool IsInCallback() const { return inCallback_.load(); }
  // Called from inside the callback once the delivery is recorded.
  std::function<void()> afterDelivery;

  std::vector<SDelivery> Deliveries() {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }
  size_t Count() { return Deliveries().size(); }

 private:
  void Deliver(int32_t code, int32_t value) {
    inCallback_.store(true);
    {
      std::lock_guard lock(mutex_);
      deliveries_.push_back({code, value, Platform::CurrentThreadName(), Ng::FrameworkLock().IsHeldByCurrentThread()});
    }
    gate_.Wait();
    inCallback_.store(false);
    if (afterDelivery) afterDelivery();
  }

  std::mutex mutex_;
  std::vector<SDelivery> deliveries_;
  Platform::CEvent gate_{Platform::CEvent::EReset::Manual, true};
  std::atomic<bool> inCallback_{false};
};

size_t BusyPoolThreads() {
  Ng::CFrameworkThreadPool& pool = Ng::CFrameworkThreadPool::GetInstance();
  return pool.GetThreadCount() - pool.GetIdleCount();
}

TEST(CallbackEvents, EventsReachTheOwnerInOrderOnItsThreadUnderTheFrameworkLock) {
  COwner owner;
  CCallbackEvents events;
  events.Start(&owner, &COwner::OnEvent);
  events.SendCallbackMessage(kEventSoundStarted, 41);
  events.SendCallbackMessage(kEventDtmfDigit, '#');
  events.SendCallbackMessage(kEventSoundReleased, 41);
  ASSERT_TRUE(Eventually([&] { return owner.Count() == 3; }));
  const std::vector<COwner::SDelivery> got = owner.Deliveries();
  const std::pair<int32_t, int32_t> expected[] = {{kEventSoundStarted, 41}, {kEventDtmfDigit, '#'}, {kEventSoundReleased, 41}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].code, expected[i].first);
    EXPECT_EQ(got[i].value, expected[i].second);
    EXPECT_EQ(got[i].thread, "CallbackEvents");
    EXPECT_TRUE(got[i].underFrameworkLock);
  }
}

// Twelve events posted while the owner is slow: the queue's ten slots
// overflow and still every event arrives, in order.
TEST(CallbackEvents, ABurstBehindASlowOwnerArrivesWholeAndInOrder) {
  COwner owner;
  CCallbackEvents events;
  events.Start(&owner, &COwner::OnEvent);
  owner.HoldAtGate();
  events.SendCallbackMessage(kEventSoundStarted, 0);
  ASSERT_TRUE(Eventually([&] { return owner.IsInCallback(); }));
  for (int32_t i = 1; i <= 12; ++i) events.SendCallbackMessage(kEventDtmfDigit, i);
  owner.OpenGate();
  ASSERT_TRUE(Eventually([&] { return owner.Count() == 13; }));
  const std::vector<COwner::SDelivery> got = owner.Deliveries();
  for (int32_t i = 1; i <= 12; ++i) EXPECT_EQ(got[i].value, i);
}

// True once the thread `id` names (0: not started yet) sleeps, looked at
// twice a millisecond apart: a call made on another thread is then under
// way and blocked. The gate of a held callback opens only after that: on a
// loaded machine a new thread may not even have started when a fixed time
// is up, and what it was to prevent would then rightly happen.
bool BlockedIn(const std::atomic<uint32_t>& id) {
  if (id == 0 || !Platform::IsThreadAsleep(id)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Platform::IsThreadAsleep(id);
}

// A second Start waits until the first thread has left the owner's callback
// and has ended; what that thread still had queued is dropped, and from
// then on one thread delivers, to the new callback only.
TEST(CallbackEvents, StartingAgainEndsTheEarlierThreadFirst) {
  COwner first, second;
  CCallbackEvents events;
  events.Start(&first, &COwner::OnEvent);
  first.HoldAtGate();
  events.SendCallbackMessage(kEventSoundStarted, 1);
  ASSERT_TRUE(Eventually([&] { return first.IsInCallback(); }));
  events.SendCallbackMessage(kEventSoundStarted, 2);  // queued behind the slow one

  std::atomic<uint32_t> restarter{0};
  auto restart = std::async(std::launch::async, [&] {
    restarter = static_cast<uint32_t>(::gettid());
    events.Start(&second, &COwner::OnEvent);
  });
  ASSERT_TRUE(Eventually([&] { return BlockedIn(restarter); }));
  EXPECT_EQ(restart.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "Start returned while the earlier thread was inside the callback";
  first.OpenGate();
  restart.get();
  EXPECT_FALSE(first.IsInCallback());

  events.SendCallbackMessage(kEventSoundStarted, 3);
  ASSERT_TRUE(Eventually([&] { return second.Count() == 1; }));
  EXPECT_EQ(second.Deliveries()[0].value, 3);
  EXPECT_EQ(first.Count(), 1u) << "the event queued for the earlier thread is dropped";
  ASSERT_TRUE(Eventually([] { return BusyPoolThreads() == 1; }));
}

// Events still queued when the owner goes are never delivered, whether the
// owner waits for a delivery under way or holds the framework lock that the
// events thread is waiting for.
TEST(CallbackEvents, NoCallbackFollowsTheEnd) {
  {
    SCOPED_TRACE("a delivery under way");
    COwner owner;
    auto events = std::make_unique<CCallbackEvents>();
    events->Start(&owner, &COwner::OnEvent);
    owner.HoldAtGate();
    events->SendCallbackMessage(kEventSoundEnded, 1);
    ASSERT_TRUE(Eventually([&] { return owner.IsInCallback(); }));
    for (int32_t i = 2; i <= 5; ++i) events->SendCallbackMessage(kEventSoundEnded, i);
    std::atomic<uint32_t> destroyer{0};
    auto destroy = std::async(std::launch::async, [&] {
      destroyer = static_cast<uint32_t>(::gettid());
      events.reset();
    });
    ASSERT_TRUE(Eventually([&] { return BlockedIn(destroyer); }));
    EXPECT_EQ(destroy.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the destructor returned during a delivery";
    owner.OpenGate();
    destroy.get();
    EXPECT_EQ(owner.Count(), 1u);
  }
  {
    SCOPED_TRACE("the owner holds the framework lock");
    COwner owner;
    auto events = std::make_unique<CCallbackEvents>();
    events->Start(&owner, &COwner::OnEvent);
    Ng::CFrameworkLock lock;
    Ng::CFrameworkLock nested;
    for (int32_t i = 1; i <= 5; ++i) events->SendCallbackMessage(kEventSoundEnded, i);
    events.reset();
    EXPECT_EQ(Ng::FrameworkLock().RecursionCount(), 2u) << "the lock is taken back as it was";
    EXPECT_EQ(owner.Count(), 0u);
  }
}

TEST(CallbackEvents, TheOwnerMayEndThePipelineFromItsOwnCallback) {
  COwner owner;
  auto events = std::make_unique<CCallbackEvents>();
  Platform::CEvent ended(Platform::CEvent::EReset::Manual);
  owner.afterDelivery = [&] {
    if (!events) return;
    events.reset();
    ended.Set();
  };
  events->Start(&owner, &COwner::OnEvent);
  events->SendCallbackMessage(kEventSoundReleased, 7);
  ASSERT_TRUE(ended.Wait(10'000));
  EXPECT_EQ(owner.Count(), 1u);
  ASSERT_TRUE(Eventually([] { return BusyPoolThreads() == 0; }));
}

TEST(CallbackEvents, WithoutARunningThreadEventsAreDropped) {
  COwner owner;
  CCallbackEvents events;
  events.SendCallbackMessage(kEventDtmfDigit, '1');
  events.CancelThread();
  events.Start(&owner, &COwner::OnEvent);
  events.CancelThread();
  events.SendCallbackMessage(kEventDtmfDigit, '2');
  events.Start(&owner, nullptr);
  events.SendCallbackMessage(kEventDtmfDigit, '3');
  events.Start(&owner, &COwner::OnEvent);
  events.SendCallbackMessage(kEventDtmfDigit, '4');
  ASSERT_TRUE(Eventually([&] { return owner.Count() == 1; }));
  EXPECT_EQ(owner.Deliveries()[0].value, '4');
}

}  // namespace
}  // namespace Zorv::Audio
