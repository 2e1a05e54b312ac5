// The level meter: where its colours stand, its fall, odd ranges and values.
#include "ui/skin/controls/SkinProgressCtrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;
using Testing::Shot;

constexpr ColorRef kBack = Rgb(20, 20, 20);
constexpr ColorRef kFirst = Rgb(0, 200, 0);
constexpr ColorRef kSecond = Rgb(255, 200, 0);
constexpr ColorRef kThird = Rgb(255, 0, 0);

// The fall ticks come from the test, not from the clock.
class CTickedMeter final : public CSkinProgressCtrl {
 public:
  void Tick() { OnTimer(kFallTimer); }
};

class LevelMeterTest : public ::testing::Test {
 protected:
  LevelMeterTest()
      : meter_(),
        host_({{1501, kSkinProgressWindowClass, "", SRect::FromSize(5, 5, 60, 10)},
               {1502, "msctls_progress32", "", SRect::FromSize(5, 40, 60, 10)}}) {
    EXPECT_TRUE(meter_.SubclassItem(1501, host_.GetId()));
    Place(kSkinLeftToRight);
    meter_.SetBkColor(kBack);
    meter_.SetColors({kFirst, kSecond, kThird});
    meter_.SetRange(-70, 0, -20);
    host_.Show(true);
    UiTest::ProcessEvents();
  }
  // Shows `value` with any fall done.
  void Show(double value) {
    meter_.SetValue(value);
    while (meter_.IsFalling()) meter_.Tick();
  }
  // A 100-pixel meter lying or standing.
  void Place(int orientation) {
    const bool vertical = orientation == kSkinTopToBottom || orientation == kSkinBottomToTop;
    meter_.MoveWindow(vertical ? SRect::FromSize(10, 10, 12, 100) : SRect::FromSize(10, 10, 100, 12));
    meter_.SetOrientation(orientation);
  }
  // The colour at `distance` pixels from the meter's start edge.
  QColor At(const QImage& shot, int distance) const {
    switch (meter_.GetOrientation()) {
      case kSkinRightToLeft: return shot.pixelColor(99 - distance, 6);
      case kSkinTopToBottom: return shot.pixelColor(6, distance);
      case kSkinBottomToTop: return shot.pixelColor(6, 99 - distance);
      default: return shot.pixelColor(distance, 6);
    }
  }

  static void SetUpTestSuite() { RegisterSkinControls(); }
  CTickedMeter meter_;  // first: it registers its window class
  CHostDialog host_;
};

TEST_F(LevelMeterTest, TheFirstColourRunsToTheThresholdAndTheGradientBeyond) {
  for (int orientation : {kSkinLeftToRight, kSkinRightToLeft, kSkinTopToBottom, kSkinBottomToTop}) {
    SCOPED_TRACE(orientation);
    Place(orientation);
    Show(-45);  // 35.7 pixels
    QImage shot = Shot(meter_.Widget());
    EXPECT_EQ(FromQColor(At(shot, 0)), kFirst);
    EXPECT_EQ(FromQColor(At(shot, 34)), kFirst);
    EXPECT_EQ(FromQColor(At(shot, 35)), kBack);

    // The threshold at 71 pixels; the gradient spans 71..100, its first
    // half from the first colour to the second, and shows up to 85.
    meter_.SetValue(-10);
    shot = Shot(meter_.Widget());
    EXPECT_EQ(FromQColor(At(shot, 70)), kFirst);
    EXPECT_LT(At(shot, 71).red(), 40);
    EXPECT_GT(At(shot, 84).red(), 200);
    const int middle = At(shot, 78).red();
    EXPECT_GT(middle, 60);
    EXPECT_LT(middle, 200);
    EXPECT_EQ(FromQColor(At(shot, 85)), kBack);
    EXPECT_EQ(FromQColor(At(shot, 99)), kBack);

    // Full: the last colour at the far end, whichever way the meter runs.
    meter_.SetValue(0);
    shot = Shot(meter_.Widget());
    EXPECT_GT(At(shot, 99).red(), 230);
    EXPECT_LT(At(shot, 99).green(), 30);
    EXPECT_GT(At(shot, 92).green(), At(shot, 99).green());
  }

  // One colour: the whole bar in it.
  Place(kSkinLeftToRight);
  meter_.SetColors({kThird});
  meter_.SetValue(0);
  const QImage one = Shot(meter_.Widget());
  for (int x : {0, 50, 72, 99}) EXPECT_EQ(FromQColor(one.pixelColor(x, 6)), kThird) << x;
  // None: the button face.
  meter_.SetColors({});
  EXPECT_EQ(meter_.GetColorCount(), 1);
  EXPECT_EQ(FromQColor(Shot(meter_.Widget()).pixelColor(10, 6)), GetSysColor(ESysColor::kBtnFace));
}

