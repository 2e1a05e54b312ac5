/*
 * Turns the expiry of a main-window timer into calls on the window's host. Events such as tray
 * clicks, state changes or a knock set timers, OnTimer picks the action by id, and the action
 * kills its timer, lets it repeat or sets a new interval. Small pieces of state carry over between
 * expiries: the blink and knock counters and whether sleep is currently allowed. The host answers
 * all questions about calls, presence and login at the moment of expiry, so a timer set earlier
 * acts on the state as it is then.
 */
#include "app/WindowTimerTable.h"

#include <algorithm>

#include "app/MainTimers.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

constexpr int32_t kStatusOffline = 2;
constexpr int32_t kStatusOnline = 3;
constexpr int32_t kStatusAway = 4;
constexpr int32_t kStatusNotAvailable = 5;
constexpr int kTrayAlertImage = 10;
// The call blink looks for the end of the calls every tenth expiry.
constexpr int32_t kCallBlinkCheckEvery = 10;

// Widened before multiplying: in 32 bits the product would wrap from 71583 minutes on.
constexpr uint64_t MinutesToMs(uint32_t minutes) { return uint64_t{minutes} * 60 * 1000; }

}  // namespace

CWindowTimerTable::CWindowTimerTable(CMainTimers& timers, IWindowTimerHost& host, IIdleTime& idle,
                                     IKeepAwake& keepAwake)
    : timers_(timers), host_(host), idle_(idle), keepAwake_(keepAwake) {}

// The call-button and credit-layout timers run once from here and later only when a change is
// reported. The quality timer stops itself at its first expiry if no call is connected.
void CWindowTimerTable::StartInitialTimers(bool versionCheck) {
  using namespace WindowTimer;
  if (versionCheck) timers_.Set(kVersionCheck, kFirstVersionCheckMs);
  timers_.Set(kAutoAway, kAutoAwayMs);
  timers_.Set(kCallButtons, kCallButtonsMs);
  timers_.Set(kKeepAwake, kKeepAwakeMs);
  timers_.Set(kWeeklyStats, kWeeklyStatsMs);
  timers_.Set(kQuality, kQualityMs);
  timers_.Set(kCreditLayout, kCreditLayoutMs);
}

// The menu must wait until a double click is ruled out. With a double-click time of 500 ms it
// opens after 600 ms, unless OnTrayDoubleClick kills the timer first.
void CWindowTimerTable::OnTrayButtonDown(uint32_t doubleClickMs) {
  timers_.Set(WindowTimer::kTrayClick, doubleClickMs + 100);
}

void CWindowTimerTable::OnTrayDoubleClick() {
  timers_.Kill(WindowTimer::kTrayClick);
  host_.BringToFront();
}

// Switching on while the knock already repeats starts the sequence over, with the short first
// interval.
void CWindowTimerTable::PlayKnock(bool on) {
  if (!on) {
    timers_.Kill(WindowTimer::kKnock);
    return;
  }
  host_.PlayKnockOnce();
  knockCounter_ = 1;
  timers_.Set(WindowTimer::kKnock, WindowTimer::kKnockFirstMs);
}

// Called before the action, so that an action which sets the same timer again keeps it. Killing
// afterwards would remove the new one.
void CWindowTimerTable::Once(uint32_t id) { timers_.Kill(id); }

// Interval 0 brings both updates at the next turn of the timers, outside the caller's own work.
// The quality timer is left alone while it runs, so frequent notifications do not disturb its
// one-second rhythm.
void CWindowTimerTable::OnWindowStateMayChange() {
  using namespace WindowTimer;
  timers_.Set(kCallButtons, 0);
  timers_.Set(kCreditLayout, 0);
  // A call that connects starts the indicator; it stops itself without one.
  if (!timers_.IsRunning(kQuality)) timers_.Set(kQuality, kQualityMs);
}

void CWindowTimerTable::OnWidthMayChange() {
  timers_.Set(WindowTimer::kSizeButton, 0);
  timers_.Set(WindowTimer::kCreditLayout, 0);
}

