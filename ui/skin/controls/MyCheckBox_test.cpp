// The themed check box, radio button and slider of plain pages, and the
// skinned check box, radio button and slider over a skin's colour.
#include "ui/skin/controls/MyCheckBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/MySliderCtrl.h"
#include "ui/skin/controls/SkinCheck.h"
#include "ui/skin/controls/SkinSliderCtrl.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;
using Testing::Shot;

void DragTo(QWidget* widget, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}
void MoveTo(QWidget* widget, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

class ThemedButtonTest : public ::testing::Test {
 protected:
  ThemedButtonTest()
      : host_({{1104, kMyCheckBoxClass, "Log this user on automatically", SRect::FromSize(10, 10, 150, 10)},
               {1105, kMyRadioButtonClass, "Suggestion 1", SRect::FromSize(10, 30, 150, 10)},
               {1106, kMyCheckBoxClass, "Sign me up for the newsletter!", SRect::FromSize(10, 50, 40, 10)}}) {
    EXPECT_TRUE(check_.SubclassItem(1104, host_.GetId()));
    EXPECT_TRUE(radio_.SubclassItem(1105, host_.GetId()));
    EXPECT_TRUE(narrow_.SubclassItem(1106, host_.GetId()));
    host_.Show(true);
    UiTest::ProcessEvents();
  }
  static QPoint Inside() { return QPoint(8, 6); }
  QPoint Outside(CWindow& control) const { return QPoint(control.GetClientRect().right + 30, 6); }

  CMyCheckBox check_;  // first: they register their window classes
  CMyRadioButton radio_;
  CMyCheckBox narrow_;
  CHostDialog host_;
};

TEST_F(ThemedButtonTest, AClickCountsOnlyWhenTheButtonGoesUpOverTheControl) {
  QWidget* box = check_.Widget();
  QTest::mouseClick(box, Qt::LeftButton, {}, Inside());
  EXPECT_TRUE(check_.GetCheck());
  EXPECT_EQ(host_.Commands(1104, kNotifyClicked), 1);

  // Pressed, dragged off and released outside: nothing.
  MoveTo(box, Inside());
  QTest::mousePress(box, Qt::LeftButton, {}, Inside());
  EXPECT_TRUE(check_.IsPressed());
  DragTo(box, Outside(check_));
  EXPECT_FALSE(check_.IsHot());
  QTest::mouseRelease(box, Qt::LeftButton, {}, Outside(check_));
  EXPECT_FALSE(check_.IsPressed());
  EXPECT_TRUE(check_.GetCheck());
  EXPECT_EQ(host_.Commands(1104, kNotifyClicked), 1);

  // Dragged back before the release: it counts.
  QTest::mousePress(box, Qt::LeftButton, {}, Inside());
  DragTo(box, Outside(check_));
  DragTo(box, Inside());
  EXPECT_TRUE(check_.IsHot());
  QTest::mouseRelease(box, Qt::LeftButton, {}, Inside());
  EXPECT_FALSE(check_.GetCheck());
  EXPECT_EQ(host_.Commands(1104, kNotifyClicked), 2);

  // A checked radio button stays so and tells nothing.
  QWidget* round = radio_.Widget();
  QTest::mouseClick(round, Qt::LeftButton, {}, Inside());
  EXPECT_TRUE(radio_.GetCheck());
  QTest::mouseClick(round, Qt::LeftButton, {}, Inside());
  EXPECT_TRUE(radio_.GetCheck());
  EXPECT_EQ(host_.Commands(1105, kNotifyClicked), 1);
  radio_.SetCheck(false);
  EXPECT_FALSE(radio_.GetCheck());
  EXPECT_EQ(host_.Commands(1105, kNotifyClicked), 1);
}

TEST_F(ThemedButtonTest, ThePageShowsThroughAndALongTextStaysInside) {
  // Right of the text nothing is drawn: the host's colour.
  const QImage shot = Testing::ShotInParent(check_.Widget());
  EXPECT_EQ(FromQColor(shot.pixelColor(shot.width() - 2, 1)), Testing::kHostColor);
  // The box is drawn: not all of the host's colour at the left.
  EXPECT_FALSE(Testing::UniformColor(shot, QRect(0, 0, 16, shot.height())).isValid());
  EXPECT_GT(check_.GetTextRect().left, 10);

  // The text of the narrow box is cut with an ellipsis at its edge, not beyond.
  const QImage narrow = Testing::ShotInParent(narrow_.Widget());
  const SRect text = narrow_.GetTextRect();
  EXPECT_LE(text.right, narrow_.GetClientRect().right);
  EXPECT_FALSE(Testing::UniformColor(narrow, QRect(text.left, 0, text.Width(), narrow.height())).isValid());
}

TEST(ThemedSlider, APressAwayFromTheEdgesMovesTheThumbAndADragCarriesIt) {
  CMySliderCtrl slider;
  CHostDialog host({{1240, kMySliderCtrlClass, "", SRect::FromSize(10, 10, 200, 14)}});
  ASSERT_TRUE(slider.SubclassItem(1240, host.GetId()));
  slider.MoveWindow(SRect::FromSize(10, 10, 400, 24));
  host.Show(true);
  UiTest::ProcessEvents();
  QWidget* widget = slider.Widget();
  const SRect track = slider.GetTrackRect();
  EXPECT_EQ(track.right, 400 - CMySliderCtrl::kTrackRightMargin);
  EXPECT_EQ(slider.GetThumbPos(), CMySliderCtrl::kInitialThumb);

  // Near the edges: no jump, but a drag starts.
  for (int x : {3, 5, 390, 399}) {
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, 12));
    EXPECT_TRUE(slider.IsDragging()) << x;
    EXPECT_EQ(slider.GetThumbPos(), CMySliderCtrl::kInitialThumb) << x;
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, 12));
    EXPECT_FALSE(slider.IsDragging()) << x;
  }
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(60, 12));
  EXPECT_EQ(slider.GetThumbPos(), 60);
  DragTo(widget, QPoint(120, 12));
  EXPECT_EQ(slider.GetThumbPos(), 120);
  EXPECT_TRUE(slider.IsHot());
  // Beyond the track it stays where it was, and the drag ends.
  DragTo(widget, QPoint(track.right + 20, 12));
  EXPECT_EQ(slider.GetThumbPos(), 120);
  EXPECT_FALSE(slider.IsDragging());
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(track.right + 20, 12));
  // Moving without a drag moves nothing.
  MoveTo(widget, QPoint(200, 12));
  EXPECT_EQ(slider.GetThumbPos(), 120);
  EXPECT_EQ(slider.GetThumbRect().left, 120);
  EXPECT_EQ(slider.GetThumbRect().Width(), CMySliderCtrl::kThumbWidth);
  // The page shows through beyond the track.
  const QImage shot = Testing::ShotInParent(widget);
  EXPECT_EQ(FromQColor(shot.pixelColor(395, 2)), Testing::kHostColor);
}

