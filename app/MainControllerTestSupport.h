// For tests of the main window's controller: recording fakes of every
// window interface (MainViews.h), each writing what it was asked to one
// shared log ("status Logging on...", "tab+ 1050", "box Empty number", ...)
// and answering as the test sets it.
//
//   CFakeViews fakes;
//   CMainController controller(fakes.Views(), services);
//   fakes.boxes.answers.push_back(Box::kAnswerNo);
//   ... controller.Dial1(0, "bert");
//   EXPECT_TRUE(fakes.Logged("box Sorry, you cannot call yourself."));
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/MainViews.h"
#include "engine/KernelNotifications.h"
#include "engine/contacts/ContactRecord.h"
#include "engine/history/HistoryCall.h"
#include "engine/history/HistoryList.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::App::Testing {

using ViewLog = std::vector<std::string>;

// Splits what the window is told in two: lines whose order matters go to the shared log, while
// info text, caption, skin texts, the dial field, the panes and the button states are only stored.
// A test that compares the whole log is therefore not disturbed by the stored ones.
class CFakeMainView final : public IMainView {
 public:
  explicit CFakeMainView(ViewLog& log) : log_(log) {}
  bool IsWindow() override { return isWindow; }
  // Both stored and logged, because some tests compare the last text and others its place among
  // the icon, box and dialog lines.
  void ShowStatusText(const std::string& text) override {
    statusText = text;
    log_.push_back("status " + text);
  }
  void SetInfoText(const std::string& text) override { infoText = text; }
  void SetCaption(const std::string& text) override { caption = text; }
  void SetStatusIcon(int32_t status) override { log_.push_back("icon " + std::to_string(status)); }
  void SetTrayStatusIcon(int32_t status) override { log_.push_back("tray " + std::to_string(status)); }
  void ShowLoggedOnControls() override { log_.push_back("loggedon+"); }
  void HideLoggedOnControls() override { log_.push_back("loggedon-"); }
  // This and SkinControlMarkedVisible read the same set, so a control put in skinControls exists
  // and is marked visible at once.
  bool HasSkinControl(const std::string& name) override { return skinControls.count(name) != 0; }
  bool SkinControlMarkedVisible(const std::string& name) override { return skinControls.count(name) != 0; }
  // The verb comes before the control's own name, so showing show.activecalls logs "show
  // show.activecalls". The set stays as it was: hiding a control does not make HasSkinControl
  // answer false.
  void ShowSkinControl(const std::string& name, bool show) override {
    log_.push_back(std::string(show ? "show " : "hide ") + name);
  }
  void SetSkinText(const std::string& name, const std::string& text) override { skinTexts[name] = text; }
  bool SkinHasProperty(const std::string& name) override { return skinProperties.count(name) != 0; }
  void AddToNumberHistory(const std::string& text) override { log_.push_back("history+ " + text); }
  void LoadNumberHistory(const std::string& section, const std::string& prefix) override {
    log_.push_back("history load " + section + " " + prefix);
  }
  void ClearNumberHistory() override { log_.push_back("history clear"); }
  bool HasTabPane(int id) override { return panes.count(id) != 0; }
  // Hiding clears shownPane only if that pane is the one shown, so the controller may show the new
  // pane before it hides the old one. With contacts shown, showing the dialpad and then hiding
  // contacts leaves the dialpad; hiding the dialpad too gives 0.
  void ShowTabPane(int id, bool show) override {
    if (show) shownPane = id;
    if (!show && shownPane == id) shownPane = 0;
  }
  // Deselecting is ignored, so selectedButton keeps the button selected last, whatever order the
  // controller uses to switch from one to the other.
  void SelectTabButton(int id, bool selected) override {
    if (selected) selectedButton = id;
  }
  bool IsTabButtonVisible(int id) override { return visibleButtons.count(id) != 0; }
  void UpdateDataFromControls() override {}
  // Without a dial field it answers false and leaves `text` alone. An empty field is a success
  // with an empty text, which is how the "Empty number" refusal can be reached from a button.
  bool ReadDialText(std::string& text) override {
    if (!hasDialField) return false;
    text = dialText;
    return true;
  }
  void WriteDialText(const std::string& text) override { dialText = text; }
  void EnableCallButtons(bool offHook, bool onHook) override {
    offHookEnabled = offHook;
    onHookEnabled = onHook;
  }
  void BringToFront() override { log_.push_back("front"); }
  void HideWindow() override { log_.push_back("hide window"); }
  void HideToTray() override { log_.push_back("to tray"); }
  void SetTopmost(bool topmost) override { log_.push_back(topmost ? "topmost+" : "topmost-"); }
  // The log gets just the user name and the telephone number; the whole parameter set is kept in
  // `banner` for tests that look at other members.
  void RefreshBanners(const SBannerParams& params) override {
    banner = params;
    log_.push_back("banner " + params.userName + " " + params.telephoneNumber);
  }
  void SetCreditLink(const std::string& userName) override { log_.push_back("creditlink " + userName); }
  void Invalidate() override {}

