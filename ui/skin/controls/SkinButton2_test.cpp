/*
 * These tests drive a skinned button on a small host dialog with mouse events sent straight to its
 * widget, then read the outcome back. Four things are checked: pixels of a shot of the widget, its
 * geometry inside the host, the number of click commands the host received, and the button's paint
 * counter. The caption's rectangle is a by-product of drawing, so a test takes a shot before it
 * asks for that rectangle. Pending events are run before paints are counted, because a repaint may
 * still be queued.
 */
#include "ui/skin/controls/SkinButton2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;
using Testing::Shot;

constexpr int kButtonId = 1306;
const QColor kRed(220, 0, 0);
const QColor kBlue(0, 0, 220);

// A picture of one colour with magenta corners that the host shows through.
CGdiImage Picture(QColor color, int width = 40, int height = 20) {
  // The corners are single pixels, so a sample at (2, 2) or (3, 3) already lies in the solid
  // colour.
  QImage image = Testing::SolidImage(QSize(width, height), color);
  for (const QPoint p : {QPoint(0, 0), QPoint(width - 1, 0), QPoint(0, height - 1), QPoint(width - 1, height - 1)}) {
    image.setPixelColor(p, QColor(255, 0, 255));
  }
  return CGdiImage(image);
}

// The host is declared before the button: it exists when the constructor attaches the button to
// its item, and it is destroyed after the button.
class SkinButtonTest : public ::testing::Test {
 protected:
  SkinButtonTest() : host_({{kButtonId, "Button", "Call", SRect::FromSize(20, 10, 60, 14)}}) {
    EXPECT_TRUE(button_.SubclassItem(kButtonId, host_.GetId()));
    host_.Show(true);
    UiTest::ProcessEvents();
  }
  // Widget geometry is relative to the parent, so a one-pixel move of the button shows up here,
  // while its client rectangle would still start at (0, 0).
  SRect Placed() const { return FromQRect(button_.Widget()->geometry()); }
  // The event goes to the widget directly and carries no pressed button, so this is pure hovering
  // and doesn't depend on where the desktop's real pointer is. Running the events afterwards lets
  // a repaint it caused reach the paint counter.
  void Move(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, button_.Widget()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button_.Widget(), &move);
    UiTest::ProcessEvents();
  }
  void Leave() {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button_.Widget(), &leave);
    UiTest::ProcessEvents();
  }

  CHostDialog host_;
  CSkinButton2 button_;
};

TEST_F(SkinButtonTest, TakesThePicturesSizeAndShowsTheHostThroughItsMask) {
  const CGdiImage normal = Picture(kRed);
  button_.SetImages(&normal, nullptr, nullptr, kSkinMaskColor);
  UiTest::ProcessEvents();
  // The item's own size from the host's template has given way to the picture's 40 by 20.
  EXPECT_EQ(button_.GetClientRect(), SRect::FromSize(0, 0, 40, 20));
  const QImage shot = Shot(button_.Widget());
  EXPECT_EQ(shot.pixelColor(20, 10), kRed);
  EXPECT_EQ(FromQColor(shot.pixelColor(0, 0)), Testing::kHostColor);  // a magenta corner
  // The dialog's picture is the button's: the caller's copy may go.
  EXPECT_TRUE(button_.GetNormalImage().IsLoaded());
}

