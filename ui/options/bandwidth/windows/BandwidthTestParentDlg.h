// CBandwidthTestParentDlg: the bandwidth test's frame (template 1036), which
// the main window opens modally: the page in tab control 1692, Start,
// Abort and Close. While the page runs, a 250 ms timer enables Start again
// once it has finished or stopped; Close (also Enter and Escape) stops a
// running page first and ends once it has stopped.
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/options/bandwidth/windows/BandwidthTestDlg.h"
#include "ui/platform/DialogWindow.h"

namespace Zorv::Options {

class CBandwidthTestParentDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 1036;
  static constexpr int kTab = 1692, kStart = 1541, kAbort = 1047;
  static constexpr int kEmblem = 1047;
  static constexpr uint32_t kWatchTimer = 1, kCloseTimer = 2, kTimerMs = 250;

  CBandwidthTestParentDlg(Ui::WindowId parent, IBandwidthTestEnvironment& environment,
                          SBandwidthPageSettings settings = DefaultBandwidthPageSettings());
  ~CBandwidthTestParentDlg() override;

  // The window title once the frame opens.
  void SetTitle(const std::string& title) { title_ = title; }
  CBandwidthTestDlg& Page() { return page_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnTimer(uint32_t timerId) override;
  void OnOK() override { CloseWhenStopped(); }
  void OnCancel() override { CloseWhenStopped(); }
  bool OnPaint(Ui::CPainter& dc) override;

 private:
  bool PageAtRest() { return page_.IsFinished() || !page_.IsRunning() || page_.IsStopped(); }
  void CloseWhenStopped();

  CBandwidthTestDlg page_;
  std::string title_;
  Ui::CGdiImage band_;
  Ui::CGdiImage emblem_;
};

}  // namespace Zorv::Options
