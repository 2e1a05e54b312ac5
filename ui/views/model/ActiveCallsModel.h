// CActiveCallsModel: the active-calls pane behind the main window's "Active"
// tab, without its window: the list of calls (ActiveCallListModel.h), the
// speaker and microphone level meters and the volume slider. The main
// window adds, refreshes and removes rows as calls, call groups and direct
// calls change, and asks which calls are selected, ringing or in progress;
// the pane offers the call menu (answer, end, hold, conference) and toggles
// hold on a double click.
//
// A row is keyed by the id of its call, call group or direct call; a call
// of a call group shows in the group's row.
//
// Each row's texts come from the engine (UpdateCall): the title from the
// number, the call's name and the other user's contact; the state text
// split into two lines at 50 characters, with a link in it moved to the
// HTML line; the tariff (a direct call's B side on a line of its own); the
// start time and the duration; the held mark; the other user's picture.
//
//   CActiveCallsModel pane(window, listView, host, kernel, credentials);
//   pane.AddCall(5);                    // a row with the call's texts
//   pane.OnListDoubleClick();           // hold or resume the selected call
//   pane.OnTimer(CActiveCallsModel::kLevelTimer);   // the level meters
//
// Threads: the GUI thread; every handler holds the framework lock while it
// asks the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/views/model/ActiveCallListModel.h"

namespace Zorv::Views {

class IViewsHost;

namespace ActiveCalls {
inline constexpr int kList = 1477;
inline constexpr int kSpeakerMeter = 1268;
inline constexpr int kMicMeter = 1269;
inline constexpr int kVolume = 1293;
// The call menu's commands.
inline constexpr int kAnswerCall = 32895;
inline constexpr int kEndCall = 32829;
inline constexpr int kHoldCall = 32873;
inline constexpr int kAddToConference = 33149;
inline constexpr int kRemoveFromConference = 33165;
}  // namespace ActiveCalls

// One entry of the call menu as trimmed for a call.
struct SCallMenuEntry {
  int command = 0;
  bool checked = false;
  bool operator==(const SCallMenuEntry&) const = default;
};

class IActiveCallsWindow {
 public:
  // Shows the call menu (sub-menu 6 of menu 138, translated) with these
  // entries only at a point of the screen; the command chosen, 0 for none.
  virtual int TrackCallMenu(const std::vector<SCallMenuEntry>& entries, int x, int y) = 0;
  virtual bool AreMetersVisible() = 0;
  virtual void SetMeterLevels(int speaker, int microphone) = 0;
  // Starts or stops the meters' timer (kLevelTimer every kLevelMs).
  virtual void RunMeterTimer(bool on) = 0;
  virtual void FocusList() = 0;
  virtual void OpenUrlWithLanguageCode(const std::string& url) = 0;

 protected:
  ~IActiveCallsWindow() = default;
};

class CActiveCallsModel {
 public:
  static constexpr uint32_t kLevelTimer = 1;
  static constexpr uint32_t kLevelMs = 100;
  static constexpr int kMeterMinimum = -70;
  static constexpr int kMeterMaximum = 0;
  static constexpr int kMeterColourChange = -20;
  static constexpr uint32_t kDisclaimerMessage = 0x8000;  // WM_APP
  static constexpr uint32_t kEndCauseNoCredit = 5;
  static constexpr uint32_t kEndCauseByPopup = 1;
  static constexpr uint32_t kEndCleanupMs = 8000;
  // A state text is broken into two lines at the first blank from here on.
  static constexpr size_t kStateLineWidth = 50;
  static constexpr uint32_t kMbOk = 0;

  CActiveCallsModel(IActiveCallsWindow& window, IActiveCallListView& listView, IViewsHost& host,
                    Engine::CKernel& kernel, CLoginCredentials& credentials);
  CActiveCallsModel(const CActiveCallsModel&) = delete;
  CActiveCallsModel& operator=(const CActiveCallsModel&) = delete;

  CActiveCallListModel& List() { return list_; }

  // ---- What the main window calls ----
  int GetCallCount() const { return static_cast<int>(list_.GetCount()); }
  int GetCallIdAt(int index) const;
  void AddCall(int id);
  void UpdateCall(int id);
  void RemoveCall(int id) { list_.RemoveCall(id); }
  bool ContainsCall(int id) const { return list_.FindRow(id) != nullptr; }
  int CountCallsInProgress();
  bool IsAnyCallInProgress();
  bool IsAnySelectedCallInProgress();
  bool IsCallInProgressAt(int index);
  std::string GetDisplayNameAt(int index);
  int GetSelectedCount() const { return static_cast<int>(list_.GetSelectedCount()); }
  // The first selected row's call; -1 for none.
  int GetSelectedCallId() const { return list_.GetRowId(list_.GetFirstSelected()); }
  bool IsRowSelected(int index) const { return list_.IsRowSelected(list_.GetRow(static_cast<size_t>(index))); }
  // The selected call when it alone is selected and rings inbound, else the
  // first row whose call rings inbound; -1 for none.
  int GetRingingInboundCall();
  void AnswerRingingCall();
  // Telephone calls with a number but no name get the name of the phone
  // contact that owns the number.
  void ResolveCallerNames();

  // ---- What the user does ----
  void ToggleHold(int id);
  void OnListDoubleClick() { ToggleHold(GetSelectedCallId()); }
  void OnContextMenu(int x, int y);
  void OnCommand(int command);
  // The call menu trimmed for a call.
  std::vector<SCallMenuEntry> CallMenu(int id);
  void OnShow(bool shown);
  void OnVolume(int position);
  // The pane's own message (WM_APP): the disclaimer page.
  void OnDisclaimer();

  // ---- Timers ----
  // The meters' timer runs while the pane holds calls: the window starts it
  // with the pane, the first call starts it again, and the first expiry
  // without calls rests the meters at their minimum and stops it.
  void OnTimer(uint32_t id);
  bool MetersRunning() const { return metersRunning_; }
  int SpeakerLevel() const { return speakerLevel_; }
  int MicLevel() const { return micLevel_; }

  // The state text's lines: line 2, line 3 and the HTML line.
  struct SStateLines {
    std::string line2, line3, html;
    bool operator==(const SStateLines&) const = default;
  };
  static SStateLines SplitStateText(const std::string& text);

 private:
  void UpdateClick2CallRow(int id, CActiveCallListModel::TCall* row);
  void UpdateCallRow(int id, CActiveCallListModel::TCall* row);
  void SetStateLines(CActiveCallListModel::TCall* row, const std::string& text, bool autoLogon);
  std::string DisclaimerUrl();

  IActiveCallsWindow& window_;
  IViewsHost& host_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  CActiveCallListModel list_;
  int speakerLevel_ = kMeterMinimum;
  int micLevel_ = kMeterMinimum;
  bool metersRunning_ = true;
};

}  // namespace Zorv::Views
