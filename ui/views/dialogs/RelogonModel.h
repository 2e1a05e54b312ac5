// CRelogonModel: what the reconnect dialog shows and does, without toolkit
// code. While the engine waits to log on again after a lost connection it
// announces the wait (milliseconds until its next attempt) and the number
// of attempts so far; the model counts down to that moment in whole
// seconds of the clock and passes the user's two choices, retry now and
// give up, back to the engine. It decides nothing about reconnecting.
//
//   CRelogonModel model(engine);
//   model.SetNextAttempt(1800000, 3);   // "30:00", "3"
//   model.UpdateTexts();                // every 500 ms of the dialog's timer
//   model.RetryNow();                   // "--:--", "connecting...", engine.Logon()
//
// The countdown is "mm:ss" (minutes and seconds of the remaining span,
// each taken modulo 60) while the moment lies ahead, then "--:--" with the
// status "connecting..." until the engine announces the next wait. Both
// fixed texts are not translated.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Platform {
class IClock;
}

namespace Zorv::Views {

// The engine's side of the dialog (CKernel::Logon and Logoff, which take
// the framework lock themselves).
class IRelogonEngine {
 public:
  virtual void Logon() = 0;
  virtual void Logoff(uint32_t reasonCode, const std::string& reasonText) = 0;

 protected:
  ~IRelogonEngine() = default;
};

class CRelogonModel {
 public:
  static constexpr uint32_t kTimerId = 1;
  static constexpr uint32_t kTimerPeriodMs = 500;
  static constexpr const char* kNoCountdown = "--:--";
  static constexpr const char* kConnecting = "connecting...";
  static constexpr uint32_t kCancelLogoffCode = 0;
  static constexpr const char* kCancelLogoffReason = "Close button in relogon dialog was pressed";

  // nullptr: the process's clock.
  explicit CRelogonModel(IRelogonEngine& engine, Platform::IClock* clock = nullptr)
      : engine_(engine), clock_(clock) {}

  // The engine's announcement: the next attempt `delayMs` from now (whole
  // seconds; the rest is dropped) after `attempts` attempts. The countdown
  // timer runs again.
  void SetNextAttempt(uint32_t delayMs, uint32_t attempts);
  // The texts at the clock's current time.
  void UpdateTexts();
  // Retry now: the texts say connecting, the timer stops, the engine logs on.
  void RetryNow();
  // Cancel: the engine logs off; the dialog then ends.
  void Cancel();

  const std::string& CountdownText() const { return countdown_; }
  const std::string& AttemptsText() const { return attemptsText_; }
  const std::string& StatusText() const { return status_; }
  // Whether the dialog's countdown timer should run.
  bool TimerRunning() const { return timerRunning_; }

 private:
  int64_t Now() const;

  IRelogonEngine& engine_;
  Platform::IClock* clock_;
  uint32_t attempts_ = 0;
  int64_t nextAttempt_ = 0;  // seconds since 1970
  bool timerRunning_ = false;
  std::string countdown_;
  std::string attemptsText_;
  std::string status_;
};

}  // namespace Zorv::Views
