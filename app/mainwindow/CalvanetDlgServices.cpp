// What the main window's timers and settings ask of the window beyond its
// controls: the weekly report, the user server's statistics, the WAN test,
// the call-quality indicator, the notices near the tray, the command line's
// hand-over after the logon, the desktop entries for autostart and links,
// the machine's devices and the connection speed; the dial field's price,
// the account page's token and the banner; and the window's side of chat,
// speed dial, display pictures and the version check.
#include <QCoreApplication>
#include <QCursor>
#include <QToolTip>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <ctime>

#include "app/CalvanetApp.h"
#include "app/CommandLineSwitches.h"
#include "app/DesktopIntegration.h"
#include "app/HandOver.h"
#include "app/SettingsCalvanet.h"
#include "app/UsageStatistics.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainImport.h"
#include "app/mainwindow/MainVersionCheck.h"
#include "app/mainwindow/MainPanes.h"
#include "app/mainwindow/MainServiceReplies.h"
#include "engine/contacts/ContactStore.h"
#include "engine/brand/QueryText.h"
#include "ui/skin/controls/SkinControl.h"
#include "ui/platform/Window.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "audio/VoipTransport.h"
#include "audio/devices/AudioDeviceList.h"
#include "calls/CallKernel.h"
#include "engine/Kernel.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/brand/UserFolders.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "engine/contacts/MostUsedContacts.h"
#include "engine/history/HistoryList.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/platform/AppMessage.h"
#include "ui/platform/StringTable.h"
#include "ui/views/chat/ChatDlg.h"
#include "ui/views/verification/VerifyWizard.h"

namespace Zorv::App {

namespace {

// What the calls read on their own threads.
std::atomic<uint32_t> gConnectionSpeed{0};

std::vector<std::string> DeviceNames(bool input) {
  Audio::CAudioDeviceList list;
  if (input) {
    list.GetInputDevices();
  } else {
    list.GetOutputDevices();
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < list.GetCount(); ++i) names.push_back(list.GetName(i));
  return names;
}

}  // namespace

// ---- Dialog keys: Enter and Escape never close the main window.

void CCalvanetDlg::OnOK() { ZORV_TRACE("CCalvanetDlg::OnOK - the main window stays"); }

void CCalvanetDlg::OnCancel() { ZORV_TRACE("CCalvanetDlg::OnCancel - the main window stays"); }

// ---- The frame

void CCalvanetDlg::SetResizable(bool resizable) {
  ZORV_TRACE("CCalvanetDlg::SetResizable - %s: the frame keeps the skin's sizes", resizable ? "on" : "off");
}

void CCalvanetDlg::UpdateDataFromControls() {
  // Nothing to copy: the window reads its controls where it uses them.
}

// ---- Timer 13: the weekly report

CUsageStatistics* CCalvanetDlg::Statistics() {
  if (services_.statistics != nullptr) return services_.statistics;
  return TheApp() != nullptr ? &TheApp()->Statistics() : nullptr;
}

void CCalvanetDlg::SendWeeklyReportIfDue() {
  CUsageStatistics* statistics = Statistics();
  if (statistics == nullptr) {
    ZORV_TRACE("CCalvanetDlg::SendWeeklyReportIfDue - no usage statistics are kept");
    return;
  }
  statistics->SendWeeklyReportIfDue(IsLoggedOn(), [this](const Engine::SUsageCounters& counters) {
    Kernel().SendStatsMessage(counters);
  });
}

// ---- Timer 40: the user server's statistics

void CCalvanetDlg::SendUsStatsRequest() { Kernel().SendUSStatsRequest(); }

// ---- Timer 42: the WAN test

bool CCalvanetDlg::IsWanTestEnabled() {
  return services_.controller.webConfig ? services_.controller.webConfig().wanTestingEnabled
                                        : CWebConfig::GetInstance().IsWanTestingEnabled();
}

bool CCalvanetDlg::IsWanTestRunning() { return controller_->PendingWanTest() != 0; }

void CCalvanetDlg::StartWanTest() { controller_->StartWanTest(); }

void CCalvanetDlg::ForgetBestWanNumber() { SettingsStore().SetCashedBestWanNumber(-1); }

uintptr_t CCalvanetDlg::Start() {
  WanTest::WanTestRef test = nullptr;
  WanTest::CWanTest::GetInstance().Start(this, 0, test);
  return reinterpret_cast<uintptr_t>(test);
}

void CCalvanetDlg::Cancel(uintptr_t handle) {
  WanTest::CWanTest::GetInstance().Cancel(reinterpret_cast<WanTest::WanTestRef>(handle));
}

void CCalvanetDlg::IWanTestFailed(uintptr_t, const std::string& text) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::IWanTestFailed - %s", text.c_str());
  controller_->ForgetWanTest();
}

