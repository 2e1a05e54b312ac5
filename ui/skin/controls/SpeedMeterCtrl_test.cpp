/*
 * Drives the gauge through a real child window and checks its animation steps, needle geometry,
 * text repaints and change of dial. Each test builds its own SMeter, which registers two generated
 * dial pictures, creates the control on a popup page, attaches the meter to it and applies the
 * settings the dashboards use. The stepping test calls AnimationTick by hand and handles no events
 * in between, so its result does not hang on the clock. The dial and text rectangles come from a
 * paint, so tests that read them take a Shot first.
 */
#include "ui/skin/controls/SpeedMeterCtrl.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <numbers>
#include <vector>

#include "ui/platform/Font.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/ResourceTable.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

class CPage final : public CWindow {
 public:
  CPage() {
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 240, 180), kPopupFrameless, kNoWindow));
    SetBackgroundColor(GetSysColor(ESysColor::kBtnFace));
    Show(true);
  }
};

// The animation driven a tick at a time instead of every 20 ms.
class CMeter final : public CSpeedMeterCtrl {
 public:
  using CSpeedMeterCtrl::AnimationTick;
};

// A dark round dial with its scale along the 270 degrees and a white box
// near the bottom, as the dashboards' pictures are, in `face` colour.
QByteArray DialPng(QColor face) {
  QImage dial(160, 160, QImage::Format_ARGB32);
  dial.fill(Qt::transparent);
  QPainter painter(&dial);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(face);
  painter.setPen(QPen(QColor(90, 90, 90), 4));
  painter.drawEllipse(QRectF(4, 4, 152, 152));
  painter.setPen(QPen(Qt::white, 2));
  for (int mark = 0; mark <= 10; ++mark) {
    // Angles grow clockwise because y points down: mark 0 is at -225 degrees, the lower left, mark
    // 5 at -90, the top, and mark 10 at 45, the lower right.
    const double radians = (mark * 27.0 - 225) * std::numbers::pi / 180;
    painter.drawLine(QPointF(80 + 62 * std::cos(radians), 80 + 62 * std::sin(radians)),
                     QPointF(80 + 72 * std::cos(radians), 80 + 72 * std::sin(radians)));
  }
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  painter.drawRect(QRectF(56, 118, 48, 18));
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  dial.save(&buffer, "PNG");
  return png;
}

// One attached meter, 220 by 160, at value 0. The PNG bytes are members, so they stay in place
// until the destructor's body has unregistered both pictures.
struct SMeter {
  QByteArray dark = DialPng(QColor(30, 34, 44));
  QByteArray blue = DialPng(QColor(20, 40, 120));
  CMeter meter;
  CPage page;
  SMeter() {
    UiTest::Application();
    RegisterResource(1071, "PNG", dark.constData(), static_cast<size_t>(dark.size()));
    RegisterResource(1072, "PNG", blue.constData(), static_cast<size_t>(blue.size()));
    CreateControlWindow(SControlInfo{kSpeedMeterClass, "", 0, 1340}, SRect::FromSize(10, 10, 220, 160), page.GetId());
    EXPECT_TRUE(meter.SubclassItem(1340, page.GetId()));
    // Registered as "PNG" above and asked for as "png": the lookup has to ignore the case of the
    // type.
    EXPECT_TRUE(meter.SetDialImage(1071, "png"));
    meter.SetRange(0, 300);
    meter.SetAnimation(20, 250);
    meter.SetNeedleLength(0.6, 0);
    meter.SetTextAreaRelative(0.35, 0.74, 0.65, 0.85, false);
    meter.SetFont(PointFont("Arial", 8));
    UiTest::ProcessEvents();
  }
  ~SMeter() {
    UnregisterResource(1071, "PNG");
    UnregisterResource(1072, "PNG");
  }
  // Pending events go first, then grab() paints the widget into a picture, which also brings the
  // dial's rectangle up to date.
  QImage Shot() {
    UiTest::ProcessEvents();
    return meter.Widget()->grab().toImage();
  }
};