// One-shot cases kill their timer first, while repeating ones leave that to their handler. An id
// outside the table is not quiet, so it is locked and traced as well before false is returned.
bool CWindowTimerTable::OnTimer(uint32_t id) {
  using namespace WindowTimer;
  // These run often and call what locks for itself; the others hold the
  // framework lock while they act, and say so in the trace.
  const bool quiet = id == kAutoAway || id == kCallButtons || id == kSizeButton || id == kQuality ||
                     id == kCreditLayout;
  // Optional so that the quiet timers never take the lock and the tray menu case can release it
  // before the function ends.
  std::optional<Ng::CFrameworkLock> lock;
  if (!quiet) {
    lock.emplace();
    ZORV_TRACE("CCalvanetDlg::OnTimer");
    ZORV_TRACE("parameter:nIDEvent{%u}", id);
  }
  switch (id) {
    case kTrayClick:
      Once(id);
      // A hidden window stays hidden: the menu then opens without bringing the window up.
      if (host_.IsWindowVisible()) host_.BringToFront();
      // The tray menu is modal: it runs without the lock.
      lock.reset();
      host_.ShowTrayMenu();
      return true;
    case kConnectBlink:
    case kLogoffBlink: OnBlink(); return true;
    case kAutoAway: OnAutoAway(); return true;
    case kCallButtons:
      Once(id);
      host_.UpdateCallButtons();
      return true;
    case kOldVersion:
      Once(id);
      host_.ShowOldVersionBalloon();
      return true;
    case kKeepAwake: OnKeepAwake(); return true;
    case kWeeklyStats:
      if (host_.IsLoggedOn()) host_.SendWeeklyReportIfDue();
      return true;
    case kMailQuestion:
      Once(id);
      host_.AskMailContactsQuestion();
      return true;
    case kShowActiveCalls:
    case kShowHistory:
    case kShowContacts:
    case kShowDialpad:
    case kShowStart:
    case kShowDirectCall:
    case kShowSms: {
      Once(id);
      // Each of the seven case labels above needs a row here. A label without one would kill its
      // timer and show no tab.
      static constexpr struct {
        uint32_t timer;
        int tab;
      } kTabs[] = {{kShowActiveCalls, 1056}, {kShowHistory, 1055},    {kShowContacts, 1051}, {kShowDialpad, 1052},
                   {kShowStart, 1050},       {kShowDirectCall, 1053}, {kShowSms, 1054}};
      for (const auto& tab : kTabs) {
        if (tab.timer == id) host_.ShowTab(tab.tab);
      }
      return true;
    }
    case kBringUp:
      Once(id);
      if (!host_.HasKeyboardFocus()) host_.BringToFront();
      return true;
    case kClearNumber:
      Once(id);
      host_.ClearDialTextIfAny();
      return true;
    case kTrayAdd:
      Once(id);
      host_.SetTrayIcon();
      return true;
    case kTrayModify:
      Once(id);
      host_.SetTrayStatusIcon(host_.PresenceStatus());
      return true;
    case kCallBlink: OnCallBlink(); return true;
    case kKnock: OnKnock(); return true;
    case kClick2CallNumber:
      Once(id);
      host_.ShowClick2CallNumber();
      return true;
    case kClick2CallCallerId:
      Once(id);
      host_.ShowClick2CallCallerId();
      return true;
    case kSizeButton:
      Once(id);
      OnSizeButton();
      return true;
    case kQuality: OnQuality(); return true;
    case kMostUsed:
      Once(id);
      host_.RebuildMostUsed();
      return true;
    case kUsStats: OnUsStats(); return true;
    case kWanTest: OnWanTest(); return true;
    case kCreditLayout:
      Once(id);
      host_.LayoutCreditControls();
      return true;
    case kAccountPage: return true;  // runs until the answer stops it
    case kMissedCall: OnMissedCall(); return true;
    case kHandOver:
      Once(id);
      host_.RunCommandLineHandOver();
      return true;
    // Stopping the timer is the whole action; true still tells the caller that the id is known.
    case kInstaller: Once(id); return true;
    case kVoicemail:
      Once(id);
      host_.ShowVoicemailNotice();
      return true;
    case kSubscriptions:
      Once(id);
      host_.SweepSubscriptions();
      return true;
    case kVersionCheck: OnVersionCheck(); return true;
    default: return false;
  }
}

