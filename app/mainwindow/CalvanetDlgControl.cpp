// The main window's control interface: started with the window unless the
// switch "novoipapi" is given, stopped by the exit before the engine goes.
#include "app/CommandLineSwitches.h"
#include "app/WindowTimerTable.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainControl.h"
#include "app/mainwindow/MainKeyInput.h"
#include "app/mainwindow/MainPanes.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/contacts/ContactRecord.h"
#include "framework/trace/Trace.h"
#include "ui/views/calls/ChildDlgDirectCall.h"

namespace Zorv::App {

namespace {

// The host's device indexes that set a name: the speakerphone output and
// input, the output and the input.
constexpr uint32_t kSetOutputSpeakerPhone = 1;
constexpr uint32_t kSetInputSpeakerPhone = 3;
constexpr uint32_t kSetOutput = 5;
constexpr uint32_t kSetInput = 7;

}  // namespace

void CCalvanetDlg::StartControlInterface() {
  if (App::HasCommandLineSwitch("novoipapi")) return;
  SMainControlActions a;
  a.hideToTray = [this] { HideToTray(); };
  a.startTimer = [this](uint32_t id) { controller_->Timers().Set(id, WindowTimer::kControlCommandMs); };
  a.pressKey = [this](uint32_t key) {
    if (keyInput_) keyInput_->HandleApiChar(key);
  };
  a.setDialText = [this](const std::string& text) { controller_->SetDialText(text); };
  a.dialText = [this] { return controller_->GetDialText(); };
  a.currentTab = [this] { return static_cast<uint32_t>(controller_->GetCurrentTab()); };
  a.dial = [this](uint32_t type, const std::string& target, bool isContact, bool direct, int& callId) {
    // A direct call goes from the own number the program set, when it set
    // one; it is stored for the pane only a moment later (timer 35).
    return controller_->Dial1(type, target, isContact, true, &callId, false, direct, direct ? directFrom_ : "");
  };
  a.directCallNumbers = [this](const std::string& to, const std::string& from) {
    // Each number goes to the pane a moment later, once it was handed over.
    if (to != directTo_) {
      directTo_ = to;
      controller_->Timers().Set(WindowTimer::kClick2CallNumber, WindowTimer::kControlCommandMs);
    }
    if (from != directFrom_) {
      directFrom_ = from;
      controller_->Timers().Set(WindowTimer::kClick2CallCallerId, WindowTimer::kControlCommandMs);
    }
  };
  a.sendSms = [this](const std::string& recipients, const std::string& originator, const std::string& text) {
    return windowMessages_->Messages().SendSms(recipients, "", originator, text);
  };
  a.setUserStatus = [this](int32_t status, bool forgetPassword) { OnControlUserStatus(status, forgetPassword); };
  a.ownProfile = [this](CContactRecord& profile) {
    if (!Kernel().IsLoggedOn()) return false;
    profile = controller_->OwnContact();
    profile.presenceStatus = controller_->GetOwnStatus();
    return true;
  };
  control_ = std::make_unique<CMainControl>(GetId(), WindowBus(), Kernel(), std::move(a),
                                            CMainController::kCallMessage);
  const bool compatible = App::HasCommandLineSwitch("skypeapi");
  const std::string socket = services_.controlSocket.empty()
                                 ? Control::CVoipAPI::DefaultSocketPath(Engine::GetProductName(), compatible)
                                 : services_.controlSocket;
  if (!control_->Start(compatible, socket)) {
    ZORV_TRACE("CCalvanetDlg::StartControlInterface - the control interface does not listen at %s", socket.c_str());
    control_.reset();
    return;
  }
  controller_->SetControlNotices(&control_->Notices());
  // The host answers for the devices the window uses.
  const SUserSettings& values = userSettings_.Values();
  CControlHost& host = control_->Host();
  for (auto [index, name] : {std::pair{kSetOutputSpeakerPhone, values.outputSpeakerPhone},
                             std::pair{kSetInputSpeakerPhone, values.inputSpeakerPhone},
                             std::pair{kSetOutput, values.output}, std::pair{kSetInput, values.input}}) {
    host.AudioDevice(index, name);
  }
  NotifyControlDevices();
}

void CCalvanetDlg::NotifyControlDevices() {
  if (!control_) return;
  const SUserSettings& values = userSettings_.Values();
  if (values.speakerPhone) {
    control_->NotifyAudioDevices(values.inputSpeakerPhone, values.outputSpeakerPhone, true);
  } else {
    control_->NotifyAudioDevices(values.input, values.output, false);
  }
}

void CCalvanetDlg::NotifyControlStatus(int32_t status) {
  if (control_) control_->NotifyOwnStatus(status);
}

void CCalvanetDlg::ShowClick2CallNumber() {
  controller_->ShowTab(Tab::kDirectCall);
  if (Views::CChildDlgDirectCall* pane = panes_->DirectCallPane(); pane != nullptr) {
    pane->Model().SetDestinationNumber(directTo_);
  }
}

void CCalvanetDlg::ShowClick2CallCallerId() {
  controller_->ShowTab(Tab::kDirectCall);
  controller_->WriteClick2CallNumber(directFrom_);
  if (Views::CChildDlgDirectCall* pane = panes_->DirectCallPane(); pane != nullptr) {
    pane->Model().SetClick2CallMode(IsLoggedOn());
  }
}

void CCalvanetDlg::StopControlInterface() {
  if (control_) control_->Stop();
}

}  // namespace Zorv::App
