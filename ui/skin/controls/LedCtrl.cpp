/*
 * Paints a round lamp with an optional label below it and can flash it in another colour for a
 * while. base_ is the resting colour and color_ the one drawn; a flash changes color_ alone, and
 * the timer copies base_ back. Flash calls from other threads are posted to the window in target_,
 * and OnMessage repeats them there. OnPaint leaves the lamp's box in ledRect_, so that colour
 * changes redraw just that part.
 */
#include "ui/skin/controls/LedCtrl.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "framework/trace/Trace.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"

namespace Zorv::Ui {

namespace {

constexpr ColorRef kShadowGrey = Rgb(134, 134, 134);
constexpr ColorRef kBezel = Rgb(198, 195, 198);
constexpr ColorRef kBezelLight = Rgb(180, 180, 180);
constexpr ColorRef kBezelDark = Rgb(132, 130, 132);
constexpr int kHighlightBrightness = 65;
constexpr int kFlashBrightness = 60;
constexpr int kGradientSteps = 80;
constexpr int kLabelFontHeight = 10;

// Angles of the corners of an ellipse's box, as QPainter counts them.
constexpr int kTopRight = 45 * 16;
// QPainter counts in sixteenths of a degree, counter-clockwise from three o'clock. A half turn
// from here runs along the bottom and right side; from kTopRight it runs along the top and left.
constexpr int kBottomLeft = 225 * 16;
constexpr int kHalfTurn = 180 * 16;

// Shrinks the box on each side, then moves it right and down, or left and up for a negative shift.
// If nothing is left it gives an empty rectangle, which Ellipse and Highlight skip.
QRect Deflated(const SRect& r, int by, int shift) {
  SRect d = r;
  d.Inflate(-by, -by);
  d.Offset(shift, shift);
  return d.IsEmpty() ? QRect() : ToQRect(d);
}

void Ellipse(QPainter& painter, const QRect& r, ColorRef fill, ColorRef pen, int penWidth) {
  if (r.isEmpty()) return;
  painter.setPen(QPen(ToQColor(pen), std::max(1, penWidth)));
  painter.setBrush(ToQColor(fill));
  painter.drawEllipse(r);
}

// The upper-left half of the ellipse in the box.
void Highlight(QPainter& painter, const QRect& r, ColorRef color) {
  if (r.isEmpty()) return;
  painter.setPen(QPen(ToQColor(color), 1));
  painter.setBrush(ToQColor(color));
  painter.drawChord(r, kTopRight, kHalfTurn);
}

// Brighter toward a spot above and left of the centre.
void RadialGradient(QPainter& painter, const SRect& q, ColorRef color) {
  // Taken from the shorter side, so that the ellipses shrink toward the middle without turning
  // inside out.
  const double step = std::min(q.Width() / 2.0 / kGradientSteps, q.Height() / 2.0 / kGradientSteps);
  int previous = -1;
  for (int i = 0; i < kGradientSteps; ++i) {
    const int c = static_cast<int>(i * step);
    // On small lamps several steps round to the same inset. A 40 by 40 box has a step of 0.25, so
    // i = 0 to 3 all give 0 and only the first is drawn; 20 ellipses remain, each brighter one on
    // top of the last.
    if (c == previous) continue;
    previous = c;
    const ColorRef shade = CLedCtrl::AdjustColor(color, i, 100);
    Ellipse(painter, Deflated(q, c, -c / 3), shade, shade, 1);
  }
}

}  // namespace

CLedCtrl::CLedCtrl() : ownerThread_(std::this_thread::get_id()) {}

bool CLedCtrl::CreateOver(uint32_t style, WindowId dialog, int controlId) {
  const WindowId item = GetItemOf(dialog, controlId);
  const CWindow* parent = CWindow::FromId(dialog);
  if (item == kNoWindow || parent == nullptr) {
    ZORV_TRACE("CLedCtrl::CreateOver - no item %d", controlId);
    return false;
  }
  ownerThread_ = std::this_thread::get_id();
  // The new control takes the place of the existing item, whose rectangle is converted from screen
  // to the dialog's client coordinates.
  const SRect rect = parent->ScreenToClient(GetWindowRectOf(item));
  if (!CreateControl("Static", std::string(), style, rect, dialog, controlId)) return false;
  PreSubclassWindow();
  return true;
}

// Stored atomically because Flash and FlashBrighter read it from other threads.
void CLedCtrl::PreSubclassWindow() { target_.store(GetId()); }

void CLedCtrl::OnDestroy() { target_.store(kNoWindow); }

// Adds a brightness offset, then scales the distance from 127 by the contrast. Brightness 60 at
// contrast 100 gives an offset of 76 and a factor of 1, so 100 becomes 176, and 200 would be 276
// and is cut to 255. From 100 up the factor is cubed: 150 gives 3.375.
ColorRef CLedCtrl::AdjustColor(ColorRef color, int brightness, int contrast) {
  const int d = static_cast<int>(std::floor(brightness * 0.01 * 127));
  double k = contrast * 0.01;
  if (contrast >= 100) k = k * k * k;
  auto channel = [&](int value) {
    const int adjusted = static_cast<int>(std::floor((value + d - 127) * k)) + 127;
    return static_cast<uint8_t>(std::clamp(adjusted, 0, 255));
  };
  return Rgb(channel(RedOf(color)), channel(GreenOf(color)), channel(BlueOf(color)));
}

void CLedCtrl::InvalidateLed() {
  if (!HasWindow()) return;
  // Nothing has been painted yet, so the lamp's box is unknown and the whole window is redrawn.
  if (ledRect_.IsEmpty()) {
    Invalidate();
  } else {
    InvalidateRect(ledRect_);
  }
}

void CLedCtrl::SetColor(ColorRef color) {
  // Ends a running flash, whose timer would otherwise still fire. Unlike Flash, this does not hand
  // the call over to the owner thread.
  KillTimer(kRevertTimer);
  color_ = base_ = color;
  InvalidateLed();
}

void CLedCtrl::Flash(ColorRef color, uint32_t durationMs) {
  if (!OnOwnerThread()) {
    PostAppMessage(target_.load(), kLedFlashMessage, color, static_cast<intptr_t>(durationMs));
    return;
  }
  // A flash in the colour already shown does nothing, and does not extend a running one either:
  // the first timer still ends it.
  if (color == color_) return;
  color_ = color;
  InvalidateLed();
  SetTimer(kRevertTimer, durationMs);
}

void CLedCtrl::FlashBrighter(uint32_t durationMs) {
  if (!OnOwnerThread()) {
    PostAppMessage(target_.load(), kLedFlashBrighterMessage, 0, static_cast<intptr_t>(durationMs));
    return;
  }
  // Starts from base_, not color_, so calls during a flash do not grow brighter and brighter. A
  // white base stays white, and Flash then returns without effect.
  flashColor_ = AdjustColor(base_, kFlashBrightness, 100);
  Flash(flashColor_, durationMs);
}

intptr_t CLedCtrl::OnMessage(SAppMessage& message) {
  const auto duration = static_cast<uint32_t>(message.lParam);
  if (message.message == kLedFlashMessage) Flash(static_cast<ColorRef>(message.wParam), duration);
  if (message.message == kLedFlashBrighterMessage) FlashBrighter(duration);
  return 0;
}

void CLedCtrl::OnTimer(uint32_t timerId) {
  if (timerId != kRevertTimer) return;
  // Makes the timer fire once per flash.
  KillTimer(kRevertTimer);
  color_ = base_;
  InvalidateLed();
}

void CLedCtrl::SetStyle(int style) {
  style_ = style;
  if (HasWindow()) Invalidate();
}

void CLedCtrl::SetShadow(bool shadow) {
  shadow_ = shadow;
  if (HasWindow()) Invalidate();
}

void CLedCtrl::SetLabel(const std::string& label) {
  SetText(label);
  if (HasWindow()) Invalidate();
}

bool CLedCtrl::OnPaint(CPainter& dc) {
  SRect r = GetClientRect();
  const std::string label = GetText();
  if (!label.empty()) {
    SFontAttributes attributes;
    attributes.face = "Arial";
    attributes.height = kLabelFontHeight;
    const QFont old = dc.SelectFont(ToQFont(attributes));
    dc.SetBkMode(EBkMode::kTransparent);
    SRect measured = r;
    dc.DrawText(label, measured, kDtCalcRect);
    const int h = measured.Height();
    dc.DrawText(label, SRect{r.left, r.bottom - h, r.right, r.bottom}, kDtCenter);
    dc.SelectFont(old);
    // Takes the label's height off the width as well, so a square stays square: 60 by 60 with a
    // label 12 high leaves 48 by 48.
    r.left += h / 2;
    r.right -= h / 2;
    r.bottom -= h;
  }
  ledRect_ = r;
  QPainter& painter = dc.Qt();
  // Keeps the antialiasing, pens and brushes set by DrawLed from leaking into later drawing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  DrawLed(painter, r);
  painter.restore();
  return true;
}

void CLedCtrl::DrawLed(QPainter& painter, const SRect& r) const {
  const int w = r.Width();
  switch (style_) {
    case 1: {
      // Sizes follow the width. At 30 with a shadow, the lamp is inset by 2 and moved 2 up and
      // left, while the shadow is inset by 4 and moved 4 down and right, so it shows at the lower
      // right.
      const int s1 = shadow_ ? w / 15 : 0;
      const int s2 = w / 7;
      const int s3 = w / 3;
      if (shadow_) Ellipse(painter, Deflated(r, s2, s2), kShadowGrey, kShadowGrey, 1);
      Ellipse(painter, Deflated(r, s1, -s1), color_, color_, 1);
      Highlight(painter, Deflated(r, s3, -s3 / 2), AdjustColor(color_, kHighlightBrightness, 100));
      return;
    }
    case 2:
    case 3: {
      // The bezel is an eighth of the width, but at least one pixel so that tiny lamps keep it.
      const int t = std::max(1, w / 8);
      Ellipse(painter, ToQRect(r), kBezel, kBezel, t);
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(ToQColor(kBezelLight), t));
      painter.drawArc(ToQRect(r), kBottomLeft, kHalfTurn);
      painter.setPen(QPen(ToQColor(kBezelDark), t));
      // The dark arc covers the upper left and the light one the lower right, which makes the lamp
      // look sunken.
      painter.drawArc(ToQRect(r), kTopRight, kHalfTurn);
      SRect inner = r;
      inner.Inflate(-t, -t);
      if (style_ == 2) {
        Ellipse(painter, inner.IsEmpty() ? QRect() : ToQRect(inner), color_, kBezel, t);
      } else if (!inner.IsEmpty()) {
        RadialGradient(painter, inner, color_);
      }
      Highlight(painter, Deflated(inner, 3 * t, -t / 2), AdjustColor(color_, kHighlightBrightness, 100));
      return;
    }
    // Any style other than 1, 2 or 3 ends up here: a gradient lamp without bezel or highlight.
    default: {
      const int s1 = shadow_ ? w / 15 : 0;
      const int s2 = w / 7;
      if (shadow_) Ellipse(painter, Deflated(r, s2, s2), kShadowGrey, kShadowGrey, 1);
      SRect led = r;
      led.Inflate(-s1, -s1);
      led.Offset(-s1, -s1);
      if (!led.IsEmpty()) RadialGradient(painter, led, color_);
      return;
    }
  }
}

}  // namespace Zorv::Ui
