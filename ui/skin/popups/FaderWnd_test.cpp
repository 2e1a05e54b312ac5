/*
 * Checks the fader and the nudger on a fake clock, so ticks are fired by hand and can be counted
 * exactly. The fader gets that clock through its static timer source, the nudger through its
 * constructor. Only the fader's deferred deletion needs the real event loop, hence the waits for a
 * live count of 0.
 */
#include "ui/skin/popups/FaderWnd.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <set>

#include "ui/platform/TestSupport.h"
#include "ui/skin/popups/Nudger.h"
#include "ui/skin/popups/PopupsTestSupport.h"

namespace Zorv::Ui {
namespace {

class WindowEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    CFaderWnd::SetTimerSource(&timers_);
    ASSERT_TRUE(window_.CreatePopup(SRect{100, 100, 300, 250}, kPopupFrameless | kPopupToolWindow, kNoWindow));
    window_.Show(true);
  }
  // The source is a static pointer to a member of this fixture, so it must be cleared before the
  // fixture goes.
  void TearDown() override { CFaderWnd::SetTimerSource(nullptr); }
  CFakeWindowTimers timers_;
  CWindow window_;
};

TEST_F(WindowEffects, FadeStepsAndPeriods) {
  // The period is fadeMs / (alpha / 5), and ticks counts the one that ends the fade: from 100 that
  // is 1000 / 20 = 50 ms and 20 + 1 ticks.
  struct Case {
    const char* name;
    uint32_t fadeMs;
    uint8_t alpha;
    uint32_t period;
    int ticks;
  };
  const Case cases[] = {
      {"popups: 1500 ms from 255", 1500, 255, 29, 52},
      {"info window: 500 ms from 255", 500, 255, 9, 52},
      {"from 100", 1000, 100, 50, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* fader = new CFaderWnd(window_, c.fadeMs, c.alpha);
    EXPECT_EQ(fader->GetPeriod(), c.period);
    EXPECT_EQ(timers_.Interval(*fader, CFaderWnd::kFadeTimer), c.period);
    EXPECT_EQ(fader->GetWindowRect(), window_.GetWindowRect());
    EXPECT_EQ(timers_.FireUntilStopped(*fader, CFaderWnd::kFadeTimer), c.ticks);
    // Reading the fader after its last tick works because its deletion waits for the event loop,
    // which has not run yet.
    EXPECT_EQ(fader->GetAlpha(), c.alpha % 5);
    EXPECT_FALSE(fader->HasWindow());
    ASSERT_TRUE(UiTest::WaitFor([] { return CFaderWnd::LiveCount() == 0; }));
  }
}

TEST_F(WindowEffects, GhostIsClickThroughAndSelfEndingWithoutSteps) {
  auto* fader = new CFaderWnd(window_, 1500, 255);
  ASSERT_TRUE(fader->HasWindow());
  EXPECT_TRUE(fader->Widget()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(fader->IsVisible());
  timers_.FireUntilStopped(*fader, CFaderWnd::kFadeTimer);
  // Below one step of 5, or without a window to copy, there is no ghost.
  new CFaderWnd(window_, 1500, 4);
  new CFaderWnd(kNoWindow, 1500, 255);
  // Both of these end inside their constructors, yet they stay in the count until their deferred
  // deletes have run.
  ASSERT_TRUE(UiTest::WaitFor([] { return CFaderWnd::LiveCount() == 0; }));
}

TEST_F(WindowEffects, NudgeShakesWithinTheAmplitudeAndComesHome) {
  CNudger nudger(window_, &timers_);
  const SRect home = window_.GetWindowRect();
  nudger.Nudge(7);
  EXPECT_EQ(timers_.Interval(nudger.TimerWindow(), CNudger::kShakeTimer), 50u);
  std::set<int> offsets;
  for (int i = 0; i < CNudger::kMoves; ++i) {
    ASSERT_TRUE(timers_.Fire(nudger.TimerWindow(), CNudger::kShakeTimer));
    const SRect now = window_.GetWindowRect();
    EXPECT_GE(now.left - home.left, -7);
    EXPECT_LE(now.left - home.left, 6);
    EXPECT_GE(now.top - home.top, -7);
    EXPECT_LE(now.top - home.top, 6);
    EXPECT_EQ(now.Size(), home.Size());
    offsets.insert(now.left - home.left);
  }
  // A window stuck at one offset would pass the bounds above too, so at least two different ones
  // are asked for.
  EXPECT_GT(offsets.size(), 1u);
  ASSERT_TRUE(timers_.Fire(nudger.TimerWindow(), CNudger::kShakeTimer));  // the 26th puts it back
  EXPECT_FALSE(timers_.Runs(nudger.TimerWindow(), CNudger::kShakeTimer));
  EXPECT_EQ(window_.GetWindowRect(), home);

  // Nudging again mid-shake takes the displaced place as home.
  nudger.Nudge(7);
  timers_.Fire(nudger.TimerWindow(), CNudger::kShakeTimer);
  const SRect displaced = window_.GetWindowRect();
  nudger.Nudge(7);
  EXPECT_EQ(nudger.GetHome(), displaced);
  timers_.FireUntilStopped(nudger.TimerWindow(), CNudger::kShakeTimer);
  // The place before the first nudge is forgotten: the window settles where the second nudge found
  // it.
  EXPECT_EQ(window_.GetWindowRect(), displaced);

  // No room to move: the window stays.
  nudger.Nudge(0);
  timers_.FireUntilStopped(nudger.TimerWindow(), CNudger::kShakeTimer);
  EXPECT_EQ(window_.GetWindowRect(), displaced);
}

TEST_F(WindowEffects, MaximisedWindowIsNotShaken) {
  CNudger nudger(window_, &timers_);
  window_.TopWidget()->showMaximized();
  nudger.Nudge(7);
  EXPECT_FALSE(timers_.Runs(nudger.TimerWindow(), CNudger::kShakeTimer));
}

}  // namespace
}  // namespace Zorv::Ui