  // Set to false to play a window that is gone: the controller then drops engine messages instead
  // of showing them.
  bool isWindow = true;
  std::string statusText, infoText, caption;
  // The skin starts with "show.start". Clearing skinProperties gives a skin without a start page,
  // where asking for the start tab leads to the contacts tab.
  std::set<std::string> skinControls, skinProperties{"show.start"};
  std::map<std::string, std::string> skinTexts;
  std::set<int> panes{Tab::kStart, Tab::kContacts, Tab::kDialpad, Tab::kDirectCall,
                      Tab::kSms,   Tab::kHistory,  Tab::kActive};
  // Separate from `panes`, so a test can hide buttons from the next and previous tab commands
  // while the panes still exist.
  std::set<int> visibleButtons{Tab::kStart, Tab::kContacts, Tab::kDialpad, Tab::kDirectCall,
                               Tab::kSms,   Tab::kHistory,  Tab::kActive};
  // 0 means that no pane is shown. The button has a field of its own because the controller
  // switches pane and button by separate calls.
  int shownPane = 0;
  int selectedButton = 0;
  bool hasDialField = true;
  std::string dialText;
  bool offHookEnabled = false, onHookEnabled = false;
  SBannerParams banner;

 private:
  // A reference, so the log must outlive the fake. CFakeViews ensures it by declaring its log
  // before the fakes.
  ViewLog& log_;
};

// Answers for the process and its surroundings. The steps of the shut-down are logged with "exit "
// in front, so a test can tell how far an exit came, from "exit unload skin" to "exit end window";
// RemoveMenuBar leaves no line.
class CFakeShell final : public IMainShell {
 public:
  explicit CFakeShell(ViewLog& log) : log_(log) {}
  bool IsHighPriority() override { return high; }
  // The value is kept so that IsHighPriority gives back what the controller set last, as well as
  // logged.
  void SetHighPriority(bool on) override {
    high = on;
    log_.push_back(on ? "priority high" : "priority normal");
  }
  void BroadcastSessionLoggedOff() override { log_.push_back("broadcast logged off"); }
  bool IsShiftKeyDown() override { return shift; }
  bool HasCommandLineSwitch(const std::string& name) override { return switches.count(name) != 0; }
  void PostNumberVerificationPrompt(uint32_t reason, uint32_t value) override {
    log_.push_back("verify " + std::to_string(reason) + " " + std::to_string(value));
  }
  // The error name and code are filled in whatever the result, so a test needs to change only
  // restartWorks to have a complete failure to report.
  bool RestartApplication(std::string& name, uint32_t& code) override {
    name = "ERROR_ACCESS_DENIED";
    code = 5;
    return restartWorks;
  }
  void CancelVersionCheck() override { log_.push_back("exit cancel version check"); }
  void UnloadSkin() override { log_.push_back("exit unload skin"); }
  void SaveWindowPosition() override { log_.push_back("exit save position"); }
  void CloseBrowserWindow() override { log_.push_back("exit close browser"); }
  void RemoveMenuBar() override {}
  void StopControlInterface() override { log_.push_back("exit stop control"); }
  void StopSocketEngine() override { log_.push_back("exit stop sockets"); }
  void EndMainWindow() override { log_.push_back("exit end window"); }

  bool high = false;
  // True plays a held Shift key, under which a dialled text is taken as a number.
  bool shift = false;
  bool restartWorks = true;
  // Names are looked up exactly as the controller passes them, such as "rd" for the reconnect
  // dialog.
  std::set<std::string> switches;

