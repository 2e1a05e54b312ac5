// CBusyDlg: the common wait dialog. A view that starts a long operation
// runs it modally with a message; whoever completes the operation (a
// handler of the view, an engine callback, another thread) calls Finish
// with a result, and DoModal returns that result.
//
//   CBusyDlg busy(GetId());
//   busy.SetAbortTarget(GetId(), kAbortLogon);    // optional Abort button
//   StartLogon();                                 // completes with busy.Finish(code)
//   const int result = busy.DoModal("Registering...");
//
// Finish may be called from any thread, before DoModal (the dialog then
// shows for one poll of 250 ms) or during it (the dialog ends at once).
// The modal loop runs with the framework lock given up, so that the
// threads that will call Finish can take it. Enter and Escape do not close
// the dialog; kBusyEndMessage ends it with 1 whatever was stored.
// Everything but Finish runs on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ui/platform/DialogWindow.h"
#include "ui/skin/popups/KCBusyProgressCtrl.h"

namespace Zorv::Ui {

inline constexpr int kBusyDialogId = 175;
inline constexpr uint32_t kBusyEndMessage = kAppMessage + 1;

class CBusyDlg : public CDialogWindow {
 public:
  static constexpr uint32_t kPollTimer = 1;
  static constexpr uint32_t kPollMs = 250;
  static constexpr int kMessageId = 1075;
  static constexpr int kAnimationId = 1076;
  static constexpr int kAbortId = 1047;

  explicit CBusyDlg(WindowId parent = kNoWindow);
  ~CBusyDlg() override;

  void SetAbortTarget(WindowId target, uint32_t message);
  int DoModal(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Any thread.
  void Finish(int result);

  const std::string& GetMessage() const { return message_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& exchange) override;
  void OnTimer(uint32_t timerId) override;
  intptr_t OnMessage(SAppMessage& message) override;
  bool OnCommand(int controlId, int code, WindowId from) override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnDestroy() override;

 private:
  bool TakeDone();
  void OnAbort();

  std::atomic<int> result_{1};
  // The done event: auto-reset, so each Finish ends one modal run.
  std::atomic<bool> done_{false};
  // The dialog's window while it runs, so that Finish from another thread
  // can wake it instead of waiting for the next poll.
  std::atomic<WindowId> running_{kNoWindow};
  WindowId abortTarget_ = kNoWindow;
  uint32_t abortMessage_ = 0;
  std::string message_;
  CKCBusyProgressCtrl animation_;
};

}  // namespace Zorv::Ui
