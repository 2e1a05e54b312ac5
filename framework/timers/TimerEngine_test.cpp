#include "framework/timers/TimerEngine.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/SteppedClock.h"
#include "framework/trace/Trace.h"

namespace Zorv {
namespace {

using Ng::CFrameworkLock;

struct SFired {
  uint32_t* item;
  uint64_t at;
};

class COwner final : public CTimerBase {
 public:
  explicit COwner(Ng::Testing::CSteppedClock& clock) : clock_(clock) {}
  void TimerHandler(uint32_t* item) override {
    fired.push_back({item, clock_.NowMs()});
    if (action) action(item);
  }
  const char* GetTimerName(const uint32_t* item) override {
    if (item == &a) return "A";
    if (item == &b) return "B";
    if (item == &c) return "C";
    return "Unknown";
  }
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  std::vector<SFired> fired;  // written by the engine thread under the framework lock
  std::function<void(uint32_t*)> action;

 private:
  Ng::Testing::CSteppedClock& clock_;
};

class TimerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Start(&Ng::FrameworkLock());
    ASSERT_TRUE(clock.Settle());
  }
  void TearDown() override { engine.Stop(); }

  void RunTo(uint64_t ms) {
    while (clock.NowMs() < ms) {
      ASSERT_TRUE(clock.Settle());
      clock.Advance(1);
    }
    ASSERT_TRUE(clock.Settle());
  }
  void Start(uint32_t* item, uint32_t timeout, bool repeating = false, COwner* by = nullptr) {
    CFrameworkLock lock;
    engine.StartTimer(by ? by : &owner, item, timeout, repeating);
  }
  template <typename F>
  void Locked(F f) {
    CFrameworkLock lock;
    f();
  }
  std::vector<uint64_t> FiredAt() {
    CFrameworkLock lock;
    std::vector<uint64_t> at;
    for (const SFired& f : owner.fired) at.push_back(f.at);
    return at;
  }
  std::vector<uint32_t*> FiredItems() {
    CFrameworkLock lock;
    std::vector<uint32_t*> items;
    for (const SFired& f : owner.fired) items.push_back(f.item);
    return items;
  }

  Ng::Testing::CSteppedClock clock;
  CTimerEngine engine{&clock};
  COwner owner{clock};
};

// A timer fires when the engine clock is at most 10 ms before its expiry:
// a system wait that ends up to 10 ms early still fires it, a wait that
// ends on time fires it on time.
TEST_F(TimerEngineTest, FiresWithinTheEarlyTolerance) {
  struct Case {
    uint64_t earlyWake;
    uint64_t firesAt;
  };
  for (const Case& c : {Case{0, 1000}, Case{10, 990}}) {
    const uint64_t start = clock.NowMs();
    clock.SetEarlyWake(c.earlyWake);
    Start(&owner.a, 1000);
    RunTo(start + c.firesAt - 1);
    EXPECT_TRUE(FiredAt().empty()) << "early wake " << c.earlyWake;
    RunTo(start + c.firesAt);
    EXPECT_EQ(FiredAt(), std::vector<uint64_t>{start + c.firesAt}) << "early wake " << c.earlyWake;
    Locked([&] { owner.fired.clear(); });
  }
}

// The clock moves on between the engine thread's reading and its wait: the
// timer still fires at its expiry, not that much later.
TEST_F(TimerEngineTest, ClockMovingBeforeTheWaitDoesNotDelayTheTimer) {
  clock.AdvanceAfterNextReadElsewhere(60);
  Start(&owner.a, 100);
  RunTo(100);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{100});
}

// Equal expiries fire in arming order, not item order. A repeating timer
// keeps its arming number, so it stays ahead of a timer armed after it for
// the same expiry.
TEST_F(TimerEngineTest, EqualExpiriesFireInArmingOrder) {
  Start(&owner.c, 100, true);
  Start(&owner.b, 100);
  Start(&owner.a, 100);
  owner.action = [&](uint32_t* item) {
    if (item == &owner.a) engine.StartTimer(&owner, &owner.b, 100, false);  // expiry 200, armed later
  };
  RunTo(200);
  EXPECT_EQ(FiredItems(), (std::vector<uint32_t*>{&owner.c, &owner.b, &owner.a, &owner.c, &owner.b}));
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{100, 100, 100, 200, 200}));
  Locked([&] { engine.StopTimer(&owner.c); });
}

TEST_F(TimerEngineTest, PauseKeepsTheRemainingTime) {
  Start(&owner.a, 1000);
  RunTo(300);
  Locked([&] { engine.PauseTimer(&owner.a); });
  RunTo(5300);
  Locked([&] {
    EXPECT_TRUE(engine.IsTimerRunning(&owner.a));
    engine.ResumeTimer(&owner.a);
  });
  RunTo(6100);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{6000});
}

