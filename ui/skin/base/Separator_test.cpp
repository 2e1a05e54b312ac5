/*
 * Draws separators over real static controls and reads single pixels, to check where the line runs
 * and where the text interrupts it. The fixture makes one popup page; Draw puts a static on it,
 * subclasses it, grabs the picture and destroys the control, so that a test can draw several in
 * turn under the same id.
 */
#include "ui/skin/base/Separator.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

class SeparatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    ASSERT_TRUE(page_.CreatePopup(SRect::FromSize(0, 0, 300, 200), kPopupFrameless, kNoWindow));
  }
  // A separator over a static of that text, style and size; its picture.
  QImage Draw(const std::string& text, uint32_t style, int cx, int cy) {
    const WindowId item =
        CreateControlWindow(SControlInfo{"Static", text, style, 1572}, SRect::FromSize(0, 0, cx, cy), page_.GetId());
    // Replaces the separator of the previous Draw, whose control is already destroyed.
    separator_ = std::make_unique<CSeparator>();
    EXPECT_TRUE(separator_->SubclassItem(1572, page_.GetId()));
    // Taken before the control goes; the image keeps its own pixels.
    QImage image = separator_->Widget()->grab().toImage();
    DestroyWindow(item);
    return image;
  }
  CWindow page_;
  std::unique_ptr<CSeparator> separator_;
};

TEST_F(SeparatorTest, HorizontalLineWithItsTextCutIn) {
  const ColorRef shadow = GetSysColor(ESysColor::kBtnShadow);
  const ColorRef light = GetSysColor(ESysColor::kBtnHighlight);
  const QImage left = Draw("Options", 0, 200, 14);
  // At height 14 the line starts at 14 / 2 = 7 and is two pixels high: shadow in row 7, light in
  // row 8.
  EXPECT_EQ(FromQColor(left.pixelColor(190, 7)), shadow);  // the line, right of the text
  EXPECT_EQ(FromQColor(left.pixelColor(190, 8)), light);
  EXPECT_NE(FromQColor(left.pixelColor(2, 7)), shadow);  // the text interrupts it

  const QImage right = Draw("Options", kStaticRight, 200, 14);
  EXPECT_EQ(FromQColor(right.pixelColor(5, 7)), shadow);
  // Only "not shadow" is asked, since the pixel may belong to a letter or to its background.
  EXPECT_NE(FromQColor(right.pixelColor(197, 7)), shadow);

  // Centred and empty: the four blanks still interrupt the line.
  const QImage empty = Draw("", kStaticCenter, 200, 14);
  EXPECT_EQ(FromQColor(empty.pixelColor(100, 7)), GetSysColor(ESysColor::kBtnFace));
  EXPECT_EQ(FromQColor(empty.pixelColor(10, 7)), shadow);
}

TEST_F(SeparatorTest, VerticalWhenNarrowerThanTallSquareIsHorizontal) {
  const ColorRef shadow = GetSysColor(ESysColor::kBtnShadow);
  const QImage tall = Draw("ignored", 0, 10, 60);
  EXPECT_EQ(FromQColor(tall.pixelColor(5, 30)), shadow);
  EXPECT_EQ(FromQColor(tall.pixelColor(6, 30)), GetSysColor(ESysColor::kBtnHighlight));
  // Width 40 is not less than height 40, so the line runs across at row 40 / 2 = 20, and column 35
  // lies right of the two blanks.
  const QImage square = Draw("", 0, 40, 40);
  EXPECT_EQ(FromQColor(square.pixelColor(35, 20)), shadow);  // across, through the middle
  // A vertical line would have passed through this pixel, at column 20.
  EXPECT_NE(FromQColor(square.pixelColor(20, 5)), shadow);
}

}  // namespace
}  // namespace Zorv::Ui
