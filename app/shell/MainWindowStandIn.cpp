/*
 * Puts a hidden one-pixel window between the engine and the Qt event loop. Initialise registers
 * the window on a notification bus, builds the engine parts around the bus and the id it got,
 * starts the engine and last of all listens for second starts. Ending runs the other way: a timer
 * or the session's end asks the exit sequence to begin, and that sequence works through this
 * object as its host, down to EndMainWindow, which drops the engine parts and stops the event
 * loop.
 */
#include "app/shell/MainWindowStandIn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "app/CalvanetApp.h"
#include "app/CommandLineSwitches.h"
#include "app/windows/WindowHelpers.h"
#include "engine/CommandLine.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Log.h"
#include "framework/trace/Trace.h"
#include "ui/platform/Application.h"

namespace Zorv::App {

// The engine's notifications, delivered on the GUI thread: each post asks
// the GUI thread to deliver what is queued.
class CMainWindowStandIn::CDeliveringBus final : public Engine::INotificationBus {
 public:
  bool Post(Engine::WindowId window, uint32_t message, uint32_t wParam, int64_t lParam,
            std::unique_ptr<Engine::INotificationPayload> payload) override {
    if (!inner.Post(window, message, wParam, lParam, std::move(payload))) return false;
    // Queued even when the poster is already on the GUI thread, so a receiver never runs inside
    // Post. A refused post schedules nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { inner.Deliver(); }, Qt::QueuedConnection);
    return true;
  }
  bool IsWindow(Engine::WindowId window) override { return inner.IsWindow(window); }
  bool IsWindowVisible(Engine::WindowId window) override { return inner.IsWindowVisible(window); }

  Engine::CNotificationBus inner;
};

CMainWindowStandIn::CMainWindowStandIn(std::function<void(const std::string&)> print)
    : print_(std::move(print)), bus_(std::make_unique<CDeliveringBus>()), exit_(*this) {}

// Defined here because the bus type is complete only in this file. Members are destroyed in
// reverse order of declaration, so engine parts still alive at this point go before the bus they
// point to.
CMainWindowStandIn::~CMainWindowStandIn() {
  SecondApplicationStartDetector::CancelDetecting(detector_);
  // The id is still kNoWindow when the popup could not be created.
  if (busId_ != Engine::kNoWindow) bus_->inner.Unregister(busId_);
}

void CMainWindowStandIn::Print(const std::string& line) {
  // Calling an empty std::function would throw.
  if (print_) print_(line);
}

bool CMainWindowStandIn::Initialise() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnInitDialog");
  ZORV_TRACE_SCOPE();
  if (!CreatePopup(Ui::SRect::FromSize(0, 0, 1, 1), Ui::kPopupFrameless | Ui::kPopupToolWindow, Ui::kNoWindow)) {
    return false;
  }
  // Must come before the engine parts, which are built with this id.
  busId_ = bus_->inner.Register(this, false);
  engineParts_ = std::make_unique<CEngineParts>(SEngineWindows{bus_.get(), busId_, nullptr});
  CEngineStart engine(*engineParts_);
  if (!engine.Start(*this)) return false;
  uint32_t seconds = 0;
  if (Engine::CCommandLine::Process().GetSwitchUnsigned("stay", seconds)) {
    // The switch counts seconds and the timer milliseconds: "-stay:5" gives 5000.
    Ui::CWindow::SetTimer(kStayTimer, seconds * 1000);
  }
  SecondApplicationStartDetector::StartDetecting(this, 0, detector_, Engine::GetProductTitle());
  return true;
}

