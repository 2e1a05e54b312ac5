// Sleep and shutdown as the session manager announces them, over the main
// window's power rules: the inhibitor follows the calls, the question is
// asked only with calls, and the inhibitor goes after the answer.
#include "app/SuspendGuard.h"

#include <gtest/gtest.h>

#include "app/MainMessagesTestSupport.h"

namespace Zorv::App {
namespace {

class CFakeInhibitor final : public ISleepInhibitor {
 public:
  explicit CFakeInhibitor(Testing::ViewLog& log) : log_(log) {}
  bool Take() override {
    log_.push_back("inhibit");
    held = available;
    return held;
  }
  void Release() override {
    if (held) log_.push_back("release");
    held = false;
  }
  bool Held() override { return held; }
  bool held = false;
  bool available = true;

 private:
  Testing::ViewLog& log_;
};

class SuspendGuardTest : public ::testing::Test {
 protected:
  Testing::ViewLog Take() { return std::exchange(log, {}); }

  Testing::ViewLog log;
  Testing::CFakeBoxes boxes{log};
  Testing::CRecordingMessagesHost host{log};
  CMainMessages messages{boxes, host};
  CFakeInhibitor inhibitor{log};
  int calls = 0;
  CSuspendGuard guard{messages, inhibitor, [this] { return calls; }};
};

TEST_F(SuspendGuardTest, SleepDuringACallAsksAndReleasesTheInhibitorAfterTheAnswer) {
  struct Case {
    const char* name;
    bool allow;
    Testing::ViewLog onSleep;
  } cases[] = {
      {"Yes ends the calls", true,
       {"ask suspend", "logoff 11 Windows was suspended, either automatic or manual.", "release"}},
      {"No keeps them", false, {"ask suspend", "release"}},
  };
  for (const Case& c : cases) {
    calls = 1;
    host.activeCalls = 1;
    host.allowSuspend = c.allow;
    host.loggedOn = true;
    guard.OnCallsChanged();
    guard.OnCallsChanged();  // held once
    EXPECT_EQ(Take(), (Testing::ViewLog{"inhibit"})) << c.name;
    guard.OnPrepareForSleep(true);
    EXPECT_EQ(Take(), c.onSleep) << c.name;
    guard.OnCallsChanged();  // the call's end during the sleep changes nothing
    EXPECT_TRUE(Take().empty()) << c.name;
    // Awake: signed in as before, the inhibitor back while the call runs.
    guard.OnPrepareForSleep(false);
    EXPECT_EQ(Take(), (Testing::ViewLog{"sms limited", "inhibit"})) << c.name;
    calls = 0;
    guard.OnCallsChanged();
    EXPECT_EQ(Take(), (Testing::ViewLog{"release"})) << c.name;
  }
}

TEST_F(SuspendGuardTest, WithoutCallsTheClientLogsOffAndSignsInAfterTheSleep) {
  host.loggedOn = false;
  guard.OnPrepareForSleep(true);
  guard.OnPrepareForSleep(true);  // said twice: handled once
  EXPECT_EQ(Take(), (Testing::ViewLog{"logoff 11 Windows was suspended, either automatic or manual."}));
  guard.OnPrepareForSleep(false);
  EXPECT_EQ(Take(), (Testing::ViewLog{"sms limited", "sign in"}));

  // No session manager: calls go on without an inhibitor.
  inhibitor.available = false;
  calls = 1;
  guard.OnCallsChanged();
  EXPECT_FALSE(inhibitor.Held());

  guard.OnPrepareForShutdown(false);
  EXPECT_EQ(Take(), (Testing::ViewLog{"inhibit"}));
  guard.OnPrepareForShutdown(true);
  EXPECT_EQ(Take(), (Testing::ViewLog{"exit 7 The session for this windows user was ended"}));
}

}  // namespace
}  // namespace Zorv::App
