/*
 * Posts and sends messages to a small popup window and checks where, when and in what order they
 * arrive, and that each payload is freed once. CReceiver logs what it gets and then calls a hook
 * that a test may set; SCounted payloads add to an atomic counter when they die. Posted messages
 * need a running event loop, so the tests spin one with WaitFor until the log or the pending count
 * shows the expected state.
 */
#include "ui/platform/AppMessage.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {
namespace {

// A window's own message, as a program names one.
constexpr uint32_t kBringToFront = kAppMessage + 33;

// A payload that counts its own destruction, so a test sees that it died.
struct SCounted {
  SCounted(std::atomic<int>* deaths, int thread, int sequence) : deaths(deaths), thread(thread), sequence(sequence) {}
  // Moving clears the source's pointer, so the temporary handed to MakePayload dies uncounted and
  // one payload adds exactly one death however often it is moved.
  SCounted(SCounted&& other) noexcept : deaths(other.deaths), thread(other.thread), sequence(other.sequence) {
    other.deaths = nullptr;
  }
  ~SCounted() {
    if (deaths != nullptr) ++*deaths;
  }
  std::atomic<int>* deaths;
  int thread;
  int sequence;
};

class CReceiver final : public CWindow {
 public:
  CReceiver() { EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 50, 50), kPopupFrameless, kNoWindow)); }

  std::vector<std::pair<int, int>> received;  // (thread, sequence)
  std::vector<uint32_t> messages;
  std::vector<uintptr_t> wParams;
  std::function<void(SAppMessage&)> onMessage;

 protected:
  // Everything is logged before the hook runs. The hook may take the payload away, or open a modal
  // loop in which further messages arrive, and the log must still show arrival order.
  intptr_t OnMessage(SAppMessage& message) override {
    messages.push_back(message.message);
    wParams.push_back(message.wParam);
    if (const SCounted* counted = message.Payload<SCounted>(); counted != nullptr) {
      received.emplace_back(counted->thread, counted->sequence);
    }
    if (onMessage) onMessage(message);
    // Doubling gives the sender a result it can recognise: a wParam of 21 answers 42.
    return static_cast<intptr_t>(message.wParam * 2);
  }
};

TEST(AppMessage, PostsFromFourThreadsArriveInOrderOnTheGuiThread) {
  UiTest::Application();
  CReceiver receiver;
  const WindowId id = receiver.GetId();
  constexpr int kThreads = 4;
  constexpr int kPosts = 10000;
  std::atomic<int> deaths{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        ASSERT_TRUE(
            PostAppMessage(id, kAppMessage + 5, static_cast<uintptr_t>(t), i, MakePayload(SCounted(&deaths, t, i))));
      }
    });
  }
  // The log is a plain vector without a lock; that works because posted messages are delivered on
  // the GUI thread, which is also the one reading it here.
  ASSERT_TRUE(UiTest::WaitFor([&] { return receiver.received.size() == kThreads * kPosts; }, 60000));
  for (std::thread& poster : posters) poster.join();

  // Order is promised per posting thread, not between threads, so each thread has its own next
  // expected sequence number. A lost, doubled or swapped message breaks the count for its thread.
  std::vector<int> next(kThreads, 0);
  for (const auto& [thread, sequence] : receiver.received) {
    ASSERT_EQ(sequence, next[thread]) << "thread " << thread;
    ++next[thread];
  }
  EXPECT_EQ(deaths.load(), kThreads * kPosts);  // every payload freed after its delivery
  EXPECT_EQ(PendingAppMessages(), 0u);
}

TEST(AppMessage, PostToAWindowThatIsGoneFreesThePayload) {
  UiTest::Application();
  std::atomic<int> deaths{0};
  WindowId id = kNoWindow;
  {
    CReceiver receiver;
    id = receiver.GetId();
    // Queued while the window lives, then the window goes before delivery.
    ASSERT_TRUE(PostAppMessage(id, kAppMessage + 1, 0, 0, MakePayload(SCounted(&deaths, 0, 0))));
    ASSERT_TRUE(PostAppMessage(id, kAppMessage + 1, 0, 0, MakePayload(SCounted(&deaths, 0, 1))));
  }
  EXPECT_FALSE(IsWindow(id));
  EXPECT_TRUE(UiTest::WaitFor([&] { return PendingAppMessages() == 0; }));
  EXPECT_EQ(deaths.load(), 2);

  // Posted to an id that no longer names a window: refused, freed at once.
  EXPECT_FALSE(PostAppMessage(id, kAppMessage + 1, 0, 0, MakePayload(SCounted(&deaths, 0, 2))));
  EXPECT_EQ(deaths.load(), 3);
  EXPECT_FALSE(PostAppMessage(kNoWindow, kAppMessage + 1, 0, 0, MakePayload(SCounted(&deaths, 0, 3))));
  EXPECT_EQ(deaths.load(), 4);
}

