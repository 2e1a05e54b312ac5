/*
 * Exercises the bus through a receiver that keeps what it is handed and a payload that counts its
 * own destruction. Together they show where a payload is at each moment: still queued, held by the
 * receiver or freed. The cases cover order, ownership, posting from several threads and
 * visibility.
 */
#include "engine/bus/NotificationBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Zorv::Engine {
namespace {

// A payload that counts its own destruction, so a test sees where it died.
struct SCounted {
  explicit SCounted(std::atomic<int>* deaths) : deaths_(deaths) {}
  // The moved-from object gives up its counter, so the moves through MakePayload and the queue
  // count no death; only the last holder does.
  SCounted(SCounted&& other) noexcept : deaths_(other.deaths_) { other.deaths_ = nullptr; }
  ~SCounted() {
    if (deaths_ != nullptr) ++*deaths_;
  }
  std::atomic<int>* deaths_;
};

class CReceiver final : public INotificationReceiver {
 public:
  void Receive(WindowId window, SNotification notification) override {
    windows.push_back(window);
    codes.push_back(notification.wParam);
    // Holding on to the payload separates delivered from freed: the death count cannot rise until
    // a test clears this list.
    kept.push_back(std::move(notification.payload));
  }
  std::vector<WindowId> windows;
  std::vector<uint32_t> codes;
  std::vector<std::unique_ptr<INotificationPayload>> kept;
};

TEST(NotificationBus, PostQueuesAndDeliverHandsOverInOrder) {
  CNotificationBus bus;
  CReceiver main, other;
  const WindowId a = bus.Register(&main);
  const WindowId b = bus.Register(&other);
  EXPECT_NE(a, b);
  EXPECT_TRUE(bus.Post(a, 100, 1, 0, nullptr));
  EXPECT_TRUE(bus.Post(b, 100, 2, 0, MakePayload(std::string("text"))));
  EXPECT_TRUE(bus.Post(a, 100, 3, 0, nullptr));
  // Nothing reaches a window before the shell delivers.
  EXPECT_TRUE(main.codes.empty());
  EXPECT_EQ(bus.Deliver(), 3u);
  EXPECT_EQ(main.codes, (std::vector<uint32_t>{1, 3}));
  ASSERT_EQ(other.kept.size(), 1u);
  EXPECT_EQ(*PayloadValue<std::string>(other.kept[0].get()), "text");
  EXPECT_EQ(bus.Deliver(), 0u);
}

// Every way a payload can end, and that it ends exactly once.
TEST(NotificationBus, PayloadOwnershipPassesExactlyOnce) {
  struct SCase {
    const char* name;
    bool registerWindow;
    bool unregisterBeforeDelivery;
    bool deliver;
    int deathsBeforeReceiverDrops;  // deaths before the receiver lets go of what it got
  };
  const SCase cases[] = {
      {"post to an id never registered frees at once", false, false, false, 1},
      {"queued then window left frees at unregister", true, true, false, 1},
      {"delivered payload belongs to the receiver", true, false, true, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> deaths{0};
    CReceiver receiver;
    {
      CNotificationBus bus;
      // The bus is new and has handed out no id, so 77 is unknown to it.
      const WindowId window = c.registerWindow ? bus.Register(&receiver) : WindowId{77};
      const bool posted = bus.Post(window, 1, 2, 0, MakePayload(SCounted(&deaths)));
      EXPECT_EQ(posted, c.registerWindow);
      if (c.unregisterBeforeDelivery) bus.Unregister(window);
      if (c.deliver) bus.Deliver();
      // Checked while the bus still lives: a refused post and an unregistered window have each
      // freed the payload by now, whereas a delivered one sits in receiver.kept.
      EXPECT_EQ(deaths.load(), c.deathsBeforeReceiverDrops);
    }
    // The bus is gone by now, so a payload that survived belongs to the receiver alone. For the
    // first two cases the list is empty and the count must stay at 1, which would show a second
    // destruction.
    receiver.kept.clear();
    EXPECT_EQ(deaths.load(), 1);
  }
}

TEST(NotificationBus, PostsFromManyThreadsNeverWaitForDelivery) {
  CNotificationBus bus;
  CReceiver receiver;
  const WindowId window = bus.Register(&receiver);
  std::atomic<int> deaths{0};
  constexpr int kThreads = 4, kPosts = 250;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives the threads, which are joined below.
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) bus.Post(window, 1, static_cast<uint32_t>(t), i, MakePayload(SCounted(&deaths)));
    });
  }
  // Delivery runs on this thread alone, so the receiver's vectors need no lock. The loop ends at 4
  // * 250 = 1000 deliveries, however the posts interleave.
  size_t delivered = 0;
  while (delivered < kThreads * kPosts) delivered += bus.Deliver();
  for (std::thread& poster : posters) poster.join();
  EXPECT_EQ(receiver.codes.size(), static_cast<size_t>(kThreads * kPosts));
  EXPECT_EQ(deaths.load(), 0);
  receiver.kept.clear();
  EXPECT_EQ(deaths.load(), kThreads * kPosts);
}

TEST(NotificationBus, VisibilityIsTracked) {
  CNotificationBus bus;
  CReceiver receiver;
  // A hidden window is still registered, so IsWindow and IsWindowVisible must differ here.
  const WindowId window = bus.Register(&receiver, false);
  EXPECT_TRUE(bus.IsWindow(window));
  EXPECT_FALSE(bus.IsWindowVisible(window));
  bus.SetVisible(window, true);
  EXPECT_TRUE(bus.IsWindowVisible(window));
  bus.Unregister(window);
  EXPECT_FALSE(bus.IsWindow(window));
  EXPECT_FALSE(bus.Post(window, 1, 1, 0, nullptr));
}

}  // namespace
}  // namespace Zorv::Engine