// Paused after its expiry (the engine thread could not fire it meanwhile),
// a timer keeps no time and fires as soon as it resumes.
TEST_F(TimerEngineTest, PausedWhenDueResumesAtOnce) {
  Start(&owner.a, 100);
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    clock.Advance(150);
    engine.PauseTimer(&owner.a);
    engine.ResumeTimer(&owner.a);
  }
  ASSERT_TRUE(clock.Settle());
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{150});
}

// The engine keeps an explicit paused state: a timer that pauses itself in
// its handler is not re-armed by the engine, even when its remaining time
// happens to equal the fired expiry (here 10 ms at engine time 0).
TEST_F(TimerEngineTest, TimerPausedInItsHandlerStaysPaused) {
  clock.SetEarlyWake(10);
  owner.action = [&](uint32_t* item) { engine.PauseTimer(item); };
  Start(&owner.a, 10, true);
  RunTo(100);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{0});
  // Before the resume: the engine thread computes its wait as soon as the
  // resume wakes it, and with waits still ending 10 ms early the resumed
  // timer would fire at once.
  clock.SetEarlyWake(0);
  Locked([&] {
    EXPECT_TRUE(engine.IsTimerRunning(&owner.a));
    owner.action = nullptr;
    engine.ResumeTimer(&owner.a);  // the 10 ms it had left
  });
  RunTo(115);
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{0, 110}));
  Locked([&] { engine.StopTimer(&owner.a); });
}

// Resume is for paused timers only; on a running one it changes nothing.
TEST_F(TimerEngineTest, ResumeOfARunningTimerChangesNothing) {
  Start(&owner.a, 100);
  RunTo(40);
  Locked([&] { engine.ResumeTimer(&owner.a); });
  RunTo(400);
  EXPECT_EQ(FiredAt(), std::vector<uint64_t>{100});
}

TEST_F(TimerEngineTest, RestartAndStopFromTheHandler) {
  owner.action = [&](uint32_t* item) {
    if (owner.fired.size() == 2) engine.StopTimer(item);
  };
  Start(&owner.a, 50, true);
  RunTo(30);
  Locked([&] { engine.RestartTimer(&owner.a); });  // from 30: 80, then 130
  RunTo(300);
  EXPECT_EQ(FiredAt(), (std::vector<uint64_t>{80, 130}));
  Locked([&] { EXPECT_FALSE(engine.IsTimerRunning(&owner.a)); });
}

TEST_F(TimerEngineTest, StopAllTimersStopsOnlyThatOwner) {
  COwner other(clock);
  Start(&owner.a, 10);
  Start(&owner.b, 20);
  Start(&other.a, 15, false, &other);
  Locked([&] { engine.StopAllTimers(&owner); });
  RunTo(50);
  EXPECT_TRUE(FiredAt().empty());
  CFrameworkLock lock;
  ASSERT_EQ(other.fired.size(), 1u);
  EXPECT_EQ(other.fired[0].at, 15u);
}

TEST_F(TimerEngineTest, AfterStopTimersAreKeptButNeverFire) {
  engine.Stop();
  Start(&owner.a, 10);
  Locked([&] { EXPECT_TRUE(engine.IsTimerRunning(&owner.a)); });
  clock.Advance(100);
  EXPECT_TRUE(FiredAt().empty());
}

TEST(TimerEngine, IgnoresEverythingBeforeStart) {
  Ng::Testing::CSteppedClock clock;
  CTimerEngine engine(&clock);
  COwner owner(clock);
  CFrameworkLock lock;
  engine.StartTimer(&owner, &owner.a, 10, false);
  EXPECT_FALSE(engine.IsTimerRunning(&owner.a));
}

// The engine clock counts across the 32-bit tick-count wrap.
TEST(TimerEngine, ClockCrossesTheTickCountWrap) {
  constexpr uint64_t kStart = 0xFFFFFF00u;
  Ng::Testing::CSteppedClock clock(kStart);
  CTimerEngine engine(&clock);
  COwner owner(clock);
  engine.Start(&Ng::FrameworkLock());
  {
    CFrameworkLock lock;
    engine.StartTimer(&owner, &owner.a, 0x200, false);
  }
  while (clock.NowMs() < kStart + 0x200) {
    ASSERT_TRUE(clock.Settle());
    clock.Advance(16);
  }
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    ASSERT_EQ(owner.fired.size(), 1u);
    EXPECT_EQ(owner.fired[0].at, kStart + 0x200);
    EXPECT_EQ(engine.Now(), 0x200u);
  }
  engine.Stop();
}

