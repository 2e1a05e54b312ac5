/*
 * Sets up the controller, routes bus notifications and timers to their handlers, and keeps small
 * per-user values in the profile. Receive picks the handler by message, passes the payload's
 * ownership on and then calls the notified_ hook. The per-user values share one path: UserName
 * gives the user, UserSection turns it into a section name, and an empty section means that
 * nothing is read or written.
 */
#include "app/MainController.h"

#include "app/ProfileKeys.h"
#include "app/SettingsCalvanet.h"
#include "calls/CallEnvironment.h"
#include "engine/Kernel.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/Clock.h"

namespace Zorv::App {

// Members are initialised in the order of their declaration, so services_ must stay declared
// before the members that read it, and ownUserSettings_ before the pointer that may refer to it.
// The parameter `services` has been moved from by then; only services_ may be read.
CMainController::CMainController(const SMainViews& views, SMainControllerServices services)
    : views_(views),
      services_(std::move(services)),
      kernel_(services_.kernel != nullptr ? services_.kernel : &Engine::CKernel::GetInstance()),
      settings_(services_.settings != nullptr ? services_.settings : &CSettingsCalvanet::GetInstance()),
      userSettings_(services_.userSettings != nullptr ? services_.userSettings : &ownUserSettings_),
      timers_(services_.clock),
      exit_(*this, services_.startExitWatchdog) {}

CMainController::~CMainController() = default;

void CMainController::Receive(Engine::WindowId, Engine::SNotification notification) {
  switch (notification.message) {
    case kEngineMessage:
      OnEngineMessage(notification.wParam, notification.lParam, std::move(notification.payload));
      break;
    case kCallMessage:
      OnCallMessage(notification.wParam, notification.lParam, std::move(notification.payload));
      break;
    case kSessionMessage:
      OnSessionMessage(notification.wParam, std::move(notification.payload));
      break;
    case kClick2CallMessage:
      OnClick2CallMessage(notification.wParam, notification.lParam, std::move(notification.payload));
      break;
    default:
      // Not one of the controller's: the payload goes with the notification.
      ZORV_TRACE("CCalvanetDlg - message 0x%x not handled here", notification.message);
      // Returns rather than breaks, so that notified_ runs only for messages that were handled.
      return;
  }
  if (notified_) notified_();
}

bool CMainController::OnTimer(uint32_t id) {
  if (id == kTimerCallButtonRest) {
    // Killed at its first expiry, which makes the rest a one-time wait.
    timers_.Kill(id);
    UpdateCallButtons();
    return true;
  }
  // False tells the caller that the timer is not the controller's, and the window may then handle
  // it.
  return exit_.OnTimer(id);
}

void CMainController::SetStatusText(const std::string& text) {
  Ng::CFrameworkLock lock;
  statusText_ = text;
  views_.view->ShowStatusText(statusText_);
  views_.view->SetInfoText(statusText_);
}

void CMainController::SetStatusText() {
  Ng::CFrameworkLock lock;
  views_.view->ShowStatusText(statusText_);
}

// ---- Helpers ----

CWebConfigValues CMainController::WebConfig() {
  if (services_.webConfig) return services_.webConfig();
  return CWebConfig::GetInstance().GetValues();
}

uint32_t CMainController::TickCount() {
  return (services_.clock != nullptr ? *services_.clock : Platform::Clock()).TickCount();
}

uint32_t CMainController::LanguageId() { return services_.languageId ? services_.languageId() : 0; }

std::string CMainController::UserName() {
  std::string user = Kernel().GetLoggedOnUser();
  // Without a logged-on user the own contact's name stands in, so the per-user sections can still
  // be found.
  return !user.empty() ? user : ownContact_.userName;
}

std::string CMainController::UserSection(const char* prefix) {
  const std::string key = UserKeyName(UserName());
  return key.empty() ? std::string() : std::string(prefix) + "\\" + key;
}

uint32_t CMainController::ReadMissedCalls() {
  const std::string section = UserSection("CallHistory");
  return section.empty() ? 0 : Ng::AppRegGetInt(section, "Missed Calls", 0);
}

void CMainController::WriteMissedCalls(uint32_t count) {
  const std::string section = UserSection("CallHistory");
  if (!section.empty()) Ng::AppRegWriteInt(section, "Missed Calls", count);
}

void CMainController::WriteClick2CallNumber(const std::string& number) {
  const std::string section = UserSection("Click2Call");
  if (!section.empty()) Ng::AppRegWrite(section, "Cli", nullptr, &number, nullptr);
}

// The refusals all come before the count is written, so a refused prompt does not use up one of
// the three. With 2 stored, the call stores 3 and returns true; the next one reads 3 and returns
// false.
bool CMainController::TakeNumberVerificationPrompt(uint32_t reason, std::string& number) {
  constexpr uint32_t kAfterCall = 8, kAfterClick2Call = 9;
  constexpr uint32_t kMostPrompts = 3;
  Ng::CFrameworkLock lock;
  number.clear();
  // Only the low word holds the reason: 0x10008 counts as 8.
  reason &= 0xffff;
  // Any other reason is granted at once, with an empty number and without touching the count.
  if (reason != kAfterCall && reason != kAfterClick2Call) return true;
  for (bool verified : verified_) {
    if (verified) return false;
  }
  bool freeSlot = false;
  // An empty entry in the own contact's numbers is a free slot; one is enough.
  for (const std::string& own : ownContact_.numbers) freeSlot = freeSlot || own.empty();
  if (!freeSlot) return false;
  const std::string section = UserSection("Verification");
  if (section.empty()) return false;
  const uint32_t shown = Ng::AppRegGetInt(section, "Count", 0);
  if (shown >= kMostPrompts) return false;
  Ng::AppRegWriteInt(section, "Count", shown + 1);
  if (reason == kAfterClick2Call) number = Ng::AppRegGetString(UserSection("Click2Call"), "Cli", "");
  return true;
}

std::string CMainController::GetClick2CallNumber() {
  Ng::CFrameworkLock lock;
  const std::string section = UserSection("Click2Call");
  return section.empty() ? std::string() : Ng::AppRegGetString(section, "Cli", "");
}

void CMainController::StartWanTest() {
  Ng::CFrameworkLock lock;
  // 0 stands for no test under way, so a second request while one is pending starts nothing.
  if (pendingWanTest_ == 0 && views_.wanTests != nullptr) pendingWanTest_ = views_.wanTests->Start();
}

void CMainController::StopWanTest() {
  if (pendingWanTest_ == 0) return;
  if (views_.wanTests != nullptr) views_.wanTests->Cancel(pendingWanTest_);
  // Cleared even when there is no view to cancel through, so a later StartWanTest is not held back
  // by the old value.
  pendingWanTest_ = 0;
}

}  // namespace Zorv::App
