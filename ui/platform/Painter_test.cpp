/*
 * Draws with CPainter on a 400 by 200 white image and judges the pixels that result, either by the
 * box around everything not white or at single points. Expected text sizes come from QFontMetrics
 * of the same dialog font, so they follow whatever font is in use; where glyph shapes matter, a
 * few pixels of tolerance are allowed. Reading the ink ends the painter, so a canvas serves for
 * one round of drawing, and the loops make a new one for every case.
 */
#include "ui/platform/Painter.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "ui/platform/Font.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

// A white canvas with a painter in the dialog font, black text.
struct SCanvas {
  SCanvas() : image(400, 200, QImage::Format_RGB32) {
    image.fill(Qt::white);
    painter.begin(&image);
    dc = std::make_unique<CPainter>(painter);
    dc->SelectFont(StockFont(EStockFont::kDialog));
    dc->SetBkMode(EBkMode::kTransparent);
  }
  // The box of non-white pixels, empty when none.
  SRect Ink() {
    // The wrapper goes first, as its destructor may still move the painter's origin, which needs
    // an active painter. No drawing through dc is possible afterwards.
    dc.reset();
    painter.end();
    // Starts inside out, so that the first pixel found sets all four edges: one at (12, 30) gives
    // 12, 30, 13, 31. Right and bottom lie one past the ink.
    SRect box{image.width(), image.height(), 0, 0};
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
        box =
            SRect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
      }
    }
    return box.IsEmpty() ? SRect{} : box;
  }
  // Members are destroyed in reverse order: the wrapper, then the painter it uses, then the image
  // painted on.
  QImage image;
  QPainter painter;
  std::unique_ptr<CPainter> dc;
};

TEST(Painter, CalcRectMeasuresWithoutDrawing) {
  UiTest::Application();
  const QFontMetrics metrics(StockFont(EStockFont::kDialog));
  SCanvas canvas;
  SRect rect = SRect::FromSize(10, 20, 5, 5);
  const int height = canvas.dc->DrawText("Available languages:", rect, kDtCalcRect | kDtSingleLine | kDtNoPrefix);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.Width(), metrics.horizontalAdvance("Available languages:"));
  EXPECT_EQ(rect.Height(), metrics.height());
  EXPECT_EQ(height, metrics.height());

  // "&" marks the next letter and takes no room; "&&" is one '&'.
  SRect prefixed{};
  canvas.dc->DrawText("&Save", prefixed, kDtCalcRect | kDtSingleLine);
  EXPECT_EQ(prefixed.Width(), metrics.horizontalAdvance("Save"));
  SRect plain{};
  canvas.dc->DrawText("&Save", plain, kDtCalcRect | kDtSingleLine | kDtNoPrefix);
  EXPECT_EQ(plain.Width(), metrics.horizontalAdvance("&Save"));

  // Line breaks, "\r\n" counting once; word breaks within the width.
  SRect twoLines{};
  canvas.dc->DrawText("first\r\nsecond", twoLines, kDtCalcRect);
  // Leading counts between the lines, not after the last: with a height of 15 and leading of 1,
  // two lines take 2 * 16 - 1 = 31.
  EXPECT_EQ(twoLines.Height(), 2 * metrics.lineSpacing() - metrics.leading());
  SRect wrapped = SRect::FromSize(0, 0, 100, 0);
  canvas.dc->DrawText("one two three four five six seven", wrapped, kDtCalcRect | kDtWordBreak);
  EXPECT_LE(wrapped.Width(), 100);
  EXPECT_GE(wrapped.Height(), 3 * metrics.height());
  EXPECT_EQ(canvas.Ink(), SRect{});
}

TEST(Painter, AlignmentPlacesTheInk) {
  UiTest::Application();
  const SRect box = SRect::FromSize(50, 40, 300, 100);
  struct Case {
    const char* name;
    uint32_t flags;
    bool (*check)(const SRect& ink, const SRect& box);
  };
  // In the last case the box is 100 high, so a text that did get centred would miss the 5-pixel
  // limit at the top.
  const Case cases[] = {
      {"left top", kDtSingleLine,
       [](const SRect& ink, const SRect& b) { return ink.left - b.left < 3 && ink.top - b.top < 5; }},
      {"centred", kDtSingleLine | kDtCenter | kDtVCenter,
       [](const SRect& ink, const SRect& b) {
         // The sums compare twice the centres, which avoids halving: 3 allows the ink to be 1.5
         // pixels off across, 6 allows 3 down.
         return std::abs((ink.left + ink.right) - (b.left + b.right)) <= 3 &&
                std::abs((ink.top + ink.bottom) - (b.top + b.bottom)) <= 6;
       }},
      {"right bottom", kDtSingleLine | kDtRight | kDtBottom,
       [](const SRect& ink, const SRect& b) { return b.right - ink.right < 3 && b.bottom - ink.bottom < 5; }},
      {"vertical centre needs a single line", kDtVCenter,
       [](const SRect& ink, const SRect& b) { return ink.top - b.top < 5; }},
  };
  for (const Case& c : cases) {
    SCanvas canvas;
    canvas.dc->DrawText("Language editor", box, c.flags);
    const SRect ink = canvas.Ink();
    EXPECT_FALSE(ink.IsEmpty()) << c.name;
    EXPECT_TRUE(c.check(ink, box)) << c.name << ": ink " << ink.left << "," << ink.top << "-" << ink.right << ","
                                   << ink.bottom;
  }
}

