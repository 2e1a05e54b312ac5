/*
 * Draws a groove and a thumb with the widget's style and moves the thumb with the mouse. The state
 * is the thumb's left edge plus the hot and dragging flags: a press starts a drag, moves inside
 * the groove carry the thumb along, and a release or a move outside the groove ends it. Painting
 * reads the same rectangles that the mouse handling tests against.
 */
#include "ui/skin/controls/MySliderCtrl.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QWidget>

#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

namespace {
// The area a thumb at x covers when it moves, as the slider repaints it.
constexpr int kThumbAreaBefore = 10;
// With the 7 pixel thumb this leaves 10 spare pixels on either side: a thumb at 50 covers 50 to
// 57, and 40 to 67 is repainted.
constexpr int kThumbAreaAfter = 17;
// In a client area 200 wide, presses at 6 to 189 move the thumb.
constexpr int kPressMarginLeft = 5;
constexpr int kPressMarginRight = 10;
}  // namespace

CMySliderCtrl::CMySliderCtrl() { RegisterCustomWindowClass(kMySliderCtrlClass); }

void CMySliderCtrl::PreSubclassWindow() {
  if (QWidget* widget = Widget()) widget->setAutoFillBackground(false);
}

// A client area of 300 by 30 gives a groove from 0 to 150 across and 6 to 24 down.
SRect CMySliderCtrl::GetTrackRect() const {
  SRect track = GetClientRect();
  track.top += kTrackInset;
  track.bottom -= kTrackInset;
  track.right -= kTrackRightMargin;
  return track;
}

SRect CMySliderCtrl::GetThumbRect() const {
  const SRect client = GetClientRect();
  return SRect{thumb_, client.top, thumb_ + kThumbWidth, client.bottom};
}

bool CMySliderCtrl::OnPaint(CPainter& dc) {
  QWidget* widget = Widget();
  QStyle* style = widget->style();
  const SRect track = GetTrackRect();
  // A control no wider than the right margin has no groove to draw, but still gets its thumb.
  if (!track.IsEmpty()) {
    QStyleOptionSlider groove;
    groove.initFrom(widget);
    groove.rect = ToQRect(track);
    groove.orientation = Qt::Horizontal;
    groove.subControls = QStyle::SC_SliderGroove;
    style->drawComplexControl(QStyle::CC_Slider, &groove, &dc.Qt(), widget);
  }
  QStyleOptionButton thumb;
  thumb.initFrom(widget);
  thumb.rect = ToQRect(GetThumbRect());
  thumb.state |= QStyle::State_Raised;
  if (hot_) thumb.state |= QStyle::State_MouseOver;
  // A press sets dragging_ alone; hot_ follows with the first move inside the groove, and from
  // then on the thumb is drawn sunken.
  if (dragging_ && hot_) thumb.state |= QStyle::State_Sunken;
  style->drawPrimitive(QStyle::PE_PanelButtonCommand, &thumb, &dc.Qt(), widget);
  return true;
}

void CMySliderCtrl::InvalidateThumbArea(int x) {
  const SRect client = GetClientRect();
  InvalidateRect(SRect{x - kThumbAreaBefore, client.top, x + kThumbAreaAfter, client.bottom});
}

bool CMySliderCtrl::OnMouse(const SMouseEvent& event) {
  const SRect client = GetClientRect();
  const int x = event.point.x;
  switch (event.kind) {
    case EMouseEvent::kDown:
      if (event.button != EMouseButton::kLeft || dragging_) return true;
      dragging_ = true;
      if (x > client.left + kPressMarginLeft && x < client.right - kPressMarginRight) {
        // The area is invalidated before and after thumb_ changes; without the first call the old
        // thumb would stay on the screen.
        InvalidateThumbArea(thumb_);
        thumb_ = x;
        InvalidateThumbArea(thumb_);
      }
      return true;
    case EMouseEvent::kMove: {
      const SRect track = GetTrackRect();
      const SRect thumb = GetThumbRect();
      const bool inRows = client.Contains(event.point) && event.point.y >= thumb.top && event.point.y < thumb.bottom;
      if (inRows && x > track.left && x < track.right) {
        if (dragging_) {
          hot_ = true;
          InvalidateThumbArea(thumb_);
          thumb_ = x;
          InvalidateThumbArea(thumb_);
        }
        return true;
      }
      // Leaving the groove ends the drag, so coming back with the button still held does not pick
      // the thumb up again.
      if (hot_ || dragging_) Invalidate();
      hot_ = false;
      dragging_ = false;
      return true;
    }
    case EMouseEvent::kUp:
      if (event.button == EMouseButton::kLeft) dragging_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace Zorv::Ui