TEST_F(SkinButtonTest, APressWithoutAPressedPictureMovesTheButtonOnePixel) {
  const CGdiImage normal = Picture(kRed);
  button_.SetImages(&normal, nullptr, nullptr, kSkinMaskColor);
  const SRect before = Placed();
  QTest::mousePress(button_.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
  SRect pressed = before;
  pressed.Offset(1, 1);
  EXPECT_EQ(Placed(), pressed);
  EXPECT_TRUE(button_.IsShifted());
  // The position is relative to the button, which has moved by now; (10, 10) is still inside it,
  // so the release completes a click.
  QTest::mouseRelease(button_.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(Placed(), before);
  EXPECT_EQ(host_.Commands(kButtonId, kNotifyClicked), 1);

  // The caption stays where it stood on the screen, unless it is fixed.
  button_.SetTextLocation(kSkinTextCenter);
  QTest::mousePress(button_.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
  // Drawing records the caption's rectangle, so the shot has to come before the rectangle is read.
  Shot(button_.Widget());
  const SRect still = button_.GetTextRect();
  // The button is still held and shifted here. A caption that stands still on the screen sits one
  // pixel further left and up in client coordinates, which cancels the window's move; a fixed one
  // keeps its client position. A caption resting at (12, 4) would thus be drawn at (11, 3) unfixed
  // and at (12, 4) fixed, hence the offset of (1, 1) below.
  button_.SetFixText(true);
  Shot(button_.Widget());
  SRect moved = still;
  moved.Offset(1, 1);
  EXPECT_EQ(button_.GetTextRect(), moved);
  // Ending the press puts the window back, so the comparison with the first position further down
  // starts from rest.
  QTest::mouseRelease(button_.Widget(), Qt::LeftButton, {}, QPoint(10, 10));

  // With a pressed picture the button stays and shows it.
  const CGdiImage down = Picture(kBlue);
  button_.SetImages(&normal, &down, nullptr, kSkinMaskColor);
  QTest::mousePress(button_.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(Placed(), before);
  EXPECT_EQ(Shot(button_.Widget()).pixelColor(3, 3), kBlue);
  QTest::mouseRelease(button_.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(Shot(button_.Widget()).pixelColor(3, 3), kRed);
}

TEST_F(SkinButtonTest, APushedButtonShowsThePressedLookWithoutTheMouse) {
  const CGdiImage normal = Picture(kRed);
  const CGdiImage down = Picture(kBlue);
  button_.SetImages(&normal, &down, nullptr, kSkinMaskColor);
  button_.SetTextLocation(kSkinTextCenter);
  button_.SetTextColors(Rgb(0, 0, 0), Rgb(255, 255, 255), std::nullopt);
  button_.SetPushed(true);
  EXPECT_TRUE(button_.IsPushed());
  // The shot serves twice: its pixels are searched below, and taking it updates the caption's
  // rectangle that bounds the search.
  QImage shot = Shot(button_.Widget());
  EXPECT_EQ(shot.pixelColor(2, 2), kBlue);
  bool whiteText = false;  // the pressed colour, not the normal black
  const SRect text = button_.GetTextRect();
  for (int y = text.top; y < text.bottom; ++y) {
    // Blue picture and black text both have a red channel of 0, so a value above 180 can only come
    // from white text. The red picture's 220 would pass as well, which is why the blue face is
    // checked first.
    for (int x = text.left; x < text.right; ++x) whiteText |= shot.pixelColor(x, y).red() > 180;
  }
  EXPECT_TRUE(whiteText);
  button_.SetPushed(false);
  EXPECT_EQ(Shot(button_.Widget()).pixelColor(2, 2), kRed);

  // Pushed without a pressed picture: moved, as by a press.
  button_.SetImages(&normal, nullptr, nullptr, kSkinMaskColor);
  // Taken after the pictures are replaced and while the button is not pushed, so it is the resting
  // place.
  const SRect before = Placed();
  button_.SetPushed(true);
  EXPECT_EQ(Placed().left, before.left + 1);
  button_.SetPushed(false);
  EXPECT_EQ(Placed(), before);
}

TEST_F(SkinButtonTest, HoverRepaintsOnlyWhenTheHoverColourDiffers) {
  const CGdiImage normal = Picture(kRed);
  button_.SetImages(&normal, nullptr, nullptr, kSkinMaskColor);
  button_.SetTextLocation(kSkinTextCenter);
  // Repaints requested by the setters are worked off first; otherwise they would be counted as the
  // hover's.
  UiTest::ProcessEvents();
  int paints = button_.GetPaintCount();
  Move(QPoint(10, 10));
  EXPECT_TRUE(button_.IsHover());
  Leave();
  EXPECT_FALSE(button_.IsHover());
  EXPECT_EQ(button_.GetPaintCount(), paints);

  // Hover blue now differs from normal black, so entering and leaving each cost one paint, giving
  // the counts of +1 and +2 below.
  button_.SetTextColors(Rgb(0, 0, 0), std::nullopt, Rgb(0, 0, 255));
  UiTest::ProcessEvents();
  paints = button_.GetPaintCount();
  Move(QPoint(10, 10));
  EXPECT_EQ(button_.GetPaintCount(), paints + 1);
  Leave();
  EXPECT_EQ(button_.GetPaintCount(), paints + 2);
}

TEST_F(SkinButtonTest, TheCaptionStandsAtOneOfNinePlaces) {
  const CGdiImage normal = Picture(kRed, 100, 60);
  button_.SetImages(&normal, nullptr, nullptr, kSkinMaskColor);
  button_.SetCaption("Hi");
  // On the 100 by 60 picture these margins put a left caption at 5, a right one's edge at 100 - 5
  // = 95, a top one at 3 and a bottom one's edge at 60 - 3 = 57. Centred captions ignore the
  // margins: one 12 wide starts at 50 - 6 = 44.
  button_.SetTextMargins(5, 3);
  struct Case {
    int location;
    // The first letter is the horizontal place (l, c, r), the second the vertical one (t, c, b);
    // the checks below read them separately.
    const char* name;
  } cases[] = {{kSkinTextCenter, "cc"},      {kSkinTextLeftTop, "lt"},       {kSkinTextCenterTop, "ct"},
               {kSkinTextRightTop, "rt"},    {kSkinTextLeftCenter, "lc"},    {kSkinTextRightCenter, "rc"},
               {kSkinTextLeftBottom, "lb"},  {kSkinTextCenterBottom, "cb"},  {kSkinTextRightBottom, "rb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    button_.SetTextLocation(c.location);
    Shot(button_.Widget());
    const SRect r = button_.GetTextRect();
    // An empty rectangle would make the edge checks meaningless, so the test stops here if no
    // caption was drawn.
    ASSERT_GT(r.Width(), 0);
    const std::string where = c.name;
    if (where[0] == 'l') {
      EXPECT_EQ(r.left, 5);
    }
    if (where[0] == 'c') {
      EXPECT_EQ(r.left, 50 - r.Width() / 2);
    }
    if (where[0] == 'r') {
      EXPECT_EQ(r.right, 95);
    }
    if (where[1] == 't') {
      EXPECT_EQ(r.top, 3);
    }
    if (where[1] == 'c') {
      EXPECT_EQ(r.top, 30 - r.Height() / 2);
    }
    if (where[1] == 'b') {
      EXPECT_EQ(r.bottom, 57);
    }
  }
  // No place, or one beyond the nine: no caption at all.
  for (const int location : {0, 10, -3}) {
    button_.SetTextLocation(location);
    const QImage shot = Shot(button_.Widget());
    // The area leaves out a two-pixel border and with it the see-through corners; a single caption
    // pixel inside would break the uniform red.
    EXPECT_EQ(Testing::UniformColor(shot, QRect(2, 2, 96, 56)), kRed) << location;
  }
  // The last location set was -3, so the width is reported even while no caption is drawn. It
  // includes the horizontal margin once, not on both sides.
  EXPECT_EQ(button_.GetTextWidth(), QFontMetrics(button_.GetNormalFont()).horizontalAdvance("Hi") + 5);
}

TEST_F(SkinButtonTest, ADoubleClickCountsAsTwoClicks) {
  const CGdiImage normal = Picture(kRed);
  button_.SetImages(&normal, nullptr, nullptr, kSkinMaskColor);
  // As the desktop reports one: down, up, double click, up.
  const QPoint at(10, 10);
  QTest::mouseClick(button_.Widget(), Qt::LeftButton, {}, at);
  // Qt delivers the second press of a double click as this event instead of a normal press, so it
  // is built by hand. Together with the release that follows it must yield the second command.
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, button_.Widget()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button_.Widget(), &twice);
  QTest::mouseRelease(button_.Widget(), Qt::LeftButton, {}, at);
  EXPECT_EQ(host_.Commands(kButtonId, kNotifyClicked), 2);
}

TEST_F(SkinButtonTest, ADisabledButtonShowsAGreyCopyOrItsOwnPicture) {
  const CGdiImage normal = Picture(kRed);
  button_.SetImages(&normal, nullptr, nullptr, kSkinMaskColor);
  button_.Enable(false);
  QImage shot = Shot(button_.Widget());
  const QColor grey = shot.pixelColor(20, 10);
  EXPECT_EQ(grey.red(), grey.green());
  EXPECT_EQ(grey.green(), grey.blue());
  // 0.3 * 220 = 66, as red is the picture's only channel above 0; the tolerance of 2 leaves room
  // for rounding.
  EXPECT_NEAR(grey.red(), 66, 2);                                      // 0.3 of the red channel
  EXPECT_EQ(FromQColor(shot.pixelColor(0, 0)), Testing::kHostColor);  // no grey where the host shows
  const CGdiImage off = Picture(kBlue);
  button_.SetImages(&normal, nullptr, &off, kSkinMaskColor);
  EXPECT_EQ(Shot(button_.Widget()).pixelColor(20, 10), kBlue);
  // A press on a disabled button does nothing.
  QTest::mouseClick(button_.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(host_.Commands(kButtonId, kNotifyClicked), 0);
}

TEST_F(SkinButtonTest, WithoutAPictureItIsThePlainPushButton) {
  button_.SetImages(nullptr, nullptr, nullptr, kSkinMaskColor);
  const CGdiImage empty;
  button_.SetImages(&empty, &empty, nullptr, kSkinMaskColor);  // pictures that did not load
  EXPECT_FALSE(button_.HasImages());
  const QImage shot = Shot(button_.Widget());
  // Sampled near the top edge in the middle, away from the corners and the centred text.
  EXPECT_NE(FromQColor(shot.pixelColor(shot.width() / 2, 2)), Testing::kHostColor);  // the button's own face
  QTest::mouseClick(button_.Widget(), Qt::LeftButton);
  EXPECT_EQ(host_.Commands(kButtonId, kNotifyClicked), 1);
  EXPECT_FALSE(button_.IsShifted());
  // Font setters with the skin's odd values change nothing that breaks.
  button_.SetFontName("");
  button_.SetFontSizes(-1, std::nullopt);
  button_.SetFontName("Verdana");
  // The sign selects the meaning: -11 asks for characters 11 pixels high, 9 for a whole line of at
  // most 9.
  button_.SetFontSizes(-11, 9);
  EXPECT_EQ(QFontInfo(button_.GetNormalFont()).pixelSize(), 11);     // the characters' height
  EXPECT_LE(QFontMetrics(button_.GetPressedFont()).height(), 9);      // the line's height
  // QFont::family() returns the requested name, so this holds even where the font is not
  // installed; it also shows that setting the sizes keeps the face.
  EXPECT_EQ(button_.GetNormalFont().family(), QStringLiteral("Verdana"));
}

}  // namespace
}  // namespace Zorv::Ui
