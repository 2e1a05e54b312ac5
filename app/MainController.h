// CMainController: the main window's decisions, without toolkit code.
//
// The main window (CCalvanetDlg) is split in two: this controller decides,
// and the window built on the window layer draws and forwards. The window
// owns one controller, registers it on the notification bus as the main
// window (the engine's, the calls' and the sessions' notifications then
// reach Receive on the GUI thread), forwards its buttons, menu commands,
// popup clicks and timers to the methods below, which carry the names the
// window's handlers have always had (Dial1, OnEngineMessage, ShowTab, ...),
// and fills the interfaces of MainViews.h through which the controller
// shows what it decided. Traces name the window's handlers
// ("CCalvanetDlg::Dial1"), since that is what they are.
//
// What it handles:
//   - every engine event code: connecting, logon and its failures, logoff,
//     presence, balance, reconnect, user-server statistics, bonus answers
//     (MainControllerEngine.cpp); contacts, groups, approvals, presence
//     notices, inbound calls, pop-up texts, queued messages, SMS states and
//     delivery reports (MainControllerContacts.cpp);
//   - every call UI code: the active-calls rows, the tab to return to, the
//     process priority, ring decisions, missed calls, account notices
//     (MainControllerCalls.cpp); session and click-to-call notifications
//     (MainControllerSessions.cpp);
//   - dialling (what the text is, what is refused, the conference question),
//     answering, hold by the rows' rules and hang-up
//     (MainControllerDial.cpp);
//   - the dial field, the tabs, the call buttons with their 2-second pause,
//     bringing the window up (MainControllerTabs.cpp);
//   - the exit sequence with its watchdog (MainControllerExit.cpp).
//
//   CMainController controller(views);            // views: the window's fills
//   const WindowId id = bus.Register(&controller);
//   controller.SetWindow(id);
//   controller.Timers().SetExpiry([&](uint32_t t) { if (!controller.OnTimer(t)) window.OnTimer(t); });
//   ... bus.Deliver() on the GUI thread; the user types and presses Call:
//   controller.OnBnClickedButtonOffhook();
//
// Every timer it starts is one of Timers(), on the injectable clock.
//
// Threads: the GUI thread. Each handler holds the framework lock while it
// acts and releases it completely (CFrameworkUnlock) around the modal
// dialogs the window's handlers always showed without it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/ExitSequence.h"
#include "app/MainTimers.h"
#include "app/MainViews.h"
#include "app/UserSettings.h"
#include "engine/KernelNotifications.h"
#include "engine/bus/NotificationBus.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/webconfig/WebConfigValues.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::Engine {
class CKernel;
class ILoginCredentials;
}  // namespace Zorv::Engine
namespace Zorv::Calls {
class CCall;
class CConference;
struct SCallEnvironment;
}  // namespace Zorv::Calls
namespace Zorv::Platform {
class IClock;
}

namespace Zorv::App {

class CSettingsCalvanet;

// What the controller uses besides the windows; every member may stay empty.
struct SMainControllerServices {
  // nullptr: CKernel::GetInstance().
  Engine::CKernel* kernel = nullptr;
  // Where the calls it starts come from; nullptr: DefaultCallEnvironment().
  Calls::SCallEnvironment* callEnvironment = nullptr;
  // The local conference; nullptr: the one the engine made at its start
  // (CKernel::GetConference), none when it made none (no conference is
  // offered then).
  Calls::CConference* conference = nullptr;
  // The web configuration's values; empty: CWebConfig::GetInstance()'s.
  std::function<CWebConfigValues()> webConfig;
  // nullptr: CSettingsCalvanet::GetInstance().
  CSettingsCalvanet* settings = nullptr;
  // The main window's preferences; nullptr: the defaults, kept here.
  SUserSettings* userSettings = nullptr;
  // Usage events (EUsageEvent); empty: nothing is counted.
  std::function<void(uint32_t event)> countUsageEvent;
  // Timers and tick counts; nullptr: the process-wide clock.
  Platform::IClock* clock = nullptr;
  // Starts the exit's watchdog; empty: the process's own, which ends it.
  std::function<void(uint32_t ms)> startExitWatchdog;
  // The active language's id for the banners and calls to the echo user.
  std::function<uint32_t()> languageId;
  // The account's name and remembered password; nullptr: the program's.
  Engine::ILoginCredentials* credentials = nullptr;
};

class CMainController final : public Engine::INotificationReceiver, private IExitHost {
 public:
  // The main window's messages: engine, call, session events, the popup's
  // requests, the click-to-call events, the number-verification prompt.
  static constexpr uint32_t kWmApp = 0x8000;
  static constexpr uint32_t kEngineMessage = kWmApp + 5;
  static constexpr uint32_t kCallMessage = kWmApp + 6;
  static constexpr uint32_t kSessionMessage = kWmApp + 7;
  static constexpr uint32_t kClick2CallMessage = kWmApp + 18;