// ---------------------------------------------------------------------------
// On the skin's colour

TEST(SkinCheck, StandsOnTheSkinsColourAndTakesTheSkinsText) {
  CHostDialog host({{1410, "Button", "Remember me", SRect::FromSize(10, 10, 100, 12), kButtonCheckBox},
                    {1411, "Button", "Now", SRect::FromSize(10, 30, 100, 12), kButtonRadio}});
  CSkinCheck check;
  CSkinRadio now;
  ASSERT_TRUE(check.SubclassItem(1410, host.GetId()));
  ASSERT_TRUE(now.SubclassItem(1411, host.GetId()));
  host.Show(true);
  const ColorRef skin = Rgb(250, 230, 180);
  check.SetBkColor(skin);
  now.SetBkColor(skin);
  check.SetTextColor(Rgb(0, 0, 200));
  for (CWindow* control : std::initializer_list<CWindow*>{&check, &now}) {
    const QImage shot = Shot(control->Widget());
    EXPECT_EQ(FromQColor(shot.pixelColor(shot.width() - 2, 1)), skin);
    EXPECT_FALSE(Testing::UniformColor(shot, shot.rect()).isValid());  // the button draws over it
  }
  check.SetSkinText("Remember me");
  EXPECT_EQ(check.GetText(), "Remember me");
  check.SetSkinText("Keep me logged on");
  EXPECT_EQ(check.GetText(), "Keep me logged on");
  check.SetFontName("DejaVu Serif");
  EXPECT_EQ(check.Widget()->font().family(), QStringLiteral("DejaVu Serif"));
  check.SetFontName("");
  // Still a check box: a click toggles it and tells the parent.
  QTest::mouseClick(check.Widget(), Qt::LeftButton, {}, QPoint(6, check.Widget()->height() / 2));
  EXPECT_EQ(host.Commands(1410, kNotifyClicked), 1);
}

TEST(SkinSlider, LiesOrStandsByTheSkinAndRefusesWhatNoSliderCanBe) {
  CHostDialog host({{1020, "msctls_trackbar32", "", SRect::FromSize(10, 10, 100, 16)}});
  CSkinSliderCtrl volume;
  ASSERT_TRUE(volume.SubclassItem(1020, host.GetId()));
  host.Show(true);
  EXPECT_FALSE(volume.IsVertical());
  EXPECT_TRUE(volume.SetSliderOrientation(kSkinBottomToTop));
  EXPECT_TRUE(volume.IsVertical());
  for (int refused : {kSkinRightToLeft, kSkinTopToBottom}) {
    EXPECT_FALSE(volume.SetSliderOrientation(refused));
    EXPECT_TRUE(volume.IsVertical());
    EXPECT_EQ(volume.GetOrientation(), kSkinBottomToTop);
  }
  for (int lying : {0, int{kSkinLeftToRight}, 9}) {
    EXPECT_TRUE(volume.SetSliderOrientation(lying));
    EXPECT_FALSE(volume.IsVertical()) << lying;
  }
  const ColorRef skin = Rgb(40, 60, 90);
  volume.SetBkColor(skin);
  const QImage shot = Shot(volume.Widget());
  EXPECT_EQ(FromQColor(shot.pixelColor(1, 1)), skin);
  EXPECT_FALSE(Testing::UniformColor(shot, shot.rect()).isValid());  // groove and handle over it
}

}  // namespace
}  // namespace Zorv::Ui
