// The main window's timer table on the fake clock: each timer's decision
// (idle thresholds, blinks, knock intervals, the weekly report's days,
// keep-awake, the call blink's end, the quality levels, the size button,
// the missed-call notice, the version check's retries).
#include "app/WindowTimerTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/MainTimers.h"
#include "app/UsageStatistics.h"
#include "platform/Clock.h"

namespace Zorv::App {
namespace {

using namespace WindowTimer;

// Milliseconds, the unit of the clock's ticks. A day is 86,400,000 of them, so the six days and 23
// hours of the weekly report's test come to 601,200,000.
constexpr uint64_t kMinuteMs = 60 * 1000;
constexpr uint64_t kHourMs = 60 * kMinuteMs;
constexpr uint64_t kDayMs = 24 * kHourMs;

// The idle time is whatever the test puts in the field. 0 stands for input just now, and an empty
// optional for a desktop that does not tell its idle time.
class CFakeIdle final : public IIdleTime {
 public:
  std::optional<uint64_t> IdleMs() override { return idle; }
  std::optional<uint64_t> idle = 0;
};

// Keeps repeated requests too, so that a test can tell one request from the same request made at
// each expiry.
class CFakeKeepAwake final : public IKeepAwake {
 public:
  void SetKeepAwake(bool on) override { requests.push_back(on); }
  std::vector<bool> requests;
};

// Records what the table asks, one line each.
class CFakeHost final : public IWindowTimerHost {
 public:
  // The order of the lines counts: most tests compare the whole list, so an extra or a swapped
  // call fails them.
  std::vector<std::string> log;
  void Log(const std::string& line) { log.push_back(line); }
  // Swapping empties the log, so the next look sees only what came after this one. Lines() below
  // leaves the log as it is.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
  }

  // The presence as the case names below use it: 3 is online, 4 away, 5 not available, 6 busy, 7
  // appear offline. The blink test also shows 2 for offline.
  int32_t status = 3;
  bool visible = true, focus = false, loggedOn = true, controlsShown = true, wanEnabled = true, wanRunning = false;
  bool missedPopup = false, messagePopup = false, versionStarts = false;
  // A connected call of -1 means that there is none; other values are taken as a call.
  int width = 400, rows = 0, activeCalls = 0, connected = -1, quality = -1;
  bool haveStatistics = true;
  uint32_t missed = 0;
  // Must be set before the weekly timer can expire, because SendWeeklyReportIfDue() goes through
  // it without a check. Tests that leave it null have to stay below that timer's hour.
  CUsageStatistics* statistics = nullptr;