  // The main window's timers that these handlers start.
  static constexpr uint32_t kTimerConnectBlink = 4;
  static constexpr uint32_t kTimerLogoffBlink = 5;
  static constexpr uint32_t kTimerAutoAway = 6;
  // The end of the call buttons' rest after a press: they show the state
  // again (the controller's own timer, apart from the table's).
  static constexpr uint32_t kTimerCallButtonRest = 9;
  static constexpr uint32_t kTimerCallBlink = 31;
  static constexpr uint32_t kTimerMostUsed = 39;
  static constexpr uint32_t kTimerUsStats = 40;
  static constexpr uint32_t kTimerWanTest = 42;
  static constexpr uint32_t kTimerMissedCall = 49;
  static constexpr uint32_t kTimerHandOver = 50;
  static constexpr uint32_t kBlinkMs = 500;
  static constexpr uint32_t kAutoAwayMs = 1000;
  static constexpr uint32_t kCallBlinkMs = 1000;
  static constexpr uint32_t kMostUsedMs = 2000;
  static constexpr uint32_t kWanTestMs = 30000;
  static constexpr uint32_t kMissedCallMs = 5000;
  static constexpr uint32_t kHandOverMs = 500;

  // A user's hang-up gives the call this long before it goes.
  static constexpr uint32_t kCleanupMs = 8000;
  // The call buttons rest this long after a press.
  static constexpr uint32_t kCallButtonPauseMs = 2000;
  // The tray menu's end-call commands.
  static constexpr uint32_t kFirstEndCallCommand = 32910;
  static constexpr size_t kEndCallMenuItems = 10;

  // The getting-started wizard's view of a failed logon.
  struct SWizardLogon {
    int32_t lastEvent = -1;
    std::string text;
    std::string caption;
    uint32_t style = 0;
  };

  CMainController(const SMainViews& views, SMainControllerServices services = {});
  ~CMainController();
  CMainController(const CMainController&) = delete;
  CMainController& operator=(const CMainController&) = delete;

  // The main window's id on the notification bus; the calls and
  // click-to-calls it starts report there.
  void SetWindow(Engine::WindowId window) { window_ = window; }
  // Called after each notification the controller handled.
  void SetNotified(std::function<void()> notified) { notified_ = std::move(notified); }
  Engine::WindowId Window() const { return window_; }
  CMainTimers& Timers() { return timers_; }
  // While the control interface runs (nullptr when it stops).
  void SetControlNotices(IControlNotices* control) { views_.control = control; }
  // What attached programs are told through, while the interface runs.
  IControlNotices* ControlNotices() const { return views_.control; }
  // The skin shows the active-calls tab button only while calls exist.
  void SetActiveCallsTabAutoHide(bool autoHide) { activeCallsTabAutoHide_ = autoHide; }

  // ---- The notification bus ----
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  // ---- Engine events ----
  void OnEngineMessage(uint32_t code, int64_t value, std::unique_ptr<Engine::INotificationPayload> payload);
  // Keeps the status-bar text and shows it (and the skin's information
  // text); without a text shows the kept one again.
  void SetStatusText(const std::string& text);
  void SetStatusText();
  // The balance of a balance message; nullptr: none.
  void ShowBalance(const CVoipSignalingMessageV2* message);
  // The delivery report of a queued SMS response to its history item; the
  // SMS id through `guid` (untouched without one).
  void HandleSmsResponse(const CVoipSignalingMessageV2& message, std::string* guid);

  // ---- Call, session and click-to-call events ----
  void OnCallMessage(uint32_t code, int64_t value, std::unique_ptr<Engine::INotificationPayload> payload);
  void OnSessionMessage(uint32_t event, std::unique_ptr<Engine::INotificationPayload> payload);
  void OnClick2CallMessage(uint32_t code, int64_t value, std::unique_ptr<Engine::INotificationPayload> payload);

