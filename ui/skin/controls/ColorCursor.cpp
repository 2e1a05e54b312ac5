/*
 * Turns a picture into a cursor by keying out one colour: ColorCursorImage works out the alpha of
 * each pixel, and CreateColorCursor wraps the result with its hotspot.
 */
#include "ui/skin/controls/ColorCursor.h"

#include <QPixmap>

namespace Zorv::Ui {

QImage ColorCursorImage(const QImage& bitmap, ColorRef transparent) {
  if (bitmap.isNull()) return QImage();
  QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ToQColor(transparent).rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // The key carries full alpha, so the pixel's own alpha is forced to full before comparing.
      // With magenta as the key, 0x00FF00FF becomes 0xFFFF00FF, matches and is cleared to 0.
      line[x] = (line[x] | 0xFF000000u) == key ? 0u : (line[x] | 0xFF000000u);
    }
  }
  return image;
}

std::optional<QCursor> CreateColorCursor(const QImage& bitmap, ColorRef transparent, int hotspotX, int hotspotY) {
  const QImage image = ColorCursorImage(bitmap, transparent);
  if (image.isNull()) return std::nullopt;
  return QCursor(QPixmap::fromImage(image), hotspotX, hotspotY);
}

}  // namespace Zorv::Ui