void CMainWindowStandIn::StartLogon() {
  // ended_ is set once the engine has failed to start, so no logon is tried then.
  if (ended_ || HasCommandLineSwitch("DoLiveUpdate")) return;
  std::string user, password;
  if (GetCommandLineSwitchValue("Username", user)) {
    GetCommandLineSwitchValue("Password", password);
    Engine::CLoginCredentials::GetInstance().Set(user, password);
  }
  // Without "-Username" this tests the credentials that were already set.
  if (Engine::CLoginCredentials::GetInstance().GetUsername().empty()) {
    // The getting-started wizard comes with the views.
    ZORV_LOG("CCalvanetDlg::StartLogon - no account: the client waits logged off");
  } else if (!HasCommandLineSwitch("donotlogon")) {
    Engine::CKernel::GetInstance().Logon();
  }
  std::fill(password.begin(), password.end(), '\0');
}

void CMainWindowStandIn::HandOverArrived(const SHandOver& handOver) {
  if (handOver.kind == EHandOver::kNumber) {
    const std::string dial = DialTextFromLink(handOver.number);
    if (!dial.empty()) Print("handover number " + dial);
  } else if (handOver.kind == EHandOver::kSms) {
    std::string text;
    // A line break becomes a backslash and an "n", so an SMS stays one output line for its
    // readers.
    for (char c : handOver.text) text += c == '\n' ? std::string("\\n") : std::string(1, c);
    Print("handover sms " + handOver.number + " " + text);
  }
}

void CMainWindowStandIn::ISecondApplicationStartDetector_Detected(
    SecondApplicationStartDetector::CSecondApplicationStartDetector*, uintptr_t) {
  // On the detector's thread: the front is the GUI thread's business.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [this] { Print("second start"); }, Qt::QueuedConnection);
}

void CMainWindowStandIn::SessionEnds() {
  exit_.ExitApplication(kExitReasonSession, "The desktop session ends", false);
}

void CMainWindowStandIn::OnTimer(uint32_t timerId) {
  // The exit sequence sets its timers on this same window, so it looks at the id first; kStayTimer
  // must differ from the ids it uses.
  if (exit_.OnTimer(timerId)) return;
  if (timerId == kStayTimer) {
    Ui::CWindow::KillTimer(kStayTimer);
    exit_.ExitApplication(kExitReasonUser, "The user exited the client", false);
  }
}

bool CMainWindowStandIn::ConfirmExit(const std::string& question) {
  return Message_Box(GetId(), question, "Exit application", Ui::kMbOkCancel | Ui::kMbIconQuestion) == Ui::kIdOk;
}

void CMainWindowStandIn::CountUsageEvent(uint32_t event) {
  // Printed whichever event is counted, and even when there is no application object to count it.
  Print("exit");
  if (CCalvanetApp* app = TheApp(); app != nullptr) app->Statistics().CountUsageEvent(event);
}

// Like the other engine calls below, needs engineParts_, which exists from Initialise until
// EndMainWindow.
void CMainWindowStandIn::Logoff(uint32_t reason, const std::string& text) { engineParts_->Logoff(reason, text); }

bool CMainWindowStandIn::IsLoggedOff() { return engineParts_->IsLoggedOff(); }

void CMainWindowStandIn::EngineShutdown(int step, uint32_t reason, const std::string& text) {
  engineParts_->KernelShutdown(step, reason, text);
}

void CMainWindowStandIn::StopSocketEngine() { engineParts_->StopSocketEngine(); }

void CMainWindowStandIn::EndMainWindow() {
  engineParts_.reset();
  Print("exit done");
  QCoreApplication::exit(0);
}

bool CMainWindowStandIn::AskRestart(const std::string& text, const std::string& caption) {
  return Message_Box(Ui::kNoWindow, text, caption, Ui::kMbYesNo | Ui::kMbIconError) == Ui::kIdYes;
}

// The App:: is needed: inside the class the plain name finds this member, which takes no
// arguments.
bool CMainWindowStandIn::RestartApplication() { return App::RestartApplication(true, false, "", nullptr, false); }

void CMainWindowStandIn::EndAfterFailedStart() {
  ended_ = true;
  Print("engine did not start");
  // The message loop has not begun yet: it ends as soon as it does.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

void CMainWindowStandIn::Receive(Engine::WindowId, Engine::SNotification) {
  // The views that show the engine's events come with the main window.
}

}  // namespace Zorv::App