  int32_t PresenceStatus() override { return status; }
  // Only writes the request down; `status` stays as it was. A test that needs the presence to
  // follow has to copy it back itself.
  void ChangeStatus(int32_t s) override { Log("status " + std::to_string(s)); }
  void SetTrayStatusIcon(int32_t s) override { Log("tray " + std::to_string(s)); }
  void SetStatusIcon(int32_t s) override { Log("bar " + std::to_string(s)); }
  void SetTrayOverlayIcon(int image) override { Log("overlay " + std::to_string(image)); }
  void SetTrayIcon() override { Log("add tray"); }
  void ShowTrayMenu() override { Log("tray menu"); }
  bool IsWindowVisible() override { return visible; }
  bool HasKeyboardFocus() override { return focus; }
  void BringToFront() override { Log("front"); }
  void LeaveTopmost() override { Log("not topmost"); }
  void ShowTab(int tab) override { Log("tab " + std::to_string(tab)); }
  void ClearDialTextIfAny() override { Log("clear number"); }
  void UpdateCallButtons() override { Log("buttons"); }
  void ShowOldVersionBalloon() override { Log("balloon"); }
  void LayoutCreditControls() override { Log("credit layout"); }
  void RebuildMostUsed() override { Log("most used"); }
  bool LoggedOnControlsShown() override { return controlsShown; }
  int WindowWidth() override { return width; }
  void ShowSizeButton(bool show) override { Log(std::string("size ") + (show ? "shown" : "hidden")); }
  void ShowActiveCallsTabButton(bool show) override { Log(std::string("active ") + (show ? "shown" : "hidden")); }
  int ActiveCallRows() override { return rows; }
  int ActiveCallCount() override { return activeCalls; }
  int FindConnectedCall() override { return connected; }
  // The value is handed out even when the result is false, so the table passes the quality test
  // only if it heeds the result and not just the number.
  bool GetCallQuality(int, int& q) override {
    q = quality;
    return haveStatistics;
  }
  void SetQualityLevel(int level) override { Log("quality " + std::to_string(level)); }
  void PlayKnockOnce() override { Log("knock"); }
  bool IsLoggedOn() override { return loggedOn; }
  // The real statistics decide whether a report is due. The sender given to them does nothing, and
  // the line is logged only when they answer true.
  void SendWeeklyReportIfDue() override {
    if (statistics->SendWeeklyReportIfDue(loggedOn, [](const Engine::SUsageCounters&) {})) Log("weekly report");
  }
  void SendUsStatsRequest() override { Log("us stats"); }
  bool IsWanTestEnabled() override { return wanEnabled; }
  bool IsWanTestRunning() override { return wanRunning; }
  void StartWanTest() override { Log("wan test"); }
  void ForgetBestWanNumber() override { Log("best wan -1"); }
  // Logs the attempt whether or not it succeeds, so that the retries can be counted.
  bool StartVersionCheck() override {
    Log("version check");
    return versionStarts;
  }
  void AskMailContactsQuestion() override { Log("mail question"); }
  void RunCommandLineHandOver() override { Log("hand-over"); }
  void SweepSubscriptions() override { Log("sweep"); }
  void ShowClick2CallNumber() override { Log("c2c number"); }
  void ShowClick2CallCallerId() override { Log("c2c caller id"); }
  bool IsMissedCallsPopupVisible() override { return missedPopup; }
  bool IsMessagePopupVisible() override { return messagePopup; }
  uint32_t ReadMissedCalls() override { return missed; }
  // Stores the count as well as logging it, so a later ReadMissedCalls() sees what the table
  // wrote.
  void WriteMissedCalls(uint32_t count) override {
    missed = count;
    Log("missed := " + std::to_string(count));
  }
  void ShowOneMissedCall() override { Log("one missed call"); }
  void ShowMissedCalls(uint32_t count) override { Log("missed calls " + std::to_string(count)); }
  void ForgetMissedCallDetails() override { Log("forget caller"); }
  void ShowVoicemailNotice() override { Log("voicemail"); }
};

class WindowTimerTableTest : public ::testing::Test {
 protected:
  // Sends each expiry to the table, as the window would. An id that the table does not know fails
  // the test and prints the id. The members are already built when this body runs, although they
  // are declared further down.
  WindowTimerTableTest() {
    timers.SetExpiry([this](uint32_t id) { ASSERT_TRUE(table.OnTimer(id)) << id; });
  }
  // Runs the clock in steps of `step` for `ms`.
  void Run(uint64_t ms, uint64_t step = 50) {
    // The clock moves in whole steps, so a length that is no multiple of the step is overrun: 450
    // ms in steps of 50 takes nine turns, but in steps of 1000 it would move the clock by 1000 ms.
    for (uint64_t done = 0; done < ms; done += step) {
      clock.Advance(step);
      timers.RunDue();
    }
  }
  // The host's lines that start with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : host.log) {
      // Searching backwards from position 0 can only match at the very start, so "quality" finds
      // "quality 5" but no line that has the word further on.
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // The order of these members matters. The timers keep the clock's address and the table is given
  // the timers and the three fakes, so each has to be built before its user and destroyed after
  // it.
  Platform::CFakeClock clock;
  CMainTimers timers{&clock};
  CFakeHost host;
  CFakeIdle idle;
  CFakeKeepAwake keepAwake;
  CWindowTimerTable table{timers, host, idle, keepAwake};
};

TEST_F(WindowTimerTableTest, TheInitialisationStartsItsTimersWithTheirIntervals) {
  table.StartInitialTimers(true);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{6, 1000},  {7, 500},   {12, 30000}, {13, 3600000},
                                                                {38, 1000}, {44, 1000}, {55, 60000}};
  for (const auto& [id, ms] : expected) EXPECT_EQ(timers.Interval(id), ms) << id;
  // A second table on its own timers starts without the version check, so the timers started above
  // cannot hide a wrong answer.
  CMainTimers other(&clock);
  CWindowTimerTable noCheck(other, host, idle, keepAwake);
  noCheck.StartInitialTimers(false);
  EXPECT_FALSE(other.IsRunning(kVersionCheck));
  // The result tells whether the id belongs to the table, not whether its timer is running; 999
  // belongs to none.
  EXPECT_TRUE(table.OnTimer(kVersionCheck));
  EXPECT_FALSE(table.OnTimer(999));
}

