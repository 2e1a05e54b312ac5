// CNudger shakes a window: 25 random small moves 50 ms apart around its
// place, then it puts the window back. The chat window owns one and shakes
// itself when its "Nudge" button is pressed:
//
//   CNudger nudger(chatWindow);
//   nudger.Nudge(7);                       // offsets from -7 to 6
//
// A minimised or maximised window is not shaken. Nudging again during a
// shake starts over from the displaced place. GUI thread only.
#pragma once

#include <cstdint>
#include <random>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

class IWindowTimers;

class CNudger {
 public:
  static constexpr uint32_t kShakeTimer = 1;
  static constexpr uint32_t kShakeMs = 50;
  static constexpr int kMoves = 25;

  explicit CNudger(CWindow& target, IWindowTimers* timers = nullptr);
  ~CNudger();
  CNudger(const CNudger&) = delete;
  CNudger& operator=(const CNudger&) = delete;

  void Nudge(int amplitude);
  bool IsShaking() const;
  const SRect& GetHome() const { return home_; }

  // Receives the shake's timer.
  class CTimerWnd final : public CWindow {
   public:
    explicit CTimerWnd(CNudger& nudger) : nudger_(nudger) {}
    void OnTimer(uint32_t timerId) override;  // public: a test clock delivers ticks

   private:
    CNudger& nudger_;
  };
  CTimerWnd& TimerWindow() { return timerWindow_; }

 private:
  void Tick();
  void MoveOnce();

  CTimerWnd timerWindow_;
  IWindowTimers* timers_;
  CWindow& target_;
  SRect home_;
  int ticks_ = 0;
  int amplitude_ = 0;
  std::minstd_rand random_;
};

}  // namespace Zorv::Ui
