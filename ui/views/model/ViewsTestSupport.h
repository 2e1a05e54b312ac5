// For the views' model tests: recording windows of the logon pane and the
// progress pane, each writing what it was asked to one shared log
// ("logon show", "progress timer 1 300", "exit 9 Logon aborted") and
// answering as the test sets it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/WebPages.h"
#include "phone/numbers/NumberHistory.h"
#include "ui/views/model/ActiveCallsModel.h"
#include "ui/views/model/DirectCallModel.h"
#include "ui/views/model/LogonPaneModel.h"
#include "ui/views/model/LogonProgressModel.h"
#include "ui/views/model/ViewsHost.h"

namespace Zorv::Views::Testing {

using ViewLog = std::vector<std::string>;

// Matches whole lines, so "progress timer 1" does not find "progress timer 1 300". It tells
// neither how often a line came nor in which order; for that, compare the log itself.
inline bool Logged(const ViewLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Its user-name list is a number history in `profile`.
class CFakeLogonWindow final : public ILogonPaneWindow, public IUserNameHistory {
 public:
  // The log is held by reference and belongs to the test, which must keep it alive longer than the
  // window. Several fakes can be given the same log, and their lines then stand in the order of
  // the calls.
  CFakeLogonWindow(ViewLog& log, IProfileValues* profile) : log_(log), names_(profile) {}
  // The window is its own history: the caller gets this object back through the interface, and the
  // overrides below pass the calls on to `names_`.
  IUserNameHistory& UserNameHistory() override { return *this; }
  void Reload(const std::string& section, const std::string& prefix) override {
    // Emptied before loading, so that names of a section loaded earlier cannot stay beside the new
    // ones.
    names_.Clear();
    names_.Load(section, prefix);
  }
  void AddToHistory(const std::string& name) override { names_.Add(name); }
  void RemoveFromHistory(const std::string& name) override { names_.Remove(name); }
  std::vector<std::string> GetEntries() const override { return names_.GetEntries(); }
  void ShowPage() override {
    // IsPageVisible answers from this flag. Showing a page that is already visible is logged
    // again, so the log counts calls and not changes.
    visible = true;
    log_.push_back("logon show");
  }
  void HidePage() override {
    visible = false;
    log_.push_back("logon hide");
  }
  bool IsPageVisible() override { return visible; }
  // Counted and not logged, so refreshes do not disturb a test that compares the whole log.
  void Refresh() override { ++refreshes; }
  void ShowAbout() override { log_.push_back("about"); }
  void OpenWithShell(const std::string& url) override { log_.push_back("shell " + url); }
  void OpenUrl(const std::string& url) override { log_.push_back("url " + url); }
  // Answers at once with `signupResult`, which the test must therefore set before the model asks.
  int RunSignupDialog() override {
    log_.push_back("signup");
    return signupResult;
  }
  void ExitApplication(uint32_t reason, const std::string& text) override {
    // The space is added even when the text is empty: reason 9 without a text gives "exit 9 " with
    // a trailing space.
    log_.push_back("exit " + std::to_string(reason) + " " + text);
  }
  bool DeleteUserData(const std::string& userName) override {
    // More than a recording: after logging, the call goes on to the application's own deletion and
    // its result is returned. The line is written first, so it is there even when the deletion
    // reports false.
    log_.push_back("delete " + userName);
    return App::DeleteUserData(userName);
  }
  void Log(const std::string& line) override { log_.push_back("log " + line); }

  bool visible = false;
  int refreshes = 0;
  int signupResult = 1;

 private:
  ViewLog& log_;
  CNumberHistory names_;
};

class CFakeProgressWindow final : public ILogonProgressWindow {
 public:
  explicit CFakeProgressWindow(ViewLog& log) : log_(log) {}
  void ShowPage() override {
    visible = true;
    log_.push_back("progress show");
  }
  void HidePage() override {
    visible = false;
    log_.push_back("progress hide");
  }
  bool IsPageVisible() override { return visible; }
  void Redraw() override { ++redraws; }
  void SetTimer(uint32_t id, uint32_t ms) override {
    // Setting a running timer again replaces its interval but adds a line: (1, 300) and then (1,
    // 500) leave one entry of 500 and two log lines.
    timers[id] = ms;
    log_.push_back("progress timer " + std::to_string(id) + " " + std::to_string(ms));
  }
  void KillTimer(uint32_t id) override {
    // `erase` returns the number of entries it removed, so killing a timer that is not running
    // leaves no line.
    if (timers.erase(id) != 0) log_.push_back("progress kill " + std::to_string(id));
  }

  bool visible = false;
  int redraws = 0;
  // The timers set and not yet killed, id to milliseconds. Nothing here counts down; a test has to
  // deliver the tick to the model itself.
  std::map<uint32_t, uint32_t> timers;

 private:
  ViewLog& log_;
};

// The main window as the call views see it.
class CFakeViewsHost final : public IViewsHost {
 public:
  explicit CFakeViewsHost(ViewLog& log) : log_(log) {}
  bool Dial1(uint32_t kind, const std::string& target, bool direct) override {
    // Dial1(0, "anna", true) is logged as "dial 0 anna direct"; without `direct` the last word is
    // left out. The call is reported as successful in either case.
    log_.push_back("dial " + std::to_string(kind) + " " + target + (direct ? " direct" : ""));
    return true;
  }
  void PlayDtmf(char key) override {
    log_.push_back(std::string("dtmf ") + key);
    // Runs after the key is logged, so lines written by the callback follow it. The test for an
    // empty function is needed because calling one throws.
    if (onDtmf) onDtmf(key);
  }
  void AppendToNumber(const std::string& text) override {
    // Collects what was appended: "12" and then "3" make the number "123", while the log keeps two
    // lines.
    number += text;
    log_.push_back("append " + text);
  }
  void AnswerCall(int id) override { log_.push_back("answer " + std::to_string(id)); }
  void ShowMainContextMenu(int x, int y) override {
    log_.push_back("main menu " + std::to_string(x) + " " + std::to_string(y));
  }
  void OnVolumeSlider(int position) override { log_.push_back("volume " + std::to_string(position)); }
  CContactRecord OwnContact() override { return own; }
  int32_t AccountCountry() override { return country; }
  bool IsOtherWindowInForeground() override { return otherInFront; }
  // Does not wait for anybody: the text is logged, the flags are ignored and the answer is 1.
  int MessageBox(const std::string& text, uint32_t) override {
    log_.push_back("box " + text);
    return 1;
  }
  bool IsRequestChargeInfoEnabled() override { return chargeInfo; }
  bool GetLocalAccessNumber(int32_t wanted, std::string& number) override {
    const auto it = accessNumbers.find(wanted);
    // `number` is left as the caller passed it when there is no entry for the wanted key.
    if (it == accessNumbers.end()) return false;
    number = it->second;
    return true;
  }
  uint32_t LanguageId() override { return 0x656E; }

  CContactRecord own;
  int32_t country = 528;
  bool otherInFront = true;
  bool chargeInfo = true;
  // The answers of GetLocalAccessNumber. It starts empty, so a lookup fails until the test adds an
  // entry.
  std::map<int32_t, std::string> accessNumbers;
  std::string number;
  std::function<void(char)> onDtmf;

 private:
  ViewLog& log_;
};

class CFakeDirectCallWindow final : public IDirectCallWindow {
 public:
  explicit CFakeDirectCallWindow(ViewLog& log) : log_(log) {}
  void Refresh() override { ++refreshes; }
  void InvalidateNote() override { log_.push_back("note invalidated"); }
  void OpenUrlWithLanguageCode(const std::string& url) override { log_.push_back("url " + url); }
  void ShowPhonebook() override { log_.push_back("phonebook"); }
  int refreshes = 0;

 private:
  ViewLog& log_;
};

// The list's window: records what the model asks, answers link hits from
// `links` (row index to the x range of its link).
class CFakeListView final : public IActiveCallListView {
 public:
  explicit CFakeListView(ViewLog& log) : log_(log) {}
  void ActiveCallList_ItemSelected(int id) override { log_.push_back("selected " + std::to_string(id)); }
  void ActiveCallList_DoubleClick(int id) override { log_.push_back("double " + std::to_string(id)); }
  bool ActiveCallList_LinkAt(size_t index, int x, int, bool open) override {
    const auto it = links.find(index);
    // The range includes its first x and excludes its second: with {10, 50}, 10 and 49 hit and 50
    // misses. The y coordinate plays no part, and a miss is not logged even when `open` is set.
    if (it == links.end() || x < it->second.first || x >= it->second.second) return false;
    if (open) log_.push_back("link opened " + std::to_string(index));
    return true;
  }
  // Requests are gathered and not carried out; a test that wants the scroll to happen has to hand
  // them back to the model.
  void ActiveCallList_PostScroll(EScroll request) override { scrolls.push_back(request); }
  void ActiveCallList_SetScrollBar(int maximum, int page, bool enabled) override {
    // Keeps the last call only. The -1 that maximum and page start from tells that there has been
    // no call yet.
    scrollMaximum = maximum;
    scrollPage = page;
    scrollEnabled = enabled;
  }
  void ActiveCallList_Repaint() override { ++repaints; }
  void ActiveCallList_RepaintArea(const SListRect& area) override { areas.push_back(area); }
  // Unlike the progress window, this one writes no line for its timers, so tests look at the map.
  void ActiveCallList_SetTimer(uint32_t id, uint32_t ms) override { timers[id] = ms; }
  void ActiveCallList_KillTimer(uint32_t id) override { timers.erase(id); }
  void ActiveCallList_TakeFocus() override { focused = true; }
  void ActiveCallList_Capture(bool on) override { captured = on; }
  void ActiveCallList_SetCursor(ECursor which, const std::string& title) override {
    cursor = which;
    dragTitle = title;
  }
  void ActiveCallList_OpenWithShell(const std::string& url) override { log_.push_back("shell " + url); }

  std::map<size_t, std::pair<int, int>> links;
  std::vector<EScroll> scrolls;
  int scrollMaximum = -1, scrollPage = -1;
  bool scrollEnabled = false;
  int repaints = 0;
  std::vector<SListRect> areas;
  std::map<uint32_t, uint32_t> timers;
  bool focused = false, captured = false;
  ECursor cursor = ECursor::kDefault;
  std::string dragTitle;

 private:
  ViewLog& log_;
};

class CFakeActiveCallsWindow final : public IActiveCallsWindow {
 public:
  explicit CFakeActiveCallsWindow(ViewLog& log) : log_(log) {}
  int TrackCallMenu(const std::vector<SCallMenuEntry>& entries, int, int) override {
    // A copy, so the test can look at the entries after the model's own vector is gone. The next
    // menu replaces it.
    menu = entries;
    log_.push_back("call menu");
    return menuAnswer;
  }
  bool AreMetersVisible() override { return metersVisible; }
  void SetMeterLevels(int speaker, int mic) override {
    speakerLevel = speaker;
    micLevel = mic;
  }
  void RunMeterTimer(bool on) override { meterTimer = on; }
  void FocusList() override { log_.push_back("focus list"); }
  void OpenUrlWithLanguageCode(const std::string& url) override { log_.push_back("url " + url); }

  std::vector<SCallMenuEntry> menu;
  int menuAnswer = 0;
  bool metersVisible = true;
  bool meterTimer = true;  // the window starts it with the pane
  // Starting from 1 lets a test tell levels set to 0 from levels that were not set at all.
  int speakerLevel = 1, micLevel = 1;

 private:
  ViewLog& log_;
};

}  // namespace Zorv::Views::Testing
