// What the main window's controller (MainController.h) decides for and asks
// of the windows around it, as small interfaces that the window code fills:
// the main window's own surface (IMainView), the desktop and process
// (IMainShell), the tray popups (ITrayPopups), the sounds (IMainSounds),
// message boxes (IMessageBoxes), the modal dialogs of the views, options and
// updates (IMainDialogs), the handlers of the window's other parts
// (IMainWindowParts), the panes (start, contacts, SMS, direct call, history,
// active calls), the chat windows, the received-contacts dialog, the control
// interface's notices, the mail-client contacts module and the WAN quality
// test. A pane that a skin leaves out is simply absent (a null pointer in
// SMainViews); everything else is always given.
//
// Each operation is one thing the user sees or one question to the user;
// none calls back into the controller. The numbers (message-box styles,
// tab ids, popup kinds) are the system's own, so the window passes them
// through unchanged.
//
// Threads: called on the GUI thread, mostly with the framework lock held;
// the modal ones (marked "modal") are called with it released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CContactRecord;
class CHistoryCall;
class CHistoryClick2Call;
class CQueuedMessageItem;
class CVoipSignalingMessageV2;

namespace Zorv::Engine {
struct SContactStatusChange;
}

namespace Zorv::App {

// Message-box styles and answers, with the values of the desktop's message
// boxes.
namespace Box {
inline constexpr uint32_t kOk = 0x00;
inline constexpr uint32_t kOkCancel = 0x01;
inline constexpr uint32_t kYesNo = 0x04;
inline constexpr uint32_t kIconError = 0x10;
inline constexpr uint32_t kIconQuestion = 0x20;
inline constexpr uint32_t kIconExclamation = 0x30;
inline constexpr uint32_t kIconInformation = 0x40;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
}  // namespace Box

// The main window's tabs (button and pane ids).
namespace Tab {
inline constexpr int kNone = -1;
inline constexpr int kHideAll = 0;
inline constexpr int kStart = 1050;
inline constexpr int kContacts = 1051;
inline constexpr int kDialpad = 1052;
inline constexpr int kDirectCall = 1053;
inline constexpr int kSms = 1054;
inline constexpr int kHistory = 1055;
inline constexpr int kActive = 1056;
}  // namespace Tab

// The banners' parameters; an empty text or an unset number is left out.
struct SBannerParams {
  std::string userName;
  bool hasLanguage = false;
  uint32_t language = 0;
  std::string currency;
  bool hasBalance = false;
  int64_t balance = 0;
  char condition = 0;  // 0: none
  std::string telephoneNumber;
};

class IMainView {
 public:
  virtual ~IMainView() = default;
  virtual bool IsWindow() = 0;
  // The status bar's second part: the skin's information text (shown while
  // logged off); the caption.
  virtual void ShowStatusText(const std::string& text) = 0;
  virtual void SetInfoText(const std::string& text) = 0;
  virtual void SetCaption(const std::string& text) = 0;
  // The status bar's icon and then the tray icon for a presence status (2
  // to 7); the tray icon alone.
  virtual void SetStatusIcon(int32_t status) = 0;
  virtual void SetTrayStatusIcon(int32_t status) = 0;
  // The skin's controls of the logged-on user interface.
  virtual void ShowLoggedOnControls() = 0;
  virtual void HideLoggedOnControls() = 0;
  // Skin controls by name: declared at all, declared and marked visible.
  virtual bool HasSkinControl(const std::string& name) = 0;
  virtual bool SkinControlMarkedVisible(const std::string& name) = 0;
  virtual void ShowSkinControl(const std::string& name, bool show) = 0;
  virtual void SetSkinText(const std::string& name, const std::string& text) = 0;
  // A skin property such as "show.start".
  virtual bool SkinHasProperty(const std::string& name) = 0;
  // The number history (skin control "infocombo").
  virtual void AddToNumberHistory(const std::string& text) = 0;
  virtual void LoadNumberHistory(const std::string& section, const std::string& prefix) = 0;
  virtual void ClearNumberHistory() = 0;
  // Tabs: the pane exists; shows or hides it; draws its button selected;
  // the button is visible.
  virtual bool HasTabPane(int id) = 0;
  virtual void ShowTabPane(int id, bool show) = 0;
  virtual void SelectTabButton(int id, bool selected) = 0;
  virtual bool IsTabButtonVisible(int id) = 0;
  // The window's data taken from its controls.
  virtual void UpdateDataFromControls() = 0;
  // The edit of the dial field (combo box 1096); false when it does not exist.
  virtual bool ReadDialText(std::string& text) = 0;
  virtual void WriteDialText(const std::string& text) = 0;
  // The OffHook and DirectCall buttons (one state) and the OnHook button.
  virtual void EnableCallButtons(bool offHook, bool onHook) = 0;
  // To the front (restored, foreground, the visible pane's list focused);
  // hidden; minimised to the tray.
  virtual void BringToFront() = 0;
  virtual void HideWindow() = 0;
  virtual void HideToTray() = 0;
  virtual void SetTopmost(bool topmost) = 0;
  // The banners ("banner" browser controls) and the credit link.
  virtual void RefreshBanners(const SBannerParams& params) = 0;
  virtual void SetCreditLink(const std::string& userName) = 0;
  virtual void Invalidate() = 0;
};

// The process and the desktop.
class IMainShell {
 public:
  virtual ~IMainShell() = default;
  // The process runs with a high priority while calls exist.
  virtual bool IsHighPriority() = 0;
  virtual void SetHighPriority(bool high) = 0;
  // Tells other programs that the user's session was logged off.
  virtual void BroadcastSessionLoggedOff() = 0;
  virtual bool IsShiftKeyDown() = 0;
  virtual bool HasCommandLineSwitch(const std::string& name) = 0;
  // The number-verification prompt, later on the GUI thread (reason, value).
  virtual void PostNumberVerificationPrompt(uint32_t reason, uint32_t value) = 0;
  // Restarts the program; false with the system's error (name and number).
  virtual bool RestartApplication(std::string& errorName, uint32_t& errorCode) = 0;
  // The exit's own needs: the version check still pending, the skin, the
  // window's position, the control interface, the socket engine, and the end
  // of the main window (socket engine object, mixer and tray icon go, the
  // dialog ends, the message loop is told to quit).
  virtual void CancelVersionCheck() = 0;
  virtual void UnloadSkin() = 0;
  virtual void SaveWindowPosition() = 0;
  virtual void CloseBrowserWindow() = 0;
  virtual void RemoveMenuBar() = 0;
  virtual void StopControlInterface() = 0;
  virtual void StopSocketEngine() = 0;
  virtual void EndMainWindow() = 0;
};

// The notification popups near the tray.
class ITrayPopups {
 public:
  enum EPopup { kMissedCalls, kMessage, kVoicemail, kLogon, kDial };
  // A button or line of a created popup; a click reports it back
  // (CMainController::OnTaskbarWndRequest).
  struct SEntry {
    uint32_t kind = 0;  // 0 answer, 1 end, 2 call a user, 3 call a number
    std::string label;
    int callId = -1;
    std::string text;   // the user name or number
    std::string image;  // a skin element
  };
  struct SPopup {
    std::string text;
    std::vector<SEntry> entries;
    bool reportsClicks = false;
    // A right-click menu: menu resource and sub-menu (0: none).
    uint32_t menu = 0;
    uint32_t subMenu = 0;
  };
  virtual ~ITrayPopups() = default;
  virtual void ShowText(EPopup popup, const std::string& text, const std::string& secondLine) = 0;
  virtual void Close(EPopup popup) = 0;
  virtual bool IsVisible(EPopup popup) = 0;
  virtual void CreatePopup(const SPopup& popup) = 0;
};

class IMainSounds {
 public:
  virtual ~IMainSounds() = default;
  virtual void PlayRing(bool on) = 0;
  virtual void PlayRingback(bool on) = 0;
  virtual void PlayKnock(bool on) = 0;
  // The key tones of dialling.
  virtual void PlayDtmfToontjes() = 0;
};

// Message boxes owned by the main window (modal).
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // Empty caption: the product name.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
  // With a check box whose answer is kept ("MessageBoxMemory", `memory`);
  // a kept answer comes back without a box.
  virtual int MessageBoxRemembered(const std::string& text, const std::string& caption, uint32_t style,
                                   const std::string& memory) = 0;
  // Buttons with the labels of `buttons` ("first\nsecond"): 1 for the first.
  virtual int MessageBoxWithButtons(const std::string& text, const std::string& caption, uint32_t style,
                                    const std::string& buttons) = 0;
  // The "Attention" dialog.
  virtual void ShowAttention(const std::string& title, const std::string& text) = 0;
};