 private:
  ViewLog& log_;
};

// Remembers which popups are on the screen, so that tests can put one there beforehand and the
// controller's decisions that depend on IsVisible can be exercised.
class CFakeTray final : public ITrayPopups {
 public:
  explicit CFakeTray(ViewLog& log) : log_(log) {}
  // The number in the line is the popup's enum value, and a second text is added after " | " only
  // when there is one. Showing a popup again replaces its entry in `texts`.
  void ShowText(EPopup popup, const std::string& text, const std::string& second) override {
    visible.insert(popup);
    texts[popup] = text;
    log_.push_back("popup " + std::to_string(popup) + " " + text + (second.empty() ? "" : " | " + second));
  }
  // Closing a popup that is not shown leaves no line, so the log tells real closings from
  // precautionary ones.
  void Close(EPopup popup) override {
    if (visible.erase(popup) != 0) log_.push_back("popup close " + std::to_string(popup));
  }
  bool IsVisible(EPopup popup) override { return visible.count(popup) != 0; }
  void CreatePopup(const SPopup& popup) override {
    created.push_back(popup);
    log_.push_back("created " + popup.text);
  }

  std::set<EPopup> visible;
  // Entries survive Close, so the last text of a popup can still be checked after it is gone.
  std::map<EPopup, std::string> texts;
  // Popups made by CreatePopup are collected here in order. They do not enter `visible`, so
  // IsVisible does not report them.
  std::vector<SPopup> created;

 private:
  ViewLog& log_;
};

// Logs each request as it comes, without comparing it to the tone already playing. A test can
// therefore count repeats, for instance that two ring-back events give one "ringback+".
class CFakeSounds final : public IMainSounds {
 public:
  explicit CFakeSounds(ViewLog& log) : log_(log) {}
  void PlayRing(bool on) override { log_.push_back(on ? "ring+" : "ring-"); }
  void PlayRingback(bool on) override { log_.push_back(on ? "ringback+" : "ringback-"); }
  void PlayKnock(bool on) override { log_.push_back(on ? "knock+" : "knock-"); }
  void PlayDtmfToontjes() override { log_.push_back("keytones"); }

 private:
  ViewLog& log_;
};

// Answers from `answers` in turn, then `otherwise`.
class CFakeBoxes final : public IMessageBoxes {
 public:
  explicit CFakeBoxes(ViewLog& log) : log_(log) {}
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    return Answer("box", text, caption, style);
  }
  // Logged as "box", just like a plain message box. What tells them apart is lastMemory, the key
  // under which the user's choice would be remembered; a later plain box does not clear it.
  int MessageBoxRemembered(const std::string& text, const std::string& caption, uint32_t style,
                           const std::string& memory) override {
    lastMemory = memory;
    return Answer("box", text, caption, style);
  }
  // Logged as "buttons" instead of "box", so a check for a line starting with "box" does not find
  // it.
  int MessageBoxWithButtons(const std::string& text, const std::string& caption, uint32_t style,
                            const std::string& buttons) override {
    lastButtons = buttons;
    return Answer("buttons", text, caption, style);
  }
  // A notice without an answer: it does not count in `shown`, does not run whileOpen and takes
  // nothing from `answers`.
  void ShowAttention(const std::string& title, const std::string& text) override {
    log_.push_back("attention " + title + " | " + text);
  }

  // Used from the front, one for each box. An answer left over goes to the next box that opens, so
  // a test with several cases must empty the queue between them.
  std::deque<int> answers;
  // Given once `answers` is empty. With OK as the default, tests that do not care about a box need
  // not prepare anything.
  int otherwise = Box::kAnswerOk;
  // Runs while a box is open (its nested loop), before it is answered.
  std::function<void()> whileOpen;
  std::string lastText, lastCaption, lastMemory, lastButtons;
  uint32_t lastStyle = 0;
  int shown = 0;

 private:
  // The order matters. The box is recorded and logged first, so lines caused by whileOpen follow
  // it; the answer is taken last, so whileOpen may still queue one, and a box opened inside it
  // takes its answer before this one does.
  int Answer(const char* kind, const std::string& text, const std::string& caption, uint32_t style) {
    ++shown;
    lastText = text;
    lastCaption = caption;
    lastStyle = style;
    log_.push_back(std::string(kind) + " " + text);
    // A box opened by the callback runs the callback again, so a callback that can lead to another
    // box needs a guard of its own, as the exit tests have with Exiting().
    if (whileOpen) whileOpen();
    if (answers.empty()) return otherwise;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  ViewLog& log_;
};

