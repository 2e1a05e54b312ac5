// The client's exit: every ordinary way of ending the program (the Exit
// command, the end of the desktop session, a restart, an update, a setup
// program that asks the client to stop) goes through ExitApplication, which
// asks for confirmation where the caller wants it, starts a watchdog that
// ends the process 15 s later whatever happens, and runs fourteen steps one
// after the other: the window's position and the logged-on user interface,
// the WAN test, the mail-client contacts module (at most about 4 s), the
// logoff (at most about 6 s), the settings and the control interface, the
// engine's seven shut-down steps, the socket engine, and the end of the
// main window, after which the application object's ExitInstance runs.
//
//   CExitSequence exit(mainWindow);      // mainWindow implements IExitHost
//   exit.ExitApplication(8, "The user exited the client", true);
//   ...
//   void CMainWindow::OnTimer(uint32_t id) { if (exit.OnTimer(id)) return; ... }
//
// The two waiting steps go on from the main window's timers 100 (logoff)
// and 102 (module), each ticking once a second. No step checks what it
// called: a step that fails still leads to the next.
//
// Threads: the main window's thread, with the framework lock held for each
// step; the watchdog is a thread of its own that only sleeps and then ends
// the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Zorv::App {

// What the exit asks of the main window and the engine.
class IExitHost {
 public:
  virtual ~IExitHost() = default;
  // Before the question.
  virtual void CancelVersionCheck() = 0;
  virtual void CancelWanTest() = 0;
  // Calls the engine counts as connected or held, and calls the active-calls
  // view shows (the number the question names).
  virtual int ConnectedOrHeldCalls() = 0;
  virtual int CallsInActiveView() = 0;
  // The question with OK and Cancel and the box that keeps the answer
  // ("MessageBoxMemory", "Exit"); true for OK.
  virtual bool ConfirmExit(const std::string& question) = 0;
  virtual void UnloadSkin() = 0;
  // 1 "ManStops", 3 "AutoStops".
  virtual void CountUsageEvent(uint32_t event) = 0;

  // Step 1.
  virtual void SaveWindowPosition() = 0;
  virtual void HideLoggedOnUserInterface() = 0;
  // Step 3 and timer 102: true when no module is loaded any more.
  virtual void StopMailContactsModule() = 0;
  virtual bool UnloadMailContactsModule(bool force) = 0;
  // Step 4 and timer 100.
  virtual void Logoff(uint32_t reason, const std::string& text) = 0;
  virtual bool IsLoggedOff() = 0;
  // Step 5.
  virtual void ClearSettings() = 0;
  virtual void StopControlInterface() = 0;
  // Steps 6 to 12: the engine's shut-down step 1 to 7.
  virtual void EngineShutdown(int engineStep, uint32_t reason, const std::string& text) = 0;
  // Step 13.
  virtual void StopSocketEngine() = 0;
  // Step 14: the socket engine's object, the mixer and the tray icon go,
  // the main window ends and the message loop is told to quit.
  virtual void EndMainWindow() = 0;

  // The main window's timers and its repaint after every step.
  virtual void SetTimer(uint32_t id, uint32_t intervalMs) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  virtual void Invalidate() = 0;
};

class CExitSequence {
 public:
  static constexpr uint32_t kLogoffTimer = 100;
  static constexpr uint32_t kModuleTimer = 102;
  static constexpr uint32_t kTimerIntervalMs = 1000;
  // Ticks of timer 100 that look for the logoff before the exit goes on.
  static constexpr int kLogoffWaitTicks = 5;
  // Ticks of timer 102 that try the unload before it is forced.
  static constexpr int kModuleUnloadTries = 3;
  static constexpr uint32_t kWatchdogMs = 15000;
  static constexpr int kLastStep = 14;
  static constexpr uint32_t kUsageManStops = 1;
  static constexpr uint32_t kUsageAutoStops = 3;

  // `startWatchdog(ms)`: nullptr starts the process's real watchdog.
  explicit CExitSequence(IExitHost& host, std::function<void(uint32_t ms)> startWatchdog = nullptr);

  // False when the user did not confirm (nothing else happened then).
  bool ExitApplication(uint32_t reason, const std::string& text, bool confirm);
  void ExitApplicationStep(int step);
  // Timer 100 or 102: true when it was one of the exit's.
  bool OnTimer(uint32_t timerId);

  // -1 before the exit, 0 once accepted, then the step being run.
  int ExitStep() const { return exitStep_; }

 private:
  void NextStep();
  void RunStep(int step);

  IExitHost& host_;
  std::function<void(uint32_t)> startWatchdog_;
  int exitStep_ = -1;
  uint32_t exitReason_ = 0;
  std::string exitText_;
  int logoffWaitTicks_ = 0;
  int moduleUnloadTries_ = 0;
};

// The watchdog: sleeps `ms` − 5000 ms and 5000 ms more on the process's
// clock, then calls `end` (the real one ends the process with exit code 0).
// It is never cancelled; the object waits for its thread when destroyed
// (tests drive it to its end on a fake clock).
class CExitWatchdog {
 public:
  explicit CExitWatchdog(std::function<void()> end);
  ~CExitWatchdog();
  CExitWatchdog(const CExitWatchdog&) = delete;
  CExitWatchdog& operator=(const CExitWatchdog&) = delete;
  bool Start(uint32_t ms);

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

// The process's watchdog: ends the process with exit code 0 after `ms`.
void StartExitWatchdog(uint32_t ms);

}  // namespace Zorv::App
