// Points, sizes and rectangles as the window code computes with them, and
// the one place that converts them to and from Qt's.
//
// A rectangle holds its four edges; right and bottom lie just outside it, so
// width = right - left. Client coordinates start at the top-left corner of a
// window's client area; screen coordinates at the top-left of the desktop.
// Code above this layer does its arithmetic on these types and never on
// QRect, whose right() is one pixel short of ours.
#pragma once

#include <algorithm>
#include <cstdint>

class QPoint;
class QRect;
class QSize;

namespace Zorv::Ui {

struct SPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const SPoint&, const SPoint&) = default;
};

struct SSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const SSize&, const SSize&) = default;
};

struct SRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static SRect FromSize(int x, int y, int cx, int cy) { return SRect{x, y, x + cx, y + cy}; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  SSize Size() const { return SSize{Width(), Height()}; }
  SPoint TopLeft() const { return SPoint{left, top}; }
  SPoint BottomRight() const { return SPoint{right, bottom}; }
  // Empty when it covers no pixel.
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(SPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void Offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Grows every side by dx and dy (shrinks for negative values).
  void Inflate(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  SRect Intersected(const SRect& other) const {
    SRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
    return r.IsEmpty() ? SRect{} : r;
  }
  friend bool operator==(const SRect&, const SRect&) = default;
};

// a * b / c rounded to the nearest integer, halves away from zero; -1 when
// c is 0. Dialog units and proportional layouts scale with it.
int MulDiv(int a, int b, int c);

QRect ToQRect(const SRect& rect);
SRect FromQRect(const QRect& rect);
QPoint ToQPoint(SPoint point);
SPoint FromQPoint(const QPoint& point);
QSize ToQSize(SSize size);
SSize FromQSize(const QSize& size);

}  // namespace Zorv::Ui
