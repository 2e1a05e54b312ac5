// CMainVersionCheck: the main window's automatic version check and the
// new-version balloon at its tray icon.
//
// Timer 55 starts a check of the kind "automatic cycle" for the logged-on
// user (Start; the timer stops once it started, else it fires again). The
// answer comes on the web request's thread and is handed to the window as
// one of its messages: a failed check and "no update" set timer 55 to the
// random recheck delay (one hour to a day); "update available" opens the
// balloon (OnOldVersion) — unless the switch "noballoon" is given, the tray
// icon has no place on the screen or the balloon is already up. A left
// click on the balloon brings the window to the front and, without calls,
// opens the live update (automatic, reason "balloon clicked"); with calls a
// message box says to update later.
//
//   CMainVersionCheck check(window, timers, hooks, CVersionChecker::GetInstance());
//   bool started = check.Start();                  // timer 55's expiry
//   intptr_t OnMessage(SAppMessage& m) { if (check.OnMessage(m)) return 1; ... }
//   check.Cancel();                                // the exit
//
// The live update does not open inside the balloon's click: the click is
// handed on to the window's message loop, and the balloon has gone when the
// (modal) dialog opens.
//
// Threads: Start, Cancel and the messages on the GUI thread; the checker's
// answers on the web thread with the framework lock held, which guards the
// pending handle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/platform/AppMessage.h"
#include "ui/platform/Geometry.h"
#include "update/VersionChecker.h"

namespace Zorv::App {

class CMainTimers;

struct SMainVersionCheckHooks {
  // The user the check is made for (empty: none logged on).
  std::function<std::string()> loggedOnUser;
  std::function<bool(const std::string& name)> hasSwitch;
  // Where the balloon points: the tray icon's point; false when it has none.
  std::function<bool(Ui::SPoint& point)> trayIconPoint;
  std::function<void()> bringToFront;
  std::function<int()> activeCalls;
  std::function<void(const std::string& text)> messageBox;
  // Opens the live-update dialog unless it is open.
  std::function<void(bool autoUpdate, int32_t reason)> liveUpdate;
  // The program's name in the balloon and the address of its changes.
  std::function<std::string()> productName;
  std::function<std::string()> versionsUrl;
  // The delay before the next check after an answer; empty: the brand's
  // random recheck delay.
  std::function<uint32_t()> recheckDelay;
};

class CMainVersionCheck final : private VersionChecker::IVersionCheckerCheck {
 public:
  // Posted to itself: the balloon's click, handled from the message loop.
  static constexpr uint32_t kBalloonClickedMessage = Ui::kAppMessage + 60;
  static constexpr uint32_t kLeftButtonUp = 0x202;
  static constexpr uint32_t kBalloonLifetimeMs = 86400000;
  static constexpr int kTrayIconId = 100;

  CMainVersionCheck(Ui::WindowId window, CMainTimers& timers, SMainVersionCheckHooks hooks,
                    VersionChecker::CVersionChecker& checker);
  // Cancels a pending check and closes the balloon.
  ~CMainVersionCheck();
  CMainVersionCheck(const CMainVersionCheck&) = delete;
  CMainVersionCheck& operator=(const CMainVersionCheck&) = delete;

  // True when the check started.
  bool Start();
  void Cancel();
  bool IsPending() const;
  // The window's messages of the check and the balloon; false for others.
  bool OnMessage(const Ui::SAppMessage& message);
  // The balloon, unless it is up or may not be shown.
  void OnOldVersion();
  // The screen changed: a visible balloon closes and comes again at the tray
  // icon's new place (timer 10); true when it was visible.
  bool OnDisplayChange();
  // The balloon's window while it exists, else kNoWindow.
  Ui::WindowId Balloon() const;

 private:
  void IVersionChecker_Failed(void* userData, VersionChecker::CVersionCheckRequest* request,
                              const std::string& reason) override;
  void IVersionCheckerCheck_UpdateAvailable(void* userData, VersionChecker::CVersionCheckRequest* request) override;
  void IVersionCheckerCheck_NoUpdateAvailable(void* userData, VersionChecker::CVersionCheckRequest* request) override;
  void Answered(uint32_t message);
  void ScheduleNextCheck();
  void OnBalloonClicked();

  Ui::WindowId window_;
  CMainTimers& timers_;
  SMainVersionCheckHooks hooks_;
  VersionChecker::CVersionChecker& checker_;
  VersionChecker::CVersionCheckRequest* pending_ = nullptr;  // under the framework lock
  Ui::WindowId balloon_ = Ui::kNoWindow;
};

}  // namespace Zorv::App