// The modal dialogs of the views, the options and the live update.
class IMainDialogs {
 public:
  virtual ~IMainDialogs() = default;
  // The logon dialog on its logon page; true when the user confirmed (it
  // stored the credentials).
  virtual bool RunLogonDialog() = 0;
  // The reconnect dialog: runs until ended (modal); while it runs its
  // countdown may be set again, and it may be ended with result 1.
  virtual void RunRelogonDialog(uint32_t msToNextAttempt, uint32_t attempt) = 0;
  virtual void SetRelogonCountdown(uint32_t msToNextAttempt, uint32_t attempt) = 0;
  virtual void EndRelogonDialog() = 0;
  virtual bool IsLiveUpdateOpen() = 0;
  virtual void ShowLiveUpdate(uint32_t mode, uint32_t value) = 0;
  // "Approval request": 1 yes, 2 no, 3 closed from outside.
  virtual int RunApprovalDialog(const CContactRecord& contact) = 0;
  // The account page with a text and an action, or for a call UI code.
  virtual void ShowAccountPage(const std::string& text, uint32_t action) = 0;
  virtual void ShowAccountPageForReason(const std::string& text, uint32_t uiCode) = 0;
  // The own-number dialog of the first click-to-call; false when cancelled.
  virtual bool RunOwnNumberDialog(std::string& number) = 0;
  virtual void ShowOptions(int page) = 0;
  virtual void ShowAbout() = 0;
};

