/*
 * Turns values into a bar length in pixels and paints it over a plain background. SetRange fixes
 * the pixels per unit, SetValue works out a target length from them, and OnPaint draws the level
 * held at that moment. A higher target is taken at once, while a lower one is reached by timer
 * ticks that step the level down. The level is kept in pixels, not in the caller's units.
 */
#include "ui/skin/controls/SkinProgressCtrl.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {

namespace {

bool IsVertical(int orientation) { return orientation == kSkinTopToBottom || orientation == kSkinBottomToTop; }

// Whole pixels, as the meter draws them.
int Pixels(double length) { return static_cast<int>(length); }

}  // namespace

CSkinProgressCtrl::CSkinProgressCtrl()
    : CControlBase(kSkinProgressWindowClass),
      bkColor_(GetSysColor(ESysColor::kWindow)),
      colors_{Rgb(0, 255, 0), Rgb(255, 165, 0), Rgb(255, 0, 0)} {}

void CSkinProgressCtrl::PreSubclassWindow() {
  CControlBase::PreSubclassWindow();
  SetPaintsEverything(true);
  ComputeScale();
}

int CSkinProgressCtrl::Length() const {
  const SRect client = GetClientRect();
  return IsVertical(orientation_) ? client.Height() : client.Width();
}

// Pixels per unit of value: -70 to 0 on 100 pixels gives 100 / 70, about 1.43. Zero stands for a
// range that is unset, empty, upside down or too wide for a double; OnPaint then stops after the
// background.
void CSkinProgressCtrl::ComputeScale() {
  scaleRect_ = GetClientRect();
  const double span = maximum_ - minimum_;
  scale_ = rangeSet_ && span > 0 && std::isfinite(span) ? Length() / span : 0;
}

void CSkinProgressCtrl::Repaint() {
  if (HasWindow()) Invalidate();
}

void CSkinProgressCtrl::SetRange(double minimum, double maximum, double threshold) {
  minimum_ = minimum;
  maximum_ = maximum;
  threshold_ = threshold;
  rangeSet_ = std::isfinite(minimum) && std::isfinite(maximum) && std::isfinite(threshold);
  ComputeScale();
  Repaint();
}

void CSkinProgressCtrl::SetValue(double value) {
  if (!std::isfinite(value)) return;
  // With -70 to 0 on 100 pixels, -45 gives 25 * 100 / 70, about 35.7; values past either end stop
  // at 0 or 100.
  const double target = std::clamp((value - minimum_) * scale_, 0.0, static_cast<double>(std::max(0, Length())));
  if (level_ < target) {
    // A fall still running would pull the new level down again on its next tick.
    KillTimer(kFallTimer);
    level_ = target;
    Repaint();
    return;
  }
  // A level that stays costs nothing: a meter fed many times a second
  // mostly gets what it shows already.
  if (level_ == target) return;
  // A fall starts from where the bar stands now, even in the middle of another one, and gets ten
  // fresh ticks: 100 down to 0 goes by 10 each.
  fallStep_ = (level_ - target) / kFallTicks;
  fallTarget_ = target;
  fallTicks_ = 0;
  SetTimer(kFallTimer, kFallTickMs);
}

void CSkinProgressCtrl::OnTimer(uint32_t timerId) {
  if (timerId != kFallTimer) return;
  level_ = std::max(0.0, level_ - fallStep_);
  if (++fallTicks_ >= kFallTicks) {
    // Ten subtractions may stop a hair above or below the target, and a
    // whole pixel off.
    level_ = fallTarget_;
    KillTimer(kFallTimer);
  }
  // Only a change of whole pixels shows.
  if (Pixels(level_) != shownLength_) Repaint();
}

void CSkinProgressCtrl::SetBkColor(ColorRef color) {
  bkColor_ = color;
  Repaint();
}

void CSkinProgressCtrl::SetOrientation(int orientation) {
  orientation_ = orientation >= kSkinLeftToRight && orientation <= kSkinBottomToTop ? orientation : kSkinLeftToRight;
  ComputeScale();
  Repaint();
}

// Keeps the first three at most and never leaves the list empty, which OnPaint relies on when it
// takes front().
void CSkinProgressCtrl::SetColors(const std::vector<ColorRef>& colors) {
  colors_.assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(colors.size(), 3)));
  if (colors_.empty()) colors_.push_back(GetSysColor(ESysColor::kBtnFace));
}