void CCalvanetDlg::IWanTestSuccess(uintptr_t, int32_t wanNumber) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::IWanTestSuccess - WAN %d", wanNumber);
  controller_->ForgetWanTest();
  SettingsStore().SetCashedBestWanNumber(wanNumber);
}

// ---- Timer 38: the call-quality indicator

int CCalvanetDlg::FindConnectedCall() { return engineStarted_ ? Kernel().FindConnectedCall() : -1; }

bool CCalvanetDlg::GetCallQuality(int callId, int& quality) {
  Audio::VoiceEngineStatistics statistics;
  if (!Kernel().GetCallStatistics(callId, &statistics)) return false;
  quality = statistics.qualityLevel;
  return true;
}

// ---- Timer 50: the command line's number or SMS, once logged on

void CCalvanetDlg::RunCommandLineHandOver() {
  // Once per process: a later logon hands nothing over again.
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  const std::optional<SHandOver> handOver = HandOverFromCommandLine(Engine::CCommandLine::Process());
  if (!handOver) return;
  ZORV_TRACE("CCalvanetDlg::RunCommandLineHandOver - %s", handOver->kind == EHandOver::kSms ? "an SMS" : "a number");
  HandOverArrived(*handOver);
}

// ---- Timer 52: the voicemail notice

void CCalvanetDlg::ShowVoicemailNotice() {
  parts_->popups.ShowText(ITrayPopups::kVoicemail,
                          LoadTranslatedString(315, "You have received a new voicemail message."), "");
}

// ---- Timer 39: the most-used contacts

void CCalvanetDlg::RebuildMostUsed() {
  if (!engineStarted_) return;
  CMostUsedContacts& mostUsed = Kernel().GetMostUsedContacts();
  CMostUsedContacts::TPosition at;
  uint32_t total = 0;
  TMostUsedContact entry;
  for (bool ok = mostUsed.GetFirst(at, total, entry); ok; ok = mostUsed.GetNext(at, total, entry)) {
    panes_->Contacts().AddMostUsedContact(entry.destination, entry.destinationType);
  }
}

// ---- The message notice

void CCalvanetDlg::ShowNextUnreadMessage() {
  if (!engineStarted_) return;
  Ng::CFrameworkLock lock;
  uint32_t id = 0;
  const CQueuedMessageItem* message = Kernel().GetHistoryList().GetFirstUnreadQueuedMessage(id);
  if (message == nullptr) return;
  shownMessageId_ = id;
  parts_->popups.ShowText(ITrayPopups::kMessage, message->message, message->sender);
}

// ---- What the calls ask of the window (the automatic phonebook comes with
// the add-contact dialog)

void CCalvanetDlg::SetCallHooks(bool on) {
  if (!on) {
    Calls::SetCallWindowHooks({});
    return;
  }
  Calls::SCallWindowHooks hooks;
  const Ui::WindowId window = GetId();
  // The calls run on the engine's threads: the window does the work on its
  // own, when it is still there.
  hooks.startVoiceMailNoticeTimer = [window] { Ui::PostAppMessage(window, kVoicemailNoticeMessage); };
  hooks.countUsageEvent = [window](uint32_t event) { Ui::PostAppMessage(window, kCallUsageEventMessage, event); };
  hooks.connectionSpeed = [] { return gConnectionSpeed.load(); };
  Calls::SetCallWindowHooks(hooks);
}

// ---- The settings' effects (app/UserSettings.h)

