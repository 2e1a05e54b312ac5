// CLiveUpdateDlg: the "Live Update" dialog (template 1120) over the live
// update's flow (update/LiveUpdate.h): the status text in a band at the top
// with its icon, one row per file (name, old and new version, progress),
// Cancel (which becomes Close), "Update Now" and "Restart Now", and timer 1
// for the countdown to the restart. Enter and Escape do nothing.
//
//   CLiveUpdateDlg dialog(host, main.GetId());
//   dialog.ShowModal(false, VersionChecker::vcirManualCalled);
//
// The flow's results reach the dialog as posted messages (any thread), so
// the controls are touched on the GUI thread only. GUI thread only;
// ShowModal gives the framework lock up while it runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/DialogWindow.h"
#include "ui/platform/StaticWindow.h"
#include "update/LiveUpdate.h"

namespace Zorv::Views {

namespace LiveUpdate {
inline constexpr int kTemplate = 1120;
inline constexpr int kFileList = 1744;
inline constexpr int kStatusImage = 1698;
inline constexpr int kCancel = 1047;
inline constexpr int kUpdateNow = 1673;
inline constexpr int kRestartNow = 1746;
}  // namespace LiveUpdate

// What the dialog needs of the program.
struct SLiveUpdateHost {
  std::function<std::string()> userName;
  std::function<bool()> hasActiveCalls;
  // Starts the program again; false when it could not start. The program
  // then ends this process (the dialog has ended with restarted true).
  std::function<bool()> restartProgram;
  // Language files and skins the update put into the user's folders: the
  // program takes them into use.
  std::function<void(const std::vector<std::string>&)> dataFilesUpdated;
};

class CLiveUpdateDlg final : public Ui::CDialogWindow, public Update::ILiveUpdateWindow {
 public:
  // `checker` and `wrapper` nullptr: the process's.
  CLiveUpdateDlg(SLiveUpdateHost host, Ui::WindowId parent, VersionChecker::CVersionChecker* checker = nullptr,
                 Vtp::CWebRequestVtpWrapper* wrapper = nullptr);
  ~CLiveUpdateDlg() override;

  // Whether a live-update dialog is open in the process (the main window
  // opens one only while none is).
  static bool IsShown();
  // Runs the dialog modally; true when the program is to restart.
  bool ShowModal(bool autoUpdate, int32_t reason);
  // A modeless window that starts its flow at once (tests).
  bool CreateAndStart(bool autoUpdate, int32_t reason);

  Update::CLiveUpdate& Flow() { return *flow_; }
  const std::string& StatusText() const { return status_; }
  Update::EStatus StatusKind() const { return kind_; }
  bool Restarted() const { return restarted_; }

  // Update::ILiveUpdateWindow
  void PostToGui(std::function<void()> work) override;
  std::string Text(int32_t id) override;
  std::string UserName() override;
  bool HasActiveCalls() override;
  bool RestartProgram() override;
  void SetStatus(Update::EStatus status, const std::string& text) override;
  void AddRow(const std::string& name, const std::string& oldVersion, const std::string& newVersion) override;
  void SetRowProgress(size_t row, const std::string& text) override;
  void ShowUpdateNow(bool shown) override;
  void ShowRestartNow(bool shown) override;
  void SetCancelButton(const std::string& text, bool enabled) override;
  void StartCountdownTimer() override;
  void StopCountdownTimer() override;
  void EndDialog(bool restarted) override;
  void DataFilesUpdated(const std::vector<std::string>& paths) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnTimer(uint32_t timerId) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  bool OnPaint(Ui::CPainter& painter) override;
  void OnDestroy() override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  static constexpr uint32_t kCountdownTimer = 1;

  class CStatusIcon final : public Ui::CStaticWindow {
   public:
    Update::EStatus kind = Update::EStatus::Progress;

   protected:
    bool OnPaint(Ui::CPainter& painter) override;
  };

  SLiveUpdateHost host_;
  std::unique_ptr<Update::CLiveUpdate> flow_;
  CStatusIcon icon_;
  std::string status_;
  Update::EStatus kind_ = Update::EStatus::Progress;
  bool autoUpdate_ = false;
  int32_t reason_ = VersionChecker::vcirManualCalled;
  bool restarted_ = false;
};

}  // namespace Zorv::Views