// Modal dialogs that return at once with an answer prepared by the test. The callbacks do what
// would happen while a dialog is open, so nested events can be played without a message loop.
class CFakeDialogs final : public IMainDialogs {
 public:
  explicit CFakeDialogs(ViewLog& log) : log_(log) {}
  // With no answer queued it returns false at once and runs neither callback, so a test that needs
  // a callback must queue an answer. Otherwise the answer is taken first, then onLogonDialog plays
  // the user's typing, then whileOpen whatever else happens meanwhile.
  bool RunLogonDialog() override {
    log_.push_back("logon dialog");
    if (logonAnswers.empty()) return false;
    const bool confirmed = logonAnswers.front();
    logonAnswers.pop_front();
    if (onLogonDialog) onLogonDialog();
    if (whileOpen) whileOpen();
    return confirmed;
  }
  // The dialog counts as open for as long as whileRelogon runs. SetRelogonCountdown and
  // EndRelogonDialog only log, so ending the dialog does not cut the callback short.
  void RunRelogonDialog(uint32_t ms, uint32_t attempt) override {
    log_.push_back("relogon run " + std::to_string(ms) + " " + std::to_string(attempt));
    if (whileRelogon) whileRelogon();
  }
  void SetRelogonCountdown(uint32_t ms, uint32_t attempt) override {
    log_.push_back("relogon set " + std::to_string(ms) + " " + std::to_string(attempt));
  }
  void EndRelogonDialog() override { log_.push_back("relogon end"); }
  // Reports the test's flag; ShowLiveUpdate does not set it.
  bool IsLiveUpdateOpen() override { return liveUpdateOpen; }
  void ShowLiveUpdate(uint32_t mode, uint32_t value) override {
    log_.push_back("liveupdate " + std::to_string(mode) + " " + std::to_string(value));
  }
  // Runs whileOpen before it looks at the queue, and answers 3 when the queue is empty.
  int RunApprovalDialog(const CContactRecord& contact) override {
    log_.push_back("approve? " + contact.userName + " " + std::to_string(contact.kind));
    if (whileOpen) whileOpen();
    if (approvalAnswers.empty()) return 3;
    const int answer = approvalAnswers.front();
    approvalAnswers.pop_front();
    return answer;
  }
  void ShowAccountPage(const std::string& text, uint32_t action) override {
    log_.push_back("account " + std::to_string(action) + " " + text);
  }
  void ShowAccountPageForReason(const std::string& text, uint32_t code) override {
    log_.push_back("account reason " + std::to_string(code) + " " + text);
  }
  // An empty ownNumber plays a cancelled dialog: the answer is false. `number` is overwritten in
  // both cases, so the caller must go by the result.
  bool RunOwnNumberDialog(std::string& number) override {
    log_.push_back("own number?");
    if (whileOpen) whileOpen();
    number = ownNumber;
    return !ownNumber.empty();
  }
  void ShowOptions(int page) override { log_.push_back("options " + std::to_string(page)); }
  void ShowAbout() override { log_.push_back("about"); }

  std::deque<bool> logonAnswers;
  // Runs only for a dialog with a queued answer. Tests fill in the credentials here, as the user
  // would before confirming.
  std::function<void()> onLogonDialog;
  // Runs while a modal dialog is open, before it is answered.
  std::function<void()> whileOpen;
  std::function<void()> whileRelogon;
  bool liveUpdateOpen = false;
  std::deque<int> approvalAnswers;
  std::string ownNumber;

 private:
  ViewLog& log_;
};

