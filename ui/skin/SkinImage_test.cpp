/*
 * Checks how skin images get their places: from the text of one position, through the layout rule
 * for one axis, to lists of items read out of a loaded skin. The first two tests call the parsing
 * and layout functions directly with tables of numbers. The others share a fixture with a window
 * and the program-wide skin manager, which must hold a skin before a list is loaded from it. One
 * of them also draws its list on a canvas and looks at single pixels.
 */
#include "ui/skin/SkinImage.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "ui/platform/Painter.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinTestSupport.h"
#include "ui/skin/base/ImageTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::KeyedPicture;
using Testing::PictureFile;

TEST(SkinImageExtentTest, MeasuresFromTheDesignRectangle) {
  // Width and height differ, so a result shows which side was measured: "B-140" is 530 - 140 =
  // 390, "W-15" is 435 - 15 = 420. Half of 435 is cut to 217, so "CX-10" is 207. A lone "C" adds
  // no centre: "C+80" is 80.
  const SRect design{0, 0, 435, 530};
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"B-140", 390}, {"bottom+3", 533}, {"W", 435},     {"W-15", 420},      {"H", 530},  {"R-5", 430},
      {"C+80", 80},   {"CX-10", 207},    {"cy", 265},    {"CenterV+1", 266}, {"L+7", 7},  {"Top-2", -2},
      {"100", 100},   {"-1", -1},        {"x", 0},       {"CH", 217},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSkinImageExtent(c.text, design), c.value) << c.text;
}

TEST(SkinImageAxisTest, AnchorsDecideHowAnItemFollowsTheWindow) {
  // An item from 10 to 50 (40 wide) in a window that grew by 50 or doubled.
  struct Case {
    bool first, last, size;
    double x1, x2;
  } cases[] = {
      {true, true, true, 10, 100},   {true, true, false, 10, 100}, {false, true, true, 60, 100},
      {true, false, true, 10, 50},   {false, false, true, 10, 50}, {true, false, false, 10, 100},
      {false, true, false, 20, 100}, {false, false, false, 20, 100},
  };
  for (const Case& c : cases) {
    // The -1 marks a value the skin left out, here the size. The picture's 99 must not show in any
    // result, because both edges are given.
    SSkinImageAxis axis{10, 50, -1, c.first, c.last, c.size};
    double x1 = 0, x2 = 0;
    LayoutSkinImageAxis(axis, 99, 50, 2.0, x1, x2);
    // The start shows which rule ran: 60 is 10 moved by the growth of 50, 20 is 10 scaled by 2,
    // and 10 is an edge that stayed.
    EXPECT_EQ(x1, c.x1) << c.first << c.last << c.size;
    EXPECT_EQ(x2, c.x2) << c.first << c.last << c.size;
  }
  // Edges the skin left out come from the other edge, the size or the picture.
  double x1 = 0, x2 = 0;
  // No last edge and no size: the picture's 12 is added, 5 + 12 = 17.
  LayoutSkinImageAxis(SSkinImageAxis{5, -1, -1, true, false, true}, 12, 0, 1.0, x1, x2);
  EXPECT_EQ(x2, 17);
  // A size in the skin goes before the picture's: 5 + 30 = 35.
  LayoutSkinImageAxis(SSkinImageAxis{5, -1, 30, true, false, true}, 12, 0, 1.0, x1, x2);
  EXPECT_EQ(x2, 35);
  // Only the last edge is known, so the size is taken off it: 40 - 30 = 10, or 40 - 12 = 28 with
  // the picture's size below.
  LayoutSkinImageAxis(SSkinImageAxis{-1, 40, 30, true, false, true}, 12, 0, 1.0, x1, x2);
  EXPECT_EQ(x1, 10);
  LayoutSkinImageAxis(SSkinImageAxis{-1, 40, -1, true, false, true}, 12, 0, 1.0, x1, x2);
  EXPECT_EQ(x1, 28);
  LayoutSkinImageAxis(SSkinImageAxis{-1, -1, 30, true, false, true}, 12, 0, 1.0, x1, x2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 12);  // a width alone is not used
}

class SkinImageItemTest : public ::testing::Test {
 protected:
  // The manager outlives each test, so loading it again replaces the skin an earlier test left
  // there. A failed assertion here keeps the test body from running.
  void SetUp() override {
    Testing::RegisterStandInControls();
    GetSkinManager().Load();
    ASSERT_TRUE(main_.Create());
    ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
  }
  Testing::CHarnessMain main_;
};

