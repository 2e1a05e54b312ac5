/*
 * Forwards the popups' timer calls to the window itself, through one shared object that holds no
 * state.
 */
#include "ui/skin/popups/WindowTimers.h"

#include "ui/platform/Window.h"

namespace Zorv::Ui {

namespace {

class CSystemWindowTimers final : public IWindowTimers {
 public:
  bool Set(CWindow& window, uint32_t timerId, uint32_t intervalMs) override {
    return window.SetTimer(timerId, intervalMs);
  }
  bool Kill(CWindow& window, uint32_t timerId) override { return window.KillTimer(timerId); }
};

}  // namespace

IWindowTimers& SystemWindowTimers() {
  // Lives until the program ends, so popups may keep the reference.
  static CSystemWindowTimers timers;
  return timers;
}

}  // namespace Zorv::Ui
