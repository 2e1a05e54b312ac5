// The status bar with its call-quality indicator: the six levels, the info
// popup, the indicator's place in the first part.
#include "ui/skin/popups/QualityCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <set>

#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/skin/popups/CustomStatusBarCtrl.h"
#include "ui/skin/popups/InfoWnd.h"
#include "ui/skin/popups/PopupsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;

// Puts a status bar into a host dialog and reaches the indicator through the bar, as the program
// would. The skin classes and the web address are process-wide, so they are set once for the suite
// and not per test.
class StatusBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterSkinControls();
    SetQualityWebBaseUrl("https://www.example.test");
  }
  StatusBarTest() : host_({}, SRect::FromSize(0, 0, 300, 120)) {
    EXPECT_TRUE(bar_.Create(host_.GetId(), SRect::FromSize(0, 150, 400, 26)));
    host_.Show(true);
    UiTest::ProcessEvents();
  }
  CQualityCtrl& Quality() { return *bar_.Quality(); }
  // Sends the move straight to the widget and returns after it was handled; the real cursor stays
  // where it is.
  void MoveOver(QPoint at) {
    QWidget* widget = Quality().Widget();
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }

  // Declared before the bar, so that the bar is destroyed first and its parent window outlives it.
  CHostDialog host_;
  CCustomStatusBarCtrl bar_;
};

TEST_F(StatusBarTest, TheIndicatorStaysInTheFirstPartWithItsMargins) {
  ASSERT_NE(bar_.Quality(), nullptr);
  EXPECT_EQ(Quality().GetControlId(), CCustomStatusBarCtrl::kQualityCtrlId);
  EXPECT_EQ(Quality().GetParentId(), bar_.GetId());
  // Reads the geometry anew at each call, so the same lambda serves after the parts or the bar's
  // size have changed.
  auto placed = [&] { return FromQRect(Quality().Widget()->geometry()); };
  // The margins are 2 at the left, right and bottom and 4 at the top: a bar 26 high gives a bottom
  // of 24, and one 30 high gives 28 below.
  EXPECT_EQ(placed(), (SRect{2, 4, CCustomStatusBarCtrl::kDefaultFirstPart - 2, 24}));

  bar_.SetParts({60, 200, -1});
  bar_.SetPartText(1, "Logged on");
  EXPECT_EQ(placed(), (SRect{2, 4, 58, 24}));
  // A last part of -1 reaches to the bar's right edge, so it is reported as 400 here and as 500
  // once the bar is wider.
  EXPECT_EQ(bar_.GetParts(), (std::vector<int>{60, 200, 400}));
  bar_.MoveWindow(SRect::FromSize(0, 150, 500, 30));
  UiTest::ProcessEvents();
  EXPECT_EQ(placed(), (SRect{2, 4, 58, 28}));
  EXPECT_EQ(bar_.GetParts().back(), 500);
  EXPECT_EQ(bar_.GetPartText(1), "Logged on");

  // Parts that leave the indicator no room, texts of parts that are not.
  bar_.SetParts({3, -1});
  // With a first part ending at 3 the indicator would run from 2 to 3 - 2 = 1, which leaves an
  // empty rectangle.
  EXPECT_TRUE(placed().IsEmpty());
  bar_.SetParts({});
  bar_.SetPartText(7, "nowhere");
  bar_.SetPartText(-1, "nowhere");
  EXPECT_EQ(bar_.GetPartText(7), "");
  EXPECT_EQ(bar_.GetTextPartCount(), 1);
}

TEST_F(StatusBarTest, EachLevelHasItsOwnPicture) {
  bar_.SetParts({60, -1});
  std::set<std::vector<QRgb>> seen;
  for (int level = 0; level <= CQualityCtrl::kMaxLevel; ++level) {
    EXPECT_TRUE(Quality().GetPicture(level).IsLoaded()) << level;
    Quality().SetLevel(level);
    EXPECT_EQ(Quality().GetLevel(), level);
    const QImage shot = Testing::ShotInParent(Quality().Widget());
    std::vector<QRgb> pixels;
    // One row of pixels at three quarters of the height stands for the whole picture; insert
    // reports false when an earlier level gave the same row.
    for (int x = 0; x < shot.width(); ++x) pixels.push_back(shot.pixel(x, shot.height() * 3 / 4));
    EXPECT_TRUE(seen.insert(pixels).second) << "level " << level << " looks like another";
  }
  // Beyond the levels: the nearest.
  Quality().SetLevel(17);
  EXPECT_EQ(Quality().GetLevel(), 5);
  Quality().SetLevel(-4);
  EXPECT_EQ(Quality().GetLevel(), 0);
}

