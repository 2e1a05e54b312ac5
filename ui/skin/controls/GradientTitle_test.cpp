/*
 * Puts three statics on a page, takes each over as a title and checks the result by its pixels.
 * The first title shows the gradient's ends and the text's indent, the other two the horizontal
 * and vertical centring. Text is located by colour, through the box that Ink returns.
 */
#include "ui/skin/controls/GradientTitle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

// A popup in the dialog colour, into which the gradient is meant to fade.
class CPage final : public CWindow {
 public:
  CPage() {
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 280, 110), kPopupFrameless, kNoWindow));
    SetBackgroundColor(GetSysColor(ESysColor::kBtnFace));
    Show(true);
  }
};

// The extent of the pixels in the title's text colour.
SRect Ink(const QImage& image) {
  const QColor text = ToQColor(GetSysColor(ESysColor::kHighlightText));
  // Starts inside out, so the first matching pixel sets all four sides; right and bottom are one
  // past the last match.
  SRect ink{image.width(), image.height(), -1, -1};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Allows a summed difference of 30 over the three channels, so faint, smoothed glyph edges
      // are left out.
      if (std::abs(pixel.red() - text.red()) + std::abs(pixel.green() - text.green()) +
              std::abs(pixel.blue() - text.blue()) >
          30) {
        continue;
      }
      ink = SRect{std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
    }
  }
  return ink;
}

TEST(GradientTitle, AGradientBehindBoldTextPlacedByTheStaticsStyle) {
  UiTest::Application();
  CPage page;
  CreateControlWindow(SControlInfo{"Static", "Sound devices", 0, 1500}, SRect::FromSize(5, 5, 270, 22), page.GetId());
  CreateControlWindow(SControlInfo{"Static", "Centred", kStaticCenter, 1501}, SRect::FromSize(5, 35, 270, 22),
                      page.GetId());
  CreateControlWindow(SControlInfo{"Static", "Middle", kStaticCenterImage, 1502}, SRect::FromSize(5, 65, 270, 40),
                      page.GetId());
  CGradientTitle left;
  CGradientTitle centred;
  CGradientTitle middle;
  ASSERT_TRUE(left.SubclassItem(1500, page.GetId()));
  ASSERT_TRUE(centred.SubclassItem(1501, page.GetId()));
  ASSERT_TRUE(middle.SubclassItem(1502, page.GetId()));
  EXPECT_EQ(left.GetTitleFont().weight(), 800);
  UiTest::ProcessEvents();
  UiTest::WritePng(page.Widget(), "gradient-title");

  const QImage image = left.Widget()->grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 20), ToQColor(GetSysColor(ESysColor::kHighlight)));
  // The last column of a title 270 wide lies just short of the gradient's end, hence the small
  // tolerance.
  const QColor end = image.pixelColor(269, 20);
  const QColor face = ToQColor(GetSysColor(ESysColor::kBtnFace));
  EXPECT_LE(
      std::abs(end.red() - face.red()) + std::abs(end.green() - face.green()) + std::abs(end.blue() - face.blue()), 6);
  const SRect leftInk = Ink(image);
  EXPECT_GE(leftInk.left, CGradientTitle::kTextIndent);
  EXPECT_LE(leftInk.left, CGradientTitle::kTextIndent + 2);

  // Centred in the area right of the margin.
  const SRect centredInk = Ink(centred.Widget()->grab().toImage());
  // The text area runs from 10 to 270, so its centre is 10 + 130 = 140.
  EXPECT_NEAR((centredInk.left + centredInk.right) / 2.0, 10 + 260 / 2.0, 2);
  const SRect middleInk = Ink(middle.Widget()->grab().toImage());
  // Half of the height of 40; the glyphs do not fill their line evenly, so 3 pixels are allowed.
  EXPECT_NEAR((middleInk.top + middleInk.bottom) / 2.0, 20, 3);
}

}  // namespace
}  // namespace Zorv::Ui
