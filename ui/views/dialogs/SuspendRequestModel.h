// CSuspendRequestModel: the question before the computer suspends while
// calls run, without toolkit code. It asks (Yes lets the computer suspend
// and the calls end, No refuses) and looks every 2.5 s whether calls are
// still active; once none is, it turns into a ten-second countdown that
// lets the computer suspend unless the user cancels. A call that starts
// during the countdown does not stop it.
//
//   CSuspendRequestModel model([&] { return kernel.GetActiveCalls(nullptr); });
//   model.SetChanged([&] { window.Refresh(); });
//   model.Start();                       // asking, timer 1 runs
//   ... model.Timers().RunDue();         // the timers on the clock
//   if (model.Result() == CSuspendRequestModel::kYes) ...
//
// Its timers run on the injectable clock (app/MainTimers.h): timer 1 every
// 2500 ms while asking, timer 2 every 1000 ms while counting down.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/MainTimers.h"

namespace Zorv::Views {

class CSuspendRequestModel {
 public:
  // The answers, as the dialog's buttons' ids (IDYES, IDNO).
  static constexpr int kYes = 6;
  static constexpr int kNo = 7;
  static constexpr uint32_t kAskTimer = 1;
  static constexpr uint32_t kAskPeriodMs = 2500;
  static constexpr uint32_t kCountdownTimer = 2;
  static constexpr uint32_t kCountdownPeriodMs = 1000;
  static constexpr int kCountdownSeconds = 10;

  // `activeCalls` counts the calls in progress; nullptr clock: the process's.
  explicit CSuspendRequestModel(std::function<int()> activeCalls, Platform::IClock* clock = nullptr);

  // Called after every change of what the dialog shows or of its answer.
  void SetChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  App::CMainTimers& Timers() { return timers_; }

  // The question opens: timer 1 starts.
  void Start();
  void OnYes() { End(kYes); }
  // No while asking, Cancel while counting down.
  void OnNo() { End(kNo); }

  bool CountingDown() const { return countingDown_; }
  int Countdown() const { return countdown_; }
  // The countdown's text (string 669) and the No button's label then
  // (string 400), translated.
  std::string CountdownText() const;
  static std::string CancelText();
  // 0 while the question is open, else kYes or kNo.
  int Result() const { return result_; }

 private:
  void OnTimer(uint32_t id);
  void End(int result);
  void Changed() {
    if (changed_) changed_();
  }

  std::function<int()> activeCalls_;
  App::CMainTimers timers_;
  std::function<void()> changed_;
  bool countingDown_ = false;
  int countdown_ = 0;
  int result_ = 0;
};

}  // namespace Zorv::Views
