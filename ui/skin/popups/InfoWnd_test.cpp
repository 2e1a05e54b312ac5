/*
 * Drives the CInfoWnd popup through unfolding, delayed showing, hovering and clicks without real
 * waiting or a real mouse. The fixture gives the window classes a fake timer source and callbacks
 * that read its own fields for the window under the mouse and the cursor place. A test sets those
 * fields first and then fires a timer by hand, since the window looks at them when the timer runs.
 * The sources are set per class rather than per window, so they have to be taken back after each
 * test.
 */
#include "ui/skin/popups/InfoWnd.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "ui/platform/TestSupport.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/popups/FaderWnd.h"
#include "ui/skin/popups/PopupsTestSupport.h"

namespace Zorv::Ui {
namespace {

// Keeps the opened addresses in order, so a test can compare the whole list and notice a second
// opening too.
class CShell final : public IShellServices {
 public:
  std::vector<std::string> opened;
  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  void SendMailText(bool, bool, const std::string&, const std::string&, const std::string&) override {}
};

class InfoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    CInfoWnd::SetTimerSource(&timers_);
    CFaderWnd::SetTimerSource(&timers_);
    // The callbacks capture the fixture and read the field at call time, so a test may change
    // under_ or cursor_ after the window exists.
    CInfoWnd::SetWindowFromPoint([this](SPoint) { return under_; });
    CInfoWnd::SetCursorSource([this] { return cursor_; });
    ASSERT_TRUE(owner_.CreatePopup(SRect{50, 50, 450, 350}, kPopupFrameless, kNoWindow));
    SetShellServices(&shell_);
  }
  void TearDown() override {
    // The classes hold pointers into this fixture, and TearDown runs before its members are
    // destroyed; left in place, they would dangle in the next test.
    SetShellServices(nullptr);
    CInfoWnd::SetTimerSource(nullptr);
    CFaderWnd::SetTimerSource(nullptr);
    CInfoWnd::SetWindowFromPoint(nullptr);
    CInfoWnd::SetCursorSource(nullptr);
    UiTest::ProcessEvents();
  }
  CFakeWindowTimers timers_;
  CWindow owner_;
  CShell shell_;
  WindowId under_ = kNoWindow;
  SPoint cursor_;
};

TEST_F(InfoWindow, UnfoldsDownwardsInTenSteps) {
  CInfoWnd info;
  ASSERT_TRUE(info.Create(owner_.GetId()));
  EXPECT_TRUE(info.Create(owner_.GetId()));  // already made
  // under_ stays kNoWindow in this test, and a window that is not sticky stays hidden when its
  // delay ends with the mouse off the owner.
  info.SetSticky(true);
  info.ShowAt(100, 120, 0, "Short <b>hint</b>");
  EXPECT_TRUE(info.IsVisible());
  EXPECT_EQ(info.GetWindowRect().TopLeft(), (SPoint{100, 120}));
  EXPECT_LE(info.GetWidth(), CInfoWnd::kWrapWidth + 4);
  EXPECT_LT(info.GetWidth(), 150);  // one line: just wide enough
  const int full = info.GetFullHeight();
  // Each tick shows one more tenth, cut to whole pixels: a full height of 25 gives 2, 5 and 7. The
  // last step is checked after the loop because it also stops the timer.
  for (int step = 1; step < CInfoWnd::kUnfoldSteps; ++step) {
    ASSERT_TRUE(timers_.Fire(info, CInfoWnd::kUnfoldTimer));
    EXPECT_EQ(info.GetWindowRect().Height(), static_cast<int>(step * (full / 10.0))) << step;
  }
  ASSERT_TRUE(timers_.Fire(info, CInfoWnd::kUnfoldTimer));
  EXPECT_FALSE(timers_.Runs(info, CInfoWnd::kUnfoldTimer));
  EXPECT_EQ(info.GetWindowRect().Height(), full);
  // The same text again only stores the position.
  info.ShowAt(300, 300, 0, "Short <b>hint</b>");
  EXPECT_EQ(info.GetWindowRect().TopLeft(), (SPoint{100, 120}));
  // GetPosition tells the last place asked for, GetWindowRect where the window stands, so the two
  // differ here.
  EXPECT_EQ(info.GetPosition(), (SPoint{300, 300}));
  // A long text wraps at 250 pixels.
  CInfoWnd wide;
  ASSERT_TRUE(wide.Create(owner_.GetId()));
  wide.ShowAt(100, 200, 0,
              "Your internet connection is fair. You might experience some hiccups in your calls, but overall a "
              "decent conversation should be no problem. <a href=https://www.plovik.example/q>More info...</a>");
  timers_.FireUntilStopped(wide, CInfoWnd::kUnfoldTimer);
  EXPECT_LE(wide.GetWidth(), CInfoWnd::kWrapWidth + 4);
  // The text has no line break of its own, so the extra height comes from wrapping.
  EXPECT_GT(wide.GetFullHeight(), full * 2);
  UiTest::WritePng(wide.TopWidget(), "info-window");
}