TEST_F(StatusBarTest, RestingTheMouseShowsTheLevelsTextWithItsLink) {
  // The popup's timers are the test's; the mouse rests on the indicator.
  CFakeWindowTimers timers;
  // The timer source is shared by the info windows and points to a local here, so it has to be put
  // back to null before the test ends.
  CInfoWnd::SetTimerSource(&timers);
  // Whatever the point, the indicator counts as the window under the mouse, so the popup has no
  // reason to hide until this is replaced.
  CInfoWnd::SetWindowFromPoint([this](SPoint) { return Quality().GetId(); });
  bar_.SetParts({60, -1});
  EXPECT_FALSE(Quality().IsInfoShown());
  MoveOver(QPoint(10, 8));
  ASSERT_NE(Quality().Info(), nullptr);
  CInfoWnd& info = *Quality().Info();
  // The move has only started the delay; the popup stays hidden until the test delivers that tick.
  EXPECT_EQ(timers.Interval(info, CInfoWnd::kDelayTimer), CQualityCtrl::kHoverDelayMs);
  EXPECT_FALSE(Quality().IsInfoShown());
  ASSERT_TRUE(timers.Fire(info, CInfoWnd::kDelayTimer));
  timers.FireUntilStopped(info, CInfoWnd::kUnfoldTimer);
  EXPECT_TRUE(Quality().IsInfoShown());
  const std::string text = Quality().GetInfoText();
  EXPECT_NE(text.find("When a call is active, this control will display"), std::string::npos) << text;
  EXPECT_NE(text.find("<a href=\"https://www.example.test/qualitycontrol/?quality=0\">More info...</a>"),
            std::string::npos)
      << text;
  const SRect shown = Quality().GetInfoRect();
  const SPoint at = Quality().ClientToScreen(SPoint{10, 8});
  EXPECT_EQ(shown.left, at.x);
  EXPECT_EQ(shown.top, at.y);
  EXPECT_LE(shown.Width(), 254);
  UiTest::WritePng(info.Widget(), "quality-info");

  // The same level again touches nothing; another is shown in its place,
  // the popup being up already.
  Quality().SetLevel(0);
  // SetLevel returns early for an unchanged level, so ShowAtPoint is not called and no delay
  // starts.
  EXPECT_FALSE(timers.Runs(info, CInfoWnd::kDelayTimer));
  Quality().SetLevel(3);
  EXPECT_TRUE(Quality().IsInfoShown());
  const std::string fair = Quality().GetInfoText();
  EXPECT_NE(fair.find("Your internet connection is fair."), std::string::npos) << fair;
  EXPECT_NE(fair.find("quality=3"), std::string::npos) << fair;
  // Begins at 1 while level 3 is set, so the first round is a real change and the link's number
  // has to follow.
  for (int level = 1; level <= CQualityCtrl::kMaxLevel; ++level) {
    Quality().SetLevel(level);
    EXPECT_NE(Quality().GetLevelText().find("quality=" + std::to_string(level)), std::string::npos);
  }

  // The mouse gone from both: the popup hides.
  CInfoWnd::SetWindowFromPoint([](SPoint) { return kNoWindow; });
  // The leave timer's tick is what looks under the mouse again and finds neither window there.
  ASSERT_TRUE(timers.Fire(info, CInfoWnd::kLeaveTimer));
  EXPECT_FALSE(Quality().IsInfoShown());

  // The bar goes with its indicator and popup.
  bar_.DestroyWindow();
  EXPECT_EQ(bar_.Quality(), nullptr);
  UiTest::ProcessEvents();
  CInfoWnd::SetWindowFromPoint(nullptr);
  CInfoWnd::SetTimerSource(nullptr);
}

}  // namespace
}  // namespace Zorv::Ui
