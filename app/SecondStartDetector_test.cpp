/*
 * Runs the whole path of a notice inside one process: a real instance channel receives what
 * SecondApplicationStarted sends, passes it to SignalStarted, and a pooled worker calls a
 * recording listener. The tests wait on two counters, notices heard by the channel and callbacks
 * seen by the listener, and join the pool before they check a final count.
 */
#include "app/SecondStartDetector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/InstanceChannel.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::App::SecondApplicationStartDetector {
namespace {

class CListener final : public ISecondApplicationStartDetector {
 public:
  void ISecondApplicationStartDetector_Detected(CSecondApplicationStartDetector* detector, uintptr_t context) override {
    // Runs on the detector's worker while the test thread waits, so the fields are written under
    // the mutex; once WaitFor has seen the count, the test may read them directly.
    std::lock_guard lock(mutex_);
    lockHeld = Ng::FrameworkLock().IsHeldByCurrentThread();
    lastDetector = detector;
    lastContext = context;
    ++count;
    changed_.notify_all();
  }
  bool WaitFor(int wanted) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a callback that came before the wait began; after ten seconds
    // without enough callbacks the answer is false.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count >= wanted; });
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count;
  }

  bool lockHeld = false;
  CSecondApplicationStartDetector* lastDetector = nullptr;
  uintptr_t lastContext = 0;
  int count = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The running client's channel passes notices on as the application does.
class CNotices final : public IInstanceChannelReceiver {
 public:
  void HandOverArrived(const SHandOver& handOver) override {
    if (handOver.kind == EHandOver::kSecondStart) SignalStarted(handOver.text);
    // Counted after SignalStarted returns, so a test that has seen the count knows that the signal
    // was already set or the notice dropped.
    ++heard;
  }
  std::atomic<int> heard{0};
};

class SecondStartDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the channel's path is asked for, so that a path built from this variable lies in
    // the test's own folder.
    ASSERT_TRUE(Platform::SetEnv("XDG_RUNTIME_DIR", folder_.Path()));
    pool_.Init();
    ASSERT_TRUE(channel_.Start(InstanceChannelPath("Plovik"), notices_));
  }
  void TearDown() override {
    // Stopped first so that no notice arrives during the join. A worker leaves its endless wait
    // only when cancelled, so each test must cancel what it started.
    channel_.Stop();
    pool_.JoinAll();  // every cancelled detector's worker has ended and deleted it
  }
  bool WaitForNotices(int wanted) {
    // At most 2000 sleeps of 5 ms, about ten seconds.
    for (int i = 0; i < 2000 && notices_.heard < wanted; ++i) Platform::SleepMs(5);
    return notices_.heard >= wanted;
  }

  Platform::CTestTempFolder folder_;
  Ng::CFrameworkThreadPool pool_;
  CNotices notices_;
  CInstanceChannel channel_;
};

TEST_F(SecondStartDetectorTest, ASecondStartReachesTheListenerWithItsContext) {
  CListener listener;
  CSecondApplicationStartDetector* handle = nullptr;
  StartDetecting(&listener, 77, handle, "Plovik", pool_);
  ASSERT_NE(handle, nullptr);
  CSecondApplicationStartDetector* const detector = handle;

  ASSERT_TRUE(SecondApplicationStarted("Plovik"));
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_EQ(listener.lastDetector, detector);
  EXPECT_EQ(listener.lastContext, 77u);
  EXPECT_TRUE(listener.lockHeld);
  // Each notice wakes it once.
  ASSERT_TRUE(SecondApplicationStarted("Plovik"));
  ASSERT_TRUE(listener.WaitFor(2));

  CancelDetecting(handle);
  EXPECT_EQ(handle, nullptr);
  CancelDetecting(handle);  // a second cancel of the null handle does nothing
  ASSERT_TRUE(SecondApplicationStarted("Plovik"));
  // Two notices were reported and the third came after the cancel: the channel hears 3, the
  // listener stays at 2.
  ASSERT_TRUE(WaitForNotices(3));
  pool_.JoinAll();
  EXPECT_EQ(listener.Count(), 2);
}

TEST_F(SecondStartDetectorTest, ANoticeNobodyDetectsIsLost) {
  ASSERT_TRUE(SecondApplicationStarted("Plovik"));
  // Without this wait the first notice could arrive after the detector has registered, and would
  // then be counted too.
  ASSERT_TRUE(WaitForNotices(1));
  CListener listener;
  CSecondApplicationStartDetector* handle = nullptr;
  StartDetecting(&listener, 0, handle, "Plovik", pool_);
  // A notice of another name does not wake it either.
  SignalStarted(CSecondApplicationStartDetector::SignalEventName("Other"));
  ASSERT_TRUE(SecondApplicationStarted("Plovik"));
  ASSERT_TRUE(listener.WaitFor(1));
  CancelDetecting(handle);
  pool_.JoinAll();
  EXPECT_EQ(listener.Count(), 1);
}

TEST_F(SecondStartDetectorTest, TwoDetectorsOfOneNameShareEachNotice) {
  CListener first, second;
  CSecondApplicationStartDetector* a = nullptr;
  CSecondApplicationStartDetector* b = nullptr;
  StartDetecting(&first, 1, a, "Plovik", pool_);
  StartDetecting(&second, 2, b, "Plovik", pool_);
  ASSERT_TRUE(SecondApplicationStarted("Plovik"));
  ASSERT_TRUE(WaitForNotices(1));
  for (int i = 0; i < 2000 && first.Count() + second.Count() == 0; ++i) Platform::SleepMs(5);
  CancelDetecting(a);
  CancelDetecting(b);
  pool_.JoinAll();
  // Either worker may win the notice, so only the sum is fixed.
  EXPECT_EQ(first.Count() + second.Count(), 1);
}

}  // namespace
}  // namespace Zorv::App::SecondApplicationStartDetector