  // ---- Dialling and hang-up ----
  // `callType` 0 decide from the text, 1 a user, 2 a telephone number, 3 a
  // user through the peer-to-peer proxy. True when a click-to-call was
  // handed to the service, a contact was called through the contacts pane,
  // the echo test started, or a call started that joined no conference.
  bool Dial1(uint32_t callType, std::string text, bool destinationIsContact = false,
             bool fromControlInterface = false, int* callId = nullptr, bool skipSetUpCheck = false,
             bool direct = false, const std::string& ownNumber = {});
  bool StartEchoTestCall(bool fromPopup, int* callId);
  void AnswerCall(int callId);
  // Always true.
  bool Hangup(const std::string& reason, uint32_t endCause);
  std::string GetClick2CallNumber();
  // The number-verification prompt (reason in the low word): false when
  // none is due (after a call or a click-to-call: a verified own number, no
  // free number slot, or three prompts for this user already); else the
  // number to verify, empty when the user picks one in the own profile.
  bool TakeNumberVerificationPrompt(uint32_t reason, std::string& number);
  // The own number of the direct calls, kept per user.
  void WriteClick2CallNumber(const std::string& number);
  void UpdateCallButtons();
  // A click in a notification popup: kind 0 answer, 1 end, 2 call a user,
  // 3 call a number.
  void OnTaskbarWndRequest(uint32_t kind, int callId, const std::string& text);
  // The tray menu's end-call items (commands 32910 to 32919) and their calls.
  void SetEndCallMenuIds(const std::array<int, kEndCallMenuItems>& ids) { endCallMenuIds_ = ids; }
  void OnEndCallFromTray(uint32_t command);
  void OnEndAllCallsFromTray();
  // The missed-calls and voicemail notices clicked (MainControllerKeys.cpp):
  // the left button shows the history, either one closes the notice.
  void OnMissedCallsPopupClick(bool right);
  void OnVoicemailPopupClick(bool right);

  // ---- Dial field, tabs and buttons ----
  std::string GetDialText();
  void SetDialText(const std::string& text);
  void AppendDialChar(char character);
  void AppendDialText(const std::string& text);
  void ClearDialText();
  void DialTextBackspace();
  void NotifyDialText(bool report);
  void OnDialTextEdited();
  void OnDialSelectionChanged();
  bool IsDialTextChanged() const { return dialTextChanged_; }
  void ClearDialTextChanged() { dialTextChanged_ = false; }
  void ShowTab(int id);
  void OnTabButton(int id);
  void ShowNextTab();
  void ShowPreviousTab();
  int GetCurrentTab() const { return currentTab_; }
  void BringToFront();
  void OnBnClickedButtonOffhook();
  void OnBnClickedButtonDirectcall();
  void OnBnClickedButtonOnhook();
  void OnBnClickedButtonOptions();
  void OnBnClickedButtonLiveupdate();
  void OnBnClickedButtonProfile();
  void OnBnClickedButtonAddContact();
  void OnShow() { BringToFront(); }
  void OnRestart();
  void OnAbout();
  void OnClose();
  // "Your Outlook Contacts" (command 33175): flips the setting and saves
  // it; the mail-client module stops, or loads and starts.
  void OnShowYourOutlookContacts();
  // The mail-client module failed (its event of kind 1, with the error's
  // code and name): it stops, the setting goes off, the user is told.
  void OnMailContactsFailed(uint32_t code, const std::string& name);
  // The start page's contact count ("You have a total of ..."), from the
  // contact store.
  void UpdateContactCount();
  // A call's name (from the name lookup of another thread).
  void OnSetCallName(int callId, const std::string* name);

  // ---- Exit ----
  bool ExitApplication(uint32_t reason, const std::string& text, bool confirm);
  void ExitApplicationStep(int step) { exit_.ExitApplicationStep(step); }
  int ExitStep() const { return exit_.ExitStep(); }
  // The exit has begun: no question is asked and no queued work is done
  // any more.
  bool Exiting() const { return exit_.ExitStep() >= 0; }

  // The timers the controller handles (the exit's waits); false for others.
  bool OnTimer(uint32_t id);