void CCalvanetDlg::RefillDeviceLists() {
  inputDevices_ = DeviceNames(true);
  outputDevices_ = DeviceNames(false);
}

std::vector<std::string> CCalvanetDlg::InputDeviceNames() {
  RefillDeviceLists();
  return inputDevices_;
}

std::vector<std::string> CCalvanetDlg::OutputDeviceNames() {
  RefillDeviceLists();
  return outputDevices_;
}

void CCalvanetDlg::SetConnectionSpeed(uint32_t speed) {
  connectionSpeed_ = speed;
  gConnectionSpeed = speed;
  // Before the engine runs it takes the speed as it starts.
  if (engineStarted_) Kernel().SetConnectionSpeed(static_cast<int32_t>(speed));
}

void CCalvanetDlg::SetAutostart(bool on) { App::SetAutostart(on); }

bool CCalvanetDlg::IsCalltoProtocolRegistered() { return App::IsCalltoProtocolRegistered(); }

bool CCalvanetDlg::RegisterCalltoProtocol(bool registerIt) { return App::RegisterCalltoProtocol(registerIt); }

// ---- The dial field's price and the account page

void CCalvanetDlg::MakeServiceReplies() {
  SMainServiceHooks hooks;
  hooks.kernel = [this]() -> Engine::CKernel& { return Kernel(); };
  hooks.userName = [this] { return credentials_->GetUsername(); };
  hooks.country = [this] { return controller_->OwnContact().country; };
  hooks.dialText = [this] {
    std::string text;
    ReadDialText(text);
    return text;
  };
  hooks.isContactNumber = [this](const std::string& number) {
    std::string name;
    uint32_t kind = 0;
    bool ambiguous = false;
    return Kernel().GetContactStore().FindContactByNumber(number, controller_->OwnContact().country, name, kind,
                                                          ambiguous, false);
  };
  hooks.openUrl = [this](const std::string& url) { Open(url); };
  hooks.accountPageTimer = [this](bool on) {
    if (on) {
      controller_->Timers().Set(WindowTimer::kAccountPage, CMainServiceReplies::kAccountPageTimerMs);
    } else {
      controller_->Timers().Kill(WindowTimer::kAccountPage);
    }
  };
  hooks.tariffChanged = [this] { ShowTariffAgain(); };
  serviceReplies_ = std::make_unique<CMainServiceReplies>(WindowBus(), std::move(hooks));
}

void CCalvanetDlg::OnPointerOverControl(int controlId) {
  if (controlId != 1029 || serviceReplies_ == nullptr || !engineStarted_) return;
  const CWebConfigValues web =
      services_.controller.webConfig ? services_.controller.webConfig() : CWebConfig::GetInstance().GetValues();
  if (!web.requestChargeInfo) {
    serviceReplies_->ClearTariffText();
    return;
  }
  QWidget* connect = Ui::WidgetOf(GetItem(1029));
  if (connect == nullptr || !connect->isEnabled() || !controller_->IsDialTextChanged()) return;
  serviceReplies_->ClearTariffText();
  serviceReplies_->RequestChargeInfoForNumber();
  controller_->ClearDialTextChanged();
}

void CCalvanetDlg::ShowTariffAgain() {
  if (!QToolTip::isVisible()) return;
  for (int id : {1029, 1096}) {
    QWidget* widget = Ui::WidgetOf(GetItem(id));
    if (widget == nullptr || !widget->underMouse()) continue;
    const std::string text = ToolTipText(id);
    QToolTip::showText(QCursor::pos(), QString::fromStdString(text), widget);
  }
}

// ---- The banner, chat, and the rest the engine's events ask for

// The skin's banner (a browser control named "banner") shows the service's
// banner page for the account; it stays hidden until the page came, and
// while an overlay dialog covers the window. Neither changes once the exit
// has begun.
void CCalvanetDlg::HideBanner() {
  if (controller_ == nullptr || controller_->ExitStep() != -1) return;
  if (Ui::CWindow* banner = GetSkinControl("banner"); banner != nullptr && banner->HasWindow()) banner->Show(false);
}

