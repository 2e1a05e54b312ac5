/*
 * Draws a list of points as a graph, with axes through 0, ticks, dots and optional connecting
 * lines. The setters only store values and ask for a repaint. OnPaint derives the plot field and
 * the two scales from the current size and ranges, and the conversions to screen positions rely on
 * them, so they come first. Unusable ranges, steps and points are sorted out while painting.
 */
#include "ui/skin/controls/GraphCtrl.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {
namespace {

constexpr int kPlotMargin = 10;
constexpr ColorRef kPointColor = Rgb(180, 0, 0);
// Screen positions are held within this many pixels of the control: far
// points still draw their lines in the right direction, and no conversion
// to int overflows.
constexpr double kFarthestPixel = 1 << 20;
// Ticks per direction at most: with 0 far outside the range they would all
// land outside the field.
constexpr int kMostTicks = 4096;

// A position of 5000000000 becomes 1048576. Clamping does not remove a NaN, so points are checked
// for finite values before they get here.
int Pixel(double value) { return static_cast<int>(std::clamp(value, -kFarthestPixel, kFarthestPixel)); }

bool IsRange(double minimum, double maximum) {
  // Equal ends would make the scale a division by zero.
  return std::isfinite(minimum) && std::isfinite(maximum) && minimum != maximum;
}

// The raised edge of a button: a lit outer and inner line at the top and
// left, a dark outer and a shaded inner line at the bottom and right.
void DrawRaisedEdge(CPainter& dc, SRect& rect) {
  // rect is the caller's own and comes back 2 pixels smaller on every side, ready for filling the
  // inside.
  dc.Draw3dRect(rect, GetSysColor(ESysColor::kBtnFace), Rgb(64, 64, 64));
  rect.Inflate(-1, -1);
  dc.Draw3dRect(rect, GetSysColor(ESysColor::kBtnHighlight), GetSysColor(ESysColor::kBtnShadow));
  rect.Inflate(-1, -1);
}

}  // namespace

CGraphCtrl::CGraphCtrl() : CCustomCtrl(kGraphCtrlClass) {}

void CGraphCtrl::SetXRange(double minimum, double maximum) {
  xMin_ = minimum;
  xMax_ = maximum;
  Invalidate();
}

void CGraphCtrl::SetYRange(double minimum, double maximum) {
  yMin_ = minimum;
  yMax_ = maximum;
  Invalidate();
}

void CGraphCtrl::SetXStep(double step) {
  if (step == xStep_) return;
  xStep_ = step;
  Invalidate();
}

void CGraphCtrl::SetYStep(double step) {
  if (step == yStep_) return;
  yStep_ = step;
  Invalidate();
}

void CGraphCtrl::SetPointRadius(int radius) {
  pointRadius_ = radius;
  Invalidate();
}

void CGraphCtrl::SetConnectPoints(bool connect) {
  if (connect == connectPoints_) return;
  connectPoints_ = connect;
  Invalidate();
}

void CGraphCtrl::ClearPoints() {
  points_.clear();
  Invalidate();
}

// With repaint false an owner can add many points and have them drawn by one later repaint. Points
// stay until ClearPoints.
void CGraphCtrl::AddPoint(double x, double y, bool repaint) {
  points_.push_back(TPoint{x, y});
  if (repaint) Invalidate();
}

// With a range of 0 to 100 on a field 200 wide starting at 12, the scale is 2 and x = 25 lands at
// 25 * 2 + 12 = 62.
double CGraphCtrl::ToScreenX(double x) const { return (x - xMin_) * xScale_ + plot_.left; }

// Measured down from the maximum, because screen y grows downwards: with a range of 0 to 50, scale
// 2 and top 12, y = 40 lands at 10 * 2 + 12 = 32.
double CGraphCtrl::ToScreenY(double y) const { return (yMax_ - y) * yScale_ + plot_.top; }

