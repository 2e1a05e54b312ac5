#include "framework/LockUsageWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "platform/Clock.h"
#include "platform/CoarseCounter.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Synchronization {
namespace {

using Platform::CFakeClock;
using Platform::Eventually;

class CRecordingStatus final : public ILockUsageStatus {
 public:
  void SendLockUsageStatus(const SLockUsageStatus& status) override { sent.push_back(status); }
  std::vector<SLockUsageStatus> sent;
};

// The watch on its own lock and fake clock, with a timer service whose
// thread never runs: the test drives the checks.
class LockUsageWatch : public ::testing::Test {
 protected:
  LockUsageWatch() { sync.SetStatusSink(&status); }

  // The lock is held for heldMs of the next periodMs.
  void Period(uint64_t periodMs, uint64_t heldMs) {
    MeasuredCriticalSection& lock = sync.GetFrameworkLock();
    lock.Lock();
    clock.Advance(heldMs);
    lock.Unlock();
    clock.Advance(periodMs - heldMs);
  }
  // A check as the timer thread makes it: with the lock taken from free.
  void Check() {
    MeasuredCriticalSection& lock = sync.GetFrameworkLock();
    lock.Lock();
    sync.ITimersTimerExpired(TimersV2::kNoTimer, nullptr);
    lock.Unlock();
  }

