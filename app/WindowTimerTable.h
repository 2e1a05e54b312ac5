// CWindowTimerTable: what each of the main window's timers does when it
// expires, without toolkit code. The main window's timers live in its
// controller's CMainTimers (MainTimers.h, on the injectable clock); the
// window hands every expiry the controller does not take (the exit's waits)
// to OnTimer here, which decides and tells the window through
// IWindowTimerHost.
//
//   CWindowTimerTable table(controller.Timers(), host, idle, keepAwake);
//   controller.Timers().SetExpiry([&](uint32_t id) {
//     if (!controller.OnTimer(id)) table.OnTimer(id);
//   });
//   table.StartInitialTimers(true);     // the window's initialisation
//
// The decisions kept here: presence by idleness (the desktop's idle time;
// unknown idle time is never idle), the blinks while connecting, logging
// off and during the first call, keeping the computer awake while calls
// exist (one request when the first call comes, one release when the last
// goes), the weekly statistics, the knock's growing intervals, the
// call-quality level, the size button against the active-calls tab, the WAN
// test, the missed-call notice and the version check's retries. Timers that
// only run something once are killed before they act.
//
// An idle window sleeps: what only follows a change is done when the window
// is told of one, not on a poll. The call buttons and the credit controls
// follow every engine notification, user input and control command
// (OnWindowStateMayChange: timers 7 and 44 once, at once); the size button
// follows the window's width and the logged-on controls (OnWidthMayChange:
// timer 36 once); the quality indicator runs every second while a call is
// connected and stops at level 0 once none is; the idleness check sleeps
// until the idle time could first pass a threshold, and checks every second
// only while the presence waits to go back online or a change is on its way.
//
// Threads: the GUI thread (the timers' own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Zorv::App {

class CMainTimers;

// The main window's timers by id.
namespace WindowTimer {
inline constexpr uint32_t kTrayClick = 3;
inline constexpr uint32_t kConnectBlink = 4;
inline constexpr uint32_t kLogoffBlink = 5;
inline constexpr uint32_t kAutoAway = 6;
inline constexpr uint32_t kCallButtons = 7;
inline constexpr uint32_t kOldVersion = 10;
inline constexpr uint32_t kKeepAwake = 12;
inline constexpr uint32_t kWeeklyStats = 13;
inline constexpr uint32_t kMailQuestion = 18;
inline constexpr uint32_t kShowActiveCalls = 19;
inline constexpr uint32_t kShowHistory = 20;
inline constexpr uint32_t kShowContacts = 21;
inline constexpr uint32_t kShowDialpad = 22;
inline constexpr uint32_t kShowStart = 23;
inline constexpr uint32_t kShowDirectCall = 24;
inline constexpr uint32_t kBringUp = 25;
inline constexpr uint32_t kClearNumber = 26;
inline constexpr uint32_t kTrayAdd = 29;
inline constexpr uint32_t kTrayModify = 30;
inline constexpr uint32_t kCallBlink = 31;
inline constexpr uint32_t kKnock = 32;
inline constexpr uint32_t kClick2CallNumber = 34;
inline constexpr uint32_t kClick2CallCallerId = 35;
inline constexpr uint32_t kSizeButton = 36;
inline constexpr uint32_t kQuality = 38;
inline constexpr uint32_t kMostUsed = 39;
inline constexpr uint32_t kUsStats = 40;
inline constexpr uint32_t kShowSms = 41;
inline constexpr uint32_t kWanTest = 42;
inline constexpr uint32_t kCreditLayout = 44;
inline constexpr uint32_t kAccountPage = 48;
inline constexpr uint32_t kMissedCall = 49;
inline constexpr uint32_t kHandOver = 50;
inline constexpr uint32_t kInstaller = 51;
inline constexpr uint32_t kVoicemail = 52;
inline constexpr uint32_t kSubscriptions = 54;
inline constexpr uint32_t kVersionCheck = 55;

// Intervals the window's initialisation starts its timers with.
inline constexpr uint32_t kAutoAwayMs = 1000;
// The idleness check's next look when the desktop does not tell the idle
// time (nothing can change until it does).
inline constexpr uint32_t kAutoAwayUnknownIdleMs = 60000;
inline constexpr uint32_t kCallButtonsMs = 500;
inline constexpr uint32_t kKeepAwakeMs = 30000;
inline constexpr uint32_t kWeeklyStatsMs = 3600000;
inline constexpr uint32_t kQualityMs = 1000;
inline constexpr uint32_t kCreditLayoutMs = 1000;
inline constexpr uint32_t kFirstVersionCheckMs = 60000;
inline constexpr uint32_t kTrayRetryMs = 5000;
inline constexpr uint32_t kControlCommandMs = 100;
inline constexpr uint32_t kOldVersionMs = 5000;
inline constexpr uint32_t kVoicemailMs = 1000;
inline constexpr uint32_t kKnockFirstMs = 5000;
inline constexpr uint32_t kKnockSecondMs = 7500;
inline constexpr uint32_t kKnockLaterMs = 10000;
}  // namespace WindowTimer

