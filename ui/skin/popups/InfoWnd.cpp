/*
 * Shows a tip in one of two ways, both driven by OnTimer. On request, ShowAt stores text and
 * position and calls Unfold, at once or after the delay timer; a leave timer then polls the mouse
 * to hide it. In hover mode, the longer Create starts a cycle of wait, check and watch timers that
 * calls Unfold and Hide itself. Unfold measures the text and grows the window step by step, while
 * Hide leaves a fading ghost and keeps the window for the next show.
 */
#include "ui/skin/popups/InfoWnd.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdarg>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/platform/Painter.h"
#include "ui/skin/popups/FaderWnd.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

namespace {

constexpr int kBorder = 1;
// Hover mode polls at half the show delay, so this floor keeps the polls at least 50 ms apart.
constexpr uint32_t kMinimumHoverDelayMs = 100;

IWindowTimers* infoTimers = nullptr;
std::function<WindowId(SPoint)> windowFromPoint;
std::function<SPoint()> cursorSource;

// Looked up at each call, so a timer set on one source would be killed on another; change the
// source only while no tip has timers running.
IWindowTimers& Timers() { return infoTimers != nullptr ? *infoTimers : SystemWindowTimers(); }

SPoint CursorPos() {
  if (cursorSource) return cursorSource();
  const QPoint p = QCursor::pos();
  return SPoint{p.x(), p.y()};
}

}  // namespace

CInfoWnd::CInfoWnd() : background_(GetSysColor(ESysColor::kInfoBk)) {}

CInfoWnd::~CInfoWnd() = default;

void CInfoWnd::SetTimerSource(IWindowTimers* timers) { infoTimers = timers; }

void CInfoWnd::SetWindowFromPoint(std::function<WindowId(SPoint)> find) { windowFromPoint = std::move(find); }

void CInfoWnd::SetCursorSource(std::function<SPoint()> cursor) { cursorSource = std::move(cursor); }

WindowId CInfoWnd::UnderCursor() const {
  const SPoint cursor = CursorPos();
  if (windowFromPoint) return windowFromPoint(cursor);
  return IdOf(QApplication::widgetAt(cursor.x, cursor.y));
}

bool CInfoWnd::MakeWindow(WindowId owner) {
  // draw_ exists only from here to OnDestroy, which is why painting and mouse handling test it
  // first.
  draw_ = std::make_unique<CHtmlDraw>();
  owner_ = owner;
  if (!CreatePopup(SRect{}, kPopupFrameless | kPopupToolWindow | kPopupTopMost | kPopupNoActivate, owner)) {
    ZORV_TRACE("%s", "CInfoWnd::Create - the window could not be made");
    draw_.reset();
    owner_ = kNoWindow;
    return false;
  }
  Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
  SetText("InfoWnd");
  SetPaintsEverything(true);
  return true;
}

bool CInfoWnd::Create(WindowId owner) {
  // On a live window this reports success and changes nothing, not even the owner.
  if (HasWindow()) return true;
  return MakeWindow(owner);
}

bool CInfoWnd::Create(WindowId owner, uint32_t showDelayMs, const std::string& text) {
  if (HasWindow()) return true;
  showDelay_ = std::max(showDelayMs, kMinimumHoverDelayMs);
  if (!MakeWindow(owner)) return false;
  Timers().Set(*this, kHoverWaitTimer, showDelay_ / 2);
  // Sticky keeps Unfold from starting the leave timer; in this mode the watch timer decides when
  // to hide.
  sticky_ = true;
  text_ = text;
  return true;
}

void CInfoWnd::ShowAt(int x, int y, uint32_t delayMs, const std::string& text) {
  if (!HasWindow()) return;
  if (text_.empty()) Hide();
  // The same text on a visible tip only updates the stored position; the window does not move.
  bool show = !IsVisible();
  if (text != text_) {
    text_ = text;
    Invalidate();
    show = true;
  }
  position_ = SPoint{x, y};
  // The delay is for a hidden tip. New text on a visible one shows through the repaint asked for
  // above.
  if (show && !IsVisible() && delayMs > 0) {
    Timers().Set(*this, kDelayTimer, delayMs);
  } else if (show) {
    Unfold();
  }
}

void CInfoWnd::ShowAtPoint(int x, int y, uint32_t delayMs, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  ShowAt(x, y, delayMs, text);
}

void CInfoWnd::ShowNearWindow(WindowId window, uint32_t delayMs, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  const SRect rect = GetWindowRectOf(window);
  ShowAt(rect.left, rect.bottom, delayMs, text);
}

void CInfoWnd::ShowNearControl(int controlId, uint32_t delayMs, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  // The control is looked up in the owner given to Create.
  const SRect rect = GetWindowRectOf(GetItemOf(owner_, controlId));
  ShowAt(rect.left, rect.bottom, delayMs, text);
}