// Chooses the presence for the current idle time, then works out when to look again. With
// thresholds of 5 and 20 minutes, 6 idle minutes ask for away and 21 for not available. Input
// brings only those two statuses back to online; any other status is left as it is.
void CWindowTimerTable::OnAutoAway() {
  using namespace WindowTimer;
  const std::optional<uint64_t> idle = idle_.IdleMs();
  if (!idle) {
    timers_.Set(kAutoAway, kAutoAwayUnknownIdleMs);
    return;
  }
  const int32_t status = host_.PresenceStatus();
  const uint64_t away = MinutesToMs(thresholds_.awayMinutes);
  const uint64_t notAvailable = MinutesToMs(thresholds_.notAvailableMinutes);
  // 0 stands for no change wanted. The longer threshold is tested first, since an idle time beyond
  // it has normally passed the shorter one too.
  int32_t wanted = 0;
  if (*idle > notAvailable) {
    wanted = kStatusNotAvailable;
  } else if (*idle > away) {
    wanted = kStatusAway;
  } else if (status == kStatusAway || status == kStatusNotAvailable) {
    wanted = kStatusOnline;
  }
  // The window's status follows when the engine reports the change.
  const bool changing = wanted != 0 && wanted != status;
  if (changing) host_.ChangeStatus(wanted);
  // Away or not available, any input brings the presence back: that, and a
  // change not yet reported, are looked at every second. Otherwise nothing
  // can change before the idle time passes the next threshold (input only
  // makes it smaller), and the check sleeps until then.
  uint64_t next = kAutoAwayMs;
  if (!changing && status != kStatusAway && status != kStatusNotAvailable) {
    uint64_t until = UINT64_MAX;
    for (const uint64_t threshold : {away, notAvailable}) {
      // The extra millisecond is needed because the thresholds are compared with "greater than".
      // After 10 idle seconds and a 5-minute threshold the next look comes in 300000 - 10000 + 1 =
      // 290001 ms, the first moment the test can succeed.
      if (threshold >= *idle) until = std::min(until, threshold - *idle + 1);
    }
    // The lower bound keeps the check from running more than once a second close to a threshold;
    // the upper one keeps the later cast to 32 bits lossless.
    if (until != UINT64_MAX) next = std::clamp<uint64_t>(until, kAutoAwayMs, INT32_MAX);
  }
  if (timers_.Interval(kAutoAway) != next) timers_.Set(kAutoAway, static_cast<uint32_t>(next));
}

// The counter is shared with the call blink and not reset, so a blink may begin in either phase.
// From 0 it shows online first, then offline.
void CWindowTimerTable::OnBlink() {
  const int32_t old = blinkCounter_++;
  const int32_t status = (old % 2 != 0) ? kStatusOffline : kStatusOnline;
  host_.SetTrayStatusIcon(status);
  host_.SetStatusIcon(status);
}

// Acts only on the change between no calls and some. Checks that find 0, 1, 2 and 0 rows make one
// request at the second and one release at the fourth. As this is polled, both can lag behind the
// call by up to one interval.
void CWindowTimerTable::OnKeepAwake() {
  if (host_.ActiveCallRows() > 0) {
    if (sleepAllowed_) {
      sleepAllowed_ = false;
      keepAwake_.SetKeepAwake(true);
    }
  } else if (!sleepAllowed_) {
    sleepAllowed_ = true;
    keepAwake_.SetKeepAwake(false);
  }
}

void CWindowTimerTable::OnCallBlink() {
  const int32_t old = blinkCounter_++;
  if (old % 2 == 0) {
    host_.SetTrayStatusIcon(host_.PresenceStatus());
  } else {
    host_.SetTrayOverlayIcon(kTrayAlertImage);
  }
  // Tied to the counter's value, not to the start of the blink: starting at 7, the first check
  // comes at the third expiry. A multiple of ten always follows an odd old value, so the alert
  // image has just been set and the status icon must be put back before the timer stops.
  if (blinkCounter_ % kCallBlinkCheckEvery == 0 && host_.ActiveCallCount() == 0) {
    host_.SetTrayStatusIcon(host_.PresenceStatus());
    timers_.Kill(WindowTimer::kCallBlink);
    host_.LeaveTopmost();
  }
}

