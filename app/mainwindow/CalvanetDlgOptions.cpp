// The main window's options: the sheet over the window's own settings, and
// what the window does with them after OK.
#include "app/MainController.h"
#include "app/ProfileValues.h"
#include "app/ShellFolders.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainKeyInput.h"
#include "app/mainwindow/MainPanes.h"
#include "engine/Kernel.h"
#include "engine/brand/UserFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/options/OptionsSheet.h"

namespace Zorv::App {

// What the options reach of the window while they are open and after OK.
class CMainOptionsHost final : public Options::IOptionsHost {
 public:
  // Made on the stack for one showing of the options, so the window it refers to outlives it.
  explicit CMainOptionsHost(CCalvanetDlg& window) : w_(window) {}

  bool IsLoggedOn() override { return w_.IsLoggedOn(); }
  CContactRecord OwnProfile() override { return w_.controller_->OwnContact(); }
  bool ManualVtpGatewayEntryAllowed() override { return w_.Kernel().ManualVtpGatewayEntryAllowed(); }
  std::string GetManualVtpGateway() override { return w_.Kernel().GetManualVtpGateway(); }
  void SetManualVtpGateway(const std::string& address) override { w_.Kernel().SetManualVtpGateway(address); }
  bool IsCalltoProtocolRegistered() override { return w_.IsCalltoProtocolRegistered(); }
  bool RegisterCalltoProtocol(bool on) override { return w_.RegisterCalltoProtocol(on); }
  bool GetKeepChatHistory() override { return w_.GetKeepChatHistory(); }
  void SetKeepChatHistory(bool keep) override { w_.SetKeepChatHistory(keep); }
  void LeaveTopmost() override { w_.SetTopmost(false); }
  void RegisterHotKeys() override { w_.keyInput_->RegisterHotKeys(w_.controller_->UserSettings()); }
  void SetConnectionSpeed(int32_t speed) override {
    w_.SetConnectionSpeed(static_cast<uint32_t>(speed));
  }
  void SetLocalListeningPort(int port) override { w_.Kernel().SetLocalListeningPort(port); }
  void Logoff(uint32_t reason, const std::string& text) override { w_.Kernel().Logoff(reason, text); }
  void Logon() override {
    // Set before the engine is told to log on, so the limit already holds when the logon begins.
    w_.panes_->Sms().SetSingleMessageLimit(true);
    w_.Kernel().Logon();
  }
  void SetAutostart(bool on) override { w_.SetAutostart(on); }
  // The qualifier is needed: the bare name would find this method itself and recurse without end.
  void SetAutoPhonebook(bool on) override { App::SetAutoPhonebook(on); }
  void ShowMostUsed(bool show, int32_t count) override {
    // The pane learns whether and how many to show first, because the rebuild then adds the
    // contacts to it one by one.
    w_.panes_->Contacts().PrepareMostUsed(show, count);
    w_.RebuildMostUsed();
  }
  void SetCallDevices(const std::string& input, const std::string& output) override {
    // Reads the devices from the window's settings, not from the arguments, so the new names must
    // be stored there before this method is called.
    w_.NotifyControlDevices();
    w_.Kernel().SetCallDevices(input, output);
  }
  void SetClick2CallMode(bool on) override { w_.panes_->DirectCall().SetClick2CallMode(on); }
  bool ChangeProfile(CContactRecord& profile) override { return w_.Kernel().ChangeProfile(profile); }
  void UpdateCaption() override { w_.UpdateCaption(); }
  void SaveSettings() override { w_.SaveSettings(); }
  Options::SConnectionDetails ConnectionDetails() override {
    Options::SConnectionDetails d;
    Engine::CKernel& kernel = w_.Kernel();
    kernel.GetConnectionDetails(d.type, d.publicAddress, d.viaProxy, d.proxyAddress, d.natType);
    d.loggedOn = kernel.IsLoggedOn();
    return d;
  }
  std::vector<std::string> InputDeviceNames() override { return w_.InputDeviceNames(); }
  std::vector<std::string> OutputDeviceNames() override { return w_.OutputDeviceNames(); }
  std::string UserFolder() override {
    std::string folder;
    // The leading colons reach the global function. If it finds no folder, the result is an empty
    // string, whatever it left in the variable.
    return ::GetUserFolder(w_.credentials_->GetUsername(), folder) ? folder : std::string();
  }
  void EditProfile() override { w_.DisplayProfileDlg(); }
  std::string CurrentInputDevice() override {
    const SUserSettings& s = w_.controller_->UserSettings();
    // The same choice as NotifyControlDevices makes: with the speakerphone on, its own pair of
    // devices counts.
    return s.speakerPhone ? s.inputSpeakerPhone : s.input;
  }
  std::string CurrentOutputDevice() override {
    const SUserSettings& s = w_.controller_->UserSettings();
    return s.speakerPhone ? s.outputSpeakerPhone : s.output;
  }
  bool CustomWelcomeMessageFile(std::string& path) override { return w_.Kernel().GetCustomWelcomeMessageFile(path); }
  void WatchConnection(bool add, uintptr_t window, uint32_t message) override {
    w_.Kernel().RegisterNotifyWindow(add, window, message);
  }

 private:
  CCalvanetDlg& w_;
};

void CCalvanetDlg::DisplayOptionsV2(int page) {
  ZORV_TRACE("CCalvanetDlg::DisplayOptionsV2");
  // A hook that returns true has dealt with the request and no sheet opens; without a hook, or
  // when it returns false, the sheet follows.
  if (services_.options && services_.options(page)) return;
  CMainOptionsHost host(*this);
  // The profile and the host are declared ahead of the settings built on them, so they are
  // destroyed after them.
  CProfileValues profile;
  Options::COptionsSettings settings(controller_->UserSettings(), SettingsStore(), profile, host);
  // Taken once, so that loading and applying use the same account even if the credentials change
  // while the sheet is open.
  const std::string userName = credentials_->GetUsername();
  Options::SOptionsValues values = settings.Load(userName);
  int result = Ui::kIdCancel;
  {
    // The inner block destroys the sheet before any value is applied.
    Options::COptionsSheetV2 sheet(values, settings, host, &WindowBus(), GetId());
    sheet.SetRequestedPage(page);
    // Points to a local object, so it may be set only while the sheet runs; it is cleared before
    // the block ends, or it would be left dangling.
    openOptions_ = &sheet;
    result = sheet.DoModal();
    openOptions_ = nullptr;
  }
  // The exit may have run while the options were open.
  if (result != Ui::kIdOk || controller_->Exiting()) return;
  // Reached only after OK: a cancelled sheet leaves the settings as they were. The idle thresholds
  // come second, so that they follow the values just applied.
  settings.Apply(values, userName);
  ApplyIdleThresholds();
}

}  // namespace Zorv::App