void CInfoWnd::Unfold() {
  if (!HasWindow()) return;
  SRect measured{0, 0, kWrapWidth, 0};
  {
    // Measuring needs a painter, so a throwaway image of one pixel lends it; nothing drawn there
    // is used.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    CPainter dc(painter);
    draw_->DrawText(dc, text_, measured, kDtCalcRect);
  }
  // Two pixels a side, matching the inset in OnPaint: a text of 200 by 30 makes a window of 204 by
  // 34.
  const int width = measured.Width() + 4 * kBorder;
  const int height = measured.Height() + 4 * kBorder;
  if (IsVisible()) return;  // a visible window keeps its size
  step_ = 0;
  fullHeight_ = height;
  width_ = width;
  // Kept as a fraction so that rounding does not add up: a height of 34 grows by 3.4, through 3, 6
  // and 10, and the last step sets 34 exactly.
  stepHeight_ = fullHeight_ / 10.0;
  Timers().Set(*this, kUnfoldTimer, 25);
  PlaceAt(0);
  if (!sticky_) Timers().Set(*this, kLeaveTimer, 100);
}

void CInfoWnd::PlaceAt(int height) {
  MoveWindow(SRect::FromSize(position_.x, position_.y, width_, height), true);
  if (!IsVisible()) Show(true);
}

void CInfoWnd::Hide() {
  if (!HasWindow() || !IsVisible()) return;
  Timers().Kill(*this, kDelayTimer);
  // The ghost copies the window in its constructor, so it is made while the tip still shows.
  new CFaderWnd(*this, kFadeMs, 255);
  Show(false);
  Timers().Kill(*this, kLeaveTimer);
}

void CInfoWnd::OnTimer(uint32_t timerId) {
  switch (timerId) {
    case kLeaveTimer: {
      if (!IsVisible()) {
        Timers().Kill(*this, kLeaveTimer);
        break;
      }
      const WindowId under = UnderCursor();
      // The tip itself counts as inside, so the mouse can move onto it to reach a link.
      if (under != GetId() && under != owner_) Hide();
      break;
    }
    case kDelayTimer:
      Timers().Kill(*this, kDelayTimer);
      // If the mouse has left the owner during the delay, a tip that is not sticky does not
      // appear.
      if (sticky_ || UnderCursor() == owner_) Unfold();
      break;
    case kUnfoldTimer:
      ++step_;
      if (step_ >= kUnfoldSteps) {
        Timers().Kill(*this, kUnfoldTimer);
        PlaceAt(fullHeight_);
      } else {
        PlaceAt(static_cast<int>(step_ * stepHeight_));
      }
      break;
    case kHoverWaitTimer:
      // Once the mouse is on the owner, its point is remembered and compared after the full delay;
      // until then this timer keeps polling.
      if (UnderCursor() == owner_) {
        Timers().Kill(*this, kHoverWaitTimer);
        Timers().Set(*this, kHoverCheckTimer, showDelay_);
        hoverPoint_ = CursorPos();
        position_ = hoverPoint_;
      } else {
        Timers().Kill(*this, kHoverCheckTimer);
      }
      break;
    case kHoverCheckTimer:
      Timers().Kill(*this, kHoverCheckTimer);
      if (UnderCursor() == owner_ && CursorPos() == hoverPoint_) {
        Unfold();
        Timers().Set(*this, kHoverWatchTimer, showDelay_ / 2);
      } else {
        // The mouse moved or left before the delay was over, so the wait starts again.
        Timers().Set(*this, kHoverWaitTimer, showDelay_ / 2);
      }
      break;
    case kHoverWatchTimer: {
      const WindowId under = UnderCursor();
      // Any move on the owner hides the tip, but the mouse may move freely over the tip itself.
      if ((under != owner_ && under != GetId()) || (under == owner_ && CursorPos() != hoverPoint_)) {
        Timers().Kill(*this, kHoverWatchTimer);
        Hide();
        Timers().Set(*this, kHoverWaitTimer, showDelay_ / 2);
      }
      break;
    }
    default:
      break;
  }
}

bool CInfoWnd::OnPaint(CPainter& dc) {
  // The text is laid out at full size even while unfolding, so the growing window uncovers it from
  // the top; only the frame follows the current size.
  const SRect whole{0, 0, width_, fullHeight_};
  dc.FillSolidRect(whole, background_);
  dc.FrameRect(GetClientRect(), GetSysColor(ESysColor::kWindowText));
  SRect text = whole;
  text.Inflate(-2 * kBorder, -2 * kBorder);
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextColor(GetSysColor(ESysColor::kInfoText));
  if (draw_) draw_->DrawText(dc, text_, text, 0);
  return true;
}

bool CInfoWnd::OnMouse(const SMouseEvent& event) {
  if (!draw_) return false;
  if (event.kind == EMouseEvent::kMove) {
    SetCursor(draw_->GetLinkAt(event.point, nullptr) ? ECursor::kHand : ECursor::kDefault);
    return false;
  }
  if (event.button != EMouseButton::kLeft) return false;
  // A press on a link must not hide the tip, or the release that opens the link would never reach
  // it.
  if (event.kind == EMouseEvent::kDown && !draw_->GetLinkAt(event.point, nullptr)) Hide();
  if (event.kind == EMouseEvent::kUp && draw_->OpenLinkAt(event.point, true)) Hide();
  return false;
}

void CInfoWnd::OnDestroy() {
  draw_.reset();
  owner_ = kNoWindow;
}

}  // namespace Zorv::Ui