// An idle window left alone for ten minutes wakes for what can change and
// for nothing else: the call buttons, the credit layout and the quality
// indicator once at the start; the idleness check when the idle time
// passes the away threshold, then every second while away, and, once back
// online, not again before the threshold can be passed anew; keep-awake at
// its own period.
TEST_F(WindowTimerTableTest, AnIdleWindowWakesOnlyForWhatCanChange) {
  // The desktop's idle time follows the clock from the last input.
  class CClockIdle final : public IIdleTime {
   public:
    explicit CClockIdle(Platform::CFakeClock& clock) : clock_(clock) {}
    // Grows by itself as the fake clock advances. A test plays a key press or a mouse move by
    // setting lastInput to the present tick.
    std::optional<uint64_t> IdleMs() override { return clock_.TickCount64() - lastInput; }
    uint64_t lastInput = 0;

   private:
    Platform::CFakeClock& clock_;
  } desktop(clock);
  desktop.lastInput = clock.TickCount64();
  // Own timers and an own table, because the fixture's table is tied to the idle time that stands
  // still. The fixture's timers are never run here.
  CMainTimers own(&clock);
  CWindowTimerTable window(own, host, desktop, keepAwake);
  std::map<uint32_t, int> expiries;
  // Counts the expiries by id, so that the comparison below also catches a timer that wakes the
  // window without need.
  own.SetExpiry([&](uint32_t id) {
    ++expiries[id];
    ASSERT_TRUE(window.OnTimer(id)) << id;
  });
  // The host's status follows the changes asked, as the engine's reports do.
  const auto run = [&](uint64_t ms) {
    for (uint64_t done = 0; done < ms; done += 50) {
      clock.Advance(50);
      own.RunDue();
      // Emptied after each step, so that a changed presence is in place before the next expiry
      // looks at it.
      for (const std::string& line : host.Take()) {
        // "status " has seven characters, so "status 4" leaves "4" to be read as the number.
        if (line.rfind("status ", 0) == 0) host.status = std::stoi(line.substr(7));
      }
    }
  };
  // In minutes: away after 5, not available after 20.
  window.SetIdleThresholds({5, 20});
  host.status = 3;
  window.StartInitialTimers(false);

  run(5 * kMinuteMs);
  // Five minutes hold ten keep-awake periods of 30 seconds. The other four ids have one expiry
  // each, and an id missing from the map would fail the comparison if it had expired.
  EXPECT_EQ(expiries, (std::map<uint32_t, int>{{kAutoAway, 1}, {kCallButtons, 1}, {kKeepAwake, 10}, {kQuality, 1},
                                               {kCreditLayout, 1}}));
  EXPECT_EQ(host.status, 3) << "not before the threshold";
  expiries.clear();
  // At exactly five minutes the threshold is reached but not passed. The next look, within this
  // second, finds the idle time beyond it.
  run(1000);
  EXPECT_EQ(host.status, 4);
  EXPECT_EQ(expiries[kAutoAway], 1);
  // Away: any input brings the presence back within a second.
  run(60 * 1000);
  // The count was not cleared after the change to away: 1 from that second and 60 from the minute
  // since.
  EXPECT_EQ(expiries[kAutoAway], 61) << "the one that turned it away and one a second";
  desktop.lastInput = clock.TickCount64();
  run(1000);
  EXPECT_EQ(host.status, 3);
  expiries.clear();
  // Four minutes stay below the threshold of five, so no look after the first could find anything
  // to change.
  run(4 * kMinuteMs);
  EXPECT_EQ(expiries[kAutoAway], 1) << "the first look after the return, then none until the threshold";
  // The idle time unknown: a look a minute.
  expiries.clear();
  CFakeIdle unknown;
  // Without an idle time the table cannot work out when the threshold will be passed, so it has to
  // go on asking.
  unknown.idle = std::nullopt;
  CMainTimers other(&clock);
  CWindowTimerTable blind(other, host, unknown, keepAwake);
  other.SetExpiry([&](uint32_t id) {
    ++expiries[id];
    blind.OnTimer(id);
  });
  // Only this timer is set, so the map holds nothing but its looks: 600 steps of one second make
  // ten minutes and ten expiries.
  other.Set(kAutoAway, kAutoAwayMs);
  for (int i = 0; i < 10 * 60; ++i) {
    clock.Advance(1000);
    other.RunDue();
  }
  EXPECT_EQ(expiries[kAutoAway], 10);
}