// Ticks 3 pixels long across an axis, from 0 outwards in both directions.
void CGraphCtrl::DrawTicks(CPainter& dc, bool vertical) {
  const double step = vertical ? yStep_ : xStep_;
  const double scale = vertical ? yScale_ : xScale_;
  const double low = vertical ? yMin_ : xMin_;
  const double high = vertical ? yMax_ : xMax_;
  // Ticks less than a pixel apart would merge into a bar: a step of 0.25 at scale 2 is half a
  // pixel and draws none. A step of zero or less would never reach the end of the range.
  if (!std::isfinite(step) || step <= 0 || step * std::abs(scale) < 1) return;
  const ColorRef black = Rgb(0, 0, 0);
  const int axisX = Pixel(ToScreenX(0));
  const int axisY = Pixel(ToScreenY(0));
  auto tick = [&](double at) {
    if (vertical) {
      const int y = Pixel(ToScreenY(at));
      dc.Line(SPoint{axisX - 1, y}, SPoint{axisX + 1, y}, black);
    } else {
      const int x = Pixel(ToScreenX(at));
      dc.Line(SPoint{x, axisY - 1}, SPoint{x, axisY + 1}, black);
    }
  };
  int count = 0;
  // For a range of -10 to 10 and a step of 5, this loop marks 0 and 5 and the next one 0 and -5;
  // the ends get no tick.
  for (double at = 0; at < high && count < kMostTicks; at += step, ++count) tick(at);
  count = 0;
  for (double at = 0; at > low && count < kMostTicks; at -= step, ++count) tick(at);
}

bool CGraphCtrl::OnPaint(CPainter& dc) {
  SRect rect = GetClientRect();
  dc.FillSolidRect(rect, GetSysColor(ESysColor::kBtnFace));
  DrawRaisedEdge(dc, rect);
  if (!IsEnabled()) {
    dc.FillSolidRect(rect, GetSysColor(ESysColor::kBtnShadow));
    return true;
  }
  dc.FillSolidRect(rect, Rgb(255, 255, 255));
  plot_ = rect;
  // Together with the 2 pixels of edge, a control 224 wide keeps a field of 224 - 4 - 20 = 200,
  // starting at 12.
  plot_.Inflate(-kPlotMargin, -kPlotMargin);
  if (!IsRange(xMin_, xMax_) || !IsRange(yMin_, yMax_)) return true;
  xScale_ = plot_.Width() / (xMax_ - xMin_);
  yScale_ = plot_.Height() / (yMax_ - yMin_);

  const ColorRef black = Rgb(0, 0, 0);
  dc.Line(SPoint{Pixel(ToScreenX(xMin_)), Pixel(ToScreenY(0))}, SPoint{Pixel(ToScreenX(xMax_)), Pixel(ToScreenY(0))},
          black);
  dc.Line(SPoint{Pixel(ToScreenX(0)), Pixel(ToScreenY(yMin_))}, SPoint{Pixel(ToScreenX(0)), Pixel(ToScreenY(yMax_))},
          black);
  DrawTicks(dc, true);
  DrawTicks(dc, false);

  QPainter& painter = dc.Qt();
  painter.save();
  painter.setPen(QPen(ToQColor(kPointColor), 1));
  painter.setBrush(ToQColor(kPointColor));
  const TPoint* previous = nullptr;
  for (const TPoint& point : points_) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
      // A point that is not finite breaks the line, so its neighbours are not joined across the
      // gap.
      previous = nullptr;
      continue;
    }
    const int x = Pixel(ToScreenX(point.x));
    const int y = Pixel(ToScreenY(point.y));
    // A radius of 0 leaves out the dots but not the connecting lines.
    if (pointRadius_ > 0) {
      painter.drawEllipse(QRect(x - pointRadius_, y - pointRadius_, 2 * pointRadius_, 2 * pointRadius_));
    }
    if (connectPoints_ && previous != nullptr) {
      painter.drawLine(x, y, Pixel(ToScreenX(previous->x)), Pixel(ToScreenY(previous->y)));
    }
    previous = &point;
  }
  painter.restore();
  return true;
}

}  // namespace Zorv::Ui
