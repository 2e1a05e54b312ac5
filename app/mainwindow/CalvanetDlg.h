// CCalvanetDlg: the client's main window (dialog 137, skinned as
// "MainView") — the thin window side of the main window's controller
// (app/MainController.h). It builds itself from the resources, takes the
// built-in skin, translates itself, starts the engine and the logon, sits in
// the notification area with its composed icon and menus, remembers where it
// stood, runs the timer table (app/WindowTimerTable.h) and forwards what the
// user does to the controller, which decides.
//
//   SetMainWindowFactory([] { return CCalvanetDlg::Make(); });   // the program's start
//   ...
//   GetMainWindow()->StartLogon();
//
// Its seven panes (start, contacts, dial pad, direct call, SMS, history,
// active calls) are the stand-ins of StandInPanes.h until the views come.
// The engine, the calls and the sessions reach it as notifications on its
// bus, delivered on the GUI thread; the control interface's thread reaches
// it through CControlWindowPart, which posts.
//
// Threads: the GUI thread; handlers hold the framework lock while they act
// (the controller's take it themselves).
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/EngineStart.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/SecondStartDetector.h"
#include "app/UserSettings.h"
#include "app/WindowTimerTable.h"
#include "app/mainwindow/MainWindowParts.h"
#include "app/mainwindow/TrayIcon.h"
#include "ui/skin/SelectSkinDlg.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/base/MainWindow.h"
#include "ui/skin/translation/LanguageList.h"
#include "ui/skin/translation/windows/TranslateDlg.h"

class QObject;

namespace Zorv::Control {
class CVoipAPI;
}