// What the window is told brings its parts up to date once, at the next
// turn of the timers: the call buttons and the credit layout on a state
// change, the size button and the credit layout on a width change; the
// quality indicator runs every second while a call is connected and stops
// at level 0 once none is.
TEST_F(WindowTimerTableTest, ChangesBringTheButtonsAndTheIndicatorUpToDateOnce) {
  // The limit is 300 and the fake window is 400 wide, so the size button has no reason to show
  // until the width changes.
  table.SetSizeButton(true, 300);
  table.OnWindowStateMayChange();
  table.OnWindowStateMayChange();
  Run(50);
  EXPECT_EQ(host.Take(), (std::vector<std::string>{"buttons", "credit layout"})) << "twice told, done once";
  EXPECT_FALSE(timers.IsRunning(kCallButtons));
  EXPECT_FALSE(timers.IsRunning(kCreditLayout));
  // 250 is below the limit of 300, so the size button takes the place of the active calls' button.
  host.width = 250;
  table.OnWidthMayChange();
  Run(50);
  EXPECT_EQ(host.Take(), (std::vector<std::string>{"size shown", "active hidden", "credit layout"}));
  EXPECT_FALSE(timers.IsRunning(kSizeButton));
  // The state change above started the indicator too, but its first expiry comes later than the 50
  // ms turns looked at so far.
  Run(10000);
  EXPECT_EQ(host.Take(), (std::vector<std::string>{"quality 0"})) << "no call: once, then it stops";
  EXPECT_FALSE(timers.IsRunning(kQuality));
  // A quality of 4 shows as level 5. Three seconds give three lines, as the indicator sets the
  // level again even when it has not changed.
  host.connected = 3;
  host.quality = 4;
  table.OnWindowStateMayChange();
  Run(3000);
  EXPECT_EQ(Lines("quality"), (std::vector<std::string>{"quality 5", "quality 5", "quality 5"}));
  host.log.clear();
  // If a state change set the running timer anew or brought its expiry forward, this second would
  // not hold exactly one line.
  table.OnWindowStateMayChange();
  Run(1000);
  EXPECT_EQ(Lines("quality").size(), 1u) << "a running indicator keeps its period";
  host.connected = -1;
  host.log.clear();
  // Ten seconds would give ten lines if the indicator did not stop after showing level 0.
  Run(10000);
  EXPECT_EQ(Lines("quality"), (std::vector<std::string>{"quality 0"}));
}

