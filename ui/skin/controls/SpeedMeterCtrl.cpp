/*
 * Draws a round dial with a needle and a line of text, and moves the needle to a new value in
 * timed steps. SetValue sets a target and a step, each timer tick moves the shown value closer,
 * and OnPaint works out the needle from that value. The dial bitmap and the text area are computed
 * during painting and kept; the setters they depend on clear them so that the next paint makes
 * them anew.
 */
#include "ui/skin/controls/SpeedMeterCtrl.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {
namespace {

// The needle runs from -225 to 45 degrees, lower left over the top to lower right; the middle of
// the range, at -90, points straight up.
constexpr double kSweepDegrees = 270;
constexpr double kStartDegrees = -225;  // the minimum, at the lower left (screen y grows downward)
constexpr int kPenDivisor = 30;

// The bounds keep the cast within int; the fraction is dropped towards zero.
int Truncated(double value) { return static_cast<int>(std::clamp(value, -1e9, 1e9)); }

}  // namespace

CSpeedMeterCtrl::CSpeedMeterCtrl() : CCustomCtrl(kSpeedMeterClass) {}

bool CSpeedMeterCtrl::SetDialImage(int resourceId, std::string_view type) {
  dialBitmap_ = QImage();
  return dialImage_.LoadFromResource(resourceId, type);
}

void CSpeedMeterCtrl::SetRange(double minimum, double maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void CSpeedMeterCtrl::SetAnimation(int intervalMs, int durationMs) {
  intervalMs_ = intervalMs;
  durationMs_ = durationMs;
}

void CSpeedMeterCtrl::SetNeedleLength(double length, double gap) {
  needleLength_ = length;
  needleGap_ = gap;
}

void CSpeedMeterCtrl::SetTextAreaRelative(double left, double top, double right, double bottom, bool show) {
  textLeft_ = left;
  textTop_ = top;
  textRight_ = right;
  textBottom_ = bottom;
  showTextArea_ = show;
  textArea_ = SRect{};
}

void CSpeedMeterCtrl::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  // Before the first paint the text has no place yet, so the whole control is repainted.
  if (textArea_.IsEmpty()) {
    Invalidate();
  } else {
    InvalidateRect(textArea_);
  }
}

void CSpeedMeterCtrl::SetFont(const QFont& font) {
  font_ = font;
  hasFont_ = true;
}

void CSpeedMeterCtrl::SetValue(double value) {
  if (std::isnan(value)) return;
  if (value > maximum_) value = maximum_;
  if (value < minimum_) value = minimum_;
  if (value == value_) return;
  // A duration shorter than the interval, or an interval of 0 or less, gives no ticks, and the
  // needle jumps.
  const int ticks = intervalMs_ > 0 ? durationMs_ / intervalMs_ : 0;
  if (durationMs_ == 0 || ticks <= 0) {
    KillTimer(kAnimationTimer);
    value_ = target_ = value;
  } else {
    target_ = value;
    // Starts from where the needle stands, also during a movement. From 0 to 100 in 500 ms at 50
    // ms makes 10 ticks of 10, the first taken right here.
    step_ = (value - value_) / ticks;
    value_ += step_;
    SetTimer(kAnimationTimer, static_cast<uint32_t>(intervalMs_));
  }
  Invalidate();
}

void CSpeedMeterCtrl::AnimationTick() {
  // While hidden the needle waits but the timer keeps running, so the movement goes on once the
  // control is visible.
  if (!IsVisible()) return;
  // A step longer than the way left would overshoot, so the last one lands on the target and ends
  // the timer.
  if (std::abs(step_) > std::abs(target_ - value_)) {
    KillTimer(kAnimationTimer);
    value_ = target_;
  } else {
    value_ += step_;
  }
  Invalidate();
}

void CSpeedMeterCtrl::OnTimer(uint32_t timerId) {
  if (timerId == kAnimationTimer) AnimationTick();
}

void CSpeedMeterCtrl::OnDestroy() { dialBitmap_ = QImage(); }

void CSpeedMeterCtrl::RenderDial(const SRect& client) {
  if (!dialImage_.IsLoaded()) {
    dialRect_ = client;  // no picture: the needle and text still have their places
    return;
  }
  dialImage_.SetBackColor(GetSysColor(ESysColor::kBtnFace));
  const int centred = kImageCenterH | kImageCenterV;
  dialRect_ = client;
  QImage none;
  // Measures only: dialRect_ is the frame that the needle's centre and the text area are fractions
  // of.
  dialImage_.RenderToBitmap(none, &dialRect_, kImageKeepAspect | kImageMeasureOnly | centred);
  SRect whole = client;
  dialImage_.RenderToBitmap(dialBitmap_, &whole, kImageKeepAspect | centred);
  dialImage_.Free();
}

SPoint CSpeedMeterCtrl::NeedlePoint(double radiusFraction) const {
  const SRect client = GetClientRect();
  const SPoint centre{dialRect_.left + Truncated(dialRect_.Width() * centreX_),
                      dialRect_.top + Truncated(dialRect_.Height() * centreY_)};
  const int half = std::min(client.Width(), client.Height()) / 2;
  const int radius = Truncated(half * radiusFraction);
  if (radius == 0) return centre;
  const double span = maximum_ - minimum_;
  // With a range of 0 to 100, 50 gives 135 - 225 = -90 degrees. An empty range leaves the needle
  // at its start instead of dividing by zero.
  const double degrees = (span != 0 ? (value_ - minimum_) * kSweepDegrees / span : 0) + kStartDegrees;
  const double radians = degrees * 2 * std::numbers::pi / 360;
  return SPoint{centre.x + Truncated(std::cos(radians) * radius), centre.y + Truncated(std::sin(radians) * radius)};
}

SPoint CSpeedMeterCtrl::NeedleStart() const { return NeedlePoint(needleGap_); }

SPoint CSpeedMeterCtrl::NeedleEnd() const { return NeedlePoint(needleLength_); }

bool CSpeedMeterCtrl::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, GetSysColor(ESysColor::kBtnFace));
  if (dialBitmap_.isNull()) RenderDial(client);
  if (!dialBitmap_.isNull()) dc.Qt().drawImage(0, 0, dialBitmap_);
  dc.SetBkMode(EBkMode::kTransparent);
  // Has to follow RenderDial, which sets dialRect_. A left fraction of 0.25 on a dial 200 wide at
  // x 50 gives 50 + 50 = 100.
  if (textArea_.IsEmpty()) {
    textArea_ = SRect{Truncated(dialRect_.Width() * textLeft_), Truncated(dialRect_.Height() * textTop_),
                      Truncated(dialRect_.Width() * textRight_), Truncated(dialRect_.Height() * textBottom_)};
    textArea_.Offset(dialRect_.left, dialRect_.top);
  }
  if (showTextArea_) dc.FillSolidRect(textArea_, kTextAreaColor);
  const QFont old = hasFont_ ? dc.SelectFont(font_) : dc.GetFont();
  dc.DrawText(text_, textArea_, kDtCenter | kDtVCenter | kDtSingleLine);
  dc.SelectFont(old);

  const int smaller = std::min(client.Width(), client.Height());
  // The inner division is a whole-number one: 200 pixels give 6 before the factor. Below 30 it
  // gives 0, which Qt draws as a one-pixel line.
  const int width = Truncated((smaller / kPenDivisor) * needleWidthFactor_);
  QPainter& painter = dc.Qt();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ToQColor(kNeedleColor), width, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(ToQPoint(NeedleStart()), ToQPoint(NeedleEnd()));
  painter.restore();
  return true;
}

}  // namespace Zorv::Ui
