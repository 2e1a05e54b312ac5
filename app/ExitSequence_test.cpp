/*
 * Drives CExitSequence against a fake host that writes its calls down as strings, so that a step
 * moved, dropped or added shows up as a different list. No real timers run: the tests call OnTimer
 * themselves, directly or through RunTimersToTheEnd, and a waiting step stands still until they
 * do. The sequence tests pass a lambda in place of the watchdog, because the default would end the
 * test process. The watchdog itself is tried alone in the last test, on a fake clock, so its 15 s
 * pass without real waiting.
 */
#include "app/ExitSequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace Zorv::App {
namespace {

using Strings = std::vector<std::string>;

// The main window and the engine as the exit sees them, each call written
// down; the engine logs off after `logoffTicks` looks (-1 never) and the
// module stops after `moduleTries` unloads (-1 never).
class CFakeHost final : public IExitHost {
 public:
  void CancelVersionCheck() override { Log("cancel version check"); }
  void CancelWanTest() override { Log("cancel WAN test"); }
  int ConnectedOrHeldCalls() override { return connectedCalls; }
  int CallsInActiveView() override { return viewCalls; }
  bool ConfirmExit(const std::string& text) override {
    question = text;
    // Notes whether this thread holds the framework lock while the question is open;
    // TheQuestionDecides expects that it does not.
    lockHeldWhileAsking = Ng::FrameworkLock().IsHeldByCurrentThread();
    Log("confirm");
    return answer;
  }
  void UnloadSkin() override { Log("unload skin"); }
  void CountUsageEvent(uint32_t event) override { Log("count " + std::to_string(event)); }
  void SaveWindowPosition() override { Log("save position"); }
  void HideLoggedOnUserInterface() override { Log("hide"); }
  void StopMailContactsModule() override { Log("stop module"); }
  bool UnloadMailContactsModule(bool force) override {
    // Both texts begin with "unload module", which RunTimersToTheEnd relies on to tell that the
    // module is still being waited for.
    Log(force ? "unload module by force" : "unload module");
    // The count goes up before the comparison, so moduleTries = 0 succeeds on the first unload and
    // 2 would succeed on the third. With -1 the count is never touched and only force gives true.
    return force || (moduleTries >= 0 && ++unloads > moduleTries);
  }
  void Logoff(uint32_t reason, const std::string& text) override {
    Log("logoff " + std::to_string(reason) + " " + text);
  }
  bool IsLoggedOff() override {
    // Looks are counted and not logged, so a tick that finds the engine still logged on leaves the
    // last logged call as it was. With logoffTicks = 1 the first look already succeeds.
    ++looks;
    return logoffTicks >= 0 && looks >= logoffTicks;
  }
  void ClearSettings() override { Log("clear settings"); }
  void StopControlInterface() override { Log("stop control"); }
  void EngineShutdown(int step, uint32_t, const std::string&) override {
    // The engine's steps must run under the framework lock, whether they are reached from
    // ExitApplication or from a timer tick.
    EXPECT_TRUE(Ng::FrameworkLock().IsHeldByCurrentThread());
    Log("engine " + std::to_string(step));
  }
  void StopSocketEngine() override { Log("stop sockets"); }
  void EndMainWindow() override { Log("end"); }
  // The text, such as "timer 102 1000", is matched letter for letter by RunTimersToTheEnd and by
  // the expected list.
  void SetTimer(uint32_t id, uint32_t ms) override { Log("timer " + std::to_string(id) + " " + std::to_string(ms)); }
  void KillTimer(uint32_t id) override { Log("kill " + std::to_string(id)); }
  // Counted apart from the calls, so that the repaint after a step does not clutter the expected
  // order.
  void Invalidate() override { ++repaints; }

  void Log(const std::string& call) { calls.push_back(call); }