// The remaining parts of the window. Most calls just leave a line; sending an SMS and handling a
// picture session report success, so the controller takes its normal path after them.
class CFakeParts final : public IMainWindowParts {
 public:
  explicit CFakeParts(ViewLog& log) : log_(log) {}
  void UpdateCaption() override { log_.push_back("caption"); }
  void ResumeTellAFriend() override {}
  void HandleSubscriptionMutation(const CVoipSignalingMessageV2*) override { log_.push_back("subscriptions"); }
  void ShowNextUnreadMessage() override { log_.push_back("next unread"); }
  void RequestChangedDisplayPicture(const std::string& name) override { log_.push_back("picture? " + name); }
  void ShowAddContactDlg(const std::string& number, const std::string& name, uint32_t mode) override {
    log_.push_back("add contact " + number + " '" + name + "' " + std::to_string(mode));
  }
  void OpenSearchDialog(const std::string& text) override { log_.push_back("search " + text); }
  void OnPersonalProfile() override { log_.push_back("profile"); }
  bool SendSms(const std::string& numbers, const std::string& text) override {
    log_.push_back("sms " + numbers + " " + text);
    return true;
  }
  bool HandleDisplayPictureSession(int session, bool accept) override {
    log_.push_back("picture session " + std::to_string(session) + (accept ? " accept" : " refuse"));
    return true;
  }
  // Tells a missing balance from a present one without looking into the message.
  void ShowAccountInformation(const CVoipSignalingMessageV2* balance) override {
    log_.push_back(balance != nullptr ? "account info" : "account info none");
  }
  void LoadSpeedDial(const std::string& user) override { log_.push_back("speeddial load " + user); }
  void ClearSpeedDial() override { log_.push_back("speeddial clear"); }
  // Finds the exact key only and leaves `contact` alone when there is none. Loading and clearing
  // speed dials are merely logged, so entries put in speedDial stay until the test removes them.
  bool LookupSpeedDial(const std::string& key, CContactRecord& contact) override {
    auto it = speedDial.find(key);
    if (it == speedDial.end()) return false;
    contact = it->second;
    return true;
  }
  void SaveSettings() override { log_.push_back("save settings"); }

  std::map<std::string, CContactRecord> speedDial;

 private:
  ViewLog& log_;
};

class CFakeStart final : public IStartView {
 public:
  explicit CFakeStart(ViewLog& log) : log_(log) {}
  void SetContactCount(size_t total, size_t online) override {
    log_.push_back("count " + std::to_string(total) + " " + std::to_string(online));
  }
  // An empty text leaves no line, so a check for "notice 1 " finds a notice that really says
  // something.
  void ShowAccountNotice(const std::string& text, uint32_t action) override {
    if (!text.empty()) log_.push_back("notice " + std::to_string(action) + " " + text);
  }

 private:
  ViewLog& log_;
};

// Keeps a row for each pair of name and kind, written "bert/1", so the same name as a user and as
// a telephone contact makes two rows.
class CFakeContacts final : public IContactsView {
 public:
  explicit CFakeContacts(ViewLog& log) : log_(log) {}
  // Answers true when the row is new and false when it was already there. A change of name shows
  // in the line: from bert to bart with kind 1 it reads "contact bart 1 was bert".
  bool UpdateContact(const std::string& previous, const std::string& name, uint32_t kind) override {
    log_.push_back("contact " + name + " " + std::to_string(kind) + (previous.empty() ? "" : " was " + previous));
    return rows.insert(name + "/" + std::to_string(kind)).second;
  }
  void UpdateContactStatus(const std::string& name, uint32_t kind) override {
    log_.push_back("presence " + name + " " + std::to_string(kind));
  }
  // Logged even if there was no such row, so the line shows the request and not that something was
  // removed.
  void RemoveContact(const std::string& name, uint32_t kind) override {
    rows.erase(name + "/" + std::to_string(kind));
    log_.push_back("contact- " + name);
  }
  bool UpdateGroup(int32_t id) override {
    log_.push_back("group " + std::to_string(id));
    return true;
  }
  void RemoveGroup(int32_t id) override { log_.push_back("group- " + std::to_string(id)); }
  void RefreshList() override {}
  void PrepareMostUsed(bool, int32_t) override {}
  void AddMostUsedContact(const std::string& name, uint32_t kind) override {
    log_.push_back("mostused " + name + " " + std::to_string(kind));
  }
  void SetLoggedOn(bool loggedOn) override { log_.push_back(loggedOn ? "contacts on" : "contacts off"); }
  // Succeeds without touching the id pointer. That is why a dialled text that turns out to be a
  // contact gives true from Dial1 but no call id.
  bool CallContact(const CContactRecord& contact, bool direct, int*, bool fromControlInterface) override {
    log_.push_back("call contact " + contact.userName + (direct ? " direct" : "") +
                   (fromControlInterface ? " for a program" : ""));
    return true;
  }
  // An empty `selected` means that nothing is selected, and the out-values stay untouched. A
  // selected entry is reported as callable.
  bool GetSelectedEntry(std::string& name, uint32_t& kind, bool& callable) override {
    if (selected.empty()) return false;
    name = selected;
    kind = selectedKind;
    callable = true;
    return true;
  }
  bool IsVisible() override { return true; }

