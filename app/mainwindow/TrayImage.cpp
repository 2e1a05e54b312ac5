/*
 * Builds the icon from three 16 x 16 layers that start out magenta: base, status and overlay. A
 * call fills the base and at most one of the other two, and the layers are then merged pixel by
 * pixel. Bad picture numbers and short strips need no error path, because whatever is not drawn
 * stays magenta and lets the base show.
 */
#include "app/mainwindow/TrayImage.h"

#include <QString>

namespace Zorv::App {

namespace {

constexpr QRgb kMagenta = qRgb(255, 0, 255);

// A 16 x 16 layer filled with magenta.
QImage EmptyLayer() {
  QImage layer(kTrayImageSize, kTrayImageSize, QImage::Format_RGB32);
  layer.fill(kMagenta);
  return layer;
}

// Copies a picture's pixels into the layer (no blending: the pictures carry
// magenta where they are empty).
void Draw(QImage& layer, const QImage& source, int sourceX) {
  const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < kTrayImageSize && y < rgb.height(); ++y) {
    // The source's own width ends the row: picture 5 starts at x = 80, so a strip 32 wide draws
    // nothing.
    for (int x = 0; x < kTrayImageSize && sourceX + x < rgb.width(); ++x) {
      layer.setPixel(x, y, rgb.pixel(sourceX + x, y) | 0xFF000000u);
    }
  }
}

void DrawStripImage(QImage& layer, const QImage& strip, int index) {
  // The -1 that TrayStatusImage gives for an unknown status ends here, leaving the layer empty.
  if (strip.isNull() || index < 0 || index >= kTrayStripImages) return;
  Draw(layer, strip, index * kTrayImageSize);
}

// Alpha is masked off, so only the colour decides.
bool IsMagenta(QRgb pixel) { return (pixel & 0x00FFFFFFu) == (kMagenta & 0x00FFFFFFu); }

}  // namespace

int TrayStatusImage(int32_t status) {
  switch (status) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 9;
    default: return -1;
  }
}

QImage ComposeTrayImage(const QImage& base, const QImage& strip, ETrayLayer layer, int value) {
  if (base.isNull()) return QImage();
  QImage composed = EmptyLayer();
  QImage statusLayer = EmptyLayer();
  QImage overlayLayer = EmptyLayer();
  Draw(composed, base, 0);
  if (layer == ETrayLayer::kStatus) {
    DrawStripImage(statusLayer, strip, TrayStatusImage(value));
  } else {
    DrawStripImage(overlayLayer, strip, value);
  }
  QImage icon(kTrayImageSize, kTrayImageSize, QImage::Format_ARGB32);
  for (int x = 0; x < kTrayImageSize; ++x) {
    for (int y = 0; y < kTrayImageSize; ++y) {
      QRgb pixel = composed.pixel(x, y);
      if (!IsMagenta(statusLayer.pixel(x, y))) pixel = statusLayer.pixel(x, y);
      // Tested last, so an overlay pixel wins over both status and base.
      if (!IsMagenta(overlayLayer.pixel(x, y))) pixel = overlayLayer.pixel(x, y);
      icon.setPixel(x, y, IsMagenta(pixel) ? qRgba(0, 0, 0, 0) : (pixel | 0xFF000000u));
    }
  }
  return icon;
}

QImage LoadTrayBase() { return QImage(QStringLiteral(":/zorv/res/bitmap-%1.png").arg(kTrayBaseBitmap)); }

QImage LoadTrayStrip() { return QImage(QStringLiteral(":/zorv/res/bitmap-%1.png").arg(kTrayStripBitmap)); }

}  // namespace Zorv::App
