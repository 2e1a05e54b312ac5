/*
 * Keeps at most one version check open and shows its outcome. Start leaves the request's handle in
 * pending_; the checker's callbacks clear it through Answered and send the window a message, and
 * OnMessage carries on from there with either the timer for the next check or the balloon. A click
 * on the balloon passes through the window's messages once more before OnBalloonClicked acts.
 */
#include "app/mainwindow/MainVersionCheck.h"

#include "app/MainTimers.h"
#include "app/WindowTimerTable.h"
#include "app/mainwindow/MainMessages.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/platform/Color.h"
#include "ui/platform/Window.h"
#include "ui/skin/popups/BalloonHelp.h"

namespace Zorv::App {

using VersionChecker::CVersionCheckRequest;

CMainVersionCheck::CMainVersionCheck(Ui::WindowId window, CMainTimers& timers, SMainVersionCheckHooks hooks,
                                     VersionChecker::CVersionChecker& checker)
    : window_(window), timers_(timers), hooks_(std::move(hooks)), checker_(checker) {}

CMainVersionCheck::~CMainVersionCheck() {
  // The checker was given this object as its receiver, so the request has to end before the
  // members go.
  Cancel();
  if (const Ui::WindowId balloon = Balloon(); balloon != Ui::kNoWindow) Ui::DestroyWindow(balloon);
}

bool CMainVersionCheck::Start() {
  Ng::CFrameworkLock lock;
  // A check still open counts as started: the caller gets true and no second request goes out.
  if (pending_ != nullptr) return true;
  const std::string user = hooks_.loggedOnUser ? hooks_.loggedOnUser() : std::string();
  // The lock stays held over Check, so an answer, which comes under the same lock, cannot clear
  // pending_ before Check has filled it.
  return checker_.Check(VersionChecker::vcirAutomaticCycle, user, this, nullptr, pending_);
}

void CMainVersionCheck::Cancel() {
  Ng::CFrameworkLock lock;
  if (pending_ == nullptr) return;
  // Test and cancel share one lock, so the handle cannot be answered and freed between them.
  checker_.Cancel(pending_);
  pending_ = nullptr;
}

bool CMainVersionCheck::IsPending() const {
  Ng::CFrameworkLock lock;
  return pending_ != nullptr;
}

// ---- the checker's answers, on the web request's thread

void CMainVersionCheck::IVersionChecker_Failed(void*, CVersionCheckRequest*, const std::string& reason) {
  ZORV_TRACE("CCalvanetDlg::IVersionChecker_Failed - %s", reason.c_str());
  Answered(Ui::kMainWindowVersionCheckFailed);
}

void CMainVersionCheck::IVersionCheckerCheck_UpdateAvailable(void*, CVersionCheckRequest*) {
  ZORV_TRACE("CCalvanetDlg::IVersionCheckerCheck_UpdateAvailable");
  Answered(Ui::kMainWindowUpdateAvailable);
}

void CMainVersionCheck::IVersionCheckerCheck_NoUpdateAvailable(void*, CVersionCheckRequest*) {
  ZORV_TRACE("CCalvanetDlg::IVersionCheckerCheck_NoUpdateAvailable");
  Answered(Ui::kMainWindowNoUpdateAvailable);
}

// Takes no lock itself: it relies on the checker holding the framework lock during the callback,
// because Start, Cancel and IsPending use pending_ under it.
void CMainVersionCheck::Answered(uint32_t message) {
  // The checker frees the request after this call.
  pending_ = nullptr;
  // The handle is already null here, so a Start that follows the message makes a new check instead
  // of reporting the old one.
  Ui::SendNotifyAppMessage(window_, message, 0, 0);
}

// ---- on the GUI thread

bool CMainVersionCheck::OnMessage(const Ui::SAppMessage& message) {
  switch (message.message) {
    case Ui::kMainWindowVersionCheckFailed: {
      Ng::CFrameworkLock lock;
      ZORV_TRACE("CCalvanetDlg::OnIVersionChecker_Failed");
      // A failure waits as long as a "no update" answer; there is no quicker retry.
      ScheduleNextCheck();
      return true;
    }
    case Ui::kMainWindowNoUpdateAvailable: {
      Ng::CFrameworkLock lock;
      ZORV_TRACE("CCalvanetDlg::OnIVersionCheckerCheck_NoUpdateAvailable");
      ScheduleNextCheck();
      return true;
    }
    case Ui::kMainWindowUpdateAvailable: {
      Ng::CFrameworkLock lock;
      ZORV_TRACE("CCalvanetDlg::OnIVersionCheckerCheck_UpdateAvailable");
      // This path leaves timer 55 alone, even when OnOldVersion decides to show nothing.
      OnOldVersion();
      return true;
    }
    case Ui::kMainWindowOldVersion:
      OnOldVersion();
      return true;
    // Other values of wParam are consumed too, so a right-button release ends here without any
    // action.
    case Ui::kMainWindowBalloonNotify:
      // Only the left button's release counts; what the dialog does waits
      // until the balloon's click has been handled.
      if (message.wParam == kLeftButtonUp) Ui::PostAppMessage(window_, kBalloonClickedMessage);
      return true;
    case kBalloonClickedMessage:
      OnBalloonClicked();
      return true;
    default:
      return false;
  }
}

void CMainVersionCheck::ScheduleNextCheck() {
  // In milliseconds; a set hook replaces the random delay entirely.
  const uint32_t delay = hooks_.recheckDelay ? hooks_.recheckDelay() : Engine::GetRandomRecheckDelay();
  timers_.Set(WindowTimer::kVersionCheck, delay);
}

Ui::WindowId CMainVersionCheck::Balloon() const {
  // balloon_ is not reset when the balloon closes. The id is looked up at each call instead, so
  // that of a closed balloon reads as kNoWindow.
  return Ui::CWindow::FromId(balloon_) != nullptr ? balloon_ : Ui::kNoWindow;
}

void CMainVersionCheck::OnOldVersion() {
  ZORV_TRACE("CCalvanetDlg::OnOldVersion");
  if (hooks_.hasSwitch && hooks_.hasSwitch("noballoon")) return;
  Ui::SPoint point;
  // A missing hook counts as an icon without a place, since the balloon needs a point.
  if (!hooks_.trayIconPoint || !hooks_.trayIconPoint(point)) return;
  // Only a visible balloon stops a new one; if the old window exists but is hidden, balloon_ takes
  // the new id.
  if (Ui::CWindow* shown = Ui::CWindow::FromId(balloon_); shown != nullptr && shown->IsVisible()) return;
  const Ui::ColorRef hot = Ui::GetSysColor(Ui::ESysColor::kHotLight);
  const std::string product = hooks_.productName ? hooks_.productName() : Engine::GetProductName();
  const std::string versions = hooks_.versionsUrl ? hooks_.versionsUrl() : Engine::GetVersionsBaseUrl();
  // The arguments follow the placeholders' order: name, red, green, blue, address. A translation
  // has to keep that order and those types. %02X gives two digits per colour, so 0, 102, 204
  // becomes #0066CC.
  const std::string body = FormatTranslatedString(
      788,
      "There is a new version of %s available<BR><FONT COLOR=\"#%02X%02X%02X\">Get the new version via "
      "LiveUpdate.</FONT><BR><A HREF=%s>View the changelog.</A><BR><FONT SIZE=10>Right click to ignore this "
      "message.</FONT>",
      product.c_str(), Ui::RedOf(hot), Ui::GreenOf(hot), Ui::BlueOf(hot), versions.c_str());
  // The balloon reports to window_ with kMainWindowBalloonNotify, which OnMessage handles. Its
  // lifetime of 86400000 ms is 24 hours.
  balloon_ = Ui::CBalloonHelp::OpenBalloon(
      LoadTranslatedString(787, "New version available"), body, point, -1,
      Ui::BALLOON_TOPMOST | Ui::BALLOON_CLOSE_ON_LEFT_CLICK | Ui::BALLOON_CLOSE_ON_RIGHT_CLICK, window_, "",
      kBalloonLifetimeMs, Ui::kMainWindowBalloonNotify);
}

bool CMainVersionCheck::OnDisplayChange() {
  Ui::CWindow* shown = Ui::CWindow::FromId(balloon_);
  if (shown == nullptr || !shown->IsVisible()) return false;
  // As a close request does: it fades out.
  static_cast<Ui::CBalloonHelp*>(shown)->BeginFadeOut();
  // Reopening waits for the timer, because OnOldVersion returns early while the old balloon is
  // still visible.
  timers_.Set(WindowTimer::kOldVersion, WindowTimer::kOldVersionMs);
  return true;
}

void CMainVersionCheck::OnBalloonClicked() {
  ZORV_TRACE("CCalvanetDlg::OnBalloonNotification");
  if (hooks_.bringToFront) hooks_.bringToFront();
  // A missing hook counts as no calls, so the live update opens.
  if (hooks_.activeCalls && hooks_.activeCalls() > 0) {
    if (hooks_.messageBox) {
      hooks_.messageBox(LoadTranslatedString(
          293, "Calls are in progress, please perform a manual LiveUpdate after you have finished your calls."));
    }
    return;
  }
  if (hooks_.liveUpdate) hooks_.liveUpdate(true, VersionChecker::vcirBaloonClicked);
}

}  // namespace Zorv::App
