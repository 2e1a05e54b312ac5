// CMainDlg: the hidden owner window. It is the application's main window
// as the window layer counts windows, but the user never sees it: an empty
// dialog (template 798) that makes the real main window from its
// initialisation and lives as long as the message loop, so the visible main
// window can hide to the tray or be made again without ending the program.
//
//   CMainDlg owner;
//   owner.Create();           // OnInitDialog: CreateMainWindow() (app/MainWindow.h), timer 1
//
// Enter and Escape do nothing. A show after the first (which the
// application object makes) is unexpected: it is reported silently and the
// window hides again at once; every 10 s timer 1 hides it again anyway.
//
// GUI thread only.
#pragma once

#include <functional>

#include "ui/platform/DialogWindow.h"

namespace Zorv::App {

class CMainDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 798;
  static constexpr uint32_t kHideTimer = 1;
  static constexpr uint32_t kHideTimerMs = 10000;

  // `reportShownAgain`: the silent report of an unexpected show; nullptr:
  // the problem report "Hidden dialog shown".
  explicit CMainDlg(std::function<void()> reportShownAgain = nullptr);
  ~CMainDlg() override;

  // The first show and hide the application object makes, at (0, 0) with no size.
  void ShowAndHideOnce();
  // Whether it has been shown once, process-wide.
  static bool HasBeenShown();

 protected:
  bool OnInitDialog() override;
  void OnShowWindow(bool shown) override;
  void OnTimer(uint32_t timerId) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override { return true; }

 private:
  std::function<void()> reportShownAgain_;
};

}  // namespace Zorv::App