TEST_F(WindowTimerTableTest, IdlenessTurnsThePresenceAwayAndNotAvailableAndBack) {
  // The idle time is in milliseconds and the two thresholds are in minutes, as SetIdleThresholds()
  // takes them.
  struct Case {
    const char* name;
    std::optional<uint64_t> idleMs;
    int32_t status;
    uint32_t away, notAvailable;
    std::string expected;  // "" for no change
  };
  // Both thresholds have to be passed, not just reached: 300,000 ms changes nothing at a threshold
  // of 5, while 300,001 ms asks for status 4. The row with 30 and 10 shows that not available is
  // looked at without needing away first.
  const Case cases[] = {
      {"idle exactly the away threshold changes nothing", 5 * kMinuteMs, 3, 5, 20, ""},
      {"a millisecond beyond it is away", 5 * kMinuteMs + 1, 3, 5, 20, "status 4"},
      {"already away stays", 6 * kMinuteMs, 4, 5, 20, ""},
      {"exactly the not-available threshold is still away", 20 * kMinuteMs, 4, 5, 20, ""},
      {"beyond it is not available", 20 * kMinuteMs + 1, 4, 5, 20, "status 5"},
      {"away longer than not available goes straight to 5", 11 * kMinuteMs, 3, 30, 10, "status 5"},
      {"input again: away goes back online", 0, 4, 5, 20, "status 3"},
      {"input again: not available goes back online", 1000, 5, 5, 20, "status 3"},
      {"busy is left alone while the user works", 0, 6, 5, 20, ""},
      {"appear offline is left alone while the user works", 0, 7, 5, 20, ""},
      {"online and working: nothing", 0, 3, 5, 20, ""},
      {"an idle time the desktop does not tell is never idle", std::nullopt, 3, 5, 20, ""},
  };
  for (const Case& c : cases) {
    idle.idle = c.idleMs;
    host.status = c.status;
    table.SetIdleThresholds({c.away, c.notAvailable});
    host.log.clear();
    // Called directly, without the clock, so that each row is judged by its idle time and status
    // alone.
    ASSERT_TRUE(table.OnTimer(kAutoAway));
    EXPECT_EQ(host.log, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
        << c.name;
  }
}

TEST_F(WindowTimerTableTest, TheConnectAndLogoffBlinksAlternateOnlineAndOfflineEveryHalfSecond) {
  // Four expiries fit in two seconds. The odd ones show online and the even ones offline, each in
  // the tray first and then in the status bar.
  timers.Set(kConnectBlink, 500);
  Run(2000);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tray 3", "bar 3", "tray 2", "bar 2", "tray 3", "bar 3", "tray 2",
                                                 "bar 2"}));
  timers.Kill(kConnectBlink);
  host.log.clear();
  // The logoff blink goes on with the same counter.
  timers.Set(kLogoffBlink, 500);
  Run(500);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tray 3", "bar 3"}));
  // Four expiries of the connect blink and one of the logoff blink; the fifth is odd and therefore
  // shows online.
  EXPECT_EQ(table.BlinkCounter(), 5);
}

TEST_F(WindowTimerTableTest, KeepAwakeIsAskedOnceForTheFirstCallAndReleasedOnceAfterTheLast) {
  table.StartInitialTimers(false);
  // Two keep-awake expiries pass here without a call, and neither may make a request, not even one
  // to allow sleep.
  Run(60000, 1000);
  EXPECT_TRUE(keepAwake.requests.empty()) << "no calls: sleep stays allowed";
  host.rows = 1;
  Run(30000, 1000);
  EXPECT_EQ(keepAwake.requests, std::vector<bool>{true});
  EXPECT_FALSE(table.SleepAllowed());
  host.rows = 2;
  // Three more expiries, and a second call, with the request already made.
  Run(90000, 1000);
  EXPECT_EQ(keepAwake.requests, std::vector<bool>{true}) << "repeated expiries do not repeat it";
  host.rows = 0;
  // The first of these three expiries releases it; the other two find nothing to change.
  Run(90000, 1000);
  EXPECT_EQ(keepAwake.requests, (std::vector<bool>{true, false}));
  EXPECT_TRUE(table.SleepAllowed());
}