  // ---- What the window reads ----
  int32_t GetOwnStatus() const { return ownStatus_; }
  const CContactRecord& OwnContact() const { return ownContact_; }
  bool IsNumberVerified(int index) const { return index >= 0 && index < 5 && verified_[index]; }
  bool IsSmsLimited() const { return smsLimited_; }
  bool IsBalanceReceived() const { return balanceReceived_; }
  int64_t LastBalance() const { return lastBalance_; }
  const std::string& CreditText() const { return creditText_; }
  bool AreMissedCallsPending() const { return missedCallsPending_; }
  void ClearMissedCallsPending() { missedCallsPending_ = false; }
  const std::string& MissedCallCaller() const { return missedCallCaller_; }
  const std::string& MissedCallNotice() const { return missedCallNotice_; }
  void ForgetMissedCallDetails() {
    missedCallCaller_.clear();
    missedCallNotice_.clear();
  }
  // The missed calls not seen yet, kept per user in the profile
  // ("CallHistory\<user>" "Missed Calls"); 0 without a user.
  uint32_t ReadMissedCalls();
  void WriteMissedCalls(uint32_t count);
  bool UserServerStatsPresent() const { return usStatsPresent_; }
  const IEUserServerStatsV1& UserServerStats() const { return usStats_; }
  int GetReturnTab() const { return returnTab_; }
  // The getting-started wizard runs (it then sees logon failures here).
  void SetGettingStarted(bool running) { gettingStarted_ = running; }
  const SWizardLogon& WizardLogon() const { return wizard_; }
  // A logon from the wizard begins: what an earlier attempt left is forgotten.
  void ForgetWizardLogon() { wizard_ = SWizardLogon{}; }
  uintptr_t PendingWanTest() const { return pendingWanTest_; }
  // Timer 42: a WAN test unless one runs; its callbacks forget it.
  void StartWanTest();
  void ForgetWanTest() { pendingWanTest_ = 0; }
  SUserSettings& UserSettings() { return *userSettings_; }

 private:
  // Engine events (MainControllerEngine.cpp).
  void LoggedOffAppearance(const std::string& statusText);
  void OnConnecting(uint32_t code);
  void OnLoggingOff();
  void OnLoggedOn(const CVoipSignalingMessageV2* reply);
  // The own status once logged on: the reply's, else what it was (online
  // when it was offline).
  int32_t LoggedOnStatus(const CVoipSignalingMessageV2* reply) const;
  void OnLoggedOff(uint32_t reasonId);
  void OnStatusChange(int32_t status);
  void OnDuplicateLogin();
  void OnLogonFail(const CVoipSignalingMessageV2* reply);
  void RunLogonLoop();
  void OnShowReloginDlg(uint32_t ms);
  void OnCloseReloginDlg();
  void OnUserServerStats(const CVoipSignalingMessageV2* reply);
  void OnBonusQueryResponse(const CVoipSignalingMessageV2* reply);
  void StartMailContactsModule();
  void ShowMissedCallsPopup();
  void AddMissedCall();
  void RebuildCallerIds();
  void TakeVerification(const CVoipSignalingMessageV2& message);

  // The free trial's last call: a bonus query where the site offers one,
  // else the account page to buy credit (a call's end or a session notice).
  void OfferCreditAtFreeCallsLimit();

  // Contacts, inbound calls and messages (MainControllerContacts.cpp).
  void OnContactReceived(const Engine::SContactKey& key);
  // False when the action ends (No or closed on the second contact).
  bool OfferContact(CContactRecord& contact, bool first, bool& handled);
  void OnContactStatusChange(const Engine::SContactStatusChange& change);
  void OnContactDeleted(const CContactRecord& contact);
  void OnProfileChange(const CVoipSignalingMessageV2& message);
  void OnInboundCall(const CVoipSignalingMessageV2& start);
  void OnPopupMessage(const std::string& text);
  void OnQueuedMessage(const CVoipSignalingMessageV2& message);
  void OnSmsResponse(const CVoipSignalingMessageV2& reply);
  void ReportSmsState(uint32_t state);

  // Call events (MainControllerCalls.cpp).
  void AddCallRow(int id);
  void RemoveCallRow(int id);
  void AfterLastRowRemoved();
  void HideActiveCallsButton();
  void ReportCallState(int id, uint32_t code);
  void OnCallEnded(int id);
  void AfterCallEnded(bool clickToCall, int id);
  void OnPresentInboundCall(int id);
  void AddHistoryRecord(std::unique_ptr<CHistoryCall> record);
  void OnOptAddContact(const std::string& number, const std::string& name);
  void OnUpdateBanner(int id);
  void OnSendNotifySms(int id);