TEST_F(LevelMeterTest, ALowerValueFallsInTenStepsAndAHigherOneShowsAtOnce) {
  meter_.SetValue(0);
  EXPECT_DOUBLE_EQ(meter_.GetLevel(), 100.0);
  EXPECT_FALSE(meter_.IsFalling());
  meter_.SetValue(-70);
  EXPECT_TRUE(meter_.IsFalling());
  EXPECT_DOUBLE_EQ(meter_.GetLevel(), 100.0);  // not yet
  for (int tick = 1; tick <= CSkinProgressCtrl::kFallTicks; ++tick) {
    meter_.Tick();
    EXPECT_NEAR(meter_.GetLevel(), 100.0 - 10.0 * tick, 1e-9) << tick;
  }
  EXPECT_FALSE(meter_.IsFalling());
  EXPECT_NEAR(meter_.GetLevel(), 0.0, 1e-9);

  // A higher value during a fall stops it at once.
  meter_.SetValue(0);
  meter_.SetValue(-35);
  meter_.Tick();
  meter_.Tick();
  meter_.SetValue(-5);
  EXPECT_FALSE(meter_.IsFalling());
  EXPECT_NEAR(meter_.GetLevel(), 65 * 100 / 70.0, 1e-9);

  // On its own clock the fall ends at the new level.
  meter_.SetValue(-42);
  ASSERT_TRUE(UiTest::WaitFor([&] { return !meter_.IsFalling(); }));
  EXPECT_NEAR(meter_.GetLevel(), 40.0, 1e-9);
  EXPECT_EQ(FromQColor(Shot(meter_.Widget()).pixelColor(40, 6)), kBack);
  EXPECT_EQ(FromQColor(Shot(meter_.Widget()).pixelColor(39, 6)), kFirst);
}

TEST_F(LevelMeterTest, OddRangesAndValuesShowTheBackgroundOrAFullMeter) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  meter_.SetValue(1e300);
  EXPECT_DOUBLE_EQ(meter_.GetLevel(), 100.0);
  // What is no number changes nothing.
  meter_.SetValue(nan);
  meter_.SetValue(-inf);
  EXPECT_FALSE(meter_.IsFalling());
  EXPECT_DOUBLE_EQ(meter_.GetLevel(), 100.0);
  meter_.SetValue(-1e300);
  ASSERT_TRUE(UiTest::WaitFor([&] { return !meter_.IsFalling(); }));
  EXPECT_DOUBLE_EQ(meter_.GetLevel(), 0.0);

  struct Case {
    const char* name;
    double minimum, maximum, threshold;
  } cases[] = {
      {"empty", 0, 0, 0},
      {"upside down", 0, -70, -20},
      {"not a number", nan, 0, -20},
      {"endless", -inf, inf, 0},
  };
  for (const Case& c : cases) {
    meter_.SetRange(c.minimum, c.maximum, c.threshold);
    meter_.SetValue(-10);
    const QImage shot = Shot(meter_.Widget());
    EXPECT_EQ(FromQColor(Testing::UniformColor(shot, shot.rect())), kBack) << c.name;
  }
  // A threshold outside the range: all first colour, or all gradient.
  meter_.SetRange(-70, 0, 50);
  meter_.SetValue(0);
  EXPECT_EQ(FromQColor(Shot(meter_.Widget()).pixelColor(99, 6)), kFirst);
  meter_.SetRange(-70, 0, -100);
  meter_.SetValue(0);
  EXPECT_LT(Shot(meter_.Widget()).pixelColor(0, 6).red(), 40);
  EXPECT_GT(Shot(meter_.Widget()).pixelColor(99, 6).red(), 230);
  // An orientation the meter does not know lays it left to right.
  meter_.SetOrientation(9);
  EXPECT_EQ(meter_.GetOrientation(), kSkinLeftToRight);

  // A progress bar of a dialog taken over is a meter too.
  CSkinProgressCtrl bar;
  ASSERT_TRUE(bar.SubclassItem(1502, host_.GetId()));
  bar.MoveWindow(SRect::FromSize(10, 40, 100, 12));
  bar.SetBkColor(kBack);
  bar.SetColors({kFirst});
  bar.SetRange(0, 10, 10);
  bar.SetValue(5);
  EXPECT_EQ(FromQColor(Shot(bar.Widget()).pixelColor(49, 6)), kFirst);
  EXPECT_EQ(FromQColor(Shot(bar.Widget()).pixelColor(50, 6)), kBack);
}

}  // namespace
}  // namespace Zorv::Ui