TEST_F(WindowTimerTableTest, TheWeeklyReportGoesAtSevenWholeDaysWhileLoggedOn) {
  Testing::CProfileScope profile;
  // The statistics are given no clock of their own, so the fake one is installed before they are
  // made and loaded. Otherwise their week would not follow the steps below.
  Platform::CClockOverride installed(clock);
  CUsageStatistics statistics;
  statistics.LoadUsageStatistics();
  // Gives the counter something to lose, so that the 0 after the report proves a reset.
  statistics.CountUsageEvent(kUsageStarts);
  host.statistics = &statistics;
  timers.Set(kWeeklyStats, kWeeklyStatsMs);
  Run(6 * kDayMs + 23 * kHourMs, kHourMs);
  EXPECT_TRUE(Lines("weekly").empty()) << "six days and 23 hours: nothing";
  host.loggedOn = false;
  // Now at seven days and one hour. The report is due but is held back, not dropped: the first
  // hour after logging on again sends it.
  Run(2 * kHourMs, kHourMs);
  EXPECT_TRUE(Lines("weekly").empty()) << "a week, but logged off";
  host.loggedOn = true;
  Run(kHourMs, kHourMs);
  EXPECT_EQ(Lines("weekly").size(), 1u);
  EXPECT_EQ(statistics.GetCount(kUsageStarts), 0) << "the period starts again";
  // Six days into the new period, so the count of reports must still be one.
  Run(6 * kDayMs, kHourMs);
  EXPECT_EQ(Lines("weekly").size(), 1u);
}

TEST_F(WindowTimerTableTest, TheCallBlinkAlternatesTheAlertAndStopsOnATenthExpiryWithoutCalls) {
  host.status = 6;
  host.activeCalls = 1;
  timers.Set(kCallBlink, 1000);
  // Odd expiries show the presence and even ones the overlay image 10.
  Run(4000);
  EXPECT_EQ(host.log, (std::vector<std::string>{"tray 6", "overlay 10", "tray 6", "overlay 10"}));
  // The call ends after the fourth expiry: the blink goes on to the tenth.
  host.activeCalls = 0;
  host.log.clear();
  // Expiries five to nine. The call is gone, but the blink ends only on a tenth expiry.
  Run(5000);
  EXPECT_TRUE(timers.IsRunning(kCallBlink));
  Run(1000);
  EXPECT_FALSE(timers.IsRunning(kCallBlink));
  // The tenth expiry is even and shows the overlay once more. Stopping then puts back the icon of
  // the presence, so the alert does not stay in the tray, and takes the window out of the topmost
  // ones.
  EXPECT_EQ(std::vector<std::string>(host.log.end() - 3, host.log.end()),
            (std::vector<std::string>{"overlay 10", "tray 6", "not topmost"}));
  // Never while a call is active.
  host.activeCalls = 1;
  timers.Set(kCallBlink, 1000);
  // Sixty expiries pass several tenths, and an active call keeps the blink going through each of
  // them.
  Run(60000, 1000);
  EXPECT_TRUE(timers.IsRunning(kCallBlink));
}