namespace Zorv::App {

class CControlHost;
class CMainStatusBar;
class CStandInPanes;
class CControlWindowPart;
class CControlNotices;
class CToolTipFilter;

// What the window is given; every member may stay empty (production).
struct SMainWindowServices {
  // The engine's parts the initialisation starts; empty: the production
  // parts (socket engine, CKernel, DNS worker) on the window's bus.
  std::function<std::unique_ptr<IEngineParts>(const SEngineWindows&)> makeEngineParts;
  // The controller's services (engine, calls, clock, settings, ...).
  SMainControllerServices controller;
  // The account; nullptr: the process's credentials.
  IMainCredentials* credentials = nullptr;
  // The desktop's idle time and keep-awake; nullptr: the session's own.
  IIdleTime* idle = nullptr;
  IKeepAwake* keepAwake = nullptr;
  // The control interface for other programs; false: not started.
  bool controlInterface = true;
  // The restart when the engine does not start, and the end that follows.
  std::function<bool()> restart;
  std::function<void()> endAfterFailedStart;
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
                           private Ui::ISkinChoiceOwner,
                           private Ui::ITranslateDlgOwner,
                           private SecondApplicationStartDetector::ISecondApplicationStartDetector {
 public:
  static constexpr int kTemplateId = 137;
  static constexpr int kMenuBar = 214;
  static constexpr int kPopupMenus = 138;
  // The popups of menu 138.
  static constexpr int kMainPopup = 0;
  static constexpr int kTrayPopup = 1;
  static constexpr int kStatusPopup = 5;
  // The skin's status pictures by status 2 to 7.
  static constexpr std::array<int, 6> kStatusIcons = {729, 730, 736, 735, 737, 738};
  static constexpr int kAppIcon = 100;
  static constexpr uint32_t kScheduleTimer = 1;
  // The end-call items of the tray and context menus.
  static constexpr int kFirstEndCallCommand = 32910;
  static constexpr int kEndAllCallsCommand = 32920;
  static constexpr size_t kEndCallItems = 10;
  // Exit reasons.
  static constexpr uint32_t kExitReasonUser = 8;
  static constexpr uint32_t kExitReasonSession = 9;

  explicit CCalvanetDlg(SMainWindowServices services = {});
  ~CCalvanetDlg() override;

  // A window made, initialised and installed as the skins' main window;
  // the program's factory hands it to the application object.
  static std::unique_ptr<CCalvanetDlg> Make(SMainWindowServices services = {});

  // ---- App::IMainWindow
  void StartLogon() override;
  void HandOverArrived(const SHandOver& handOver) override;

  // ---- Ui::IMainWindow (the skins and overlay dialogs)
  Ui::WindowId GetWindowId() override { return GetId(); }
  bool GetWindowPosSize(const std::string& name, Ui::SSize& size) override;
  void SetResizable(bool resizable) override;
  void ShowMenu(bool show) override;
  void ShowStatusBar(bool show) override;
  void HideBanner() override {}
  void SetWindowSize(int cx, int cy) override { Ui::CSkinDialog::SetWindowSize(cx, cy); }
  void ShowTab(int tabId) override;
  void ReActivateSkin(bool atRunTime, uint8_t walkFlag) override;
  void RetranslateAll() override { RetranslateWindows(); }
  void OpenChatWindow(const std::string&, bool) override {}
  void ShowNextUnreadMessage() override;

  // ---- the Parts' operations
  void ReActivateSkin();
  void SaveWindowPosSize(const std::string& name);
  void RestoreWindowPosSize(const std::string& name);
  void SetTrayIcon(bool modify);
  void DelTrayIcon();
  void SetTrayStatusIcon(int32_t status) override;
  void SetTrayOverlayIcon(int image) override;
  void SetStatusIcon(int32_t status) override;
  void SetStatusText(const std::string* text);
  void ShowTrayMenu() override;
  void ShowStatusMenu(Ui::SPoint screenPoint);
  void UpdateCaption() override;
  void RetranslateWindows();
  void BuildLanguageMenu();
  void SetCreditLink(const std::string& userName) override;
  // The session ends (SIGTERM and the like): the exit without a question.
  void SessionEnds();
  // A command as a menu or button sends it.
  bool RunCommand(int commandId);
  // The text of the tool tip of a control (empty: none).
  std::string ToolTipText(int controlId);
  // The end-call items at the top of a menu.
  void AddEndCallMenuItems(Ui::CMenu& menu);
  std::unique_ptr<Ui::CMenu> MakeTrayMenu();
  std::unique_ptr<Ui::CMenu> MakeContextMenu();
  std::unique_ptr<Ui::CMenu> MakeStatusMenu();

  // ---- what tests and the benchmark look at
  CMainController& Controller() { return *controller_; }
  CMainTimers& Timers() { return controller_->Timers(); }
  CWindowTimerTable& TimerTable() { return *table_; }
  CTrayIcon& Tray() { return tray_; }
  const QImage& TrayImage() const { return trayImage_; }
  CMainStatusBar* StatusBar() const { return statusBar_; }
  CStandInPanes& Panes() { return *panes_; }
  CMainParts& Parts() { return *parts_; }
  bool IsInitialised() const { return initialised_; }
  bool IsSpeakerphone() const { return userSettings_.Values().speakerPhone; }
  const std::string& CreditLinkUrl() const { return creditLinkUrl_; }
  int32_t TrayStatus() const { return trayStatus_; }
  // The commands handled so far, in order.
  const std::vector<int>& CommandLog() const { return commandLog_; }
  // Runs the due timers now (the tests' fake clock).
  void RunDueTimers();

 protected:
  bool OnInitDialog() override;
  std::unique_ptr<Ui::CWindow> CreateStatusBar() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnInitMenuPopup(Ui::CMenu& menu) override;
  bool OnContextMenu(Ui::SPoint screenPoint) override;
  bool OnMouse(const Ui::SMouseEvent& event) override;
  void OnTimer(uint32_t timerId) override;
  bool OnClose() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnDestroy() override;

 private:
  friend class CControlWindowPart;

  // Initialisation (CalvanetDlg.cpp).
  bool LoadMenuBar();
  void BindControls();
  void LoadLanguage();
  void StartControlInterface();
  void ReadSkinChoice();
  void Deliver(Engine::WindowId window, Engine::SNotification notification);
  void ArmSchedule();

  // Commands (CalvanetDlgCommands.cpp).
  bool OnMenuCommand(int id);
  void OnSignIn();
  void OnFileLogon();
  void OnSignOut(bool forget);
  void OnFileRegister();
  bool DisplayProfileDlg();
  void OnToggleSpeakerPhone();
  void OnLanguage(int id);
  void OnLoadLanguageFile();
  void OnStatusCommand(int id);
  void OnSortCommand(int method);
  void OnChangePassword();
  void OnClearHistory();
  void OnChatButton();
  void UpdateMenu(Ui::CMenu& menu);
  void NotifyOwnStatus(int32_t status);
  void ShowNotLoggedOn();

  // Skin and positions (CalvanetDlgSkin.cpp).
  void LoadSizeButtonSettings();
  void OnMainpopupSelectskin();
  void OnMainpopupReactivateskin();

  // ---- IMainView
  bool IsWindow() override { return HasWindow(); }
  void ShowStatusText(const std::string& text) override;
  void SetInfoText(const std::string& text) override;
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
  void UpdateDataFromControls() override {}
  bool ReadDialText(std::string& text) override;
  void WriteDialText(const std::string& text) override;
  void EnableCallButtons(bool offHook, bool onHook) override;
  void BringToFront() override;
  void HideWindow() override;
  void HideToTray() override;
  void SetTopmost(bool topmost) override;
  void RefreshBanners(const SBannerParams&) override {}
  void Invalidate() override { Ui::CSkinDialog::Invalidate(); }

  // ---- IMainShell
  bool IsHighPriority() override { return highPriority_; }
  void SetHighPriority(bool high) override { highPriority_ = high; }
  void BroadcastSessionLoggedOff() override {}
  bool IsShiftKeyDown() override;
  bool HasCommandLineSwitch(const std::string& name) override;
  void PostNumberVerificationPrompt(uint32_t, uint32_t) override {}
  bool RestartApplication(std::string& errorName, uint32_t& errorCode) override;
  void CancelVersionCheck() override {}
  void UnloadSkin() override;
  void SaveWindowPosition() override { SaveWindowPosSize(kLogonPosition); }
  void CloseBrowserWindow() override {}
  void RemoveMenuBar() override { ShowMenuBar(false); }
  void StopControlInterface() override;
  void StopSocketEngine() override;
  void EndMainWindow() override;

  // ---- IMainWindowParts
  void ResumeTellAFriend() override {}
  void HandleSubscriptionMutation(const CVoipSignalingMessageV2*) override {}
  void RequestChangedDisplayPicture(const std::string&) override {}
  void ShowAddContactDlg(const std::string& number, const std::string& name, uint32_t mode) override;
  void OpenSearchDialog(const std::string& text) override;
  void OnPersonalProfile() override { DisplayProfileDlg(); }
  bool SendSms(const std::string& numbers, const std::string& text) override;
  bool HandleDisplayPictureSession(int, bool) override { return false; }
  void ShowAccountInformation(const CVoipSignalingMessageV2*) override {}
  void LoadSpeedDial(const std::string&) override {}
  void ClearSpeedDial() override {}
  bool LookupSpeedDial(const std::string&, CContactRecord&) override { return false; }
  void SaveSettings() override;

  // ---- IWindowTimerHost (CalvanetDlgTimers.cpp)
  int32_t PresenceStatus() override;
  void ChangeStatus(int32_t status) override;
  void SetTrayIcon() override { SetTrayIcon(false); }
  bool IsWindowVisible() override;
  bool HasKeyboardFocus() override;
  void LeaveTopmost() override { SetTopmost(false); }
  void ClearDialTextIfAny() override;
  void UpdateCallButtons() override;
  void ShowOldVersionBalloon() override {}
  void LayoutCreditControls() override { LayoutCreditBox(); }
  void RebuildMostUsed() override;
  bool LoggedOnControlsShown() override { return controlsShown_; }
  int WindowWidth() override { return GetWindowRect().Width(); }
  void ShowSizeButton(bool show) override;
  void ShowActiveCallsTabButton(bool show) override;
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
  bool StartVersionCheck() override { return false; }
  void AskMailContactsQuestion() override {}
  void RunCommandLineHandOver() override;
  void SweepSubscriptions() override {}
  void ShowClick2CallNumber() override;
  void ShowClick2CallCallerId() override;
  bool IsMissedCallsPopupVisible() override;
  bool IsMessagePopupVisible() override;
  uint32_t ReadMissedCalls() override;
  void WriteMissedCalls(uint32_t count) override;
  void ShowOneMissedCall() override;
  void ShowMissedCalls(uint32_t count) override;
  void ForgetMissedCallDetails() override {}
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
  std::vector<std::string> InputDeviceNames() override { return {}; }
  std::vector<std::string> OutputDeviceNames() override { return {}; }
  void SetConnectionSpeed(uint32_t speed) override;
  void SetAutostart(bool) override {}
  bool IsCalltoProtocolRegistered() override { return true; }
  bool RegisterCalltoProtocol(bool) override { return true; }
  bool GetKeepChatHistory() override { return keepChatHistory_; }
  void SetKeepChatHistory(bool keep) override { keepChatHistory_ = keep; }
  void ChangeMixer(const std::string&) override {}

  // ---- ISkinChoiceOwner
  void SetSkinChoice(const Ui::SSkinChoice& choice) override;

  // ---- ITranslateDlgOwner
  Ui::WindowId GetOwnerWindow() override { return GetId(); }
  const Ui::CLanguageList& GetLanguageList() override { return languages_; }
  void SetSelectedLanguageFile(const std::string& value) override;
  int MessageBox(Ui::WindowId over, const std::string& text, const std::string& caption, uint32_t type) override;

  // ---- ISecondApplicationStartDetector
  void ISecondApplicationStartDetector_Detected(SecondApplicationStartDetector::CSecondApplicationStartDetector*,
                                                uintptr_t) override;

  // The profile names of the main window's positions.
  static constexpr const char* kStartPosition = "StartWindowPositions";
  static constexpr const char* kLogonPosition = "LogonWindowPosition";

  class CDeliveringBus;

  SMainWindowServices services_;
  std::unique_ptr<IMainCredentials> ownCredentials_;
  IMainCredentials* credentials_;
  std::unique_ptr<CDeliveringBus> bus_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  Engine::WindowId controlCallsId_ = Engine::kNoWindow;
  CUserSettings userSettings_;
  std::unique_ptr<CMainParts> parts_;
  std::unique_ptr<CStandInPanes> panes_;
  std::unique_ptr<CMainController> controller_;
  std::unique_ptr<IIdleTime> ownIdle_;
  std::unique_ptr<IKeepAwake> ownKeepAwake_;
  std::unique_ptr<CWindowTimerTable> table_;
  std::unique_ptr<IEngineParts> engineParts_;
  std::unique_ptr<Control::CVoipAPI> controlApi_;
  std::unique_ptr<CControlHost> controlHost_;
  std::unique_ptr<CControlWindowPart> controlWindow_;
  std::unique_ptr<CControlNotices> controlNotices_;
  std::unique_ptr<CToolTipFilter> toolTips_;
  std::unique_ptr<Ui::CTranslateDlg> translateDlg_;
  std::map<int, std::unique_ptr<Ui::CWindow>> ownTexts_;
  CMainStatusBar* statusBar_ = nullptr;
  CTrayIcon tray_;
  QImage trayBase_, trayStrip_, trayImage_;
  std::array<QImage, 6> statusIcons_;
  int32_t trayStatus_ = 2;
  Ui::SPoint trayClickPoint_;
  std::array<int, kEndCallItems> endCallMenuIds_{};
  Ui::CLanguageList languages_;
  SecondApplicationStartDetector::CSecondApplicationStartDetector* detector_ = nullptr;
  // The skin choice and what the skin says of the size button.
  std::string skinSource_;
  int skinSourceKind_ = 0;
  int internalSkin_ = 2;
  int sizeSmallX_ = -1, sizeSmallY_ = -1, sizeLargeX_ = -1, sizeLargeY_ = -1;
  bool sizeButtonAutoHide_ = false;
  bool activeCallsTabAutoHide_ = false;
  std::string creditLinkUrl_;
  std::string statusText_;
  std::vector<int> commandLog_;
  bool initialised_ = false;
  bool ended_ = false;
  bool controlsShown_ = false;
  bool highPriority_ = false;
  bool keepChatHistory_ = true;
  bool gettingStarted_ = false;
  bool menuLoaded_ = false;
};

}  // namespace Zorv::App