  std::set<std::string> rows;
  std::string selected;
  uint32_t selectedKind = 1;

 private:
  ViewLog& log_;
};

// One object plays two panes, so the SMS and direct-call pointers in Views() lead to the same
// fake; the wording of the lines tells the calls apart.
class CFakeSms final : public ISmsView, public IDirectCallView {
 public:
  explicit CFakeSms(ViewLog& log) : log_(log) {}
  void SetSingleMessageLimit(bool on) override { log_.push_back(on ? "sms limit+" : "sms limit-"); }
  void ReloadCallerIds() override { log_.push_back("caller ids"); }
  void SetClick2CallMode(bool on) override { log_.push_back(on ? "click2call mode+" : "click2call mode-"); }

 private:
  ViewLog& log_;
};

// The history pane over a history list (the engine's, in the tests).
class CFakeHistory final : public IHistoryView {
 public:
  // The list is not owned and may be null: the entries are then logged and destroyed.
  CFakeHistory(ViewLog& log, CHistoryList* list) : log_(log), list_(list) {}
  // The line is written before the call is handed on, because the pointer is empty after the move.
  void AddCall(std::unique_ptr<CHistoryCall> call) override {
    log_.push_back("history call " + call->number + " " + std::to_string(call->endCause));
    if (list_ != nullptr) list_->Add(std::move(call));
  }
  void AddClick2Call(std::unique_ptr<CHistoryClick2Call> call) override {
    log_.push_back("history click2call " + call->bNumber);
    if (list_ != nullptr) list_->Add(std::move(call));
  }
  void AddQueuedMessage(std::unique_ptr<CQueuedMessageItem> message) override {
    log_.push_back("history message " + message->sender + ": " + message->message);
    if (list_ != nullptr) list_->Add(std::move(message));
  }
  // Only logged; entries already in the list stay there.
  void Clear(bool) override { log_.push_back("history cleared"); }
  void Reload() override { log_.push_back("history reload"); }
  void RefreshSms(const std::string& guid) override { log_.push_back("history sms " + guid); }
  // Attaches the list after construction, since CFakeViews creates this fake without one. The list
  // must outlive its use here.
  void SetList(CHistoryList* list) { list_ = list; }

 private:
  ViewLog& log_;
  CHistoryList* list_;
};

// Rows hold call ids, or the id of a call group, in the order they were added. The methods that
// take an index translate it to an id first.
class CFakeActiveCalls final : public IActiveCallsView {
 public:
  explicit CFakeActiveCalls(ViewLog& log) : log_(log) {}
  // Does not look for an existing row: adding an id twice makes two rows, so a test sees it when
  // the controller adds too often.
  void AddCall(int id) override {
    rows.push_back(id);
    log_.push_back("row+ " + std::to_string(id));
  }
  // An unknown id is ignored without a line. Otherwise the first row with the id goes, and its
  // selection with it.
  void RemoveCall(int id) override {
    const auto it = std::find(rows.begin(), rows.end(), id);
    if (it == rows.end()) return;
    rows.erase(it);
    selected.erase(id);
    log_.push_back("row- " + std::to_string(id));
  }
  bool HasCall(int id) override { return std::find(rows.begin(), rows.end(), id) != rows.end(); }
  void UpdateCall(int id) override { ++updates[id]; }
  int GetCallCount() override { return static_cast<int>(rows.size()); }
  // at() throws for an index outside the rows, negative ones included, since -1 becomes a huge
  // size_t. A wrong index therefore fails the test instead of reading past the end.
  int GetCallIdAt(int index) override { return rows.at(static_cast<size_t>(index)); }
  // Selection belongs to the id and not to the position, so it stays with its call when a row
  // above it is removed.
  bool IsSelected(int index) override { return selected.count(rows.at(static_cast<size_t>(index))) != 0; }
  int GetRingingCallId() override { return ringing; }
  void ResetPendingCall() override { log_.push_back("rows reset pending"); }

