#include "ui/skin/SkinPosition.h"

#include <gtest/gtest.h>

namespace Zorv::Ui {
namespace {

TEST(SkinPositionTest, ParsesOriginsKeywordsAndNumbers) {
  struct Case {
    const char* text;
    int startOrigin;
    int value;
    int origin;
  } cases[] = {
      {"R-202", 0, -202, kSkinOriginRight},
      {"bottom-30", 0, -30, kSkinOriginBottom},
      {"C-50", 0, -50, kSkinOriginCenter},
      {"c+80", 0, 80, kSkinOriginCenter},
      {"W-20", 0, -20, kSkinOriginWidth},
      {"h-257", 0, -257, kSkinOriginHeight},
      {"12", 0, 12, kSkinOriginNone},
      {"right", 0, 0, kSkinOriginRight},            // the keyword alone
      {"-5", kSkinOriginBottom, -5, kSkinOriginBottom},  // no origin: the caller's stays
      {"X5", kSkinOriginTop, 0, kSkinOriginTop},    // no origin, no number
      {"Left 7", 0, 7, kSkinOriginLeft},             // blanks before the number
      {"Top+3", 0, 3, kSkinOriginTop},
      {"center", 0, 0, kSkinOriginCenter},
      {"CenterX", 0, 0, kSkinOriginCenter},          // the keyword wins over the letter
      {"width", 0, 0, kSkinOriginWidth},
      {"height+1", 0, 1, kSkinOriginHeight},
      {"", kSkinOriginLeft, 0, kSkinOriginLeft},
      {"99999999999999", 0, 2147483647, kSkinOriginNone},
  };
  for (const Case& c : cases) {
    int value = -1;
    int origin = c.startOrigin;
    ParseSkinPosition(c.text, value, origin);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(origin, c.origin) << c.text;
  }
}

TEST(SkinPositionTest, AnchorWordsAnywhereInTheValue) {
  EXPECT_EQ(ParseSkinAnchors("left,right"), kSkinAnchorLeft | kSkinAnchorRight);
  EXPECT_EQ(ParseSkinAnchors("centerx"), kSkinAnchorCenterX);
  EXPECT_EQ(ParseSkinAnchors("center"), 0);
  EXPECT_EQ(ParseSkinAnchors("centerx,centery"), kSkinAnchorCenterX | kSkinAnchorCenterY);
  EXPECT_EQ(ParseSkinAnchors("bottom, relativex"), kSkinAnchorBottom | kSkinAnchorRelativeX);
}

SkinValues Values(int l, int t, int w, int h) { return SkinValues{l, t, w, h}; }

TEST(SkinPositionTest, PlacesAControlFromTheRightEdgeAndFollowsItsAnchors) {
  // "R-202" and a width of 190 in a window 600 wide.
  const SRect design{0, 0, 600, 400};
  const SSkinPlacement p = PlaceSkinControl(Values(-202, 14, 190, 20), Values(kSkinOriginRight, 0, 0, 0), design, 0);
  EXPECT_EQ(p, (SSkinPlacement{398, 14, 190, 20}));
  const SRect placed = SRect::FromSize(p.left, p.top, p.width, p.height);
  // The window grows by 100.
  const SSize before{600, 400};
  const SSize after{700, 400};
  EXPECT_EQ(RelayoutAnchoredRect(placed, placed, kSkinAnchorRight | kSkinAnchorTop, before, after),
            SRect::FromSize(498, 14, 190, 20));
  EXPECT_EQ(RelayoutAnchoredRect(placed, placed, kSkinAnchorLeft | kSkinAnchorRight, before, after),
            SRect::FromSize(398, 14, 290, 20));
  EXPECT_EQ(RelayoutAnchoredRect(placed, placed, kSkinAnchorLeft | kSkinAnchorTop, before, after), placed);
}

TEST(SkinPositionTest, BottomOriginsStandAboveTheStatusBar) {
  // "B-30" in the main window with a 20-pixel status bar and a design height of 400.
  const SSkinPlacement p =
      PlaceSkinControl(Values(10, -30, 50, 20), Values(0, kSkinOriginBottom, 0, 0), SRect{0, 0, 435, 400}, 20);
  EXPECT_EQ(p.top, 350);
  // Heights and centres measured from the height leave the status bar out too.
  const SSkinPlacement q = PlaceSkinControl(Values(0, -10, 0, -257), Values(0, kSkinOriginCenter, 0, kSkinOriginHeight),
                                            SRect{0, 0, 435, 550}, 20);
  EXPECT_EQ(q.top, (550 - 20) / 2 - 10);
  EXPECT_EQ(q.height, 530 - 257);
}

TEST(SkinPositionTest, CentresAndWidthsMeasureFromTheReference) {
  const SRect reference{0, 0, 420, 293};
  EXPECT_EQ(PlaceSkinControl(Values(-63, 40, -1, -1), Values(kSkinOriginCenter, 0, 0, 0), reference, 0),
            (SSkinPlacement{147, 40, -1, -1}));
  EXPECT_EQ(PlaceSkinControl(Values(0, 0, 0, 0), Values(0, 0, kSkinOriginWidth, kSkinOriginHeight), reference, 0),
            (SSkinPlacement{0, 0, 420, 293}));
  // A pane of the main window: left 8, top 94, W-15, H-257 of a 435 x 550 client area.
  EXPECT_EQ(PlaceSkinDialog(Values(8, 94, -15, -257), Values(0, 0, kSkinOriginWidth, kSkinOriginHeight),
                            SRect{0, 0, 435, 550}),
            (SSkinPlacement{8, 94, 420, 293}));
  // Odd widths divide toward zero.
  EXPECT_EQ(PlaceSkinDialog(Values(-10, -10, 5, 5), Values(kSkinOriginCenter, kSkinOriginCenter, 0, 0),
                            SRect{0, 0, 101, 51}),
            (SSkinPlacement{40, 15, 5, 5}));
}

TEST(SkinPositionTest, CentreAndRelativeAnchors) {
  const SRect design = SRect::FromSize(100, 50, 40, 20);
  // Growing by 101 moves both edges by 50.
  EXPECT_EQ(RelayoutAnchoredRect(design, design, kSkinAnchorCenterX, SSize{300, 200}, SSize{401, 200}),
            SRect::FromSize(150, 50, 40, 20));
  EXPECT_EQ(RelayoutAnchoredRect(design, design, kSkinAnchorCenterY, SSize{300, 200}, SSize{300, 160}),
            SRect::FromSize(100, 30, 40, 20));
  // Relative anchors double left and right when the width doubles.
  EXPECT_EQ(RelayoutAnchoredRect(design, design, kSkinAnchorRelativeX, SSize{300, 200}, SSize{600, 200}),
            (SRect{200, 50, 280, 70}));
  EXPECT_EQ(RelayoutAnchoredRect(design, design, kSkinAnchorRelativeY, SSize{300, 200}, SSize{300, 300}),
            (SRect{100, 75, 140, 105}));
  // Bottom alone keeps the height, top and bottom stretch it.
  EXPECT_EQ(RelayoutAnchoredRect(design, design, kSkinAnchorBottom, SSize{300, 200}, SSize{300, 230}),
            SRect::FromSize(100, 80, 40, 20));
  EXPECT_EQ(RelayoutAnchoredRect(design, design, kSkinAnchorTop | kSkinAnchorBottom, SSize{300, 200}, SSize{300, 230}),
            SRect::FromSize(100, 50, 40, 50));
  // Sides no anchor names stay where the control is now, not where it was designed.
  const SRect moved = SRect::FromSize(7, 9, 40, 20);
  EXPECT_EQ(RelayoutAnchoredRect(design, moved, 0, SSize{300, 200}, SSize{600, 400}), moved);
  // A design size of nothing gives no factor.
  EXPECT_EQ(RelayoutAnchoredRect(design, design, kSkinAnchorRelativeX, SSize{0, 200}, SSize{600, 200}), design);
}

TEST(SkinPositionTest, ImageElementsFollowOnlyRightBottomAndCentreAnchors) {
  const SRect design{0, 390, 435, 546};
  const SSize before{435, 550};
  EXPECT_EQ(RelayoutImageRect(design, kSkinAnchorLeft | kSkinAnchorRight | kSkinAnchorBottom, before, SSize{535, 600}),
            (SRect{0, 440, 535, 596}));
  const SRect small = SRect::FromSize(10, 10, 20, 20);
  EXPECT_EQ(RelayoutImageRect(small, kSkinAnchorRight, before, SSize{455, 550}), SRect::FromSize(30, 10, 20, 20));
  EXPECT_EQ(RelayoutImageRect(small, kSkinAnchorCenterX, before, SSize{455, 550}), SRect::FromSize(20, 10, 20, 20));
  EXPECT_EQ(RelayoutImageRect(small, kSkinAnchorCenterX | kSkinAnchorLeft, before, SSize{455, 550}),
            SRect::FromSize(10, 10, 30, 20));
  EXPECT_EQ(RelayoutImageRect(small, kSkinAnchorRelativeX | kSkinAnchorCenterY, before, SSize{870, 1100}), small);
}

}  // namespace
}  // namespace Zorv::Ui
