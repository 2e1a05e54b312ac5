// CSupportChatDlg: "Support chat" (template 1076), the look-up of another
// user by name over CSupportChatModel: the user name typed, and a status
// line that says whether the user exists and how present. The profile
// replies come to the dialog's id on the notification bus. Nothing in the
// program opens it yet; its result is the typed user name.
//
//   CSupportChatDlg dialog([&](const std::string& user, Engine::WindowId window, uint32_t message) {
//     return kernel.SendGetUserInfoMessage(user, window, message);
//   }, &bus, main.GetId());
//   if (dialog.DoModal() == Ui::kIdOk) use(dialog.userName);
//
// GUI thread only; DoModal gives the framework lock up while it runs.
#pragma once

#include <functional>

#include "engine/bus/NotificationBus.h"
#include "ui/platform/DialogWindow.h"
#include "ui/views/dialogs/SupportChatModel.h"

namespace Zorv::Views {

namespace SupportChat {
inline constexpr int kTemplate = 1076;
inline constexpr int kUserName = 1019;
inline constexpr int kStatus = 1726;
inline constexpr uint32_t kTimer = 1;
inline constexpr uint32_t kTimerPeriodMs = 100;
}  // namespace SupportChat

class CSupportChatDlg final : public Ui::CDialogWindow,
                              public Engine::INotificationReceiver,
                              private ISupportChatEngine {
 public:
  // The reply message on the bus (WM_APP).
  static constexpr uint32_t kReplyMessage = 0x8000;
  using SendUserInfo =
      std::function<std::string(const std::string& userName, Engine::WindowId window, uint32_t message)>;

  CSupportChatDlg(SendUserInfo send, Engine::CNotificationBus* bus, Ui::WindowId parent);
  ~CSupportChatDlg() override;

  CSupportChatModel& Model() { return model_; }
  int DoModal();
  // The timer's work (tests).
  void Tick();
  // The dialog's id on the bus (kNoWindow before its window exists).
  Engine::WindowId BusId() const { return busId_; }

  std::string userName;

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnTimer(uint32_t timerId) override;
  void OnDestroy() override;
  void DoDataExchange(Ui::CDataExchange& dx) override { dx.Text(SupportChat::kUserName, userName); }

 private:
  // ISupportChatEngine
  std::string SendGetUserInfo(const std::string& name) override;
  void Unregister();

  SendUserInfo send_;
  Engine::CNotificationBus* bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  CSupportChatModel model_{*this};
};

}  // namespace Zorv::Views