// The desktop's idle time: how long since the user last touched the mouse
// or keyboard; none when the desktop does not tell.
class IIdleTime {
 public:
  virtual std::optional<uint64_t> IdleMs() = 0;

 protected:
  ~IIdleTime() = default;
};

// Keeps the computer and the display from going to sleep while on.
class IKeepAwake {
 public:
  virtual void SetKeepAwake(bool on) = 0;

 protected:
  ~IKeepAwake() = default;
};

// What the expiries do in and around the window.
class IWindowTimerHost {
 public:
  // ---- presence (statuses 2 offline ... 7 appear offline)
  virtual int32_t PresenceStatus() = 0;
  // The engine's status change, and the attached programs told of it.
  virtual void ChangeStatus(int32_t status) = 0;
  // ---- tray and status bar
  virtual void SetTrayStatusIcon(int32_t status) = 0;
  virtual void SetStatusIcon(int32_t status) = 0;
  virtual void SetTrayOverlayIcon(int image) = 0;
  virtual void SetTrayIcon() = 0;
  virtual void ShowTrayMenu() = 0;
  // ---- the window
  virtual bool IsWindowVisible() = 0;
  virtual bool HasKeyboardFocus() = 0;
  virtual void BringToFront() = 0;
  virtual void LeaveTopmost() = 0;
  virtual void ShowTab(int tab) = 0;
  virtual void ClearDialTextIfAny() = 0;
  virtual void UpdateCallButtons() = 0;
  virtual void ShowOldVersionBalloon() = 0;
  virtual void LayoutCreditControls() = 0;
  virtual void RebuildMostUsed() = 0;
  // The size button (1057) and the active-calls tab button (1056).
  virtual bool LoggedOnControlsShown() = 0;
  virtual int WindowWidth() = 0;
  virtual void ShowSizeButton(bool show) = 0;
  virtual void ShowActiveCallsTabButton(bool show) = 0;
  // ---- calls
  virtual int ActiveCallRows() = 0;
  virtual int ActiveCallCount() = 0;
  // The engine's connected call (-1: none) and its statistics' quality value.
  virtual int FindConnectedCall() = 0;
  virtual bool GetCallQuality(int callId, int& quality) = 0;
  virtual void SetQualityLevel(int level) = 0;
  virtual void PlayKnockOnce() = 0;
  // ---- the account and the service
  virtual bool IsLoggedOn() = 0;
  // Sends the usage statistics and starts a new period when a whole week
  // has passed.
  virtual void SendWeeklyReportIfDue() = 0;
  virtual void SendUsStatsRequest() = 0;
  virtual bool IsWanTestEnabled() = 0;
  virtual bool IsWanTestRunning() = 0;
  virtual void StartWanTest() = 0;
  virtual void ForgetBestWanNumber() = 0;
  // True when the check started.
  virtual bool StartVersionCheck() = 0;
  virtual void AskMailContactsQuestion() = 0;
  virtual void RunCommandLineHandOver() = 0;
  virtual void SweepSubscriptions() = 0;
  // The click-to-call values the control interface handed over.
  virtual void ShowClick2CallNumber() = 0;
  virtual void ShowClick2CallCallerId() = 0;
  // ---- notices near the tray
  virtual bool IsMissedCallsPopupVisible() = 0;
  virtual bool IsMessagePopupVisible() = 0;
  virtual uint32_t ReadMissedCalls() = 0;
  virtual void WriteMissedCalls(uint32_t count) = 0;
  // One missed call: a notice with its caller and text, whose click calls back.
  virtual void ShowOneMissedCall() = 0;
  virtual void ShowMissedCalls(uint32_t count) = 0;
  virtual void ForgetMissedCallDetails() = 0;
  virtual void ShowVoicemailNotice() = 0;