  int connectedCalls = 0;
  int viewCalls = 0;
  bool answer = true;
  int logoffTicks = 1;
  int moduleTries = 0;
  int unloads = 0;
  int looks = 0;
  int repaints = 0;
  // Starts as true so that the later check for false also proves that the question was really
  // asked.
  bool lockHeldWhileAsking = true;
  std::string question;
  Strings calls;
};

// Ticks the exit's timers as the main window would, until the last step.
int RunTimersToTheEnd(CExitSequence& exit, CFakeHost& host) {
  int ticks = 0;
  // The bound of 100 ticks turns an exit that never finishes into a failed expectation instead of
  // a hang.
  while (exit.ExitStep() < CExitSequence::kLastStep && ticks < 100) {
    ++ticks;
    // The last logged call tells which timer the exit waits on, so at least one call must have
    // been logged before. The reference is used up before OnTimer runs, which may grow the vector
    // and leave it dangling.
    const std::string& last = host.calls.back();
    const uint32_t timer = last == "timer 102 1000" || last.starts_with("unload module") ? CExitSequence::kModuleTimer
                                                                                         : CExitSequence::kLogoffTimer;
    EXPECT_TRUE(exit.OnTimer(timer));
  }
  return ticks;
}

// With the fake's defaults the module unloads at once and the first look finds the logoff done, so
// a single tick of timer 100 carries the exit from step 4 to step 14.
TEST(ExitSequence, RunsItsStepsInOrder) {
  CFakeHost host;
  std::vector<uint32_t> watchdogs;
  CExitSequence exit(host, [&](uint32_t ms) { watchdogs.push_back(ms); });
  // A foreign timer must be reported as not handled, so that the main window goes on to its own
  // timers.
  EXPECT_FALSE(exit.OnTimer(7));  // not the exit's
  ASSERT_TRUE(exit.ExitApplication(8, "The user exited the client", false));
  EXPECT_EQ(exit.ExitStep(), 4);  // waits for the logoff
  EXPECT_EQ(RunTimersToTheEnd(exit, host), 1);
  EXPECT_EQ(watchdogs, std::vector<uint32_t>{15000});
  // "cancel WAN test" stands here twice: once before the point where the question would come, and
  // again as step 2. "count 3" is the automatic stop, since this call asked for no confirmation.
  const Strings expected = {
      "cancel version check", "cancel WAN test", "unload skin", "count 3",
      "save position", "hide",                        // 1
      "cancel WAN test",                              // 2
      "stop module", "unload module",                 // 3
      "logoff 8 The user exited the client", "timer 100 1000",  // 4
      "kill 100", "clear settings", "stop control",  // 5
      "engine 1", "engine 2", "engine 3", "engine 4", "engine 5", "engine 6", "engine 7",  // 6-12
      "stop sockets",                                 // 13
      "end",                                          // 14
  };
  EXPECT_EQ(host.calls, expected);
  // One repaint for each of the 14 steps; the ticks add none of their own.
  EXPECT_EQ(host.repaints, 14);
  // Once begun there is no way back, and no second exit.
  EXPECT_TRUE(exit.ExitApplication(8, "again", true));
  // The second call asks for confirmation, yet no "confirm" is logged: it returns true without
  // touching the host.
  EXPECT_EQ(host.calls.size(), expected.size());
}

// Both waits run to their limits here, and the exit must still reach its last step.
TEST(ExitSequence, AnEngineThatNeverLogsOffAndAModuleThatNeverStops) {
  CFakeHost host;
  host.logoffTicks = -1;
  host.moduleTries = -1;
  CExitSequence exit(host, [](uint32_t) {});
  exit.ExitApplication(19, "User is running setup", false);
  // ExitApplication returns while step 3 is still waiting; from here on only the ticks move the
  // exit.
  ASSERT_EQ(exit.ExitStep(), 3);
  // The module: three more tries a second apart, forced on the fourth tick.
  for (int tick = 1; tick <= 3; ++tick) {
    ASSERT_TRUE(exit.OnTimer(CExitSequence::kModuleTimer));
    EXPECT_EQ(exit.ExitStep(), 3) << tick;
  }
  ASSERT_TRUE(exit.OnTimer(CExitSequence::kModuleTimer));
  EXPECT_EQ(exit.ExitStep(), 4);
  // Four plain tries: one in step 3 itself and one on each of the first three ticks. The fourth
  // tick goes straight to the forced unload.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "unload module"), 4);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "unload module by force"), 1);
  // The logoff: five looks a second apart, given up at the sixth tick.
  for (int tick = 1; tick <= 5; ++tick) {
    ASSERT_TRUE(exit.OnTimer(CExitSequence::kLogoffTimer));
    EXPECT_EQ(exit.ExitStep(), 4) << tick;
  }
  EXPECT_EQ(host.looks, 5);
  ASSERT_TRUE(exit.OnTimer(CExitSequence::kLogoffTimer));
  EXPECT_EQ(exit.ExitStep(), CExitSequence::kLastStep);
  // Still five: the sixth tick goes on without looking again.
  EXPECT_EQ(host.looks, 5);
  EXPECT_EQ(host.calls.back(), "end");
}

// Covers a refusal, which must leave the sequence as if never begun, and an acceptance with a call
// in progress, which changes the wording and counts the exit as the user's own.
TEST(ExitSequence, TheQuestionDecides) {
  {
    CFakeHost host;
    host.answer = false;
    bool watchdog = false;
    CExitSequence exit(host, [&](uint32_t) { watchdog = true; });
    EXPECT_FALSE(exit.ExitApplication(8, "The user exited the client", true));
    // Only the cancels before the question happened.
    EXPECT_EQ(host.calls, (Strings{"cancel version check", "cancel WAN test", "confirm"}));
    EXPECT_FALSE(watchdog);
    // Still -1, so a later ExitApplication can begin afresh.
    EXPECT_EQ(exit.ExitStep(), -1);
    EXPECT_EQ(host.question, "Are you sure you want to exit the application?");
    EXPECT_FALSE(host.lockHeldWhileAsking);
  }
  {
    CFakeHost host;
    host.connectedCalls = 1;
    host.viewCalls = 1;
    CExitSequence exit(host, [](uint32_t) {});
    EXPECT_TRUE(exit.ExitApplication(8, "The user exited the client", true));
    EXPECT_EQ(host.question,
              "There are 1 calls in progress, exiting the application will end them.\r\n"
              "Are you sure you want to exit the application?");
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "count 1"), host.calls.end());  // ManStops
  }
}