  std::vector<int> rows;
  std::set<int> selected;
  // Counts updates by id rather than logging them, which keeps frequent redraws out of the log.
  std::map<int, int> updates;
  // Set by the test and not derived from the rows; -1 means that nothing rings.
  int ringing = -1;

 private:
  ViewLog& log_;
};

// Chat windows known by a number that counts up from 1. The searches run in order of that number,
// so the oldest match wins, and -1 means none.
class CFakeChats final : public IChatWindows {
 public:
  explicit CFakeChats(ViewLog& log) : log_(log) {}
  int FindBySession(int session) override {
    for (const auto& [chat, window] : windows)
      if (window.session == session) return chat;
    return -1;
  }
  int FindByUser(const std::string& user) override {
    for (const auto& [chat, window] : windows)
      if (window.user == user) return chat;
    return -1;
  }
  // The interface passes no user, so the new window takes its user from userOfNext, which stays
  // set for the windows after it.
  int Create(int session, bool support) override {
    const int chat = next++;
    windows[chat] = {session, userOfNext};
    log_.push_back("chat new " + std::to_string(session) + (support ? " support" : ""));
    return chat;
  }
  void SetSessionOn(int chat) override { log_.push_back("chat on " + std::to_string(chat)); }
  // The window and its user remain and just the session is cleared, so FindByUser can still find
  // it for a later session.
  void SetSessionOff(int chat) override {
    windows[chat].session = -1;
    log_.push_back("chat off " + std::to_string(chat));
  }
  void EnableInput(int) override {}
  void MessageFromP2PSessionObject(int chat, uint32_t event, int session, const CVoipSignalingMessageV2*) override {
    log_.push_back("chat " + std::to_string(chat) + " event " + std::to_string(event) + " session " +
                   std::to_string(session));
  }
  void SendContactStatusToAll(const Engine::SContactStatusChange& change) override {
    log_.push_back("chats hear " + change.userName);
  }

  struct SWindow {
    int session = -1;
    std::string user;
  };
  std::map<int, SWindow> windows;
  int next = 1;
  std::string userOfNext;

 private:
  ViewLog& log_;
};

// Plays the notices to attached programs, logged with "api " in front, and the WAN tests, so two
// pointers in Views() lead here.
class CFakeControl final : public IControlNotices, public IWanTests {
 public:
  explicit CFakeControl(ViewLog& log) : log_(log) {}
  void NotifyCallStatus(int id, uint32_t code) override {
    log_.push_back("api call " + std::to_string(id) + " " + std::to_string(code));
  }
  void NotifyCallDetail(int id, uint32_t item, const std::string& text) override {
    log_.push_back("api detail " + std::to_string(id) + " " + std::to_string(item) + " " + text);
  }
  void NotifyUserStatus(const std::string& name, uint32_t kind, int32_t status, bool deleted) override {
    log_.push_back("api user " + name + " " + std::to_string(kind) + " " + std::to_string(status) +
                   (deleted ? " deleted" : ""));
  }
  void NotifySmsResponse(const std::string& state) override { log_.push_back("api sms " + state); }
  void NotifyDialText(const std::string& text) override { log_.push_back("api dialtext " + text); }
  void NotifyGroup(const std::string& text) override { log_.push_back("api group " + text); }
  // Handles are 1, 2, 3 and so on, so the first is already different from 0. The counter is thus
  // both the number of tests started and the last handle.
  uintptr_t Start() override {
    log_.push_back("wan test");
    return ++wanTests;
  }
  void Cancel(uintptr_t handle) override { log_.push_back("wan test cancel " + std::to_string(handle)); }

  uintptr_t wanTests = 0;