// What other parts of the main window do (they come with its later parts).
class IMainWindowParts {
 public:
  virtual ~IMainWindowParts() = default;
  // The caption from the user, the status and the product.
  virtual void UpdateCaption() = 0;
  virtual void ResumeTellAFriend() = 0;
  // The subscription entries; nullptr: none.
  virtual void HandleSubscriptionMutation(const CVoipSignalingMessageV2* message) = 0;
  virtual void ShowNextUnreadMessage() = 0;
  virtual void RequestChangedDisplayPicture(const std::string& userName) = 0;
  virtual void ShowAddContactDlg(const std::string& number, const std::string& name, uint32_t mode) = 0;
  virtual void OpenSearchDialog(const std::string& text) = 0;
  // Command 32791 (the own profile).
  virtual void OnPersonalProfile() = 0;
  // SMS to the numbers (separated as the SMS pane separates them); false
  // when nothing was sent.
  virtual bool SendSms(const std::string& numbers, const std::string& text) = 0;
  // A display-picture transfer for the session: accepted or refused (cause
  // 24); false when the transfer object could not do either.
  virtual bool HandleDisplayPictureSession(int sessionId, bool accept) = 0;
  // The start pane's account information (free days, credit, periods);
  // nullptr: none.
  virtual void ShowAccountInformation(const CVoipSignalingMessageV2* balance) = 0;
  // The user's speed-dial entries: loaded at logon, cleared at logoff, and
  // the contact of a key whose contact exists.
  virtual void LoadSpeedDial(const std::string& userName) = 0;
  virtual void ClearSpeedDial() = 0;
  virtual bool LookupSpeedDial(const std::string& key, CContactRecord& contact) = 0;
  // The main window's preferences to the profile.
  virtual void SaveSettings() = 0;
};

// ---- The panes ----

class IStartView {
 public:
  virtual ~IStartView() = default;
  virtual void SetContactCount(size_t total, size_t online) = 0;
  // Empty text: the notice goes.
  virtual void ShowAccountNotice(const std::string& text, uint32_t action) = 0;
};

class IContactsView {
 public:
  virtual ~IContactsView() = default;
  // True when a row was added.
  virtual bool UpdateContact(const std::string& previousName, const std::string& userName, uint32_t kind) = 0;
  virtual void UpdateContactStatus(const std::string& userName, uint32_t kind) = 0;
  virtual void RemoveContact(const std::string& userName, uint32_t kind) = 0;
  virtual bool UpdateGroup(int32_t groupId) = 0;
  virtual void RemoveGroup(int32_t groupId) = 0;
  virtual void RefreshList() = 0;
  // The list's most-used group.
  virtual void PrepareMostUsed(bool show, int32_t maxItems) = 0;
  virtual void AddMostUsedContact(const std::string& name, uint32_t kind) = 0;
  virtual void SetLoggedOn(bool loggedOn) = 0;
  // Starts a call to a known contact (the pane dials its number back through
  // Dial1, with `callId` and `fromControlInterface` as Dial1's); false when
  // nothing started.
  virtual bool CallContact(const CContactRecord& contact, bool direct, int* callId, bool fromControlInterface) = 0;
  // The selected entry: its name and kind, and whether it can be called
  // (an entry of type 0 or 2 that is not of kind 3, or one with a number).
  virtual bool GetSelectedEntry(std::string& name, uint32_t& kind, bool& callable) = 0;
  virtual bool IsVisible() = 0;
};

class ISmsView {
 public:
  virtual ~ISmsView() = default;
  virtual void SetSingleMessageLimit(bool on) = 0;
  virtual void ReloadCallerIds() = 0;
};

class IDirectCallView {
 public:
  virtual ~IDirectCallView() = default;
  virtual void SetClick2CallMode(bool on) = 0;
  virtual void ReloadCallerIds() = 0;
};