void CCalvanetDlg::RefreshBanners(const SBannerParams& params) {
  if (controller_ == nullptr || controller_->ExitStep() != -1) return;
  auto* banner = dynamic_cast<Ui::ISkinControl*>(GetSkinControl("banner"));
  const std::string& base = Ui::SkinClientBaseUrl();
  if (banner == nullptr || base.empty()) return;
  std::vector<std::string> values;
  if (!params.userName.empty()) values.push_back("username=" + EncodeQueryValue(params.userName));
  if (params.hasLanguage) values.push_back("language=" + std::to_string(params.language));
  if (!params.currency.empty()) values.push_back("curcy=" + EncodeQueryValue(params.currency));
  if (params.hasBalance) values.push_back("balance=" + std::to_string(params.balance));
  if (params.condition != 0) values.push_back(std::string("condition=") + params.condition);
  if (!params.telephoneNumber.empty()) values.push_back("pstnnumber=" + EncodeQueryValue(params.telephoneNumber));
  std::string query;
  for (const std::string& value : values) query += (query.empty() ? "" : "&") + value;
  banner->SkinWindow().Show(false);
  banner->Navigate(base + "/banner/banner.aspx?" + query);
}

void CCalvanetDlg::OpenChatWindow(const std::string& userName, bool support) {
  ZORV_TRACE("CCalvanetDlg::OpenChatWindow - %s", userName.c_str());
  if (chats_ != nullptr && chats_->Open(userName, support) < 0) {
    ZORV_TRACE("CCalvanetDlg::OpenChatWindow - no chat window for %s", userName.c_str());
  }
}

namespace {

// The chat window's caption, in the user's language (its title adds the peers).
std::string ChatCaption() {
  std::string caption = "Chat";
  Ui::TranslateString(caption);
  return caption;
}

}  // namespace

void CCalvanetDlg::MakeChats() {
  chatHistory_.SetEnabled(keepChatHistory_);
  chatSessions_ = Views::MakeKernelChatSessions(CMainController::kSessionMessage);
  Views::SChatServices services;
  services.ownUserName = [this] { return controller_ != nullptr ? controller_->OwnContact().userName : std::string(); };
  services.ownDisplayName = [this] {
    if (controller_ == nullptr) return std::string();
    const CContactRecord& own = controller_->OwnContact();
    return own.displayName.empty() ? own.userName : own.displayName;
  };
  services.localTime = [] {
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    return local;
  };
  services.productName = Engine::GetProductName();
  chats_ = std::make_unique<Views::CChatWindows>(
      *chatSessions_, chatHistory_, services,
      [this]() -> std::unique_ptr<Views::IChatFrame> {
        Views::CChatDlg::SOptions options;
        options.call = [this](const std::string& userName) {
          if (controller_ != nullptr) controller_->Dial1(1, userName);
        };
        options.picturePath = [this](const std::string& userName) {
          if (userName.empty()) return OwnPicturePath();
          const std::string name = DisplayPictureFileName(userName);
          const std::string path = name.empty() ? std::string() : Platform::JoinPath(GetDisplayPictureFolder(), name);
          return Platform::FileExists(path) ? path : std::string();
        };
        // The chat goes once the window's own handler has returned.
        options.closed = [this](Views::CChatDlg& dialog) {
          const int chat = chats_->FindFrame(&dialog);
          QPointer<QWidget> alive(TopWidget());
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [this, alive, chat] {
                if (alive != nullptr && chats_ != nullptr) chats_->Close(chat);
              },
              Qt::QueuedConnection);
        };
        return std::make_unique<Views::CChatDlg>(std::move(options));
      },
      ChatCaption());
  chatStates_ = std::make_unique<CMainChatStates>(Kernel(), WindowBus(), *chats_);
}

std::string CCalvanetDlg::OwnPicturePath() {
  // "My Display Pictures" of the user's folder, the picture the user chose
  // (where the display-picture dialog stores it and the setting names it).
  const std::string name = CSettingsCalvanet::GetInstance().GetMyDisplayPicture();
  std::string folder;
  if (name.empty() || !::GetUserSubFolder(Kernel().GetLoggedOnUser(), "My Display Pictures", folder)) {
    return std::string();
  }
  const std::string path = Platform::JoinPath(folder, name + ".png");
  return Platform::FileExists(path) ? path : std::string();
}