 protected:
  ~IWindowTimerHost() = default;
};

class CWindowTimerTable {
 public:
  // Idle thresholds from the settings, in minutes.
  struct SIdleThresholds {
    uint32_t awayMinutes = 5;
    uint32_t notAvailableMinutes = 20;
  };
  CWindowTimerTable(CMainTimers& timers, IWindowTimerHost& host, IIdleTime& idle, IKeepAwake& keepAwake);
  CWindowTimerTable(const CWindowTimerTable&) = delete;
  CWindowTimerTable& operator=(const CWindowTimerTable&) = delete;

  void SetIdleThresholds(const SIdleThresholds& thresholds) { thresholds_ = thresholds; }
  // The width below which the size button stands in for the active-calls
  // tab (from the skin's "button.size"), and whether it does at all.
  void SetSizeButton(bool autoHide, int width) {
    sizeButtonAutoHide_ = autoHide;
    sizeButtonWidth_ = width;
  }

  // The timers the window's initialisation starts (6, 7, 12, 13, 38, 44,
  // and 55 unless the version check is switched off).
  void StartInitialTimers(bool versionCheck);
  // The tray icon: left button pressed (timer 3 for the double-click time
  // and 100 ms) and double click.
  void OnTrayButtonDown(uint32_t doubleClickMs);
  void OnTrayDoubleClick();
  // The knock: on plays one and starts the repetition, off stops it.
  void PlayKnock(bool on);
  // Something the call buttons, the credit controls or the quality
  // indicator show may have changed (an engine notification, user input, a
  // control command): they follow at the next turn of the timers.
  void OnWindowStateMayChange();
  // The window's width or the logged-on controls may have changed: the
  // size button follows, and the credit controls are laid out again.
  void OnWidthMayChange();
  // A timer of the table expired; false for an id it does not know.
  bool OnTimer(uint32_t id);

  // What the table keeps.
  int32_t BlinkCounter() const { return blinkCounter_; }
  bool SleepAllowed() const { return sleepAllowed_; }
  uint32_t KnockCounter() const { return knockCounter_; }
  // The quality indicator's level for a connected call's quality value.
  static int QualityLevel(int quality);

 private:
  void Once(uint32_t id);
  void OnAutoAway();
  void OnBlink();
  void OnKeepAwake();
  void OnCallBlink();
  void OnKnock();
  void OnSizeButton();
  void OnQuality();
  void OnWanTest();
  void OnMissedCall();
  void OnVersionCheck();
  void OnUsStats();

  CMainTimers& timers_;
  IWindowTimerHost& host_;
  IIdleTime& idle_;
  IKeepAwake& keepAwake_;
  SIdleThresholds thresholds_;
  int32_t blinkCounter_ = 0;
  bool sleepAllowed_ = true;
  uint32_t knockCounter_ = 0;
  bool sizeButtonAutoHide_ = false;
  int sizeButtonWidth_ = -1;
};

}  // namespace Zorv::App
