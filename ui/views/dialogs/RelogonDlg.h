// CRelogonDlg: the reconnect dialog (template 809) over CRelogonModel: the
// number of logon attempts, the countdown to the next one and a status
// line, with "Retry now" and "Cancel". The main window runs it while the
// engine waits to log on again (only with the command-line switch "rd"),
// sets its countdown again for each later announcement and ends it when
// the engine closes it.
//
//   CRelogonDlg dialog(engine, main.GetId());
//   dialog.SetNextAttempt(ms, kernel.GetConnectionAttemptCount());
//   dialog.DoModal();                   // Cancel or EndDialog(kIdOk) ends it
//
// Enter, Escape and closing the window leave it open: the only ways out
// are Cancel (which logs off) and the engine's close announcement.
// GUI thread only; DoModal gives the framework lock up while it runs.
#pragma once

#include "ui/platform/DialogWindow.h"
#include "ui/views/dialogs/RelogonModel.h"

namespace Zorv::Views {

namespace Relogon {
inline constexpr int kTemplate = 809;
inline constexpr int kCountdown = 1404;
inline constexpr int kAttempts = 1405;
inline constexpr int kStatus = 1322;
inline constexpr int kRetryNow = 1047;
inline constexpr int kCancel = 1021;
}  // namespace Relogon

class CRelogonDlg final : public Ui::CDialogWindow {
 public:
  CRelogonDlg(IRelogonEngine& engine, Ui::WindowId parent, Platform::IClock* clock = nullptr)
      : CDialogWindow(Relogon::kTemplate, parent), model_(engine, clock) {}

  CRelogonModel& Model() { return model_; }
  // An announcement of the engine; before the window exists it only
  // stores the time and count, which OnInitDialog then shows.
  void SetNextAttempt(uint32_t delayMs, uint32_t attempts);
  int DoModal();
  // The timer's work (also for tests on a fake clock).
  void Tick();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnTimer(uint32_t timerId) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override { return true; }
  // Enter would press the default Retry now: it answers OK, which does
  // nothing here, as Escape does.
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void DoDataExchange(Ui::CDataExchange& dx) override;

 private:
  void Show();

  CRelogonModel model_;
  // Copies the exchange writes from (it takes non-const strings).
  std::string countdown_, attempts_, status_;
};

}  // namespace Zorv::Views
