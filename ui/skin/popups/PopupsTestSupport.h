// For the popups' tests: a timer source whose ticks the test delivers, and
// a look at what runs.
#pragma once

#include <QTest>
#include <QWidget>
#include <cstdint>
#include <map>
#include <utility>

#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

namespace UiTest {
// Waits until the window is on the screen and has painted, so that what its
// paint lays out (the links of a text) can be hit.
inline bool Painted(QWidget* widget) {
  if (!QTest::qWaitForWindowExposed(widget)) return false;
  widget->repaint();
  ProcessEvents();
  return true;
}
}  // namespace UiTest

class CFakeWindowTimers final : public IWindowTimers {
 public:
  bool Set(CWindow& window, uint32_t timerId, uint32_t intervalMs) override {
    running_[{&window, timerId}] = intervalMs;
    return true;
  }
  bool Kill(CWindow& window, uint32_t timerId) override { return running_.erase({&window, timerId}) != 0; }

  // The interval of a running timer, 0 when it does not run.
  uint32_t Interval(const CWindow& window, uint32_t timerId) const {
    const auto found = running_.find({const_cast<CWindow*>(&window), timerId});
    return found == running_.end() ? 0 : found->second;
  }
  bool Runs(const CWindow& window, uint32_t timerId) const { return Interval(window, timerId) != 0; }

  // Delivers one tick when the timer runs; false when it does not.
  template <typename TWindow>
  bool Fire(TWindow& window, uint32_t timerId) {
    if (!Runs(window, timerId)) return false;
    window.OnTimer(timerId);
    return true;
  }
  // Ticks until the timer stops or `limit` ticks were delivered; the count.
  template <typename TWindow>
  int FireUntilStopped(TWindow& window, uint32_t timerId, int limit = 100000) {
    int ticks = 0;
    while (ticks < limit && Fire(window, timerId)) ++ticks;
    return ticks;
  }

 private:
  std::map<std::pair<CWindow*, uint32_t>, uint32_t> running_;
};

}  // namespace Zorv::Ui
