// CCalvanetDlg: the client's main window (dialog 137, skinned as
// "MainView") — the thin window side of the main window's controller
// (app/MainController.h). It builds itself from the resources, takes the
// built-in skin, translates itself, starts the engine and the logon, sits in
// the notification area with its composed icon and menus, remembers where it
// stood, runs the timer table (app/WindowTimerTable.h) and forwards what the
// user does to the controller, which decides.
//
//   std::unique_ptr<CCalvanetDlg> main = CCalvanetDlg::Make();   // false start: nullptr
//   main->StartLogon();
//
// Its seven panes (start, contacts, dial pad, direct call, SMS, history,
// active calls) and the logon and progress panes laid over it before the
// logon are those of MainPanes.h: the views of ui/views and ui/contacts.
// The engine, the calls and the sessions reach it as notifications on its
// bus, delivered on the GUI thread.
//
// Threads: the GUI thread; handlers hold the framework lock while they act
// (the controller's take it themselves).
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/EngineStart.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/SecondStartDetector.h"
#include "app/UserSettings.h"
#include "app/WindowTimerTable.h"
#include "app/mainwindow/MainChatStates.h"
#include "app/mainwindow/MainContactCommands.h"
#include "app/mainwindow/MainAddContact.h"
#include "app/mainwindow/MainDisplayPictures.h"
#include "app/mainwindow/MainSearch.h"
#include "app/mainwindow/MainWindowParts.h"
#include "app/mainwindow/PaneAdapters.h"
#include "app/mainwindow/TrayIcon.h"
#include "ui/skin/SelectSkinDlg.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/base/MainWindow.h"
#include "ui/skin/controls/MessageViewer.h"
#include "ui/skin/translation/LanguageList.h"
#include "ui/contacts/model/SpeedDialList.h"
#include "ui/skin/translation/windows/TranslateDlg.h"
#include "ui/views/history/VoiceMailPlayer.h"
#include "ui/views/model/ChatHistoryWriter.h"
#include "ui/views/calls/Dashboard.h"
#include "ui/views/model/ChatWindows.h"
#include "vtp/wantest/WanTest.h"

namespace Zorv::Ui {
class CMenu;
}
namespace Zorv::Options {
class COptionsSheetV2;
}
namespace Zorv::VersionChecker {
class IVersionCheckEnvironment;
}
namespace Zorv::Views {
class CLoginCredentials;
class CTestVersionDlg;
}

