/*
 * Shakes a window by moving it at random around a remembered place on each timer tick, then puts
 * it back. The ticks go to a small window of the shaker's own, which keeps its timer id apart from
 * those of the target.
 */
#include "ui/skin/popups/Nudger.h"

#include <QWidget>

#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

CNudger::CNudger(CWindow& target, IWindowTimers* timers)
    : timerWindow_(*this),
      timers_(timers != nullptr ? timers : &SystemWindowTimers()),
      target_(target),
      random_(std::random_device{}()) {
  timerWindow_.CreatePopup(SRect{10, 10, 100, 100}, kPopupFrameless | kPopupToolWindow | kPopupNoActivate, kNoWindow);
}

CNudger::~CNudger() { timerWindow_.DestroyWindow(); }

// Turns true with the first tick, not with Nudge itself.
bool CNudger::IsShaking() const { return ticks_ > 0 && ticks_ <= kMoves; }

void CNudger::Nudge(int amplitude) {
  QWidget* top = target_.TopWidget();
  if (top == nullptr || top->isMinimized() || top->isMaximized()) return;
  ticks_ = 0;
  amplitude_ = amplitude;
  home_ = target_.GetWindowRect();
  timers_->Set(timerWindow_, kShakeTimer, kShakeMs);
}

void CNudger::CTimerWnd::OnTimer(uint32_t timerId) {
  if (timerId == kShakeTimer) nudger_.Tick();
}

void CNudger::Tick() {
  ++ticks_;
  // Ticks 1 to 25 move the window; the 26th stops the timer and restores the place.
  if (ticks_ > kMoves) {
    timers_->Kill(timerWindow_, kShakeTimer);
    if (target_.HasWindow()) target_.MoveWindow(SRect::FromSize(home_.left, home_.top, home_.Width(), home_.Height()));
    return;
  }
  MoveOnce();
}

void CNudger::MoveOnce() {
  if (!target_.HasWindow()) return;
  // An amplitude of 0 or less has no room to move in.
  const int range = 2 * amplitude_;
  // Amplitude 7 gives a range of 14, so remainders 0 to 13 become offsets -7 to 6.
  const int dx = range > 0 ? static_cast<int>(random_() % range) - amplitude_ : 0;
  const int dy = range > 0 ? static_cast<int>(random_() % range) - amplitude_ : 0;
  target_.MoveWindow(SRect::FromSize(home_.left + dx, home_.top + dy, home_.Width(), home_.Height()));
}

}  // namespace Zorv::Ui
