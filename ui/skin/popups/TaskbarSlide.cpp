/*
 * Moves a popup up into view, holds it and takes it down again, as a chain of three timers handled
 * in OnTimer. StartSlide starts the first; the slide in starts the hold unless hiding is switched
 * off, the hold starts the slide out, and that ends in OnSlidOut for the derived class. The window
 * has to be made by CreateSlideWindow first, since it fixes the size used for later moves.
 * Position and transparency are worked out from the start and end rectangles, which stay unchanged
 * during a slide.
 */
#include "ui/skin/popups/TaskbarSlide.h"

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <algorithm>

#include "framework/trace/Trace.h"
#include "ui/skin/popups/FaderWnd.h"
#include "ui/skin/popups/WindowOpacity.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

bool CTaskbarSlide::CreateSlideWindow(const QImage& background, WindowId owner, const char* who) {
  size_ = background.isNull() ? SRect{0, 0, 200, 200} : SRect{0, 0, background.width(), background.height()};
  if (!CreatePopup(SRect{}, kPopupFrameless | kPopupToolWindow | kPopupTopMost | kPopupNoActivate, owner)) {
    ZORV_TRACE("%s::Create - the window could not be made", who);
    return false;
  }
  Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
  Widget()->setMouseTracking(true);
  SetPaintsEverything(true);
  MoveWindow(size_, false);
  SetTransparency(0);
  UpdateCloseBox();
  return true;
}

void CTaskbarSlide::StartSlide(const SRect& start, const SRect& end) {
  if (!HasWindow() || IsVisible()) return;
  startRect_ = start;
  endRect_ = end;
  // Set before the window is shown, so that it does not flash up opaque.
  SetTransparency(100);
  MoveWindow(startRect_, false);
  CWindow::Show(true);
  SlideTimers().Set(*this, kSlideInTimer, kSlideMs);
}

void CTaskbarSlide::StopSlide() {
  SlideTimers().Kill(*this, kSlideInTimer);
  SlideTimers().Kill(*this, kSlideOutTimer);
  SlideTimers().Kill(*this, kHoldTimer);
}

void CTaskbarSlide::FadeOut() {
  // The fader is made from the popup while that is still visible; hiding it first would leave no
  // picture to fade.
  new CFaderWnd(*this, kFadeMs, 255);
  CWindow::Show(false);
  StopSlide();
}

void CTaskbarSlide::SetCenterVertically(bool center) {
  if (center == centerText_) return;
  centerText_ = center;
  if (HasWindow()) Invalidate();
}

void CTaskbarSlide::ShowCloseButton(bool show) {
  if (show == showCloseBox_) return;
  showCloseBox_ = show;
  UpdateCloseBox();
  if (HasWindow()) Invalidate();
}

void CTaskbarSlide::SetTransparency(int percent) {
  transparency_ = percent;
  // Turns percent into alpha: 0 gives 255, 50 gives 255 - 127 = 128.
  if (HasWindow()) SetWindowAlpha(TopWidget(), 255 - static_cast<int>(percent * 2.55));
}

bool CTaskbarSlide::IsMouseOver() const {
  if (!HasWindow()) return false;
  const QPoint cursor = QCursor::pos();
  return ClientToScreen(GetClientRect()).Contains(SPoint{cursor.x(), cursor.y()});
}

void CTaskbarSlide::MoveTo(const SRect& rect) {
  MoveWindow(SRect::FromSize(rect.left, rect.top, size_.Width(), size_.Height()), false);
  if (!IsVisible()) CWindow::Show(true);
}

void CTaskbarSlide::UpdateCloseBox() {
  // With a popup 200 wide the box starts at 200 - 10 - 15 = 175 and covers 175 to 190 across and
  // 10 to 25 down.
  closeBox_ = showCloseBox_ ? SRect::FromSize(size_.Width() - kTextMargin - kCloseBoxSize, kTextMargin, kCloseBoxSize,
                                              kCloseBoxSize)
                            : SRect{};
}

bool CTaskbarSlide::TrackCloseBox(SPoint point) {
  const bool hot = closeBox_.Contains(point);
  if (hot != closeHot_) {
    closeHot_ = hot;
    InvalidateRect(closeBox_);
  }
  return hot;
}

void CTaskbarSlide::OnTimer(uint32_t timerId) {
  const int travel = startRect_.top - endRect_.top;
  // A twentieth of the way per tick, at least a pixel so that a short way
  // ends too.
  const int step = std::max(1, travel / 20);
  SRect rect = GetWindowRect();
  switch (timerId) {
    case kSlideInTimer:
      if (travel > 0) SetTransparency(100 - (startRect_.top - rect.top) * 100 / travel);
      rect.Offset(0, -step);
      if (rect.top <= endRect_.top) {
        // The last step may overshoot, so the popup is set exactly on its resting place.
        rect = endRect_;
        SlideTimers().Kill(*this, kSlideInTimer);
        if (autoHide_) SlideTimers().Set(*this, kHoldTimer, kHoldMs);
        holdTicks_ = 0;
        SetTransparency(0);
      }
      MoveTo(rect);
      break;
    case kHoldTimer: {
      ++holdTicks_;
      const bool over = IsMouseOver();
      // At 500 ms per tick the popup leaves on tick 11, after about 5.5 seconds, or on tick 121
      // with the mouse over it.
      if ((!over && holdTicks_ > kHoldTicks) || (over && holdTicks_ > kHoldTicksUnderMouse)) {
        SlideTimers().Kill(*this, kHoldTimer);
        SlideTimers().Set(*this, kSlideOutTimer, kSlideMs);
      }
      break;
    }
    case kSlideOutTimer:
      // The mouse has come back: the popup stops where it is and turns opaque. The timer keeps
      // running, so the slide goes on once the mouse leaves.
      if (IsMouseOver() && holdTicks_ <= kHoldTicksUnderMouse) {
        SetTransparency(0);
        break;
      }
      if (travel > 0) SetTransparency(100 - (startRect_.top - rect.top) * 100 / travel);
      rect.Offset(0, step);
      if (rect.top >= startRect_.top) {
        SlideTimers().Kill(*this, kSlideOutTimer);
        CWindow::Show(false);
        // Comes last, after the window is hidden, because a derived class may end the popup's life
        // here.
        OnSlidOut();
        break;
      }
      MoveTo(rect);
      break;
    default:
      break;
  }
}

}  // namespace Zorv::Ui