// PlayKnock starts the counter at 1, so the expiries see 2, 3, 4 and so on. The knocks fall at
// about 0, 5, 12.5, 20 and 30 seconds, then every 10 seconds.
void CWindowTimerTable::OnKnock() {
  ++knockCounter_;
  if (knockCounter_ >= 4) {
    timers_.Set(WindowTimer::kKnock, WindowTimer::kKnockLaterMs);
  } else if (knockCounter_ >= 2) {
    timers_.Set(WindowTimer::kKnock, WindowTimer::kKnockSecondMs);
  }
  host_.PlayKnockOnce();
}

// Exactly one of the two buttons is shown. With a limit of 300, a window 299 wide gets the size
// button and one 300 wide gets the tab button. Without auto-hide or the logged-on controls,
// neither is touched.
void CWindowTimerTable::OnSizeButton() {
  if (!host_.LoggedOnControlsShown() || !sizeButtonAutoHide_) return;
  const bool narrow = host_.WindowWidth() < sizeButtonWidth_;
  host_.ShowSizeButton(narrow);
  host_.ShowActiveCallsTabButton(!narrow);
}

int CWindowTimerTable::QualityLevel(int quality) {
  // The voice engine rates a call 4 (best) to 0; the indicator shows 2 to 5
  // bars for them, 1 when the engine has no rating yet.
  if (quality < 0) return 1;
  if (quality >= 4) return 5;
  if (quality >= 3) return 4;
  if (quality >= 2) return 3;
  return 2;
}

void CWindowTimerTable::OnQuality() {
  const int call = host_.FindConnectedCall();
  if (call == -1) {
    host_.SetQualityLevel(0);
    // Until a call connects (OnWindowStateMayChange starts it again).
    timers_.Kill(WindowTimer::kQuality);
    return;
  }
  // Level 1 covers both a failed query and a negative rating; level 0 is kept for having no
  // connected call.
  int quality = -1;
  host_.SetQualityLevel(host_.GetCallQuality(call, quality) ? QualityLevel(quality) : 1);
}

// Repeats while logged on. The first expiry after logging off ends it, and it has to be set again
// to resume.
void CWindowTimerTable::OnUsStats() {
  if (host_.IsLoggedOn()) {
    host_.SendUsStatsRequest();
  } else {
    timers_.Kill(WindowTimer::kUsStats);
  }
}

// A test already under way is not started twice. When logged off or with the test disabled, the
// remembered best number is dropped instead.
void CWindowTimerTable::OnWanTest() {
  Once(WindowTimer::kWanTest);
  if (host_.IsLoggedOn() && host_.IsWanTestEnabled()) {
    if (!host_.IsWanTestRunning()) host_.StartWanTest();
  } else {
    host_.ForgetBestWanNumber();
  }
}

// A single missed call resets the stored count before its notice is shown, while for several the
// count is left stored. With either popup on screen the count is neither read nor changed. The
// call's details are dropped on every path, so they must be used before the last line.
void CWindowTimerTable::OnMissedCall() {
  Once(WindowTimer::kMissedCall);
  if (!host_.IsMissedCallsPopupVisible() && !host_.IsMessagePopupVisible()) {
    const uint32_t count = host_.ReadMissedCalls();
    if (count == 1) {
      host_.WriteMissedCalls(0);
      host_.ShowOneMissedCall();
    } else if (count > 1) {
      host_.ShowMissedCalls(count);
    }
  }
  host_.ForgetMissedCallDetails();
}

// The timer keeps running until a check has really started, so a refused start is tried again at
// the next expiry.
void CWindowTimerTable::OnVersionCheck() {
  if (host_.StartVersionCheck()) timers_.Kill(WindowTimer::kVersionCheck);
}

}  // namespace Zorv::App
