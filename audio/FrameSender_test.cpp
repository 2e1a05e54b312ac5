/*
 * Posts payloads tagged in their first byte to a CFrameSender and compares what its callbacks
 * recorded. Both callbacks write to one shared recorder, which the fixture empties before each
 * test. A test that holds the framework lock keeps the sending thread from delivering, so it can
 * build an exact queue and let it drain by releasing the lock.
 */
#include "audio/FrameSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

// What an owner was handed: (context, channel, first byte), and whether the
// framework lock was held.
struct SOwner {
  std::mutex mutex;
  std::vector<std::tuple<void*, int, uint8_t>> got;
  // Turns false at the first delivery made without the lock and stays so until Reset.
  bool lockHeld = true;

  static void OnFrame(void* context, uint8_t* data, int) { Owner().Take(context, -1, data[0]); }
  static void OnConferenceFrame(void* context, int channel, uint8_t* data, int) {
    Owner().Take(context, channel, data[0]);
  }
  void Take(void* context, int channel, uint8_t first) {
    std::lock_guard lock(mutex);
    got.emplace_back(context, channel, first);
    lockHeld = lockHeld && Ng::FrameworkLock().IsHeldByCurrentThread();
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return got.size();
  }
  // The contexts are bare tags, not recorders, so the static callbacks find the record here.
  static SOwner& Owner() {
    static SOwner owner;
    return owner;
  }
  void Reset() {
    std::lock_guard lock(mutex);
    got.clear();
    lockHeld = true;
  }
};

int kCall = 0, kOther = 0;  // two owners' contexts

CFrameSender::STarget ToCall() { return {&SOwner::OnFrame, nullptr, &kCall, -1}; }
CFrameSender::STarget ToChannel(int channel) { return {nullptr, &SOwner::OnConferenceFrame, &kOther, channel}; }

// The value is the first byte and the other 159 are zero. The sender copies the packet, so this
// local buffer may go on return.
bool Post(CFrameSender& sender, const CFrameSender::STarget& target, uint8_t value) {
  uint8_t packet[160] = {value};
  return sender.Post(target, packet, sizeof packet);
}

class FrameSenderTest : public ::testing::Test {
 protected:
  FrameSenderTest() { SOwner::Owner().Reset(); }
  SOwner& owner_ = SOwner::Owner();
};

TEST_F(FrameSenderTest, PayloadsReachTheirCallbacksInOrderUnderTheFrameworkLock) {
  CFrameSender sender;
  EXPECT_FALSE(Post(sender, ToCall(), 1)) << "no thread yet";
  ASSERT_TRUE(sender.Start());
  for (uint8_t i = 0; i < 10; ++i) EXPECT_TRUE(Post(sender, i % 2 ? ToChannel(7) : ToCall(), i));
  ASSERT_TRUE(Platform::Eventually([&] { return owner_.Count() == 10; }, std::chrono::seconds(20)));
  for (uint8_t i = 0; i < 10; ++i) {
    // Read without the mutex: Count has seen all ten and nothing more is posted, so the sending
    // thread no longer writes here.
    const auto& [context, channel, first] = owner_.got[i];
    EXPECT_EQ(first, i);
    EXPECT_EQ(context, i % 2 ? static_cast<void*>(&kOther) : static_cast<void*>(&kCall));
    EXPECT_EQ(channel, i % 2 ? 7 : -1);
  }
  EXPECT_TRUE(owner_.lockHeld);
  EXPECT_EQ(sender.Dropped(), 0u);
  uint8_t tooLong[CFrameSender::kPacketBytes + 1] = {};
  EXPECT_FALSE(sender.Post(ToCall(), tooLong, sizeof tooLong));
}

// While someone holds the framework lock the payloads wait; a full queue
// keeps the newest two seconds and counts what gave way.
TEST_F(FrameSenderTest, PayloadsWaitForTheLockAndAFullQueueKeepsTheNewest) {
  CFrameSender sender;
  ASSERT_TRUE(sender.Start());
  {
    Ng::CFrameworkLock lock;
    // The thread takes no payload without the lock, so 105 posts meet 100 slots: values 100 to 104
    // push out 0 to 4, leaving 5 to 104 and a drop count of 5.
    for (int i = 0; i < 105; ++i) EXPECT_TRUE(Post(sender, ToCall(), static_cast<uint8_t>(i)));
    EXPECT_EQ(owner_.Count(), 0u);
  }
  ASSERT_TRUE(Platform::Eventually([&] { return owner_.Count() == CFrameSender::kSlots; }, std::chrono::seconds(20)));
  EXPECT_EQ(std::get<2>(owner_.got.front()), 5);
  EXPECT_EQ(std::get<2>(owner_.got.back()), 104);
  EXPECT_EQ(sender.Dropped(), 5u);
}

// Once Forget, Clear or Stop has returned, what was queued for its owners
// is not delivered.
TEST_F(FrameSenderTest, ForgetClearAndStopLeaveNothingQueuedToDeliver) {
  CFrameSender sender;
  ASSERT_TRUE(sender.Start());
  {
    Ng::CFrameworkLock lock;
    Post(sender, ToCall(), 1);
    Post(sender, ToChannel(3), 2);
    Post(sender, ToCall(), 3);
    // The lock is recursive, so Forget can take it again here. Payloads 1 and 3 go; 2 belongs to
    // the other context and stays.
    sender.Forget(&kCall);
  }
  ASSERT_TRUE(Platform::Eventually([&] { return owner_.Count() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(std::get<2>(owner_.got[0]), 2);
  {
    Ng::CFrameworkLock lock;
    Post(sender, ToCall(), 4);
    sender.Clear();
    // Clear leaves the thread running, so this later payload still arrives.
    Post(sender, ToCall(), 5);
  }
  ASSERT_TRUE(Platform::Eventually([&] { return owner_.Count() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(std::get<2>(owner_.got[1]), 5);
  {
    Ng::CFrameworkLock lock;
    Post(sender, ToCall(), 6);
    sender.Stop();  // gives the lock up while the thread ends
  }
  // Stop has detached the run, so Post has nothing to queue into.
  EXPECT_FALSE(Post(sender, ToCall(), 7));
  EXPECT_EQ(owner_.Count(), 2u);
}

}  // namespace
}  // namespace Zorv::Audio
