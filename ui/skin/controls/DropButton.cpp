/*
 * Tracks the mouse in two flags, hover and pressed, and repaints when a mouse event changes
 * either. A left press takes the capture, so moves outside the button still arrive and clear the
 * hover flag. The release therefore counts as a click only when the pointer came back or never
 * left.
 */
#include "ui/skin/controls/DropButton.h"

namespace Zorv::Ui {

SRect CDropButton::BelowButton() const {
  SRect r = GetWindowRect();
  r.Offset(0, r.Height());
  return r;
}

bool CDropButton::OnPaint(CPainter& dc) {
  PaintBackground(dc);
  DrawClient(dc);
  return true;
}

void CDropButton::SetHover(bool hover) {
  if (hover == hover_) return;
  hover_ = hover;
  Invalidate();
}

bool CDropButton::OnMouse(const SMouseEvent& event) {
  switch (event.kind) {
    case EMouseEvent::kMove:
      SetHover(GetClientRect().Contains(event.point));
      return true;
    case EMouseEvent::kDown:
    case EMouseEvent::kDoubleClick:
      if (event.button == EMouseButton::kLeft && !pressed_) {
        pressed_ = true;
        SetCapture();
        Invalidate();
      }
      return true;
    case EMouseEvent::kUp:
      if (event.button != EMouseButton::kLeft || !pressed_) return true;
      pressed_ = false;
      ReleaseCapture();
      Invalidate();
      // Released over the button: the press was a click.
      if (hover_) OnClicked();
      return true;
    default:
      return false;
  }
}

void CDropButton::OnMouseLeave() { SetHover(false); }

// The background shows what encloses the button, so it is stale after a move.
void CDropButton::OnMove() {
  if (HasWindow()) Invalidate();
}

}  // namespace Zorv::Ui
