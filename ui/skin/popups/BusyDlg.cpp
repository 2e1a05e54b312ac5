#include "ui/skin/popups/BusyDlg.h"

#include <cstdarg>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/platform/StringTable.h"

namespace Zorv::Ui {

namespace {

// Posted by Finish to a running dialog: look at the done flag now.
constexpr uint32_t kWakeMessage = kAppMessage + 2;

}  // namespace

CBusyDlg::CBusyDlg(WindowId parent) : CDialogWindow(kBusyDialogId, parent), animation_(20) {}

CBusyDlg::~CBusyDlg() { animation_.EndAnimation(); }

void CBusyDlg::SetAbortTarget(WindowId target, uint32_t message) {
  abortTarget_ = target;
  abortMessage_ = message;
}

int CBusyDlg::DoModal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  message_ = Platform::FormatV(format, args);
  va_end(args);
  ZORV_TRACE("%s", "CBusyDlg::DoModal");
  ZORV_TRACE_SCOPE();
  Ng::CFrameworkUnlock unlock;
  return CDialogWindow::DoModal();
}

void CBusyDlg::Finish(int result) {
  result_ = result;
  done_ = true;
  const WindowId window = running_;
  if (window != kNoWindow) PostAppMessage(window, kWakeMessage);
}

bool CBusyDlg::TakeDone() { return done_.exchange(false); }

void CBusyDlg::DoDataExchange(CDataExchange& exchange) { exchange.Text(kMessageId, message_); }

bool CBusyDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  UpdateData(false);
  TranslateWindow(GetId(), false);
  SetTimer(kPollTimer, kPollMs);
  // The looping animation: a block running round and round.
  if (animation_.SubclassItem(kAnimationId, GetId())) {
    animation_.SetMotion(CKCBusyProgressCtrl::kLoopForward);
    animation_.Rewind();
    animation_.BeginAnimation();
  }
  if (abortTarget_ != kNoWindow && abortMessage_ != 0) ShowItem(kAbortId, true);
  running_ = GetId();
  return true;
}

void CBusyDlg::OnTimer(uint32_t timerId) {
  if (timerId != kPollTimer || !TakeDone()) return;
  KillTimer(kPollTimer);
  EndDialog(result_);
}

intptr_t CBusyDlg::OnMessage(SAppMessage& message) {
  if (message.message == kBusyEndMessage) {
    EndDialog(1);
    return 0;
  }
  // A Finish that came before the dialog showed waits for the first poll,
  // as the dialog is meant to be seen at least that long.
  if (message.message == kWakeMessage) OnTimer(kPollTimer);
  return 0;
}

bool CBusyDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == kAbortId) {
    OnAbort();
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CBusyDlg::OnAbort() {
  EnableItem(kAbortId, false);
  SendNotifyAppMessage(abortTarget_, abortMessage_);
}

void CBusyDlg::OnDestroy() {
  running_ = kNoWindow;
  animation_.EndAnimation();
  CDialogWindow::OnDestroy();
}

}  // namespace Zorv::Ui