  CFakeClock clock{1'000'000};
  MeasuredCriticalSection lock_{&clock};
  TimersV2::_Private::TimersImplementation timers{&clock};
  CSynchronization sync{&lock_, &timers};
  CRecordingStatus status;
};

TEST_F(LockUsageWatch, ClearThresholdFollowsTheRaiseThreshold) {
  struct Case {
    uint32_t threshold;
    uint32_t clear;
  };
  const Case cases[] = {{3, 0}, {5, 0}, {6, 1}, {50, 45}, {100, 95}};
  for (const Case& c : cases) {
    sync.StartLockUsageGuard(c.threshold);
    EXPECT_EQ(sync.GetRaiseThreshold(), c.threshold);
    EXPECT_EQ(sync.GetClearThreshold(), c.clear) << "threshold " << c.threshold;
  }
  // A running watch takes new thresholds without a second timer.
  EXPECT_TRUE(sync.IsGuardRunning());
  EXPECT_EQ(timers.GetTimerCount(), 1u);
  sync.StopLockUsageGuard();
  EXPECT_FALSE(sync.IsGuardRunning());
  EXPECT_EQ(timers.GetTimerCount(), 0u);
}

TEST_F(LockUsageWatch, RaisesAtTheThresholdAndClearsAtTheClearThreshold) {
  sync.StartLockUsageGuard(50);
  Check();  // first sample: a clear, no figures
  ASSERT_EQ(status.sent.size(), 1u);
  EXPECT_EQ(status.sent[0].statusNumber, kLockUsageStatusNumber);
  EXPECT_EQ(status.sent[0].type, kStatusTypeOk);
  EXPECT_EQ(sync.GetCheckCount(), 0u);

  struct Step {
    const char* name;
    uint64_t heldMs;
    uint32_t usage;
    bool raised;
    size_t statuses;
  };
  const Step steps[] = {
      {"below the threshold stays clear", 4900, 49, false, 1},
      {"exactly the threshold raises", 5000, 50, true, 2},
      {"between the thresholds stays raised", 4600, 46, true, 2},
      {"exactly the clear threshold clears", 4500, 45, false, 3},
      {"between the thresholds stays clear", 4700, 47, false, 3},
      {"far above raises again", 9000, 90, true, 4},
  };
  for (const Step& step : steps) {
    Period(10000, step.heldMs);
    Check();
    EXPECT_EQ(sync.GetUsagePercent(), step.usage) << step.name;
    EXPECT_EQ(sync.IsRaised(), step.raised) << step.name;
    EXPECT_EQ(status.sent.size(), step.statuses) << step.name;
  }
  const SLockUsageStatus& raise = status.sent[1];
  EXPECT_EQ(raise.type, kStatusTypeError);
  EXPECT_EQ(raise.thresholdPercent, 50u);
  EXPECT_EQ(raise.usagePercent, 50u);
  EXPECT_EQ(status.sent[2].type, kStatusTypeOk);
  EXPECT_EQ(sync.GetCheckCount(), 6u);
}

// Held ticks times 100 leaves 32 bits far below 100 % usage; a long period
// at 60 % must still read 60.
TEST_F(LockUsageWatch, ArithmeticIs64Bit) {
  sync.StartLockUsageGuard(50);
  Check();
  Period(200'000, 120'000);
  Check();
  EXPECT_EQ(sync.GetUsagePercent(), 60u);
  EXPECT_TRUE(sync.IsRaised());
}

TEST_F(LockUsageWatch, NewThresholdAppliesAtTheNextCheck) {
  sync.StartLockUsageGuard(50);
  Check();
  Period(10000, 3000);
  Check();
  EXPECT_FALSE(sync.IsRaised());
  sync.StartLockUsageGuard(30);
  Period(10000, 3000);
  Check();
  EXPECT_TRUE(sync.IsRaised());
  EXPECT_EQ(status.sent.back().thresholdPercent, 30u);
}

// The watch's periods start when it starts: time and holds while it was
// stopped do not count, nor the part of a hold in progress before the start.
TEST_F(LockUsageWatch, ARestartedWatchMeasuresFromItsStart) {
  sync.StartLockUsageGuard(50);
  Check();
  Period(10000, 2000);
  Check();
  EXPECT_EQ(sync.GetUsagePercent(), 20u);
  sync.StopLockUsageGuard();

  Period(50000, 50000);
  MeasuredCriticalSection& lock = sync.GetFrameworkLock();
  lock.Lock();
  clock.Advance(3000);
  sync.StartLockUsageGuard(50);  // under the lock, as the configuration starts it
  clock.Advance(1000);
  lock.Unlock();
  clock.Advance(9000);
  Check();
  EXPECT_EQ(sync.GetUsagePercent(), 10u);
  EXPECT_FALSE(sync.IsRaised());
}

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// On the kernel's coarse clock the watch measures without a thread or a
// timer of its own beyond its ten-second check: a hold across a clock step
// is measured, and starting the watch starts no thread.
TEST(LockUsageWatchOnTheCoarseClock, MeasuresWithoutAThreadOfItsOwn) {
  CFakeClock timerClock;
  TimersV2::_Private::TimersImplementation timers{&timerClock};  // its thread never starts
  MeasuredCriticalSection watched;
  CSynchronization sync{&watched, &timers};
  CRecordingStatus status;
  sync.SetStatusSink(&status);
  auto check = [&] {
    watched.Lock();
    sync.ITimersTimerExpired(TimersV2::kNoTimer, nullptr);
    watched.Unlock();
  };

  const size_t threads = ThreadCount();
  sync.StartLockUsageGuard(50);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(timers.GetTimerCount(), 1u);
  check();  // the first sample
  ASSERT_EQ(status.sent.size(), 1u);

  watched.Lock();
  const int64_t at = Platform::CoarseCounter();
  ASSERT_TRUE(Eventually([&] { return Platform::CoarseCounter() > at; }));
  watched.Unlock();
  EXPECT_GT(watched.HeldTicks(), 0u);
  EXPECT_GT(watched.LastHold(), 0);
  check();
  EXPECT_EQ(sync.GetCheckCount(), 1u);
  EXPECT_GT(sync.GetUsagePercent(), 0u);
  EXPECT_LE(sync.GetUsagePercent(), 100u);
  sync.StopLockUsageGuard();
  EXPECT_EQ(timers.GetTimerCount(), 0u);
}

class CFakeConfiguration final : public ILockUsageConfiguration {
 public:
  bool GetThreshold(uint32_t& percent) override {
    if (!present) return false;
    percent = value;
    return true;
  }
  void Register(Private::CSynchronizationConfig&) override { ++registered; }
  void Unregister(Private::CSynchronizationConfig&) override { --registered; }
  bool present = false;
  uint32_t value = 0;
  int registered = 0;
};

TEST_F(LockUsageWatch, ConfigurationChoosesTheThreshold) {
  CFakeConfiguration configuration;
  Private::CSynchronizationConfig config(&sync);
  config.SetConfiguration(&configuration);

  config.Start();  // value missing: the default
  EXPECT_EQ(sync.GetRaiseThreshold(), 50u);
  EXPECT_EQ(configuration.registered, 1);
  config.OnThresholdChanged(false, 70);
  EXPECT_EQ(sync.GetRaiseThreshold(), 70u);
  EXPECT_EQ(sync.GetClearThreshold(), 65u);
  config.OnThresholdChanged(true, 0);
  EXPECT_EQ(sync.GetRaiseThreshold(), 50u);
  EXPECT_EQ(timers.GetTimerCount(), 1u);
  config.Exit();
  EXPECT_FALSE(sync.IsGuardRunning());
  EXPECT_EQ(configuration.registered, 0);

  configuration.present = true;
  configuration.value = 20;
  config.Start();
  EXPECT_EQ(sync.GetRaiseThreshold(), 20u);
  config.Exit();
}

}  // namespace
}  // namespace Zorv::Ng::Synchronization