 private:
  ViewLog& log_;
};

// A module that unloads only by force while `running`.
class CFakeMailModule final : public IMailContactsModule {
 public:
  explicit CFakeMailModule(ViewLog& log) : log_(log) {}
  // `error` is written on success too, as 0, since the result and the code both come from
  // loadError.
  bool Load(const std::string&, uint32_t& error) override {
    error = loadError;
    return loadError == 0;
  }
  bool Start(uint32_t&) override { return true; }
  void Stop() override { log_.push_back("module stop"); }
  // While `running` is set a polite unload fails and a forced one succeeds. Neither this nor Stop
  // clears the flag, so a test can play a module that holds up the exit until it is forced.
  bool Unload(bool force) override {
    log_.push_back(force ? "module unload forced" : "module unload");
    return force || !running;
  }
  std::string ErrorName(uint32_t error) override { return error == 4 ? "MajorVersionWrong" : "NoError"; }

  bool running = false;
  uint32_t loadError = 0;

 private:
  ViewLog& log_;
};

// The contacts import window. It has a window in every case, and Show leaves `visible` unchanged,
// so the test alone decides what Exists and IsVisible answer.
class CFakeImport final : public IContactsImport {
 public:
  explicit CFakeImport(ViewLog& log) : log_(log) {}
  bool Exists() override { return exists; }
  bool HasWindow() override { return true; }
  bool IsVisible() override { return visible; }
  void ShowStep(int step) override { log_.push_back("import step " + std::to_string(step)); }
  void Offer(const CContactRecord& contact) override { log_.push_back("import offer " + contact.userName); }
  void ShowSender(const CContactRecord& sender) override { log_.push_back("import from " + sender.userName); }
  void Show() override { log_.push_back("import show"); }

  bool exists = true;
  bool visible = false;

 private:
  ViewLog& log_;
};

// Every fake, on one log.
struct CFakeViews {
  CFakeViews() = default;
  // Not copyable: the fakes hold references to this object's log, and those of a copy would go on
  // writing to the log of the object they were copied from.
  CFakeViews(const CFakeViews&) = delete;
  CFakeViews& operator=(const CFakeViews&) = delete;

  // Hands out plain pointers into this object, which must therefore outlive the controller. `sms`
  // and `control` appear twice because each plays two interfaces.
  SMainViews Views() {
    SMainViews views;
    views.view = &view;
    views.shell = &shell;
    views.tray = &tray;
    views.sounds = &sounds;
    views.boxes = &boxes;
    views.dialogs = &dialogs;
    views.parts = &parts;
    views.start = &start;
    views.contacts = &contacts;
    views.sms = &sms;
    views.directCall = &sms;
    views.history = &history;
    views.activeCalls = &activeCalls;
    views.chats = &chats;
    views.contactsImport = &import;
    views.control = &control;
    views.mailContacts = &module;
    views.wanTests = &control;
    return views;
  }
  // Needs the whole line to match; use LoggedStart where the end of a line varies.
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  // A line that begins with `prefix`.
  bool LoggedStart(const std::string& prefix) const {
    // rfind with position 0 can match only at the start of the line, so nothing further along is
    // searched.
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Returns the lines so far and leaves the log empty. The fakes refer to the same vector and go
  // on writing to it, so a test can look at one stage at a time.
  ViewLog Take() { return std::exchange(log, {}); }

  // Must stay the first member: members are built in the order of declaration and destroyed in
  // reverse, so the log exists for as long as the fakes that refer to it.
  ViewLog log;
  CFakeMainView view{log};
  CFakeShell shell{log};
  CFakeTray tray{log};
  CFakeSounds sounds{log};
  CFakeBoxes boxes{log};
  CFakeDialogs dialogs{log};
  CFakeParts parts{log};
  CFakeStart start{log};
  CFakeContacts contacts{log};
  CFakeSms sms{log};
  // Starts without a list; the test attaches one with SetList if it wants the entries kept.
  CFakeHistory history{log, nullptr};
  CFakeActiveCalls activeCalls{log};
  CFakeChats chats{log};
  CFakeImport import{log};
  CFakeControl control{log};
  CFakeMailModule module{log};
};

}  // namespace Zorv::App::Testing