TEST(AppMessage, ReceiverMayKeepThePayload) {
  UiTest::Application();
  // The counter is declared before the receiver and the kept payload, so it outlives both and a
  // late death still has somewhere to count.
  std::atomic<int> deaths{0};
  CReceiver receiver;
  std::unique_ptr<IMessagePayload> kept;
  receiver.onMessage = [&](SAppMessage& message) { kept = message.TakePayload(); };
  ASSERT_TRUE(PostAppMessage(receiver.GetId(), kAppMessage + 6, 0, 0, MakePayload(SCounted(&deaths, 0, 0))));
  ASSERT_TRUE(UiTest::WaitFor([&] { return kept != nullptr; }));
  EXPECT_EQ(deaths.load(), 0);
  kept.reset();
  EXPECT_EQ(deaths.load(), 1);
}

TEST(AppMessage, SendNotifyRunsAtOnceOnTheGuiThreadAndQueuesFromOthers) {
  UiTest::Application();
  CReceiver receiver;
  EXPECT_TRUE(SendNotifyAppMessage(receiver.GetId(), kBringToFront));
  ASSERT_EQ(receiver.messages.size(), 1u);  // ran before the call returned

  std::thread other([&] { EXPECT_TRUE(SendNotifyAppMessage(receiver.GetId(), kBringToFront, 7)); });
  // Joining blocks the GUI thread without running its event loop, so the second message must still
  // be queued afterwards. A call that waited for delivery would hang here.
  other.join();
  EXPECT_EQ(receiver.messages.size(), 1u);  // not yet: it waits in the queue
  EXPECT_TRUE(UiTest::WaitFor([&] { return receiver.messages.size() == 2; }));
}

TEST(AppMessage, SendAnswersTheReceiversResultOnlyOnTheGuiThread) {
  UiTest::Application();
  CReceiver receiver;
  EXPECT_EQ(SendAppMessage(receiver.GetId(), kLinkClickedMessage, 21), 42);
  // Starting at -1 shows that the 0 checked below really came from the call.
  intptr_t fromOther = -1;
  std::thread other([&] { fromOther = SendAppMessage(receiver.GetId(), kLinkClickedMessage, 21); });
  other.join();
  EXPECT_EQ(fromOther, 0);
  EXPECT_EQ(receiver.messages.size(), 1u);
}

TEST(AppMessage, ModalLoopOfAReceiverDeliversTheRestInOrder) {
  UiTest::Application();
  CReceiver receiver;
  QDialog modal;
  receiver.onMessage = [&](SAppMessage& message) {
    if (message.wParam == 1) modal.exec();  // the following messages arrive in here
    if (message.wParam == 3) modal.done(0);
  };
  for (uintptr_t n = 1; n <= 3; ++n) ASSERT_TRUE(PostAppMessage(receiver.GetId(), kAppMessage, n));
  // The third message is logged before its hook closes the dialog, so the count alone could be met
  // while the modal loop still runs; the visibility test waits for that loop to end.
  ASSERT_TRUE(UiTest::WaitFor([&] { return receiver.messages.size() == 3 && !modal.isVisible(); }));
  EXPECT_EQ(receiver.wParams, (std::vector<uintptr_t>{1, 2, 3}));
  EXPECT_EQ(PendingAppMessages(), 0u);
}

TEST(AppMessage, RegisteredNamesKeepTheirNumbers) {
  const uint32_t first = RegisterAppMessage("calvanet protocol");
  EXPECT_GE(first, kFirstRegisteredMessage);
  EXPECT_EQ(RegisterAppMessage("calvanet protocol"), first);
  // Names are compared with case, so the same words in other capitals get another number.
  EXPECT_NE(RegisterAppMessage("Calvanet Protocol"), first);
  EXPECT_EQ(RegisterAppMessage(""), 0u);
}

}  // namespace
}  // namespace Zorv::Ui