TEST_F(SkinImageItemTest, TheMainViewsItemsGetTheFirstGenerationAnchors) {
  CSkinImageList list;
  ASSERT_TRUE(list.LoadSkinImages(GetSkinManager(), main_, "skin/view", "MainView"));
  ASSERT_EQ(list.Items().size(), 4u);
  const CSkinImageV2& bottom = *list.Items()[2];
  EXPECT_EQ(bottom.GetName(), "gradient_bottom.bmp");
  EXPECT_EQ(bottom.GetDesignRect(), (SRect{0, 0, 435, 530}));  // the status bar left out
  EXPECT_EQ(bottom.Vertical().first, 390);                     // "B-140"
  EXPECT_EQ(bottom.Horizontal().size, 435);                    // "W"
  // "left,right,bottom" and no height: the height follows the picture and is kept.
  EXPECT_TRUE(bottom.Vertical().anchorLast && bottom.Vertical().anchorSize && !bottom.Vertical().anchorFirst);
  // The picture is 156 high, so the item ends at 390 + 156 = 546, below the window's 530. A window
  // 100 wider and 50 higher widens it by 100 and moves it down by 50.
  EXPECT_EQ(bottom.LayoutIn(SSize{435, 530}), (SRect{0, 390, 435, 546}));
  EXPECT_EQ(bottom.LayoutIn(SSize{535, 580}), (SRect{0, 440, 535, 596}));
  // The logo gives only its place: it keeps place and size.
  const CSkinImageV2& logo = *list.Items()[0];
  EXPECT_TRUE(logo.Horizontal().anchorFirst && logo.Horizontal().anchorSize);
  EXPECT_TRUE(logo.Vertical().anchorFirst && logo.Vertical().anchorSize);
  EXPECT_EQ(logo.LayoutIn(SSize{800, 900}), (SRect{0, 0, 122, 56}));
}

TEST_F(SkinImageItemTest, SecondGenerationItemsAnchorAsTheSkinSays) {
  Platform::CTestTempFolder temp;
  const std::string skin = R"(<Skin version="2"><View id="MainView" width="400" height="300">
      <image id="left" left="10" top="10" bitmap="dot.bmp"/>
      <image id="moving" right="R-10" width="40" top="10" height="20" anchor="right,width" bitmap="dot.bmp"/>
      <image id="#watermark" left="0" bitmap="none.bmp"/>
      <image id="nothing" left="0"/>
    </View></Skin>)";
  ASSERT_TRUE(main_.ApplySkinSource(
      kSkinSourceFolder,
      Testing::WriteSkinFolder(temp / "s", {{"skin.xml", skin}, {"dot.bmp", PictureFile(KeyedPicture(8, 6, Qt::blue, 2), "BMP")}}),
      0));
  CSkinImageList list;
  ASSERT_TRUE(list.LoadSkinImages(GetSkinManager(), main_, "skin/view", "mainview"));
  ASSERT_EQ(list.Items().size(), 2u);  // '#' and no picture: no item
  // Without anchors an item scales with the window.
  EXPECT_EQ(list.Items()[0]->LayoutIn(SSize{400, 300}), (SRect{10, 10, 18, 16}));
  // The picture is 8 by 6, so the item spans 10 to 18 and 10 to 16; at twice the design size each
  // edge doubles.
  EXPECT_EQ(list.Items()[0]->LayoutIn(SSize{800, 600}), (SRect{20, 20, 36, 32}));
  // Right and width anchors: 50 wider moves it 50 right, as wide as before.
  EXPECT_EQ(list.Items()[1]->LayoutIn(SSize{400, 300}), (SRect{350, 10, 390, 30}));
  EXPECT_EQ(list.Items()[1]->LayoutIn(SSize{450, 300}), (SRect{400, 10, 440, 30}));

  // Drawn with magenta transparent.
  QImage canvas(400, 300, QImage::Format_RGB32);
  // White is neither the picture's blue nor its magenta, so a white pixel was not painted.
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    CPainter dc(painter);
    EXPECT_EQ(list.DrawSkinImages(dc, main_), 2);
  }
  // This is the picture's pixel (4, 3), near its middle; (10, 10) below is its corner (0, 0).
  EXPECT_EQ(canvas.pixelColor(14, 13), QColor(Qt::blue));
  EXPECT_EQ(canvas.pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(SkinImageItemTest, ImageRecordsKnowTheirPicturesSize) {
  CSkinImage image(&main_);
  image.Load("Logo.bmp");
  EXPECT_EQ(image.GetSize(), (SSize{122, 56}));
  EXPECT_EQ(image.GetOwner(), &main_);
  // A record that was given no place holds -1 on each edge, the mark for a missing value.
  EXPECT_EQ(image.GetRect(), (SRect{-1, -1, -1, -1}));
  image.SetBitmap(QImage(2, 2, QImage::Format_RGB32));
  EXPECT_TRUE(image.GetName().empty());
  image.Load("missing.bmp");
  // A failed load leaves an empty size, not that of the 2 by 2 picture set before.
  EXPECT_EQ(image.GetSize(), (SSize{}));
}

}  // namespace
}  // namespace Zorv::Ui
