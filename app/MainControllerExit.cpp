// The exit sequence's needs of the main window (ExitSequence.h runs the
// steps, their waits and the watchdog).
#include "app/MainControllerInternal.h"
#include "app/SettingsCalvanet.h"
#include "engine/Kernel.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

// Hands an exit request to exit_ and supplies small operations for leaving: questions about calls
// and consent, and teardown of windows, modules, logon and engine. Nearly all of them forward to
// views_, services_ or the kernel and decide nothing about order. Parts that may be absent are
// tested first, so a missing one counts as nothing to do, while the shell and the kernel are used
// without a test.
bool CMainController::ExitApplication(uint32_t reason, const std::string& text, bool confirm) {
  return exit_.ExitApplication(reason, text, confirm);
}

void CMainController::CancelVersionCheck() { views_.shell->CancelVersionCheck(); }

void CMainController::CancelWanTest() { StopWanTest(); }

int CMainController::ConnectedOrHeldCalls() { return Kernel().CountConnectedCalls(); }

int CMainController::CallsInActiveView() {
  return views_.activeCalls != nullptr ? views_.activeCalls->GetCallCount() : 0;
}

// Only the OK answer gives true; any other result leaves the exit unconfirmed.
bool CMainController::ConfirmExit(const std::string& question) {
  return views_.boxes->MessageBoxRemembered(question, "Exit application", Box::kOkCancel | Box::kIconQuestion,
                                            "Exit") == Box::kAnswerOk;
}

void CMainController::UnloadSkin() { views_.shell->UnloadSkin(); }

void CMainController::CountUsageEvent(uint32_t event) {
  if (services_.countUsageEvent) services_.countUsageEvent(event);
}

void CMainController::SaveWindowPosition() { views_.shell->SaveWindowPosition(); }

void CMainController::HideLoggedOnUserInterface() {
  views_.shell->CloseBrowserWindow();
  views_.shell->RemoveMenuBar();
  views_.view->HideLoggedOnControls();
  ShowTab(Tab::kHideAll);
}

void CMainController::StopMailContactsModule() {
  if (views_.mailContacts != nullptr) views_.mailContacts->Stop();
}

// An absent module counts as unloaded and gives true; otherwise the module's own answer is passed
// on, with force handed through.
bool CMainController::UnloadMailContactsModule(bool force) {
  return views_.mailContacts == nullptr || views_.mailContacts->Unload(force);
}

void CMainController::Logoff(uint32_t reason, const std::string& text) { Kernel().Logoff(reason, text); }

bool CMainController::IsLoggedOff() { return Kernel().IsDisconnected(); }

void CMainController::ClearSettings() { Settings().Clear(); }

void CMainController::StopControlInterface() {
  if (views_.control == nullptr) return;
  views_.shell->StopControlInterface();
  // Clearing the pointer after the stop makes a second call return at the test above, so the shell
  // is not asked twice.
  views_.control = nullptr;
}

// Maps a step number to one kernel call: 3 runs Shutdown3, the only one given reason and text,
// while 0 or 8 does nothing. The caller must keep the order, as no progress is stored here.
void CMainController::EngineShutdown(int engineStep, uint32_t reason, const std::string& text) {
  Engine::CKernel& kernel = Kernel();
  switch (engineStep) {
    case 1: return kernel.Shutdown1();
    case 2: return kernel.Shutdown2();
    case 3: return kernel.Shutdown3(reason, text);
    case 4: return kernel.Shutdown4();
    case 5: return kernel.Shutdown5();
    case 6: return kernel.Shutdown6();
    case 7: return kernel.Shutdown7();
    default: return;
  }
}

void CMainController::StopSocketEngine() { views_.shell->StopSocketEngine(); }

void CMainController::EndMainWindow() { views_.shell->EndMainWindow(); }

void CMainController::Invalidate() {
  if (views_.view->IsWindow()) views_.view->Invalidate();
}

}  // namespace Zorv::App