// The history pane; the items it is given are the engine's history list's.
class IHistoryView {
 public:
  virtual ~IHistoryView() = default;
  virtual void AddCall(std::unique_ptr<CHistoryCall> call) = 0;
  virtual void AddClick2Call(std::unique_ptr<CHistoryClick2Call> click2Call) = 0;
  virtual void AddQueuedMessage(std::unique_ptr<CQueuedMessageItem> message) = 0;
  // Empties the pane (with true also deletes the recordings and saves).
  virtual void Clear(bool deleteFiles) = 0;
  // Loads the user's history again and refills the pane.
  virtual void Reload() = 0;
  virtual void RefreshSms(const std::string& guid) = 0;
};

class IActiveCallsView {
 public:
  virtual ~IActiveCallsView() = default;
  // A row per call, or per call group under the group's id.
  virtual void AddCall(int id) = 0;
  virtual void RemoveCall(int id) = 0;
  virtual bool HasCall(int id) = 0;
  virtual void UpdateCall(int id) = 0;
  virtual int GetCallCount() = 0;
  virtual int GetCallIdAt(int index) = 0;
  virtual bool IsSelected(int index) = 0;
  // The selected call when it rings inbound, else the first ringing one; -1 none.
  virtual int GetRingingCallId() = 0;
  virtual void ResetPendingCall() = 0;
};

// The chat windows, each by a handle of the window code (-1 none).
class IChatWindows {
 public:
  virtual ~IChatWindows() = default;
  virtual int FindBySession(int sessionId) = 0;
  virtual int FindByUser(const std::string& userName) = 0;
  virtual int Create(int sessionId, bool support) = 0;
  // The session indicator: on (green) or off (red, the session forgotten).
  virtual void SetSessionOn(int chat) = 0;
  virtual void SetSessionOff(int chat) = 0;
  virtual void EnableInput(int chat) = 0;
  virtual void MessageFromP2PSessionObject(int chat, uint32_t event, int sessionId,
                                           const CVoipSignalingMessageV2* message) = 0;
  // Every window registered for contact events sees the change, before it goes.
  virtual void SendContactStatusToAll(const Engine::SContactStatusChange& change) = 0;
};

// The dialog that offers contacts another user sent.
class IContactsImport {
 public:
  virtual ~IContactsImport() = default;
  virtual bool Exists() = 0;
  // Exists and has a window.
  virtual bool HasWindow() = 0;
  virtual bool IsVisible() = 0;
  virtual void ShowStep(int step) = 0;
  virtual void Offer(const CContactRecord& contact) = 0;
  virtual void ShowSender(const CContactRecord& sender) = 0;
  virtual void Show() = 0;
};

// What programs attached to the control interface hear.
class IControlNotices {
 public:
  virtual ~IControlNotices() = default;
  virtual void NotifyCallStatus(int callId, uint32_t uiCode) = 0;
  virtual void NotifyCallDetail(int callId, uint32_t item, const std::string& text) = 0;
  virtual void NotifyUserStatus(const std::string& userName, uint32_t kind, int32_t status, bool deleted) = 0;
  virtual void NotifySmsResponse(const std::string& state) = 0;
  virtual void NotifyDialText(const std::string& text) = 0;
  // A contact group opened or closed in the contact list ("3 OPENED").
  virtual void NotifyGroup(const std::string& text) = 0;
};

// The mail client's contacts module (a module outside the program).
class IMailContactsModule {
 public:
  virtual ~IMailContactsModule() = default;
  // False with an error code (its name: ErrorName).
  virtual bool Load(const std::string& file, uint32_t& error) = 0;
  virtual bool Start(uint32_t& error) = 0;
  virtual void Stop() = 0;
  // True when no module is loaded any more; unforced, false while it runs.
  virtual bool Unload(bool force) = 0;
  virtual std::string ErrorName(uint32_t error) = 0;
};

// The WAN quality test; handles are not 0.
class IWanTests {
 public:
  virtual ~IWanTests() = default;
  virtual uintptr_t Start() = 0;
  virtual void Cancel(uintptr_t handle) = 0;
};

// Everything the controller is given; the panes, chat windows, import
// dialog, control interface and module may be null.
struct SMainViews {
  IMainView* view = nullptr;
  IMainShell* shell = nullptr;
  ITrayPopups* tray = nullptr;
  IMainSounds* sounds = nullptr;
  IMessageBoxes* boxes = nullptr;
  IMainDialogs* dialogs = nullptr;
  IMainWindowParts* parts = nullptr;
  IStartView* start = nullptr;
  IContactsView* contacts = nullptr;
  ISmsView* sms = nullptr;
  IDirectCallView* directCall = nullptr;
  IHistoryView* history = nullptr;
  IActiveCallsView* activeCalls = nullptr;
  IChatWindows* chats = nullptr;
  IContactsImport* contactsImport = nullptr;
  // Set while the control interface runs.
  IControlNotices* control = nullptr;
  IMailContactsModule* mailContacts = nullptr;
  IWanTests* wanTests = nullptr;
};

}  // namespace Zorv::App