TEST_F(WindowTimerTableTest, TheKnockSoundsAtZeroFiveTwelveAndAHalfTwentyThenEveryTenSeconds) {
  const uint64_t start = clock.TickCount64();
  std::vector<uint64_t> knocks;
  table.PlayKnock(true);
  // The knock at the start is entered by hand, since the loop clears the log before each step and
  // sees only the timer's knocks.
  knocks.push_back(0);
  // Steps of 100 ms land exactly on 12,500. The gaps between the knocks are 5000, 7500 and 7500
  // ms, then 10,000 each.
  for (uint64_t t = 0; t < 50000; t += 100) {
    host.log.clear();
    clock.Advance(100);
    timers.RunDue();
    if (!host.log.empty()) knocks.push_back(clock.TickCount64() - start);
  }
  EXPECT_EQ(knocks, (std::vector<uint64_t>{0, 5000, 12500, 20000, 30000, 40000, 50000}));
  table.PlayKnock(false);
  host.log.clear();
  Run(30000, 1000);
  EXPECT_TRUE(host.log.empty());
  // Played again, the intervals start over.
  table.PlayKnock(true);
  // The first knock already counts, and the wait after it is the short one again, not the ten
  // seconds reached before.
  EXPECT_EQ(table.KnockCounter(), 1u);
  EXPECT_EQ(timers.Interval(kKnock), 5000u);
}

TEST_F(WindowTimerTableTest, TheQualityIndicatorFollowsTheConnectedCall) {
  struct Case {
    int connected;
    bool statistics;
    int quality;
    int level;
  };
  // No connected call gives 0, whatever the quality. A call without statistics or with quality -1
  // gives 1. Otherwise the level is the quality plus one, held between 2 and 5: 3 gives 4, 7 gives
  // 5 and 0 gives 2.
  const Case cases[] = {{-1, true, 4, 0}, {3, false, 4, 1}, {3, true, -1, 1}, {3, true, 4, 5}, {3, true, 7, 5},
                        {3, true, 3, 4},  {3, true, 2, 3},  {3, true, 1, 2},  {3, true, 0, 2}};
  for (const Case& c : cases) {
    host.connected = c.connected;
    host.haveStatistics = c.statistics;
    host.quality = c.quality;
    host.log.clear();
    table.OnTimer(kQuality);
    EXPECT_EQ(host.log, std::vector<std::string>{"quality " + std::to_string(c.level)})
        << c.connected << " " << c.statistics << " " << c.quality;
  }
}

TEST_F(WindowTimerTableTest, TheSizeButtonStandsInForTheActiveTabOnNarrowWindows) {
  table.SetSizeButton(true, 300);
  host.width = 250;
  table.OnTimer(kSizeButton);
  EXPECT_EQ(host.Take(), (std::vector<std::string>{"size shown", "active hidden"}));
  // A width equal to the limit is no longer narrow; only smaller ones bring the size button.
  host.width = 300;
  table.OnTimer(kSizeButton);
  EXPECT_EQ(host.Take(), (std::vector<std::string>{"size hidden", "active shown"}));
  host.controlsShown = false;
  table.OnTimer(kSizeButton);
  EXPECT_TRUE(host.Take().empty()) << "logged off: the skin's controls are hidden anyway";
  host.controlsShown = true;
  table.SetSizeButton(false, 300);
  table.OnTimer(kSizeButton);
  EXPECT_TRUE(host.Take().empty()) << "a skin without auto-hide";
}

TEST_F(WindowTimerTableTest, TheMissedCallNoticeShowsOneCallOrTheCount) {
  struct Case {
    const char* name;
    uint32_t missed;
    bool popupVisible;
    std::vector<std::string> expected;
  };
  // Only the single call writes the count back, and it does so before its notice shows. The
  // caller's details are forgotten in each row, also when no notice is shown.
  const Case cases[] = {
      {"none", 0, false, {"forget caller"}},
      {"one: the caller's notice, the count back to 0", 1, false, {"missed := 0", "one missed call", "forget caller"}},
      {"several: the count, which stays", 3, false, {"missed calls 3", "forget caller"}},
      {"a notice shows already", 3, true, {"forget caller"}},
  };
  for (const Case& c : cases) {
    // Set anew for each row, because the row with one call leaves 0 behind.
    host.missed = c.missed;
    host.messagePopup = c.popupVisible;
    timers.Set(kMissedCall, 5000);
    Run(5000);
    EXPECT_EQ(host.Take(), c.expected) << c.name;
    EXPECT_FALSE(timers.IsRunning(kMissedCall)) << c.name;
  }
}