TEST_F(InfoWindow, DelayedShowAndLeavingTheOwner) {
  CInfoWnd info;
  ASSERT_TRUE(info.Create(owner_.GetId()));
  info.ShowNearWindow(owner_.GetId(), 100, "%d contacts", 3);
  EXPECT_FALSE(info.IsVisible());
  EXPECT_EQ(timers_.Interval(info, CInfoWnd::kDelayTimer), 100u);
  // The owner spans 50, 50 to 450, 350, which makes this its bottom left corner.
  EXPECT_EQ(info.GetPosition(), (SPoint{50, 350}));
  // Not sticky, and the mouse is not on the owner: nothing shows.
  timers_.Fire(info, CInfoWnd::kDelayTimer);
  EXPECT_FALSE(info.IsVisible());
  info.ShowAt(50, 350, 100, "other");
  // Set after ShowAt and before the tick: what counts is where the mouse is when the delay ends.
  under_ = owner_.GetId();
  timers_.Fire(info, CInfoWnd::kDelayTimer);
  EXPECT_TRUE(info.IsVisible());
  EXPECT_EQ(timers_.Interval(info, CInfoWnd::kLeaveTimer), 100u);
  timers_.Fire(info, CInfoWnd::kLeaveTimer);
  EXPECT_TRUE(info.IsVisible());
  under_ = kNoWindow;  // the mouse left both
  timers_.Fire(info, CInfoWnd::kLeaveTimer);
  EXPECT_FALSE(info.IsVisible());
  // Hiding hands over to a fader window, which runs on the same fake timers and so is still alive
  // here.
  EXPECT_GT(CFaderWnd::LiveCount(), 0);
}

// Follows the three hover timers in turn: one waits for the mouse to reach the owner, one checks
// that it rests, and one watches for it to move again.
TEST_F(InfoWindow, HoverModeWaitsForTheMouseToRest) {
  CInfoWnd hint;
  under_ = kNoWindow;
  ASSERT_TRUE(hint.Create(owner_.GetId(), 40, "Compact view"));
  EXPECT_EQ(hint.GetShowDelay(), 100u);  // raised to the least
  EXPECT_EQ(timers_.Interval(hint, CInfoWnd::kHoverWaitTimer), 50u);
  timers_.Fire(hint, CInfoWnd::kHoverWaitTimer);  // not on the owner yet
  EXPECT_FALSE(timers_.Runs(hint, CInfoWnd::kHoverCheckTimer));
  under_ = owner_.GetId();
  cursor_ = SPoint{200, 200};
  timers_.Fire(hint, CInfoWnd::kHoverWaitTimer);
  EXPECT_EQ(timers_.Interval(hint, CInfoWnd::kHoverCheckTimer), 100u);
  // cursor_ has not changed since the wait tick, so the mouse counts as resting and the window
  // opens at that place.
  timers_.Fire(hint, CInfoWnd::kHoverCheckTimer);
  EXPECT_TRUE(hint.IsVisible());
  EXPECT_EQ(hint.GetWindowRect().TopLeft(), (SPoint{200, 200}));
  EXPECT_EQ(timers_.Interval(hint, CInfoWnd::kHoverWatchTimer), 50u);
  timers_.Fire(hint, CInfoWnd::kHoverWatchTimer);
  EXPECT_TRUE(hint.IsVisible());
  cursor_ = SPoint{201, 200};  // one pixel hides it and starts waiting again
  timers_.Fire(hint, CInfoWnd::kHoverWatchTimer);
  EXPECT_FALSE(hint.IsVisible());
  EXPECT_TRUE(timers_.Runs(hint, CInfoWnd::kHoverWaitTimer));
}

TEST_F(InfoWindow, ClicksHideItALinkOpensToo) {
  CInfoWnd info;
  ASSERT_TRUE(info.Create(owner_.GetId()));
  info.SetSticky(true);
  info.ShowAt(100, 100, 0, "<a href=https://www.plovik.example/help>Help</a> and more text");
  timers_.FireUntilStopped(info, CInfoWnd::kUnfoldTimer);
  ASSERT_TRUE(UiTest::Painted(info.Widget()));  // lays the texts out
  // The point has to fall on the link, which is why the text begins with it.
  QTest::mouseClick(info.Widget(), Qt::LeftButton, {}, QPoint(8, 6));
  EXPECT_EQ(shell_.opened, std::vector<std::string>{"https://www.plovik.example/help"});
  EXPECT_FALSE(info.IsVisible());
  info.ShowAt(100, 100, 0, "Plain text");
  timers_.FireUntilStopped(info, CInfoWnd::kUnfoldTimer);
  QTest::mouseClick(info.Widget(), Qt::LeftButton, {}, QPoint(8, 6));
  EXPECT_FALSE(info.IsVisible());
  // After its window is gone it can be made again.
  info.DestroyWindow();
  EXPECT_TRUE(info.Create(owner_.GetId()));
}

}  // namespace
}  // namespace Zorv::Ui
