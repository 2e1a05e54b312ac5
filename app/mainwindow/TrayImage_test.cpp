// The tray picture's composition: the status pictures over the base for
// every status, the ringing call's picture, statuses without a picture,
// magenta as the transparent colour, and the program's own bitmaps.
#include "app/mainwindow/TrayImage.h"

#include <gtest/gtest.h>

namespace Zorv::App {
namespace {

constexpr QRgb kMagenta = qRgb(255, 0, 255);
constexpr QRgb kBaseColour = qRgb(92, 59, 121);

// A base whose top-left 4 x 4 corner is magenta (transparent in the icon).
QImage MakeBase() {
  QImage base(kTrayImageSize, kTrayImageSize, QImage::Format_RGB32);
  base.fill(kBaseColour);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) base.setPixel(x, y, kMagenta);
  }
  return base;
}

// Picture n of the strip: a 6 x 6 square in the lower right corner in its
// own colour, a one-pixel line along the top row for odd n, magenta elsewhere.
QRgb StripColour(int n) { return qRgb(10 + n * 20, 200 - n * 15, 30 + n * 7); }

QImage MakeStrip() {
  QImage strip(kTrayImageSize * kTrayStripImages, kTrayImageSize, QImage::Format_RGB32);
  strip.fill(kMagenta);
  for (int n = 0; n < kTrayStripImages; ++n) {
    for (int y = 10; y < 16; ++y) {
      for (int x = 10; x < 16; ++x) strip.setPixel(n * kTrayImageSize + x, y, StripColour(n));
    }
    if (n % 2 == 1) {
      for (int x = 0; x < kTrayImageSize; ++x) strip.setPixel(n * kTrayImageSize + x, 0, StripColour(n));
    }
  }
  return strip;
}

// What the icon must be with strip picture `n` over the base (-1: none).
QImage Expected(int n) {
  QImage icon(kTrayImageSize, kTrayImageSize, QImage::Format_ARGB32);
  for (int y = 0; y < kTrayImageSize; ++y) {
    for (int x = 0; x < kTrayImageSize; ++x) {
      QRgb pixel = x < 4 && y < 4 ? qRgba(0, 0, 0, 0) : kBaseColour;
      const bool square = x >= 10 && y >= 10;
      const bool line = n % 2 == 1 && y == 0;
      if (n >= 0 && (square || line)) pixel = StripColour(n);
      icon.setPixel(x, y, pixel);
    }
  }
  return icon;
}

TEST(TrayImage, EachStatusPutsItsPictureOverTheBase) {
  const struct {
    int32_t status;
    int picture;
  } cases[] = {{2, 1}, {3, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 9}, {0, -1}, {1, -1}, {8, -1}, {-3, -1}};
  const QImage base = MakeBase();
  const QImage strip = MakeStrip();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(TrayStatusImage(c.status), c.picture);
    const QImage icon = ComposeTrayImage(base, strip, ETrayLayer::kStatus, c.status);
    ASSERT_EQ(icon.size(), QSize(kTrayImageSize, kTrayImageSize));
    EXPECT_EQ(icon, Expected(c.picture));
  }
}

TEST(TrayImage, OverlayPicturesAndTheirLimits) {
  const QImage base = MakeBase();
  const QImage strip = MakeStrip();
  // The ringing call's picture, another one, and numbers outside the strip.
  EXPECT_EQ(ComposeTrayImage(base, strip, ETrayLayer::kOverlay, kTrayAlertImage), Expected(kTrayAlertImage));
  EXPECT_EQ(ComposeTrayImage(base, strip, ETrayLayer::kOverlay, 3), Expected(3));
  EXPECT_EQ(ComposeTrayImage(base, strip, ETrayLayer::kOverlay, kTrayStripImages), Expected(-1));
  EXPECT_EQ(ComposeTrayImage(base, strip, ETrayLayer::kOverlay, -1), Expected(-1));
}

TEST(TrayImage, MissingPicturesNeverBreakTheIcon) {
  // Without a base there is nothing to show: the old icon stays.
  EXPECT_TRUE(ComposeTrayImage(QImage(), MakeStrip(), ETrayLayer::kStatus, 3).isNull());
  // Without a strip, the plain base.
  EXPECT_EQ(ComposeTrayImage(MakeBase(), QImage(), ETrayLayer::kStatus, 3), Expected(-1));
  // A strip too short for the picture asked for: the plain base.
  EXPECT_EQ(ComposeTrayImage(MakeBase(), MakeStrip().copy(0, 0, 32, 16), ETrayLayer::kStatus, 5), Expected(-1));
  // A base with an alpha channel is read by its colours.
  EXPECT_EQ(ComposeTrayImage(MakeBase().convertToFormat(QImage::Format_ARGB32), MakeStrip(), ETrayLayer::kStatus, 3),
            Expected(2));
}

TEST(TrayImage, TheProgramsBitmapsComposeForEveryStatus) {
  const QImage base = LoadTrayBase();
  const QImage strip = LoadTrayStrip();
  ASSERT_EQ(base.size(), QSize(kTrayImageSize, kTrayImageSize));
  ASSERT_EQ(strip.size(), QSize(kTrayImageSize * kTrayStripImages, kTrayImageSize));
  const QImage plain = ComposeTrayImage(base, strip, ETrayLayer::kStatus, 0);
  QImage seen[6];
  for (int32_t status = 2; status <= 7; ++status) {
    const QImage icon = ComposeTrayImage(base, strip, ETrayLayer::kStatus, status);
    ASSERT_FALSE(icon.isNull());
    // Each status shows a picture of its own over the base, and no pixel
    // of the icon is left magenta.
    EXPECT_NE(icon, plain) << status;
    for (int i = 0; i < status - 2; ++i) EXPECT_NE(icon, seen[i]) << status << " like " << i + 2;
    seen[status - 2] = icon;
    for (int y = 0; y < kTrayImageSize; ++y) {
      for (int x = 0; x < kTrayImageSize; ++x) {
        const QRgb pixel = icon.pixel(x, y);
        EXPECT_FALSE(qAlpha(pixel) != 0 && (pixel & 0xFFFFFF) == (kMagenta & 0xFFFFFF)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace Zorv::App