TEST_F(WindowTimerTableTest, TheVersionCheckRetriesUntilItStarts) {
  timers.Set(kVersionCheck, kFirstVersionCheckMs);
  // Three periods give three failed attempts, and the timer keeps running after each.
  Run(3 * kFirstVersionCheckMs, 1000);
  EXPECT_EQ(Lines("version").size(), 3u);
  host.versionStarts = true;
  Run(kFirstVersionCheckMs, 1000);
  EXPECT_EQ(Lines("version").size(), 4u);
  EXPECT_FALSE(timers.IsRunning(kVersionCheck));
}

TEST_F(WindowTimerTableTest, TheWanTestStartsOnceWhenLoggedOnAndEnabled) {
  struct Case {
    bool loggedOn, enabled, running;
    std::vector<std::string> expected;
  };
  // A test already under way is left alone, and nothing is logged. Being logged off or having the
  // test disabled forgets the best number instead of starting one.
  const Case cases[] = {{true, true, false, {"wan test"}},
                        {true, true, true, {}},
                        {true, false, false, {"best wan -1"}},
                        {false, true, false, {"best wan -1"}}};
  for (const Case& c : cases) {
    host.loggedOn = c.loggedOn;
    host.wanEnabled = c.enabled;
    host.wanRunning = c.running;
    timers.Set(kWanTest, 30000);
    // Two periods long, so a timer that did not stop after its first expiry would add a second
    // line.
    Run(60000, 1000);
    EXPECT_EQ(host.Take(), c.expected);
  }
}

TEST_F(WindowTimerTableTest, OnceTimersActOnceAndTheTrayClickWaitsForTheDoubleClick) {
  struct Case {
    uint32_t id;
    std::string line;
  };
  // The tray icon's row expects 3 because that is the fake host's presence at the start.
  const Case cases[] = {{kShowActiveCalls, "tab 1056"}, {kShowHistory, "tab 1055"},    {kShowContacts, "tab 1051"},
                        {kShowDialpad, "tab 1052"},     {kShowStart, "tab 1050"},      {kShowDirectCall, "tab 1053"},
                        {kShowSms, "tab 1054"},         {kClearNumber, "clear number"}, {kTrayAdd, "add tray"},
                        {kTrayModify, "tray 3"},        {kMostUsed, "most used"},      {kVoicemail, "voicemail"},
                        {kOldVersion, "balloon"},       {kHandOver, "hand-over"}};
  for (const Case& c : cases) {
    timers.Set(c.id, 100);
    // Ten periods of 100 ms pass, so the single line shows that the timer stopped itself.
    Run(1000);
    EXPECT_EQ(host.Take(), std::vector<std::string>{c.line}) << c.id;
  }
  // A single click: after the double-click time the window comes up and the menu opens.
  table.OnTrayButtonDown(400);
  // Still quiet after 450 ms, so the wait is somewhat longer than the 400 ms given. It has to be
  // over by 550 ms.
  Run(450);
  EXPECT_TRUE(host.log.empty());
  Run(100);
  EXPECT_EQ(host.Take(), (std::vector<std::string>{"front", "tray menu"}));
  // A double click within it: the window only.
  table.OnTrayButtonDown(400);
  Run(200);
  table.OnTrayDoubleClick();
  // Long enough for the pending single click to run out; had the double click not cancelled it,
  // the menu would show up here.
  Run(2000);
  EXPECT_EQ(host.Take(), std::vector<std::string>{"front"});
  // The user-server statistics stop once logged off.
  timers.Set(kUsStats, 1000);
  Run(1000);
  host.loggedOn = false;
  // The first expiry after logging off sends nothing and ends the timer, so only the earlier
  // request is in the log.
  Run(3000);
  EXPECT_EQ(host.Take(), std::vector<std::string>{"us stats"});
  EXPECT_FALSE(timers.IsRunning(kUsStats));
}

}  // namespace
}  // namespace Zorv::App