void CCalvanetDlg::LoadNumberHistory(const std::string& section, const std::string&) {
  ZORV_TRACE("CCalvanetDlg::LoadNumberHistory - the dial field keeps this session's numbers only (%s)",
             section.c_str());
}

void CCalvanetDlg::BroadcastSessionLoggedOff() {
  // No other program of this desktop listens for it; the open views do.
  ZORV_TRACE("CCalvanetDlg::BroadcastSessionLoggedOff");
  contactCommands_.OnLoggedOff();
  parts_->dialogs.EndApprovalForLogoff();
}

void CCalvanetDlg::PostNumberVerificationPrompt(uint32_t reason, uint32_t value) {
  Ui::PostAppMessage(GetId(), kVerificationPromptMessage, reason, static_cast<intptr_t>(value));
}

void CCalvanetDlg::OnPromptNumberVerification(uint32_t reason) {
  ZORV_TRACE("CCalvanetDlg::OnPromptNumberVerification - reason %u", reason);
  std::string number;
  if (!controller_->TakeNumberVerificationPrompt(reason, number)) return;
  if (number.empty()) {
    DisplayProfileDlg();
    return;
  }
  Views::SVerificationServices services;
  services.kernel = &Kernel();
  services.ownCountry = controller_->OwnContact().country;
  Views::StartNumberVerification(services, credentials_->GetUsername(), Engine::GetLabelNumber(), number, GetId());
}

void CCalvanetDlg::CancelVersionCheck() {
  if (versionCheck_) versionCheck_->Cancel();
}

bool CCalvanetDlg::StartVersionCheck() { return versionCheck_ && versionCheck_->Start(); }

void CCalvanetDlg::ShowOldVersionBalloon() {
  if (versionCheck_) versionCheck_->OnOldVersion();
}

void CCalvanetDlg::UnloadSkin() {
  // The window's controls still paint while the exit runs: the skin goes
  // with the window.
  ZORV_TRACE("CCalvanetDlg::UnloadSkin - the skin stays until the window goes");
}

void CCalvanetDlg::CloseBrowserWindow() {
  ZORV_TRACE("CCalvanetDlg::CloseBrowserWindow - pages open in the desktop's browser: none to close");
}

void CCalvanetDlg::AskMailContactsQuestion() {
  ZORV_TRACE("CCalvanetDlg::AskMailContactsQuestion - no mail client's contacts on this desktop");
}

void CCalvanetDlg::ResumeTellAFriend() {
  if (import_) import_->ResumeTellAFriend();
}

void CCalvanetDlg::RequestChangedDisplayPicture(const std::string& userName) { pictures_.RequestChanged(userName); }

bool CCalvanetDlg::HandleDisplayPictureSession(int sessionId, bool accept) {
  return pictures_.HandleSession(sessionId, accept);
}

// The start page's credit and free days from the balance; its date and time
// are the service's, whose day the free days count down by.
void CCalvanetDlg::ShowAccountInformation(const CVoipSignalingMessageV2* balance) {
  const CWebConfigValues web =
      services_.controller.webConfig ? services_.controller.webConfig() : CWebConfig::GetInstance().GetValues();
  const bool dated = balance != nullptr && balance->IsPresent(CVoipSignalingMessageV2::ieDateTimeV1);
  panes_->StartPane().ShowAccountInfo(Views::AccountValuesOf(balance, web.bonusEnabled), true,
                                      dated ? &balance->m_tDateTimeV1.datetime : nullptr);
}

void CCalvanetDlg::LoadSpeedDial(const std::string& userName) {
  speedDial_.Load(userName);
  if (Contacts::CChildDlgContacts* pane = panes_->ContactsPane()) pane->Pane().RefreshSpeedDialTexts();
}

void CCalvanetDlg::ClearSpeedDial() { speedDial_.Clear(); }

bool CCalvanetDlg::LookupSpeedDial(const std::string& key, CContactRecord& contact) {
  return speedDial_.FindContactByKey(Kernel().GetContactStore(), key, contact);
}

}  // namespace Zorv::App
