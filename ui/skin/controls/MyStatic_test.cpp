/*
 * Attaches the label to a real static control, then checks the colour by its pixels and the font
 * by what Qt resolves it to, so that a change of one attribute is seen to leave the others alone.
 */
#include "ui/skin/controls/MyStatic.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QWidget>

#include "ui/platform/Font.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

TEST(MyStatic, ColourAndFontChangesKeepTheRestOfTheFont) {
  UiTest::Application();
  CWindow page;
  ASSERT_TRUE(page.CreatePopup(SRect::FromSize(0, 0, 200, 100), kPopupFrameless, kNoWindow));
  CreateControlWindow(SControlInfo{"Static", "Suggestions", 0, 1401}, SRect::FromSize(5, 5, 150, 30), page.GetId());
  CMyStatic label;
  ASSERT_TRUE(label.SubclassItem(1401, page.GetId()));
  EXPECT_EQ(label.GetTextColor(), GetSysColor(ESysColor::kWindowText));

  label.SetTextColor(Rgb(200, 0, 0));
  const QImage red = label.Widget()->grab().toImage();
  // Searches the top left corner for one clearly red pixel; a white background fails the green
  // limit, and black text the red one.
  bool reddish = false;
  for (int x = 0; x < 60 && !reddish; ++x) {
    for (int y = 0; y < 20 && !reddish; ++y)
      reddish = red.pixelColor(x, y).red() > 150 && red.pixelColor(x, y).green() < 80;
  }
  EXPECT_TRUE(reddish);

  label.SetFontHeight(-20);
  label.SetBold(true);  // after a height change: the new height stays
  const QFontInfo bold(label.GetFont());
  EXPECT_EQ(bold.pixelSize(), 20);
  EXPECT_TRUE(bold.bold());
  EXPECT_EQ(bold.family(), QFontInfo(StockFont(EStockFont::kDialog)).family());
  // Going back to normal weight must keep the height as well.
  label.SetBold(false);
  EXPECT_FALSE(QFontInfo(label.GetFont()).bold());
  EXPECT_EQ(QFontInfo(label.GetFont()).pixelSize(), 20);
}

}  // namespace
}  // namespace Zorv::Ui