TEST(SpeedMeterCtrl, TheNeedleStepsFrom0To120InTwelveTicks) {
  SMeter test;
  CMeter& meter = test.meter;
  meter.SetValue(120);
  EXPECT_TRUE(meter.HasTimer(CSpeedMeterCtrl::kAnimationTimer));
  std::vector<double> steps{meter.GetValue()};
  // The bound of 20 ends the loop even if the timer were never stopped.
  while (meter.HasTimer(CSpeedMeterCtrl::kAnimationTimer) && steps.size() < 20) {
    meter.AnimationTick();
    steps.push_back(meter.GetValue());
  }
  // Ten a step, on 120 exactly after the twelfth (the value's own step
  // first, then the timer's); the tick that finds it there stops the timer.
  EXPECT_EQ(steps, (std::vector<double>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 120}));
  EXPECT_FALSE(meter.HasTimer(CSpeedMeterCtrl::kAnimationTimer));

  meter.SetValue(120);  // the same again: nothing
  EXPECT_FALSE(meter.HasTimer(CSpeedMeterCtrl::kAnimationTimer));
  meter.SetAnimation(20, 0);
  meter.SetValue(60);
  EXPECT_EQ(meter.GetValue(), 60);
  EXPECT_FALSE(meter.HasTimer(CSpeedMeterCtrl::kAnimationTimer));
  meter.SetAnimation(20, 10);  // not one whole tick: at once as well
  meter.SetValue(70);
  EXPECT_EQ(meter.GetValue(), 70);
  EXPECT_FALSE(meter.HasTimer(CSpeedMeterCtrl::kAnimationTimer));
  meter.SetValue(std::nan(""));
  EXPECT_EQ(meter.GetValue(), 70);
}

TEST(SpeedMeterCtrl, TheNeedleSweepsFromLowerLeftOverTheTopToLowerRight) {
  SMeter test;
  CMeter& meter = test.meter;
  // Without a duration NeedleEnd is final as soon as SetValue returns.
  meter.SetAnimation(20, 0);
  test.Shot();
  const SRect dial = meter.GetDialRect();
  // The smaller side, 160, gives the square; the spare width of 60 is split, so the dial starts at
  // x = 30.
  EXPECT_EQ(dial, SRect::FromSize(30, 0, 160, 160));  // kept square, centred
  const SPoint centre = meter.NeedleStart();
  EXPECT_EQ(centre, (SPoint{110, 80}));
  const int radius = static_cast<int>(80 * 0.6);

  meter.SetValue(1000);  // above the maximum: the maximum
  EXPECT_EQ(meter.GetValue(), 300);
  // The maximum lies 45 degrees below the horizontal: 48 * 0.707 is 33.9, cut to 33, so the needle
  // ends at (143, 113).
  EXPECT_EQ(meter.NeedleEnd(), (SPoint{centre.x + static_cast<int>(radius * std::cos(std::numbers::pi / 4)),
                                       centre.y + static_cast<int>(radius * std::sin(std::numbers::pi / 4))}));
  meter.SetValue(-5);
  EXPECT_EQ(meter.GetValue(), 0);
  EXPECT_LT(meter.NeedleEnd().x, centre.x);
  EXPECT_GT(meter.NeedleEnd().y, centre.y);
  meter.SetValue(150);
  // 150 is half of 0 to 300, hence straight up: from (110, 80) to (110, 32).
  EXPECT_EQ(meter.NeedleEnd(), (SPoint{centre.x, centre.y - radius}));

  // The needle is drawn in its colour along that line.
  const QImage image = test.Shot();
  const QColor needle = image.pixelColor(centre.x, centre.y - radius / 2);
  EXPECT_EQ(needle, ToQColor(CSpeedMeterCtrl::kNeedleColor));
  meter.SetValue(90);
  meter.SetText("90");
  UiTest::WritePng(test.page.Widget(), "speed-meter");
}

TEST(SpeedMeterCtrl, TheTextRepaintsOnlyWhenItChangesAndANewDialShowsAtTheNextPaint) {
  SMeter test;
  CMeter& meter = test.meter;
  meter.SetText("- -");
  test.Shot();
  EXPECT_EQ(meter.GetTextArea(), (SRect{30 + 56, 118, 30 + 104, 136}));
  // Counts only from here on, after the Shot above has dealt with the paints of the first SetText.
  Testing::CPaintCounter counter(meter.Widget());
  meter.SetText("- -");
  UiTest::ProcessEvents();
  EXPECT_EQ(counter.paints, 0);

  // This point is plain dial face: the top mark ends at y = 18, the text box starts at 118, and at
  // value 0 the needle points to the lower left.
  const QColor before = test.Shot().pixelColor(110, 40);
  EXPECT_TRUE(meter.SetDialImage(1072, "PNG"));
  meter.Invalidate();
  const QColor after = test.Shot().pixelColor(110, 40);
  EXPECT_EQ(before, QColor(30, 34, 44));
  EXPECT_EQ(after, QColor(20, 40, 120));
}

}  // namespace
}  // namespace Zorv::Ui