namespace Zorv::App {

class CDesktopIdleTime;
class CDesktopKeepAwake;
class CMainStatusBar;
class CMainPanes;
class CMainTones;
class CMainVolume;
class CMainDevices;
class CMainWindowMessages;
class CMainKeyInput;
class CMainControl;
class CMainContactFiles;
class CMainImport;
class CMainMailContacts;
class CSubscriptionEntries;
class CToolTipFilter;
class CWindowChangeFilter;
class CKernelDesktop;
class CUsageStatistics;
class CMainVersionCheck;
class CMainServiceReplies;

// What the window is given; every member may stay empty (production).
struct SMainWindowServices {
  // The engine's parts the initialisation starts; empty: the production
  // parts (socket engine, CKernel, DNS worker) on the window's bus.
  std::function<std::unique_ptr<IEngineParts>(const SEngineWindows&)> makeEngineParts;
  // The controller's services (engine, calls, clock, settings, ...).
  SMainControllerServices controller;
  // The account the logon pane shows and stores; nullptr: the program's
  // (Views::CLoginCredentials::GetInstance()).
  Views::CLoginCredentials* account = nullptr;
  // The account as the window reads it; nullptr: `account`'s.
  IMainCredentials* credentials = nullptr;
  // The desktop's idle time and keep-awake; nullptr: the session's own.
  IIdleTime* idle = nullptr;
  IKeepAwake* keepAwake = nullptr;
  // Runs the About box (tests answer it); empty: the box itself, modal.
  std::function<void()> showAbout;
  // Replaces the logon dialog (tests): the page it opens on; its result.
  std::function<int(int page)> logonDialog;
  // Replaces the getting-started wizard (tests): its mode (true at the
  // first start); its result.
  std::function<int(bool firstStart)> gettingStarted;
  // Replaces the audio wizard (tests): the saved devices in, the chosen
  // ones out; its result.
  std::function<int(std::string& input, std::string& output, std::string& ring)> audioWizard;
  // Sees the options asked for on a page (tests); true: they are answered
  // and no sheet opens.
  std::function<bool(int page)> options;
  // Sees the live update asked for (tests): automatic or not, the check's
  // reason; true: answered, no dialog opens.
  std::function<bool(bool autoUpdate, int32_t reason)> liveUpdate;
  // Sees the bandwidth test asked for (tests); true: answered, no frame
  // opens.
  std::function<bool()> bandwidthTest;
  // Opens a web page; empty: the desktop's browser.
  std::function<void(const std::string& url)> openUrl;
  // Starts the program again (true when it started); empty: the process's
  // own restart.
  std::function<bool()> restart;
  // The end after a failed start; empty: the message loop is told to quit.
  std::function<void()> endAfterFailedStart;
  // Where the control interface listens; empty: the user's own socket
  // (Control::CVoipAPI::DefaultSocketPath).
  std::string controlSocket;
  // The usage statistics the weekly report sends; nullptr: the application
  // object's (none without one).
  CUsageStatistics* statistics = nullptr;
  // Where the mail client's interface module comes from; empty: the
  // program's library folder.
  std::string mailModuleFolder;
  // Whether the command line carries a switch; empty: the process's own.
  std::function<bool(const std::string& name)> hasSwitch;
  // A switch's value (false: none); empty: the process's own.
  std::function<bool(const std::string& name, std::string& value)> switchValue;
  // The installation the version check and the live update describe (its
  // client site among them); nullptr: this program's.
  VersionChecker::IVersionCheckEnvironment* updateEnvironment = nullptr;
};

class CCalvanetDlg final : public Ui::CSkinDialog,
                           public IMainWindow,
                           public Ui::IMainWindow,
                           private IMainView,
                           private IMainShell,
                           private IMainWindowParts,
                           private IWindowTimerHost,
                           private ITrayIconOwner,
                           private IEngineStartHost,
                           private IUserSettingsHost,
                           private IWanTests,
                           private WanTest::IWanTest,
                           private Ui::ITranslateDlgOwner,
                           private Ui::ISkinChoiceOwner,
                           private SecondApplicationStartDetector::ISecondApplicationStartDetector {
 public:
  static constexpr int kTemplateId = 137;
  static constexpr int kMenuBar = 214;
  static constexpr int kPopupMenus = 138;
  // The popups of menu 138.
  static constexpr int kMainPopup = 0;
  static constexpr int kTrayPopup = 1;
  static constexpr int kStatusPopup = 5;
  // The status bar's pictures for the statuses 2 to 7.
  static constexpr std::array<int, 6> kStatusIcons = {729, 730, 736, 735, 737, 738};
  static constexpr int kAppIcon = 100;
  // The window's own timer that wakes the timer table when its next timer
  // is due.
  static constexpr uint32_t kScheduleTimer = 1;
  static constexpr int kFirstEndCallCommand = 32910;
  static constexpr int kEndAllCallsCommand = 32920;
  static constexpr size_t kEndCallItems = 10;
  static constexpr int kFirstLanguageCommand = 33000;
  static constexpr uint32_t kExitReasonUser = 8;
  static constexpr uint32_t kExitReasonSession = 9;
  // Another thread asks the window to the front.
  static constexpr uint32_t kBringToFrontMessage = 0x8000 + 33;
  // A call's thread asks for the voicemail notice (timer 52), or counts a
  // usage event (wParam).
  static constexpr uint32_t kVoicemailNoticeMessage = 0x8000 + 41;
  static constexpr uint32_t kCallUsageEventMessage = 0x8000 + 42;
  // The start's question (wParam: EStartQuestion) waits for the event loop:
  // the program's start must finish, and free its start-up lock, first.
  static constexpr uint32_t kStartQuestionMessage = 0x8000 + 43;
  // The start's live update (wParam: the reason of the switch DoLiveUpdate)
  // waits for the event loop.
  static constexpr uint32_t kSwitchedLiveUpdateMessage = 0x8000 + 61;
  // The number-verification prompt (wParam: the reason).
  static constexpr uint32_t kVerificationPromptMessage = 0x8000 + 28;
  enum EStartQuestion : uint32_t { kAskGettingStarted = 0, kAskLogon = 1 };
  // The profile names of the main window's positions.
  static constexpr const char* kStartPosition = "StartWindowPositions";
  static constexpr const char* kLogonPosition = "LogonWindowPosition";

  explicit CCalvanetDlg(SMainWindowServices services = {});
  ~CCalvanetDlg() override;

  // A window made and initialised; nullptr when the engine did not start
  // (the process then ends) or the window could not be made.
  static std::unique_ptr<CCalvanetDlg> Make(SMainWindowServices services = {});

  // ---- App::IMainWindow
  void StartLogon() override;
  void HandOverArrived(const SHandOver& handOver) override;

  // ---- Ui::IMainWindow (the skins and overlay dialogs)
  Ui::WindowId GetWindowId() override { return GetId(); }
  bool GetWindowPosSize(const std::string& name, Ui::SSize& size) override;
  void SetResizable(bool resizable) override;
  void ShowMenu(bool show) override { ShowMenuBar(show); }
  void ShowStatusBar(bool show) override;
  void HideBanner() override;
  void SetWindowSize(int cx, int cy) override;
  void ShowTab(int tabId) override;
  // (Also the skin dialog's and the language editor's.)
  void ReActivateSkin(bool, uint8_t) override { ReActivateSkin(); }
  void RetranslateAll() override { RetranslateWindows(); }
  void OpenChatWindow(const std::string& userName, bool support) override;
  Views::CChatWindows& Chats() { return *chats_; }
  void ShowNextUnreadMessage() override;

  // ---- the window's own operations
  void ReActivateSkin();
  void SaveWindowPosSize(const std::string& name);
  void RestoreWindowPosSize(const std::string& name);
  void SetTrayIcon(bool modify);
  void DelTrayIcon();
  void SetTrayStatusIcon(int32_t status) override;
  void SetTrayOverlayIcon(int image) override;
  void SetStatusIcon(int32_t status) override;
  // A new text, or (nullptr) the kept one again.
  void SetStatusText(const std::string* text);
  void ShowTrayMenu() override;
  void UpdateCaption() override;
  void RetranslateWindows();
  void BuildLanguageMenu();
  void SetCreditLink(const std::string& userName) override;
  // The session ends (SIGTERM and the like): the exit without a question.
  void SessionEnds();
  // A command as a menu or button sends it; false when none handles it.
  bool RunCommand(int commandId);
  // The tool tip of a control (empty: none).
  std::string ToolTipText(int controlId);
  // The program lost the desktop's activation: an open in-place editor of
  // the contact list ends, keeping what was typed.
  void OnApplicationDeactivated();
  // The end-call items at the top of a menu.
  void AddEndCallMenuItems(Ui::CMenu& menu);
  // The popups of menu 138 as they are shown (translated, trimmed).
  // The chat windows and their history (CalvanetDlgServices.cpp).
  void MakeChats();
  // The user's own display picture file; empty when there is none.
  std::string OwnPicturePath();
  std::unique_ptr<Ui::CMenu> MakeTrayMenu();
  std::unique_ptr<Ui::CMenu> MakeStatusMenu();
  std::unique_ptr<Ui::CMenu> MakeContextMenu();
  // Enables and checks the items of a menu as its update handlers say.
  void UpdateMenu(Ui::CMenu& menu);

  // ---- what tests and the benchmark look at
  CMainController& Controller() { return *controller_; }
  CMainSearch& Search() { return search_; }
  CMainImport* MailImport() { return import_.get(); }
  CMainAddContact& AddContactDialog() { return addContact_; }
  CWindowTimerTable& TimerTable() { return *table_; }
  CTrayIcon& Tray() { return tray_; }
  const QImage& TrayImage() const { return trayImage_; }
  CMainStatusBar* StatusBar() const { return statusBar_; }
  CMainPanes& Panes() { return *panes_; }
  CMainParts& Parts() { return *parts_; }
  Views::CDashboard* Dashboard() { return dashboard_.get(); }
  bool IsSpeakerphone() const { return userSettings_.Values().speakerPhone; }
  const SUserSettings& UserSettingsValues() const { return userSettings_.Values(); }
  const std::string& CreditLinkUrl() const { return creditLinkUrl_; }
  const std::string& StatusTextShown() const { return statusText_; }
  bool ControlsShown() const { return controlsShown_; }
  // The commands handled so far, in order.
  const std::vector<int>& CommandLog() const { return commandLog_; }
  // The language editor once "Edit Language File..." made it.
  Ui::CTranslateDlg* LanguageEditor() const { return languageEditor_.get(); }
  // The options sheet while it is open (tests drive it), else nullptr.
  Options::COptionsSheetV2* OpenOptions() const { return openOptions_; }
  // Runs the timers that are due now (a test's fake clock).
  void RunDueTimers();
  // The control interface; nullptr when the switch "novoipapi" keeps it off.
  CMainControl* Control() const { return control_.get(); }
  // The automatic version check and its balloon; nullptr before the engine runs.
  CMainVersionCheck* VersionCheck() const { return versionCheck_.get(); }
  CMainServiceReplies& ServiceReplies() { return *serviceReplies_; }
  // The pointer came over a control: the price of a changed number is
  // asked when it rests on "Connect".
  void OnPointerOverControl(int controlId);

 protected:
  bool OnInitDialog() override;
  std::unique_ptr<Ui::CWindow> CreateStatusBar() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnInitMenuPopup(Ui::CMenu& menu) override;
  bool OnContextMenu(Ui::SPoint screenPoint) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  bool OnNotify(const Ui::SNotify& notify) override;
  void OnTimer(uint32_t timerId) override;
  bool OnClose() override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  friend class CMainContactCommands;
  friend class CMainSearch;
  friend class CMainAddContact;
  friend class CMainDisplayPictures;
  // Skins other than the built-in one, and the skin's commands, only while
  // skins are being edited (the switch "editskin" or "skinedit").
  bool InSkinEditMode();
  // Initialisation (CalvanetDlg.cpp).
  bool LoadMenuBar();
  void InsertVerificationMenuItem(Ui::CMenu& bar);
  void LoadLanguage();
  void BindControls();
  void AddToolTips();
  void ReadSkinChoice();
  void LoadSizeButtonSettings();
  // The user's Away and Not Available minutes, for the idle check.
  void ApplyIdleThresholds();
  void ArmSchedule();
  void MakeKeyInput();
  void StartControlInterface();
  // What attached programs hear of the window: its devices and the own
  // presence.
  void NotifyControlDevices();
  void NotifyControlStatus(int32_t status);
  // The bus the window's receivers are registered on.
  Engine::CNotificationBus& WindowBus();
  void OnWindowTimer(uint32_t id);
  // Commands (CalvanetDlgCommands.cpp).
  bool OnMenuCommand(int id);
  void OnSignIn();
  void OnFileLogon();
  bool OnSignOut(bool forget);
  void OnFileRegister();
  // The logon dialog, modal, on page 0 (existing user) or 1 (new user); its
  // result. It stores the credentials and starts the logon or registration.
  int RunLogonDialog(int page);
  // The getting-started wizard, modal; its result.
  int RunGettingStarted(bool firstStart);
  // The options sheet on a page (-1: the one shown last); after OK every
  // value is taken back and applied (CalvanetDlgOptions.cpp).
  void DisplayOptionsV2(int page);
  // The live-update dialog, unless one is open (CalvanetDlgUpdate.cpp).
  void DisplayLiveUpdate(bool autoUpdate, int32_t reason);
  // The version checker told about this installation; the automatic check;
  // the live update the switch DoLiveUpdate asks for (CalvanetDlgUpdate.cpp).
  void PrepareVersionChecker();
  void MakeVersionCheck();
  // The requests that answer the window (CalvanetDlgServices.cpp).
  void MakeServiceReplies();
  // The dial field's price shows again where its tool tip is open.
  void ShowTariffAgain();
  void StartSwitchedLiveUpdate();
  friend class CMainOptionsHost;
  void AskStartQuestion(EStartQuestion question);
  // "Start Audiowizard...": the chosen devices become the settings and the calls'.
  void RunAudioWizard();
  // "Change Password..." of the logged-on user.
  void OnChangePassword();
  bool DisplayProfileDlg();
  void OnPromptNumberVerification(uint32_t reason);
  void OnToggleSpeakerPhone();
  void OnLanguage(int id);
  void OnStatusCommand(int id);
  // The own status another program chose (IControlWindow::SetUserStatus).
  void OnControlUserStatus(int32_t status, bool forgetPassword);
  void OnSortCommand(int method);
  void OnClearHistory();
  void OnChatButton();
  // View > "Dashboard...": opens the call-quality window unless it is open.
  void OnDashboard();
  void OnSelectSkin();
  void OnEditLanguageFile();
  void OnLoadLanguageFile();
  void OnSizeButton();
  void OnMostUsedContactList();
  CSettingsCalvanet& SettingsStore();
  void UpdateStatusItems(Ui::CMenu& menu);
  void ShowNotLoggedOn();
  void Open(const std::string& url);
  void ShowStatusMenu(Ui::SPoint screenPoint);
  // The engine the controller was given (the process's by default).
  Engine::CKernel& Kernel();

  // ---- IMainView
  bool IsWindow() override { return HasWindow(); }
  void ShowStatusText(const std::string& text) override { SetStatusText(&text); }
  void SetInfoText(const std::string& text) override { SetOfflineText(text); }
  void SetCaption(const std::string& text) override;
  void ShowLoggedOnControls() override;
  void HideLoggedOnControls() override;
  bool HasSkinControl(const std::string& name) override;
  bool SkinControlMarkedVisible(const std::string& name) override;
  void ShowSkinControl(const std::string& name, bool show) override;
  void SetSkinText(const std::string& name, const std::string& text) override;
  bool SkinHasProperty(const std::string& name) override;
  void AddToNumberHistory(const std::string& text) override;
  void LoadNumberHistory(const std::string& section, const std::string& prefix) override;
  void ClearNumberHistory() override;
  bool HasTabPane(int id) override;
  void ShowTabPane(int id, bool show) override;
  void SelectTabButton(int id, bool selected) override;
  bool IsTabButtonVisible(int id) override;
  void UpdateDataFromControls() override;
  bool ReadDialText(std::string& text) override;
  void WriteDialText(const std::string& text) override;
  void EnableCallButtons(bool offHook, bool onHook) override;
  void BringToFront() override;
  void HideWindow() override { Show(false); }
  void HideToTray() override;
  void SetTopmost(bool topmost) override;
  void RefreshBanners(const SBannerParams& params) override;
  void Invalidate() override { Ui::CSkinDialog::Invalidate(); }

  // ---- IMainShell
  bool IsHighPriority() override { return highPriority_; }
  void SetHighPriority(bool high) override { highPriority_ = high; }
  void BroadcastSessionLoggedOff() override;
  bool IsShiftKeyDown() override;
  bool HasCommandLineSwitch(const std::string& name) override;
  void PostNumberVerificationPrompt(uint32_t reason, uint32_t value) override;
  bool RestartApplication(std::string& errorName, uint32_t& errorCode) override;
  void CancelVersionCheck() override;
  void UnloadSkin() override;
  void SaveWindowPosition() override;
  void CloseBrowserWindow() override;
  void RemoveMenuBar() override { ShowMenuBar(false); }
  void StopControlInterface() override;
  void StopSocketEngine() override;
  void EndMainWindow() override;

  // ---- IMainWindowParts
  void ResumeTellAFriend() override;
  void HandleSubscriptionMutation(const CVoipSignalingMessageV2* message) override;
  void RequestChangedDisplayPicture(const std::string& userName) override;
  void ShowAddContactDlg(const std::string& number, const std::string& name, uint32_t mode) override;
  void OpenSearchDialog(const std::string& text) override;
  void OnPersonalProfile() override { DisplayProfileDlg(); }
  bool SendSms(const std::string& numbers, const std::string& text) override;
  // A contact's business card by SMS to `number` (the contact list's "Send
  // as vCard...").
  bool SendBusinessCard(const std::string& number, const IESmsVcardV1& card);
  bool HandleDisplayPictureSession(int sessionId, bool accept) override;
  void ShowAccountInformation(const CVoipSignalingMessageV2* balance) override;
  void LoadSpeedDial(const std::string& userName) override;
  void ClearSpeedDial() override;
  bool LookupSpeedDial(const std::string& key, CContactRecord& contact) override;
  void SaveSettings() override { userSettings_.SaveSettings(); }

  // ---- IWindowTimerHost
  int32_t PresenceStatus() override { return controller_->GetOwnStatus(); }
  void ChangeStatus(int32_t status) override;
  void SetTrayIcon() override { SetTrayIcon(false); }
  bool IsWindowVisible() override { return IsVisible(); }
  bool HasKeyboardFocus() override;
  void LeaveTopmost() override { SetTopmost(false); }
  void ClearDialTextIfAny() override;
  void UpdateCallButtons() override { controller_->UpdateCallButtons(); }
  void ShowOldVersionBalloon() override;
  void LayoutCreditControls() override { LayoutCreditBox(); }
  void RebuildMostUsed() override;
  bool LoggedOnControlsShown() override { return controlsShown_; }
  int WindowWidth() override { return GetWindowRect().Width(); }
  void ShowSizeButton(bool show) override { ShowItem(1057, show); }
  void ShowActiveCallsTabButton(bool show) override { ShowItem(Tab::kActive, show); }
  int ActiveCallRows() override;
  int ActiveCallCount() override;
  int FindConnectedCall() override;
  bool GetCallQuality(int callId, int& quality) override;
  void SetQualityLevel(int level) override;
  void PlayKnockOnce() override;
  bool IsLoggedOn() override;
  void SendWeeklyReportIfDue() override;
  void SendUsStatsRequest() override;
  bool IsWanTestEnabled() override;
  bool IsWanTestRunning() override;
  void StartWanTest() override;
  void ForgetBestWanNumber() override;
  bool StartVersionCheck() override;
  void AskMailContactsQuestion() override;
  void RunCommandLineHandOver() override;
  void SweepSubscriptions() override;
  void ShowClick2CallNumber() override;
  void ShowClick2CallCallerId() override;
  bool IsMissedCallsPopupVisible() override;
  bool IsMessagePopupVisible() override;
  uint32_t ReadMissedCalls() override { return controller_->ReadMissedCalls(); }
  void WriteMissedCalls(uint32_t count) override { controller_->WriteMissedCalls(count); }
  void ShowOneMissedCall() override;
  void ShowMissedCalls(uint32_t count) override;
  void ForgetMissedCallDetails() override { controller_->ForgetMissedCallDetails(); }
  void ShowVoicemailNotice() override;

  // ---- ITrayIconOwner
  void OnTrayLeftButton() override;
  void OnTrayDoubleClick() override;
  void OnTrayRightButton() override;

  // ---- IEngineStartHost
  bool AskRestart(const std::string& text, const std::string& caption) override;
  bool RestartApplication() override;
  void RemoveTrayIcon() override { DelTrayIcon(); }
  void EndAfterFailedStart() override;

  // ---- IUserSettingsHost
  std::vector<std::string> InputDeviceNames() override;
  std::vector<std::string> OutputDeviceNames() override;
  void SetConnectionSpeed(uint32_t speed) override;
  void SetAutostart(bool on) override;
  bool IsCalltoProtocolRegistered() override;
  bool RegisterCalltoProtocol(bool registerIt) override;
  bool GetKeepChatHistory() override { return keepChatHistory_; }
  void SetKeepChatHistory(bool keep) override {
    keepChatHistory_ = keep;
    chatHistory_.SetEnabled(keep);
  }
  void ChangeMixer(const std::string& outputDevice) override;

  // ---- IWanTests and WanTest::IWanTest (CalvanetDlgServices.cpp): the
  // test's callbacks come on its own threads, with the framework lock held.
  uintptr_t Start() override;
  void Cancel(uintptr_t handle) override;
  void IWanTestFailed(uintptr_t context, const std::string& text) override;
  void IWanTestSuccess(uintptr_t context, int32_t wanNumber) override;

  // What the calls ask of the window (the voicemail notice, usage events,
  // the connection speed); set once the engine runs, cleared at the end.
  void SetCallHooks(bool on);
  // The devices' names afresh (the options read these).
  void RefillDeviceLists();
  CUsageStatistics* Statistics();

  // ---- Ui::ITranslateDlgOwner (the language editor)
  Ui::WindowId GetOwnerWindow() override { return GetId(); }
  const Ui::CLanguageList& GetLanguageList() override { return languages_; }
  void SetSelectedLanguageFile(const std::string& value) override;
  int MessageBox(Ui::WindowId over, const std::string& text, const std::string& caption, uint32_t type) override;

  // ---- Ui::ISkinChoiceOwner (the skin dialog)
  void SetSkinChoice(const Ui::SSkinChoice& choice) override;

  // ---- ISecondApplicationStartDetector
  void ISecondApplicationStartDetector_Detected(SecondApplicationStartDetector::CSecondApplicationStartDetector*,
                                                uintptr_t) override;

  class CDeliveringBus;

  SMainWindowServices services_;
  std::unique_ptr<IMainCredentials> ownCredentials_;
  IMainCredentials* credentials_;
  std::unique_ptr<CDeliveringBus> bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  CUserSettings userSettings_;
  std::unique_ptr<CMainParts> parts_;
  // The logged-on user's speed-dial keys (the panes show them).
  Contacts::CSpeedDialList speedDial_;
  // The window's part of the contacts pane's commands.
  CMainContactCommands contactCommands_{*this};
  // The directory search dialog (after the bus, which it leaves first).
  CMainSearch search_{*this};
  CMainAddContact addContact_{*this};
  CMainDisplayPictures pictures_{*this};
  std::unique_ptr<CMainPanes> panes_;
  // What the history pane shows and plays: a message's text, a voicemail.
  Ui::CMessageViewer messageViewer_;
  Views::CVoiceMailPlayer voiceMail_;
  // The chat windows, one per peer, with their history; the controller
  // routes the chat sessions to them (it goes first).
  Views::CChatHistoryWriter chatHistory_;
  std::unique_ptr<Views::IChatSessions> chatSessions_;
  std::unique_ptr<Views::CChatWindows> chats_;
  std::unique_ptr<CMainChatStates> chatStates_;  // the engine's connection states to the chats
  std::unique_ptr<Views::CDashboard> dashboard_;
  CLogonDialogShell logonDialogShell_;
  std::unique_ptr<CMainController> controller_;
  std::unique_ptr<CSubscriptionEntries> subscriptions_;
  std::unique_ptr<CDesktopIdleTime> ownIdle_;
  std::unique_ptr<CDesktopKeepAwake> ownKeepAwake_;
  std::unique_ptr<CWindowTimerTable> table_;
  // Before the engine parts: it outlives its attachment to the engine.
  std::unique_ptr<CKernelDesktop> desktop_;
  // The contact backup and restore (its workers post on bus_).
  std::unique_ptr<CMainContactFiles> contactFiles_;
  // The contacts import dialog and the mail client's reader (posts on bus_).
  std::unique_ptr<CMainImport> import_;
  // The mail client's interface module ("Your Outlook Contacts").
  std::unique_ptr<CMainMailContacts> mailContacts_;
  // The contacts other users send reach it through the controller.
  std::unique_ptr<IContactsImport> importView_;
  std::unique_ptr<IEngineParts> engineParts_;
  // The sounds; made once the engine runs.
  std::unique_ptr<CMainTones> tones_;
  // The volume track bars; made with the window.
  std::unique_ptr<CMainVolume> volume_;
  // The version note of a special build (hidden at first, shows itself).
  std::unique_ptr<Views::CTestVersionDlg> versionNote_;
  // Sound devices that come and go; made once the engine runs.
  std::unique_ptr<CMainDevices> devices_;
  // The account, SMS and system messages, and sleep and shutdown.
  std::unique_ptr<CMainWindowMessages> windowMessages_;
  // Keys and global hot keys; made once the engine runs.
  std::unique_ptr<CMainKeyInput> keyInput_;
  Options::COptionsSheetV2* openOptions_ = nullptr;
  // Other programs' control interface; made at the start unless switched off.
  std::unique_ptr<CMainControl> control_;
  // The automatic version check; made once the engine runs.
  std::unique_ptr<CMainVersionCheck> versionCheck_;
  // The dial field's price and the account page's token.
  std::unique_ptr<CMainServiceReplies> serviceReplies_;
  // The direct call's numbers another program handed over: the number to
  // call and the own number.
  std::string directTo_, directFrom_;
  std::unique_ptr<CToolTipFilter> toolTips_;
  // User input and the window's size, told to the timer table.
  std::unique_ptr<CWindowChangeFilter> changes_;
  CMainStatusBar* statusBar_ = nullptr;
  CTrayIcon tray_;
  QImage trayBase_, trayStrip_, trayImage_;
  std::array<QImage, 6> statusIcons_;
  int32_t trayStatus_ = 2;
  std::array<int, kEndCallItems> endCallMenuIds_{};
  Ui::CLanguageList languages_;
  // The language editor; made when first asked for, closing only hides it.
  std::unique_ptr<Ui::CTranslateDlg> languageEditor_;
  SecondApplicationStartDetector::CSecondApplicationStartDetector* detector_ = nullptr;
  std::string skinSource_;
  int skinSourceKind_ = 0;
  int internalSkin_ = 2;
  int sizeSmallX_ = -1, sizeSmallY_ = -1, sizeLargeX_ = -1, sizeLargeY_ = -1;
  bool sizeButtonAutoHide_ = false;
  bool activeCallsTabAutoHide_ = false;
  std::string creditLinkUrl_;
  std::string statusText_;
  std::vector<int> commandLog_;
  bool engineStarted_ = false;
  bool ended_ = false;
  bool controlsShown_ = false;
  bool highPriority_ = false;
  bool keepChatHistory_ = true;
  // The devices of the machine as last read, and the connection speed the
  // settings ask for (applied once the engine runs).
  std::vector<std::string> inputDevices_, outputDevices_;
  uint32_t connectionSpeed_ = 0;
  // The queued message the message notice shows (its id in the history).
  uint32_t shownMessageId_ = 0;
};

}  // namespace Zorv::App
