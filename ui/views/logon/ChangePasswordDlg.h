// CChangePasswordDlg: the modal "Change password" dialog (template 725)
// over CChangePasswordModel: three password fields, OK and Cancel; while
// the service's answer is awaited every control is grey and neither OK nor
// Cancel nor closing the window ends it. The engine's answer comes to the
// dialog's id on the notification bus.
//
//   CChangePasswordDlg dialog(kernel, credentials, &bus, main.GetId());
//   dialog.DoModal();
//
// GUI thread only; DoModal gives the framework lock up while it runs.
#pragma once

#include "engine/bus/NotificationBus.h"
#include "ui/skin/base/CaptionDialog.h"
#include "ui/views/model/ChangePasswordModel.h"

namespace Zorv::Views {

class CChangePasswordDlg final : public Ui::CCaptionDialog,
                                 public IChangePasswordWindow,
                                 public Engine::INotificationReceiver {
 public:
  CChangePasswordDlg(Engine::CKernel& kernel, CLoginCredentials& credentials, Engine::CNotificationBus* bus,
                     Ui::WindowId parent);
  ~CChangePasswordDlg() override;

  CChangePasswordModel& Model() { return model_; }
  int DoModal();

  // IChangePasswordWindow
  void Refresh() override;
  int MessageBox(const std::string& text, uint32_t style) override;
  void EndDialog(int result) override;

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override { model_.OnOk(); }
  void OnCancel() override;
  void OnDestroy() override;

 private:
  CChangePasswordModel model_;
  Engine::CNotificationBus* bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  bool updating_ = false;
};

}  // namespace Zorv::Views
