// CSuspendGuard: the computer going to sleep or shutting down, as the
// desktop's session manager announces it, answered by the main window
// (CMainMessages' power and session rules), without toolkit code.
//
// While a call runs the guard holds a delay inhibitor of the session
// manager, so that when the sleep is announced the user can still be asked
// whether the calls may end: Yes logs off (the calls end) and lets the
// computer sleep; No keeps the calls and the logon as they are. Either way
// the inhibitor is released after the answer — a delay inhibitor only holds
// the sleep back for a few seconds, it cannot refuse it. Without calls the
// client logs off at once. After the sleep it signs in again and takes the
// inhibitor again while calls remain. A shutdown announced ends the program.
//
//   CSuspendGuard guard(messages, inhibitor, [&] { return kernel.GetActiveCalls(nullptr); });
//   guard.OnCallsChanged();                 // a call started or ended
//   guard.OnPrepareForSleep(true);          // the session manager's signal
//
// Threads: the GUI thread.
#pragma once

#include <functional>

namespace Zorv::App {

class CMainMessages;

// A delay inhibitor of the session manager's sleep.
class ISleepInhibitor {
 public:
  virtual ~ISleepInhibitor() = default;
  // False when the session manager refused or is not there.
  virtual bool Take() = 0;
  virtual void Release() = 0;
  virtual bool Held() = 0;
};

class CSuspendGuard {
 public:
  CSuspendGuard(CMainMessages& messages, ISleepInhibitor& inhibitor, std::function<int()> activeCalls)
      : messages_(messages), inhibitor_(inhibitor), activeCalls_(std::move(activeCalls)) {}

  // Takes the inhibitor while calls run, gives it up when none does.
  void OnCallsChanged();
  // The sleep is about to begin (true) or has ended (false).
  void OnPrepareForSleep(bool start);
  // The computer is about to shut down (true).
  void OnPrepareForShutdown(bool start);

 private:
  CMainMessages& messages_;
  ISleepInhibitor& inhibitor_;
  std::function<int()> activeCalls_;
  bool sleeping_ = false;
};

}  // namespace Zorv::App