  // Dialling (MainControllerDial.cpp).
  void ShowDialError(bool fromControlInterface, const std::string& text, uint32_t style);
  Calls::CCall* NewCall(bool handOn);
  std::string CallerIdForCalls();
  void RecordMostUsed(Calls::CCall& call);
  void HoldOtherRows(int callId);
  bool AnyRowInProgress(bool selectedOnly);

  // Tabs and buttons (MainControllerTabs.cpp).
  bool CallButtonResting();
  void ShowTabStep(int id);

  // IExitHost (MainControllerExit.cpp).
  void CancelVersionCheck() override;
  void CancelWanTest() override;
  int ConnectedOrHeldCalls() override;
  int CallsInActiveView() override;
  bool ConfirmExit(const std::string& question) override;
  void UnloadSkin() override;
  void CountUsageEvent(uint32_t event) override;
  void SaveWindowPosition() override;
  void HideLoggedOnUserInterface() override;
  void StopMailContactsModule() override;
  bool UnloadMailContactsModule(bool force) override;
  void Logoff(uint32_t reason, const std::string& text) override;
  bool IsLoggedOff() override;
  void ClearSettings() override;
  void StopControlInterface() override;
  void EngineShutdown(int engineStep, uint32_t reason, const std::string& text) override;
  void StopSocketEngine() override;
  void EndMainWindow() override;
  void SetTimer(uint32_t id, uint32_t intervalMs) override { timers_.Set(id, intervalMs); }
  void KillTimer(uint32_t id) override { timers_.Kill(id); }
  void Invalidate() override;

  // Helpers.
  // Runs a modal dialog or box with the framework lock released, so that
  // the engine's threads go on while the user looks at it; its answer, or
  // nullopt when the exit has begun (before: nothing is shown; meanwhile:
  // the exit ran in the dialog's loop and may have shut the engine down).
  // The caller then returns without touching the engine.
  template <class F>
  [[nodiscard]] auto Modal(F&& show);
  // The same for a box or dialog after which the handler does nothing more.
  template <class F>
  void ModalLast(F&& show) {
    static_cast<void>(Modal(std::forward<F>(show)));
  }
  Engine::CKernel& Kernel() { return *kernel_; }
  Calls::CConference* Conference();
  CWebConfigValues WebConfig();
  CSettingsCalvanet& Settings() { return *settings_; }
  uint32_t TickCount();
  uint32_t LanguageId();
  std::string UserName();
  // "CallHistory\<user>" "Missed Calls", "Click2Call\<user>" "Cli".
  std::string UserSection(const char* prefix);
  void StopWanTest();

  SMainViews views_;
  SMainControllerServices services_;
  Engine::CKernel* kernel_;
  CSettingsCalvanet* settings_;
  SUserSettings ownUserSettings_;
  SUserSettings* userSettings_;
  CMainTimers timers_;
  CExitSequence exit_;
  Engine::WindowId window_ = Engine::kNoWindow;
  std::function<void()> notified_;

  // Guarded by the framework lock (the GUI thread's handlers).
  CContactRecord ownContact_;
  int32_t ownStatus_ = CContactRecord::kStatusOffline;
  std::array<bool, 5> verified_{};
  bool gettingStarted_ = false;
  SWizardLogon wizard_;
  bool relogonOpen_ = false;
  std::string statusText_;
  bool usStatsPresent_ = false;
  IEUserServerStatsV1 usStats_;
  bool smsLimited_ = false;
  bool dialTextChanged_ = false;
  bool missedCallsPending_ = false;
  std::string missedCallCaller_;
  std::string missedCallNotice_;
  bool mailModuleLoaded_ = false;
  // The balance (ShowBalance): the four received flags, the credit text,
  // the currency and the last balance, which new calls get as their credit.
  bool bonusReceived_ = false;
  bool balanceReceived_ = false;
  bool freeDaysReceived_ = false;
  bool voucherExpiryReceived_ = false;
  std::string creditText_;
  std::string currency_;
  int64_t lastBalance_ = -1;
  char balanceCondition_ = 0;
  // Tabs.
  int currentTab_ = Tab::kStart;
  int returnTab_ = Tab::kNone;
  bool activeCallsTabAutoHide_ = false;
  uint32_t lastCallButtonPress_ = 0;
  bool callButtonPressed_ = false;
  bool addContactOffered_ = false;
  uintptr_t pendingWanTest_ = 0;
  std::array<int, kEndCallMenuItems> endCallMenuIds_{};
};

}  // namespace Zorv::App