TEST(ExitSequence, TheWatchdogEndsTheProcessFifteenSecondsLater) {
  Platform::CFakeClock clock(0);
  Platform::CClockOverride useIt(clock);
  // Atomic because the watchdog's own thread sets it while the test's thread reads it.
  std::atomic<bool> ended{false};
  {
    CExitWatchdog watchdog([&] { ended = true; });
    ASSERT_TRUE(watchdog.Start(CExitSequence::kWatchdogMs));
    // The thread must already be sleeping on the fake clock before the time is moved, or its sleep
    // would start from a later time. The loop gives it up to 10000 short real sleeps to get there.
    for (int i = 0; i < 10000 && clock.Waiters() == 0; ++i) Platform::SleepMs(1);
    ASSERT_EQ(clock.Waiters(), 1);
    // 10000 + 4999 = 14999 ms, one short of the end; the later Advance(1) reaches 15000.
    clock.Advance(10000);
    clock.Advance(4999);
    // Give a wrong end every chance to come.
    for (int i = 0; i < 50 && !ended; ++i) Platform::SleepMs(1);
    EXPECT_FALSE(ended);
    clock.Advance(1);
  }  // the watchdog's end waits for its thread
  // Read after the inner scope, because the destructor has waited for the thread by then and the
  // result no longer depends on timing.
  EXPECT_TRUE(ended);
  EXPECT_EQ(clock.TickCount64(), 15000u);
}

}  // namespace
}  // namespace Zorv::App
