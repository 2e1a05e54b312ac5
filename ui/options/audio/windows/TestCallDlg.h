// CTestCallDlg: the test-call page (template 1053) over CTestCallModel: the
// button "Make a free test call" / "Stop test call" and the call's status.
// The test call's news come to the page's own id on the notification bus.
// A wizard hosts it as one of its pages; IsBusy holds while a test call
// runs (a closing host calls Stop and waits for it).
//
// GUI thread only.
#pragma once

#include <memory>

#include "engine/bus/NotificationBus.h"
#include "ui/options/audio/TestCallModel.h"
#include "ui/skin/base/ChildDialog.h"
#include "ui/skin/controls/MyEditCtrl.h"

namespace Zorv::Options {

class CTestCallDlg final : public Ui::CChildDialog, public ITestCallView, public Engine::INotificationReceiver {
 public:
  static constexpr uint32_t kCallMessage = 0x8000 + 0;

  CTestCallDlg(Ui::WindowId parent, ITestCallHost& host, Engine::CKernel& kernel, Calls::SCallEnvironment& env,
               Engine::CNotificationBus& bus);
  ~CTestCallDlg() override;

  CTestCallModel* Model() { return model_.get(); }

  void Stop() override;
  bool CanLeave(bool backwards) override { return !model_ || model_->OnPageLeave(backwards); }
  bool IsBusy() override { return model_ && model_->IsRunning(); }

  // ITestCallView
  void SetStatus(const std::string& text) override;
  void ShowStatus(bool show) override { ShowItem(TestCall::kStatus, show); }
  void EnableButton(bool enable) override { EnableItem(TestCall::kButton, enable); }
  void SetButtonText(const std::string& text) override { SetItemText(TestCall::kButton, text); }
  void MessageBox(const std::string& text) override;

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnDestroy() override;

 private:
  ITestCallHost& host_;
  Engine::CKernel& kernel_;
  Calls::SCallEnvironment& env_;
  Engine::CNotificationBus& bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  Ui::CMyEditCtrl status_;
  std::unique_ptr<CTestCallModel> model_;
};

}  // namespace Zorv::Options
