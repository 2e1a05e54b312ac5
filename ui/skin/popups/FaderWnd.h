// Window effects that other windows borrow.
//
// CFaderWnd makes a fading ghost of a window: it copies the window's
// current picture into a click-through, topmost tool window at the same
// place and lowers that copy's opacity by 5 per tick until it is gone, then
// destroys and deletes itself. The caller hides the faded window right
// after making the fader, so the user sees it fade out:
//
//   new CFaderWnd(popup, 1500, 255);       // owned by nobody: it ends itself
//   popup.Show(false);
//
// The period is the fade time / (start opacity / 5) in whole milliseconds
// (1500 ms from 255: 29 ms, 51 visible steps and one more tick to end).
// Where the desktop cannot make windows translucent the ghost is shown
// opaque for the fade time instead. GUI thread only.
#pragma once

#include <QPixmap>
#include <cstdint>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

class IWindowTimers;

class CFaderWnd final : public CWindow {
 public:
  static constexpr uint32_t kFadeTimer = 1;

  CFaderWnd(CWindow& faded, uint32_t fadeMs, uint8_t startAlpha);
  CFaderWnd(WindowId faded, uint32_t fadeMs, uint8_t startAlpha);

  int GetAlpha() const { return alpha_; }
  uint32_t GetPeriod() const { return period_; }

  // Faders alive now (ended ones are deleted a moment after their last tick).
  static int LiveCount();
  // Where new faders take their timers; nullptr: the window layer's.
  static void SetTimerSource(IWindowTimers* timers);

  void OnTimer(uint32_t timerId) override;  // public: a test clock delivers ticks

 protected:
  bool OnPaint(CPainter& dc) override;
  void OnSetFocus() override;

 private:
  ~CFaderWnd() override;
  void Start(WindowId faded, uint32_t fadeMs, uint8_t startAlpha);
  void End();

  IWindowTimers* timers_;
  QPixmap picture_;
  WindowId faded_ = kNoWindow;
  int alpha_ = 0;
  uint32_t period_ = 0;
  bool ending_ = false;
};

}  // namespace Zorv::Ui