// A tick count that steps back adds nothing to the engine clock: no timer
// fires early, and the engine clock goes on from where it was.
TEST_F(TimerEngineTest, ClockStepBackAddsNothing) {
  Start(&owner.a, 100);
  RunTo(50);
  Locked([&] { EXPECT_EQ(engine.Now(), 50u); });
  clock.StepBack(5);
  Start(&owner.b, 100);
  ASSERT_TRUE(clock.Settle());
  EXPECT_TRUE(FiredAt().empty());
  Locked([&] { EXPECT_EQ(engine.Now(), 50u); });
  RunTo(100);
  EXPECT_EQ(FiredItems(), std::vector<uint32_t*>{&owner.a});
}

// The process-wide engine behind CTimerBase.
TEST(TimerBase, NamedTimersGoThroughTheProcessEngine) {
  Ng::Testing::CSteppedClock clock;
  Platform::CClockOverride useClock(clock);
  GetTimerEngine().Start(&Ng::FrameworkLock());
  COwner owner(clock);
  {
    CFrameworkLock lock;
    owner.a = 40;
    owner.StartTimer(&owner.a, false);
    owner.b = 60;
    owner.StartTimer(&owner.b, true);
    EXPECT_TRUE(owner.TimerRunning(&owner.a));
  }
  for (int i = 0; i < 130; ++i) {
    ASSERT_TRUE(clock.Settle());
    clock.Advance(1);
  }
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    ASSERT_EQ(owner.fired.size(), 3u);
    EXPECT_EQ(owner.fired[0].item, &owner.a);
    EXPECT_EQ(owner.fired[1].at, 60u);
    EXPECT_EQ(owner.fired[2].at, 120u);
    EXPECT_FALSE(owner.TimerRunning(&owner.a));
    owner.PauseTimer(&owner.b);
    owner.ResumeTimer(&owner.b);
    owner.RestartTimer(&owner.b);
    owner.StopTimer(&owner.b);
    EXPECT_FALSE(owner.TimerRunning(&owner.b));
  }
  GetTimerEngine().Stop();
}

// Lines the memory trace is offered, which it is also while the trace is
// switched off.
std::mutex gOfferedLock;
std::vector<std::string> gOffered;

void CollectOffered(const char* format, va_list args) {
  char text[256];
  vsnprintf(text, sizeof text, format, args);
  std::lock_guard lock(gOfferedLock);
  gOffered.push_back(text);
}

// Each call traces its own name, then the timer's name and address; a start
// adds its timeout and whether it repeats.
TEST(TimerBase, TracesEveryCallWithTheTimersName) {
  Ng::LogTrace::CTrace::SetMemoryTraceHook(&CollectOffered);
  Ng::Testing::CSteppedClock clock;
  COwner owner(clock);
  char timer[64];
  snprintf(timer, sizeof timer, "A(%p)", static_cast<void*>(&owner.a));
  owner.a = 40;
  struct Case {
    const char* method;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"StopTimer", [&] { owner.StopTimer(&owner.a); }},
      {"PauseTimer", [&] { owner.PauseTimer(&owner.a); }},
      {"ResumeTimer", [&] { owner.ResumeTimer(&owner.a); }},
      {"RestartTimer", [&] { owner.RestartTimer(&owner.a); }},
      {"TimerRunning", [&] { owner.TimerRunning(&owner.a); }},
  };
  // Without the separator the trace writes when the outermost scope closes.
  auto take = [] {
    std::lock_guard lock(gOfferedLock);
    std::vector<std::string> lines;
    for (std::string& line : gOffered) {
      if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(std::move(line));
    }
    gOffered.clear();
    return lines;
  };
  Ng::LogTrace::CTrace& trace = Ng::LogTrace::CTrace::GetInstance();
  for (bool traceOn : {true, false}) {
    trace.Enable(traceOn, false);
    take();
    owner.StartTimer(&owner.a, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"CTimerBase::StartTimer", std::string("* Timer     = ") + timer,
                                                "* Timeout   = 40", "* Repeating = yes"}))
        << "trace on " << traceOn;
    for (const Case& c : cases) {
      c.call();
      EXPECT_EQ(take(), (std::vector<std::string>{std::string("CTimerBase::") + c.method,
                                                  std::string("* Timer = ") + timer}))
          << c.method << ", trace on " << traceOn;
    }
  }
  trace.Enable(true, false);
  Ng::LogTrace::CTrace::SetMemoryTraceHook(nullptr);
}

}  // namespace
}  // namespace Zorv
