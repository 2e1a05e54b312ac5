/*
 * Exercises the memory queue through a recording owner that writes down, per reader context, which
 * item or close it was told of. Test threads register readers and put items under the framework
 * lock, and the queue's worker calls the owner back with that lock held. A test must therefore
 * release the lock before it waits for a delivery. The cases cover the order of delivery, closing,
 * polling with TryGet, and destruction from both sides.
 */
#include "framework/queue/MemQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::MemQueue {
namespace {

using TQueue = CMemQueueInstance<std::unique_ptr<int>>;
constexpr auto kWait = std::chrono::seconds(30);

// Records what each reader (by its context) was told; guarded by the framework lock.
class COwner final : public IReader<std::unique_ptr<int>> {
 public:
  void OnItem(TAsyncReader<std::unique_ptr<int>>*, uintptr_t context, std::unique_ptr<int> item) override {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    events.push_back(std::to_string(context) + ":" + std::to_string(*item));
    // Runs ~CMemQueueInstance on the queue's own worker, which must return without waiting for
    // itself.
    if (destroyOnItem) queue.reset();
  }
  void OnClosed(TAsyncReader<std::unique_ptr<int>>*, uintptr_t context) override {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    events.push_back(std::to_string(context) + ":closed");
  }
  std::vector<std::string> Events() {
    CFrameworkLock lock;
    return events;
  }
  bool WaitFor(size_t count) {
    // Each poll takes the lock only briefly through Events(). A caller that held it would keep the
    // worker from delivering.
    return Platform::Eventually([&] { return Events().size() >= count; }, kWait);
  }
  std::vector<std::string> events;
  bool destroyOnItem = false;
  std::unique_ptr<TQueue> queue;
};

class MemQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { CFrameworkThreadPool::GetInstance().Init(); }
  void Put(TQueue& queue, int value) {
    CFrameworkLock lock;
    queue.Put(std::make_unique<int>(value));
  }
  void Read(TQueue& queue, uintptr_t context) {
    CFrameworkLock lock;
    queue.AsyncRead(&owner_, context);
  }
  // Readers keep a bare pointer to it, so it must outlive the queues; those local to a test body
  // do go first.
  COwner owner_;
};

TEST_F(MemQueueTest, ReadersGetItemsInOrderOfRegistrationAndArrival) {
  TQueue queue;
  Put(queue, 1);
  Put(queue, 2);
  Read(queue, 10);  // items waiting: the first at once
  ASSERT_TRUE(owner_.WaitFor(1));
  Read(queue, 11);
  Read(queue, 12);  // one item left for two readers: the first registered gets it
  ASSERT_TRUE(owner_.WaitFor(2));
  Put(queue, 3);
  ASSERT_TRUE(owner_.WaitFor(3));
  EXPECT_EQ(owner_.Events(), (std::vector<std::string>{"10:1", "11:2", "12:3"}));
  CFrameworkLock lock;
  EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(MemQueueTest, ClosingDeliversWhatIsLeftBeforeTellingTheReadersStillWaiting) {
  TQueue queue;
  {
    CFrameworkLock lock;  // all at once: the worker sees them together
    queue.Put(std::make_unique<int>(1));
    queue.AsyncRead(&owner_, 20);
    queue.AsyncRead(&owner_, 21);
    queue.AsyncRead(&owner_, 22);
    queue.Close();
  }
  ASSERT_TRUE(owner_.WaitFor(3));
  // One item for three readers: 20 gets it, and 21 and 22 learn of the close in order of
  // registration.
  EXPECT_EQ(owner_.Events(), (std::vector<std::string>{"20:1", "21:closed", "22:closed"}));
  EXPECT_TRUE(Platform::Eventually([&] { return queue.WorkerEnded(); }, kWait));
}

TEST_F(MemQueueTest, TryGetTakesItemsThenReportsEmptyThenClosedAndTheWorkerEnds) {
  TQueue queue;
  Put(queue, 7);
  CFrameworkLock lock;
  std::unique_ptr<int> item;
  EXPECT_EQ(queue.TryGet(item), _Private::kItem);
  EXPECT_EQ(*item, 7);
  EXPECT_EQ(queue.TryGet(item), _Private::kEmpty);
  queue.Close();
  EXPECT_EQ(queue.TryGet(item), _Private::kClosed);
  // Once woken, the worker takes the framework lock before it can end, so holding it here would
  // make the wait below fail.
  CFrameworkUnlock unlock;
  EXPECT_TRUE(Platform::Eventually([&] { return queue.WorkerEnded(); }, kWait));
}

TEST_F(MemQueueTest, AQueueDestroyedWhileItsWorkerDeliversOrByItsOwnCallbackLeavesNothingBehind) {
  // Destroyed from its own worker's callback.
  owner_.queue = std::make_unique<TQueue>();
  owner_.destroyOnItem = true;
  {
    CFrameworkLock lock;
    owner_.queue->AsyncRead(&owner_, 30);
    owner_.queue->Put(std::make_unique<int>(1));
  }
  ASSERT_TRUE(owner_.WaitFor(1));
  EXPECT_TRUE(Platform::Eventually(
      [&] {
        CFrameworkLock lock;
        return owner_.queue == nullptr;
      },
      kWait));
  // Destroyed by another thread, with the framework lock held, while its
  // worker has a delivery to make and items still queued.
  for (int round = 0; round < 20; ++round) {
    auto queue = std::make_unique<TQueue>();
    CFrameworkLock lock;
    queue->AsyncRead(&owner_, 40);
    queue->Put(std::make_unique<int>(round));
    queue->Put(std::make_unique<int>(round + 100));
    // The lock was held since AsyncRead, so the worker can deliver only when the destructor gives
    // it up. Whether it still does is a race, so context 40 is not checked. With one reader for
    // two items, at least one item is destroyed with the queue.
    queue.reset();
  }
}

}  // namespace
}  // namespace Zorv::Ng::MemQueue
