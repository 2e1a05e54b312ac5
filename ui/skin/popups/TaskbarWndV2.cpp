/*
 * Slides one text with an optional close box up at the bottom-right corner and reports left clicks
 * to a target window. Create makes the window and stores the target, Show hands the base class the
 * start and end rectangles, and OnPaint and OnMouse serve the window from then on. The picture,
 * colour, text top and timer source are shared by the whole class; the picture is passed on in
 * Create, so it has to be set before that.
 */
#include "ui/skin/popups/TaskbarWndV2.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/controls/CloseBox.h"
#include "ui/skin/popups/TaskbarWnd.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

namespace {

QImage& Background() {
  static QImage background;
  return background;
}

// The system colour is read on the first call, not while the program's globals are being
// initialised.
ColorRef& BackgroundColor() {
  static ColorRef color = GetSysColor(ESysColor::kBtnFace);
  return color;
}

IWindowTimers* v2Timers = nullptr;
int v2TextTop = 10;


// QRect::right() and bottom() lie one short of the real edge, so position and size are used: x 0
// and width 1920 give a right of 1920, not 1919.
SRect ToRect(const QRect& r) { return SRect::FromSize(r.x(), r.y(), r.width(), r.height()); }

}  // namespace

CTaskbarWndV2::CTaskbarWndV2() = default;
CTaskbarWndV2::~CTaskbarWndV2() = default;

void CTaskbarWndV2::SetBackground(const QImage& bitmap, ColorRef color, int textTop) {
  Background() = bitmap;
  BackgroundColor() = color;
  v2TextTop = textTop;
}

void CTaskbarWndV2::SetTimerSource(IWindowTimers* timers) { v2Timers = timers; }

bool CTaskbarWndV2::Create(WindowId owner, WindowId target, uint32_t message) {
  if (!CreateSlideWindow(Background(), owner, "CTaskbarWndV2")) return false;
  target_ = target;
  message_ = message;
  return true;
}

void CTaskbarWndV2::Show(const std::string& text) {
  text_ = text;
  // A press in the close box made before the new text came no longer counts, so its release does
  // not close the popup.
  closePressed_ = closeHot_ = false;
  if (!HasWindow()) return;
  if (!IsVisible()) {
    const SRect screen = ToRect(QGuiApplication::primaryScreen()->geometry());
    const SRect work = ToRect(QGuiApplication::primaryScreen()->availableGeometry());
    // The slide begins with the popup's top on the screen's bottom edge, wholly out of sight, and
    // ends inside the work area. A popup already up skips this and only gets its text replaced.
    StartSlide(SRect{screen.right - size_.Width(), screen.bottom, screen.right, screen.bottom + size_.Height()},
               SRect{work.right - size_.Width(), work.bottom - size_.Height(), work.right, work.bottom});
  }
  Invalidate();
}

IWindowTimers& CTaskbarWndV2::SlideTimers() { return v2Timers != nullptr ? *v2Timers : SystemWindowTimers(); }

bool CTaskbarWndV2::Close() {
  if (!HasWindow() || !IsVisible()) return false;
  FadeOut();
  return false;
}

bool CTaskbarWndV2::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  if (!Background().isNull()) {
    DrawBitmapTransparent(dc.Qt(), Background(), Rgb(255, 0, 255), 0, 0);
  } else {
    dc.FillSolidRect(client, BackgroundColor());
    dc.FrameRect(client, Rgb(0, 0, 0));
  }
  dc.SetBkMode(EBkMode::kTransparent);
  SRect text = client;
  text.Inflate(-kTextMargin, -kTextMargin);
  // Overrides the top that Inflate has just set, so it must come after it.
  text.top = client.top + v2TextTop;
  textDraw_.DrawText(dc, text_, text, centerText_ ? static_cast<uint32_t>(kDtVCenter) : 0u);
  UpdateCloseBox();
  if (showCloseBox_) DrawCloseBox(dc, closeBox_, !closeHot_);
  return true;
}

bool CTaskbarWndV2::OnMouse(const SMouseEvent& event) {
  const SPoint point = event.point;
  if (event.kind == EMouseEvent::kMove) {
    const bool hot = TrackCloseBox(point);
    SetCursor(textDraw_.GetLinkAt(point, nullptr) || hot ? ECursor::kHand : ECursor::kDefault);
    return false;
  }
  if (event.button != EMouseButton::kLeft) return false;
  if (event.kind == EMouseEvent::kDown) {
    closeHot_ = closeBox_.Contains(point);
    if (closeHot_) {
      closePressed_ = true;
      InvalidateRect(closeBox_);
      return true;
    }
    textDraw_.OpenLinkAt(point, true);
    return false;
  }
  if (event.kind == EMouseEvent::kUp) {
    closeHot_ = closeBox_.Contains(point);
    // Closing needs both press and release in the box. Pressed inside and released outside, or the
    // other way round, sends nothing.
    if (closePressed_ && closeHot_) {
      closePressed_ = false;
      Close();
      if (target_ != kNoWindow) SendAppMessage(target_, message_, 1, 0);
    } else if (closePressed_) {
      closePressed_ = false;
      InvalidateRect(closeBox_);
    } else if (!closeHot_ && target_ != kNoWindow) {
      SendAppMessage(target_, message_, 0, 0);
    }
  }
  return false;
}

}  // namespace Zorv::Ui