TEST(Painter, EllipsisAndClippingKeepTheTextInsideItsRectangle) {
  UiTest::Application();
  const std::string longText = "(This is the version of this translation, raise this value with every release)";
  const SRect narrow = SRect::FromSize(10, 10, 120, 20);
  // Cut by an ellipsis or by clipping alone, the ink has to end past 115 and no further than 130,
  // the right edge being 10 + 120.
  for (const uint32_t flags : {kDtSingleLine | kDtEndEllipsis, uint32_t{kDtSingleLine}}) {
    SCanvas canvas;
    canvas.dc->DrawText(longText, narrow, flags);
    const SRect ink = canvas.Ink();
    EXPECT_LE(ink.right, narrow.right);
    EXPECT_GT(ink.right, narrow.right - 15);  // the line (or its "...") reaches the edge
  }
  SCanvas unclipped;
  unclipped.dc->DrawText(longText, narrow, kDtSingleLine | kDtNoClip);
  EXPECT_GT(unclipped.Ink().right, narrow.right + 100);
}

TEST(Painter, OpaqueModeFillsBehindTheText) {
  UiTest::Application();
  SCanvas canvas;
  canvas.dc->SetBkMode(EBkMode::kOpaque);
  canvas.dc->SetBkColor(Rgb(0, 255, 0));
  const SRect box = SRect::FromSize(10, 10, 200, 50);
  canvas.dc->DrawText("  x  ", box, kDtSingleLine | kDtCenter);
  const QFontMetrics metrics(StockFont(EStockFont::kDialog));
  canvas.dc.reset();
  canvas.painter.end();
  const int width = metrics.horizontalAdvance("  x  ");
  // Centring leaves half of the spare width on the left; a text 40 wide in the box of 200 would
  // begin at 10 + 80 = 90. The leading spaces there carry background but no ink.
  const int centreLeft = box.left + (box.Width() - width) / 2;
  EXPECT_EQ(canvas.image.pixelColor(centreLeft + 1, box.top + 2), QColor(0, 255, 0));  // the padding is filled
  EXPECT_EQ(canvas.image.pixelColor(box.left + 1, box.top + 2), QColor(Qt::white));    // beyond the text it is not
}

TEST(Painter, RectanglesAndTheMovedOrigin) {
  UiTest::Application();
  SCanvas canvas;
  canvas.dc->Draw3dRect(SRect::FromSize(10, 10, 20, 10), Rgb(255, 0, 0), Rgb(0, 0, 255));
  canvas.dc->OffsetViewportOrg(-100, -100);
  EXPECT_EQ(canvas.dc->GetViewportOrg(), (SPoint{-100, -100}));
  // No clip is set, so the whole image counts, seen from an origin moved by -100: its corner reads
  // (100, 100).
  EXPECT_EQ(canvas.dc->GetClipBox(), (SRect::FromSize(100, 100, 400, 200)));
  canvas.dc->FillSolidRect(SRect::FromSize(150, 150, 2, 2), Rgb(0, 0, 0));
  canvas.dc.reset();  // gives the origin back
  EXPECT_EQ(canvas.painter.worldTransform().dx(), 0);
  canvas.painter.end();
  EXPECT_EQ(canvas.image.pixelColor(10, 10), QColor(255, 0, 0));  // top-left edge
  EXPECT_EQ(canvas.image.pixelColor(29, 19), QColor(0, 0, 255));  // bottom-right edge
  EXPECT_EQ(canvas.image.pixelColor(15, 15), QColor(Qt::white));  // inside
  EXPECT_EQ(canvas.image.pixelColor(50, 50), QColor(0, 0, 0));    // drawn at 150 - 100
}

}  // namespace
}  // namespace Zorv::Ui
