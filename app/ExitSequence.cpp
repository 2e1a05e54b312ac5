/*
 * Takes the client through its exit as a chain of numbered steps, with the framework lock held
 * except while the user is asked. ExitApplication settles whether to exit, starts the watchdog and
 * enters step 1; most steps then call the next one directly. The waits for the contacts module and
 * the logoff break the chain by setting a timer, and OnTimer picks it up again. The watchdog runs
 * on its own thread and ends the process if all this takes too long.
 */
#include "app/ExitSequence.h"

#include <unistd.h>

#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

namespace Zorv::App {

namespace {

constexpr uint32_t kWatchdogLastStretchMs = 5000;

}  // namespace

// An empty function selects StartExitWatchdog, which ends the real process; pass another one where
// that must not happen.
CExitSequence::CExitSequence(IExitHost& host, std::function<void(uint32_t ms)> startWatchdog)
    : host_(host), startWatchdog_(startWatchdog ? std::move(startWatchdog) : StartExitWatchdog) {}

bool CExitSequence::ExitApplication(uint32_t reason, const std::string& text, bool confirm) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::ExitApplication - reason %u %s", reason, text.c_str());
  if (exitStep_ >= 0) return true;  // there is no way back once it began
  host_.CancelVersionCheck();
  host_.CancelWanTest();
  std::string question = LoadTranslatedString(160, "Are you sure you want to exit the application?");
  if (host_.ConnectedOrHeldCalls() > 0) {
    question = FormatTranslatedString(150, "There are %d calls in progress, exiting the application will end them.\r\n",
                                      host_.CallsInActiveView()) +
               question;
  }
  if (confirm) {
    bool accepted;
    {
      // The question waits for the user: nobody else waits for the lock meanwhile.
      Ng::CFrameworkUnlock unlock;
      accepted = host_.ConfirmExit(question);
    }
    if (!accepted) {
      ZORV_TRACE("CCalvanetDlg::ExitApplication - the user stays");
      return false;
    }
    // Another exit (the session's end) may have run while the question
    // was open.
    if (exitStep_ >= 0) return true;
  }
  host_.UnloadSkin();
  // Any value from 0 up marks the exit as begun, so a further call returns true without starting a
  // second chain.
  exitStep_ = 0;
  // Kept in members because the logoff and engine steps need them, and the latter run from a timer
  // after this call has returned.
  exitReason_ = reason;
  exitText_ = text;
  host_.CountUsageEvent(confirm ? kUsageManStops : kUsageAutoStops);
  // Started before the first step, so that a step that hangs is covered as well. The time the user
  // takes to answer does not count.
  startWatchdog_(kWatchdogMs);
  exitStep_ = 1;
  // Returns at the latest when step 4 sets its timer, so true means that the exit has begun, not
  // that it is done.
  ExitApplicationStep(exitStep_);
  return true;
}

void CExitSequence::NextStep() {
  ++exitStep_;
  ExitApplicationStep(exitStep_);
}

void CExitSequence::ExitApplicationStep(int step) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::ExitApplication - step %d", step);
  RunStep(step);
  // Steps that go straight on are nested calls, so this runs for the innermost step first, and
  // still runs after EndMainWindow() has returned.
  host_.Invalidate();
}

void CExitSequence::RunStep(int step) {
  switch (step) {
    case 1:
      host_.SaveWindowPosition();
      host_.HideLoggedOnUserInterface();
      return NextStep();
    case 2:
      host_.CancelWanTest();
      return NextStep();
    case 3:
      moduleUnloadTries_ = 0;
      host_.StopMailContactsModule();
      if (host_.UnloadMailContactsModule(false)) return NextStep();
      host_.SetTimer(kModuleTimer, kTimerIntervalMs);
      return;
    case 4:
      logoffWaitTicks_ = 0;
      // The result is first looked at on the first timer tick, even if the logoff ends at once.
      host_.Logoff(exitReason_, exitText_);
      host_.SetTimer(kLogoffTimer, kTimerIntervalMs);
      return;
    case 5:
      host_.ClearSettings();
      host_.StopControlInterface();
      return NextStep();
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
      // Steps 6 to 12 map to the engine's shut-down steps 1 to 7.
      host_.EngineShutdown(step - 5, exitReason_, exitText_);
      return NextStep();
    case 13:
      host_.StopSocketEngine();
      return NextStep();
    case kLastStep:
      host_.EndMainWindow();
      return;
    default:
      ZORV_TRACE("CCalvanetDlg::ExitApplication - no step %d", step);
      return;
  }
}

