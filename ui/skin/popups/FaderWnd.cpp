/*
 * Runs a whole fade from the constructor: Start copies the picture, makes the popup and sets the
 * timer, and each tick then lowers the opacity until End. Failed starts go through End as well.
 * End destroys the window at once but deletes the object later from the event loop, so a fader
 * must be made with new.
 */
#include "ui/skin/popups/FaderWnd.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "ui/platform/Painter.h"
#include "ui/skin/popups/WindowOpacity.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

namespace {

int liveFaders = 0;
// Read once by each new fader; those already running keep the source they started with.
IWindowTimers* faderTimers = nullptr;

}  // namespace

CFaderWnd::CFaderWnd(CWindow& faded, uint32_t fadeMs, uint8_t startAlpha)
    : CFaderWnd(faded.GetId(), fadeMs, startAlpha) {}

CFaderWnd::CFaderWnd(WindowId faded, uint32_t fadeMs, uint8_t startAlpha)
    : timers_(faderTimers != nullptr ? faderTimers : &SystemWindowTimers()) {
  ++liveFaders;
  Start(faded, fadeMs, startAlpha);
}

CFaderWnd::~CFaderWnd() { --liveFaders; }

int CFaderWnd::LiveCount() { return liveFaders; }

void CFaderWnd::SetTimerSource(IWindowTimers* timers) { faderTimers = timers; }

void CFaderWnd::Start(WindowId faded, uint32_t fadeMs, uint8_t startAlpha) {
  QWidget* widget = WidgetOf(faded);
  // Fewer than one step of 5 has nothing to fade.
  const uint32_t steps = startAlpha / 5;
  if (widget == nullptr || steps == 0) {
    End();
    return;
  }
  // A child's id fades the whole top-level window it belongs to.
  QWidget* top = widget->window();
  faded_ = IdOf(top);
  picture_ = top->grab();
  const QRect frame = top->frameGeometry();
  const SRect rect = SRect::FromSize(frame.x(), frame.y(), frame.width(), frame.height());
  if (!CreatePopup(rect, kPopupFrameless | kPopupToolWindow | kPopupTopMost | kPopupNoActivate, kNoWindow)) {
    End();
    return;
  }
  Widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
  Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
  SetPaintsEverything(true);
  alpha_ = startAlpha;
  SetWindowAlpha(Widget(), alpha_);
  Show(true);
  // steps is at least 1 here, so the division holds. 500 ms from 255 gives 500 / 51 = 9 ms.
  period_ = fadeMs / steps;
  timers_->Set(*this, kFadeTimer, period_);
}

void CFaderWnd::OnTimer(uint32_t timerId) {
  // Between End and the deferred delete the object still exists, and a late tick must not end it
  // twice.
  if (timerId != kFadeTimer || ending_) return;
  if (alpha_ >= 5) {
    alpha_ -= 5;
    if (HasWindow()) SetWindowAlpha(Widget(), alpha_);
    return;
  }
  timers_->Kill(*this, kFadeTimer);
  End();
}

void CFaderWnd::End() {
  ending_ = true;
  if (HasWindow()) DestroyWindow();
  // Not from inside the tick that ends it: the window layer is still in it.
  QTimer::singleShot(0, QCoreApplication::instance(), [this] { delete this; });
}

bool CFaderWnd::OnPaint(CPainter& dc) {
  dc.Qt().drawPixmap(0, 0, picture_);
  return true;
}

void CFaderWnd::OnSetFocus() {
  // The ghost never keeps the focus: it goes back to the window it came from.
  if (QWidget* back = WidgetOf(faded_)) back->setFocus();
}

}  // namespace Zorv::Ui
