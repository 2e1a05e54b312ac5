/*
 * Joins the look-up model to a window, a notification bus and a timer. An edit of the name goes to
 * the model, which calls back into SendGetUserInfo; the request carries the dialog's bus id, so
 * its reply arrives in Receive and returns to the model. The timer then moves the newest status
 * text to the window. Requests can go out only while the dialog is registered on the bus.
 */
#include "ui/views/dialogs/SupportChatDlg.h"

#include "framework/lock/FrameworkLock.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {

using namespace Ui;
namespace Id = SupportChat;

CSupportChatDlg::CSupportChatDlg(SendUserInfo send, Engine::CNotificationBus* bus, WindowId parent)
    : CDialogWindow(Id::kTemplate, parent), send_(std::move(send)), bus_(bus) {}

CSupportChatDlg::~CSupportChatDlg() { Unregister(); }

void CSupportChatDlg::Unregister() {
  // OnDestroy and the destructor both come here; the id reset below makes the second call do
  // nothing.
  if (bus_ != nullptr && busId_ != Engine::kNoWindow) bus_->Unregister(busId_);
  busId_ = Engine::kNoWindow;
}

int CSupportChatDlg::DoModal() {
  Ng::CFrameworkUnlock unlock;
  return CDialogWindow::DoModal();
}

bool CSupportChatDlg::OnInitDialog() {
  CDialogWindow::OnInitDialog();
  TranslateWindow(GetId(), false);
  if (bus_ != nullptr) busId_ = bus_->Register(this);
  SetTimer(Id::kTimer, Id::kTimerPeriodMs);
  return true;
}

void CSupportChatDlg::OnDestroy() {
  Unregister();
  CDialogWindow::OnDestroy();
}

std::string CSupportChatDlg::SendGetUserInfo(const std::string& name) {
  // Without a bus id a reply could not be addressed to this dialog. The empty query id returned
  // makes the model ignore replies.
  if (!send_ || busId_ == Engine::kNoWindow) return {};
  return send_(name, busId_, kReplyMessage);
}

bool CSupportChatDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == Id::kUserName && code == kNotifyEditChange) {
    // Copies the edit's text into userName first, so the model gets the current text.
    UpdateData(true);
    model_.OnUserNameChange(userName);
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

void CSupportChatDlg::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kReplyMessage) return;
  // A request that timed out comes without a reply: the status stays.
  const auto* reply = Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get());
  if (reply != nullptr) model_.OnReply(reply->m_tWindowMsgV1.Guid, *reply);
}

void CSupportChatDlg::Tick() {
  if (std::optional<std::string> status = model_.TakeStatus()) SetItemText(Id::kStatus, *status);
}

void CSupportChatDlg::OnTimer(uint32_t timerId) {
  if (timerId == Id::kTimer) Tick();
}

}  // namespace Zorv::Views
