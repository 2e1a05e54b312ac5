/*
 * Connects the test-call page's window to its model: button clicks, page leaving and bus
 * notifications go in, and status text and message boxes come out through the view calls.
 * OnInitDialog creates the model, so the other methods check for it first.
 */
#include "ui/options/audio/windows/TestCallDlg.h"

#include "engine/brand/LabelInfo.h"
#include "ui/platform/Application.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Options {

using namespace Ui;

CTestCallDlg::CTestCallDlg(WindowId parent, ITestCallHost& host, Engine::CKernel& kernel, Calls::SCallEnvironment& env,
                           Engine::CNotificationBus& bus)
    : CChildDialog(TestCall::kTemplate, parent), host_(host), kernel_(kernel), env_(env), bus_(bus) {}

CTestCallDlg::~CTestCallDlg() {
  // The call ends before the page goes (its news then find no page).
  model_.reset();
  // A page whose OnInitDialog never ran has no bus id to give back.
  if (busId_ != Engine::kNoWindow) bus_.Unregister(busId_);
}

bool CTestCallDlg::OnInitDialog() {
  CChildDialog::OnInitDialog();
  TranslateWindow(GetId(), false);
  status_.SubclassItem(TestCall::kStatus, GetId());
  // Registration comes first because the model is built with busId_. Both checks keep a second
  // initialisation from registering or building again.
  if (busId_ == Engine::kNoWindow) busId_ = bus_.Register(this);
  if (!model_) model_ = std::make_unique<CTestCallModel>(*this, host_, kernel_, env_, busId_, kCallMessage);
  return true;
}

void CTestCallDlg::OnDestroy() {
  // The answer is ignored: the window is already going and cannot be held.
  if (model_) model_->OnPageLeave(false);
  CChildDialog::OnDestroy();
}

void CTestCallDlg::Stop() {
  if (model_) model_->Stop();
}

bool CTestCallDlg::OnCommand(int controlId, int code, WindowId from) {
  if (controlId == TestCall::kButton && code == kNotifyClicked) {
    if (model_) model_->OnButton();
    return true;
  }
  return CChildDialog::OnCommand(controlId, code, from);
}

void CTestCallDlg::SetStatus(const std::string& text) {
  // Text that comes before OnInitDialog attaches the control is dropped.
  if (status_.HasWindow()) status_.SetText(text);
}

void CTestCallDlg::MessageBox(const std::string& text) {
  ShowMessageBox(GetId(), text, Engine::GetProductName(), kMbOk);
}

void CTestCallDlg::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message == kCallMessage && model_) model_->OnCallMessage(notification.wParam, notification.lParam);
}

}  // namespace Zorv::Options
