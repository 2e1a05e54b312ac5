// Where the popups take their timers from. The window layer's timers by
// default; a test hands a popup its own source and delivers the ticks
// itself, so that a 5.5 s hold or a 30 s retry is checked without waiting.
//
//   CFakeWindowTimers timers;               // PopupsTestSupport.h
//   popup.SetTimerSource(&timers);
//   timers.Fire(popup, 4);                  // one slide step
//
// GUI thread only.
#pragma once

#include <cstdint>

namespace Zorv::Ui {

class CWindow;

class IWindowTimers {
 public:
  virtual bool Set(CWindow& window, uint32_t timerId, uint32_t intervalMs) = 0;
  virtual bool Kill(CWindow& window, uint32_t timerId) = 0;

 protected:
  ~IWindowTimers() = default;
};

// The window layer's timers (CWindow::SetTimer, KillTimer).
IWindowTimers& SystemWindowTimers();

}  // namespace Zorv::Ui