// Segment i runs from colour i to colour i + 1 (reversed: from the last
// colour backwards), each from where the one before ended.
void CSkinProgressCtrl::PaintGradient(CPainter& dc, const SRect& r, const SRect& clip, bool vertical,
                                      bool reversed) const {
  const int count = static_cast<int>(colors_.size());
  const SRect shown = r.Intersected(clip);
  if (count == 0 || shown.IsEmpty()) return;
  QPainter& painter = dc.Qt();
  painter.save();
  // The clip cuts the bar off at the level while the gradient is still laid out over all of r, so
  // each colour keeps its place as the bar moves.
  painter.setClipRect(ToQRect(shown));
  if (count == 1) {
    painter.fillRect(ToQRect(r), ToQColor(colors_[0]));
    painter.restore();
    return;
  }
  const int length = vertical ? r.Height() : r.Width();
  const int start = vertical ? r.top : r.left;
  int from = start;
  for (int i = 0; i < count - 1; ++i) {
    // Computed from the start each time, so rounding does not add up and the last segment ends
    // exactly at the edge: 71 to 100 with three colours gives 71 to 85 and 85 to 100.
    const int to = start + length * (i + 1) / (count - 1);
    const ColorRef a = reversed ? colors_[static_cast<size_t>(count - 1 - i)] : colors_[static_cast<size_t>(i)];
    const ColorRef b = reversed ? colors_[static_cast<size_t>(count - 2 - i)] : colors_[static_cast<size_t>(i + 1)];
    const QRect segment = vertical ? QRect(r.left, from, r.Width(), to - from) : QRect(from, r.top, to - from, r.Height());
    QLinearGradient gradient(vertical ? QPointF(r.left, from) : QPointF(from, r.top),
                             vertical ? QPointF(r.left, to) : QPointF(to, r.top));
    gradient.setColorAt(0, ToQColor(a));
    gradient.setColorAt(1, ToQColor(b));
    painter.fillRect(segment, gradient);
    from = to;
  }
  painter.restore();
}

bool CSkinProgressCtrl::OnPaint(CPainter& dc) {
  ++paints_;
  const SRect client = GetClientRect();
  if (client != scaleRect_) ComputeScale();
  dc.FillSolidRect(client, bkColor_);
  // Set before the early returns, because OnTimer compares each tick with it.
  shownLength_ = Pixels(level_);
  if (scale_ <= 0) return true;
  const int length = Length();
  const int level = std::clamp(shownLength_, 0, length);
  const double thresholdPixels = (threshold_ - minimum_) * scale_;
  // Bounded before the cast, which is undefined for a double that does not fit an int. One pixel
  // past either end stays possible: a threshold far above the range becomes length + 1, more than
  // any level, so the whole bar keeps the first colour.
  const int threshold = static_cast<int>(std::clamp(thresholdPixels, -1.0, static_cast<double>(length + 1)));
  const ColorRef first = colors_.front();
  // In the meter's own terms: distances from its start edge.
  auto span = [&](int a, int b) -> SRect {
    a = std::clamp(a, 0, length);
    b = std::clamp(b, 0, length);
    switch (orientation_) {
      case kSkinRightToLeft: return SRect{client.right - b, client.top, client.right - a, client.bottom};
      case kSkinTopToBottom: return SRect{client.left, a, client.right, b};
      case kSkinBottomToTop: return SRect{client.left, client.bottom - b, client.right, client.bottom - a};
      default: return SRect{a, client.top, b, client.bottom};
    }
  };
  if (threshold > level) {
    dc.FillSolidRect(span(0, level), first);
    return true;
  }
  dc.FillSolidRect(span(0, threshold), first);
  const bool vertical = IsVertical(orientation_);
  // PaintGradient works from the left or top edge; these two meters start at the opposite one, so
  // their colours run backwards.
  const bool reversed = orientation_ == kSkinRightToLeft || orientation_ == kSkinBottomToTop;
  // The gradient spans from the threshold to the far edge; only the part up
  // to the level shows.
  const SRect whole = span(threshold, length);
  PaintGradient(dc, whole, span(threshold, level), vertical, reversed);
  return true;
}

}  // namespace Zorv::Ui