// False means that the timer is not one of the exit's, and nothing was done.
bool CExitSequence::OnTimer(uint32_t timerId) {
  if (timerId != kLogoffTimer && timerId != kModuleTimer) return false;
  Ng::CFrameworkLock lock;
  if (timerId == kLogoffTimer) {
    // Ticks 1 to kLogoffWaitTicks each ask; the tick after them goes on without asking. The
    // module's timer counts the same way.
    if (logoffWaitTicks_ < kLogoffWaitTicks) {
      ++logoffWaitTicks_;
      if (!host_.IsLoggedOff()) return true;
    } else {
      ZORV_TRACE("CCalvanetDlg::OnTimer - the logoff did not end; the exit goes on");
    }
  } else {
    if (moduleUnloadTries_ < kModuleUnloadTries) {
      ++moduleUnloadTries_;
      if (!host_.UnloadMailContactsModule(false)) return true;
    } else {
      ZORV_TRACE("CCalvanetDlg::OnTimer - the contacts module still runs; it is unloaded by force");
      host_.UnloadMailContactsModule(true);
    }
  }
  // Killed before going on, since NextStep() may run through to the end of the main window, and a
  // further tick would advance the chain twice.
  host_.KillTimer(timerId);
  NextStep();
  return true;
}

// ---- The watchdog ----

class CExitWatchdog::CPrivate {
 public:
  explicit CPrivate(std::function<void()> end) : end_(std::move(end)) {}
  std::function<void()> end_;
  Platform::CEvent never_;  // nothing sets it: the waits only end by time
  Platform::CThread thread_;
};

CExitWatchdog::CExitWatchdog(std::function<void()> end) : p_(std::make_unique<CPrivate>(std::move(end))) {}

// The thread uses p_, so it must end first. As nothing cuts its waits short, destroying a started
// watchdog blocks until the time is up and end_ has run.
CExitWatchdog::~CExitWatchdog() { p_->thread_.Join(); }

bool CExitWatchdog::Start(uint32_t ms) {
  // Both stretches count from now, so the end comes `ms` after the exit
  // began however late the thread runs.
  const uint64_t start = Platform::Clock().TickCount64();
  return p_->thread_.Start("ExitWatchdog", [this, ms, start] {
    // With ms = 20000 the first wait ends at 15000 and the second at 20000; with ms = 3000 the
    // first is 0 and only the second counts.
    const uint32_t first = ms > kWatchdogLastStretchMs ? ms - kWatchdogLastStretchMs : 0;
    Platform::Clock().WaitEventUntil(p_->never_, start + first);
    Platform::Clock().WaitEventUntil(p_->never_, start + ms);
    ZORV_TRACE("CCalvanetDlg::ExitWatchdog - the exit did not end in time; the process ends");
    p_->end_();
  });
}

// _exit skips static destructors and atexit handlers, so nothing that hangs there can hold up the
// end.
void StartExitWatchdog(uint32_t ms) {
  // Lives until the process ends, which it may end itself.
  auto* watchdog = new CExitWatchdog([] { ::_exit(0); });
  // A failed start is only traced: the exit then goes on without a time limit.
  if (!watchdog->Start(ms)) ZORV_TRACE("CCalvanetDlg::ExitApplication - the watchdog did not start");
}

}  // namespace Zorv::App
