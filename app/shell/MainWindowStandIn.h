// The main window's stand-in until the main window itself is built: a
// window nobody sees that does what the program needs of a main window to
// start, run and end as the client will. It starts the engine (with the
// restart offer when that fails), starts the logon of an account given on
// the command line, receives hand-overs and second starts, and runs the
// exit sequence when asked to end: after "-stay:<seconds>", or when the
// desktop session ends (SIGTERM, SIGINT, SIGHUP).
//
// It says what a main window would show as lines on standard output
// ("handover number 123", "handover sms 123 text", "second start",
// "exit"), which the program's tests and benchmarks read.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/EngineStart.h"
#include "app/ExitSequence.h"
#include "app/MainWindow.h"
#include "app/SecondStartDetector.h"
#include "engine/NotificationBus.h"
#include "ui/platform/Window.h"

namespace Zorv::App {

class CMainWindowStandIn final : public Ui::CWindow,
                                 public IMainWindow,
                                 public IExitHost,
                                 public IEngineStartHost,
                                 public SecondApplicationStartDetector::ISecondApplicationStartDetector,
                                 private Engine::INotificationReceiver {
 public:
  static constexpr uint32_t kStayTimer = 900;
  // The reasons the exit is given.
  static constexpr uint32_t kExitReasonUser = 8;
  static constexpr uint32_t kExitReasonSession = 9;

  // `print`: one line of what the window would show.
  explicit CMainWindowStandIn(std::function<void(const std::string&)> print);
  ~CMainWindowStandIn() override;

  // The window, the engine and the detector; false when the engine did not
  // start (the program then ends).
  bool Initialise();
  // The desktop session ends: the exit without a question.
  void SessionEnds();

  // IMainWindow
  void StartLogon() override;
  void HandOverArrived(const SHandOver& handOver) override;

  // IExitHost
  void CancelVersionCheck() override {}
  void CancelWanTest() override {}
  int ConnectedOrHeldCalls() override { return 0; }
  int CallsInActiveView() override { return 0; }
  bool ConfirmExit(const std::string& question) override;
  void UnloadSkin() override {}
  void CountUsageEvent(uint32_t event) override;
  void SaveWindowPosition() override {}
  void HideLoggedOnUserInterface() override {}
  void StopMailContactsModule() override {}
  bool UnloadMailContactsModule(bool) override { return true; }
  void Logoff(uint32_t reason, const std::string& text) override;
  bool IsLoggedOff() override;
  void ClearSettings() override {}
  void StopControlInterface() override {}
  void EngineShutdown(int step, uint32_t reason, const std::string& text) override;
  void StopSocketEngine() override;
  void EndMainWindow() override;
  void SetTimer(uint32_t id, uint32_t intervalMs) override { Ui::CWindow::SetTimer(id, intervalMs); }
  void KillTimer(uint32_t id) override { Ui::CWindow::KillTimer(id); }
  void Invalidate() override {}

  // IEngineStartHost
  bool AskRestart(const std::string& text, const std::string& caption) override;
  bool RestartApplication() override;
  void RemoveTrayIcon() override {}
  void EndAfterFailedStart() override;

  // ISecondApplicationStartDetector
  void ISecondApplicationStartDetector_Detected(SecondApplicationStartDetector::CSecondApplicationStartDetector*,
                                                uintptr_t) override;

 protected:
  void OnTimer(uint32_t timerId) override;

 private:
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;
  void Print(const std::string& line);

  std::function<void(const std::string&)> print_;
  class CDeliveringBus;
  std::unique_ptr<CDeliveringBus> bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  std::unique_ptr<CEngineParts> engineParts_;
  CExitSequence exit_;
  SecondApplicationStartDetector::CSecondApplicationStartDetector* detector_ = nullptr;
  bool ended_ = false;
};

}  // namespace Zorv::App
