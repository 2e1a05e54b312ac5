/*
 * Converts between the window code's geometry types and Qt's, and scales integers with rounding.
 */
#include "ui/platform/Geometry.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace Zorv::Ui {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // Widened first, since the product of two ints can exceed 32 bits.
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t half = (c > 0 ? c : -c) / 2;
  const bool negative = (product < 0) != (c < 0);
  // Division truncates, so rounding works on magnitudes and the sign returns last: MulDiv(-7, 1,
  // 2) gives (7 + 1) / 2 = 4, then -4.
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect ToQRect(const SRect& rect) { return QRect(rect.left, rect.top, rect.Width(), rect.Height()); }
SRect FromQRect(const QRect& rect) { return SRect::FromSize(rect.x(), rect.y(), rect.width(), rect.height()); }
QPoint ToQPoint(SPoint point) { return QPoint(point.x, point.y); }
SPoint FromQPoint(const QPoint& point) { return SPoint{point.x(), point.y()}; }
QSize ToQSize(SSize size) { return QSize(size.cx, size.cy); }
SSize FromQSize(const QSize& size) { return SSize{size.width(), size.height()}; }

}  // namespace Zorv::Ui
