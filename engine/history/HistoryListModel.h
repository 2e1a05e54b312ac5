// The rows of the call-history list, without any toolkit: what the history
// pane's list shows, in which order, what is selected, how far it is
// scrolled, and the account-page action of rows whose end cause offers it.
//
// Each row is one history item (its data is the history id): an icon slot,
// two lines of plain text and two lines of HTML, 64 pixels high. The window
// that draws the rows (the desktop's own list widget) owns one model,
// forwards its input to it and draws what the model holds; the model tells
// it what to do through IHistoryListView (notify the parent, post scroll
// requests to itself, set the scroll bar, repaint), and the account-page
// action reaches the engine through IHistoryListActionHost.
//
//   CHistoryListModel list(view, host);
//   auto* row = list.AddItem(historyId);
//   list.SetItemLine1(row, "Anna");
//   list.SetItemLine2(row, "10-03-2009 08:50  0:03:12", callStart);
//   list.Sort(false, CHistoryListModel::kSortByTime);   // newest first
//   list.SetClientSize(400, 300);
//   list.OnMouseWheel(120);                             // posts line-up requests
//
// Threads: the user-interface thread only; the engine's replies arrive as
// that thread's messages (OnRequestReply).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signalling/VoipSignalingMessageV2.h"

class CHistoryListModel;

// The window that draws the list (the desktop's widget; tests record).
class IHistoryListView {
 public:
  enum class EScroll { kLineUp, kLineDown, kPageUp, kPageDown, kThumbTrack, kTop, kBottom, kEnd };

  // To the parent: a row became selected (never on deselection).
  virtual void HistoryList_ItemSelected(uint32_t data) = 0;
  // To the parent: a double click, on a row (its data) or on empty space (none).
  virtual void HistoryList_DoubleClick(const uint32_t* data) = 0;
  // Whether a link of line 3, or else of line 4, of row `index` lies at the
  // point (client coordinates); with `open` the link is opened.
  virtual bool HistoryList_LinkAt(size_t index, int x, int y, bool open) = 0;
  // A scroll request the window posts to itself (it comes back through OnVScroll).
  virtual void HistoryList_PostScroll(EScroll request) = 0;
  // The vertical scroll bar: range 0 to `maximum`, the page, enabled or not.
  virtual void HistoryList_SetScrollBar(int maximum, int page, bool enabled) = 0;
  // Something shown changed: repaint.
  virtual void HistoryList_Repaint() = 0;

 protected:
  ~IHistoryListView() = default;
};

// What the account-page action needs of the engine and the desktop (the
// engine fills it).
class IHistoryListActionHost {
 public:
  virtual std::string GetUsername() = 0;
  virtual bool CreateGuidString(std::string& guid) = 0;
  // A request with a reply window: the reply (code 0) or time-out notice
  // (code 1) comes back through OnRequestReply with the query id.
  virtual bool StartRequest(CVoipSignalingMessageV2& message, uint32_t timeoutMs, int32_t replies,
                            uint16_t& queryId) = 0;
  virtual void StopRequest(uint16_t queryId) = 0;
  // The main site's auto-logon page ("https://.../myaccount/autologon.php").
  virtual std::string GetAutoLogonUrl() = 0;
  virtual bool IsConnectedViaVtp() = 0;
  // Over VTP the program's own browser window opens pages; else the desktop's.
  virtual void OpenUrl(const std::string& url) = 0;
  virtual void OpenWithShell(const std::string& url) = 0;
  virtual void StartTimer(uint32_t timerId, uint32_t ms) = 0;
  virtual void StopTimer(uint32_t timerId) = 0;

 protected:
  ~IHistoryListActionHost() = default;
};

class CHistoryListModel {
 public:
  static constexpr int kRowHeight = 64;
  static constexpr int kLineScroll = 18;
  static constexpr int kWheelDelta = 120;
  static constexpr int kWheelPageScrolling = -1;
  static constexpr int kSortNone = 1;
  static constexpr int kSortByTime = 2;
  static constexpr int kSortByLine1 = 3;  // and every other value
  static constexpr uint32_t kAccountPageTimer = 4;
  static constexpr uint32_t kAccountPageTimerMs = 7000;
  static constexpr uint32_t kAccountPageRequestMs = 5000;
  static constexpr uint32_t kNoData = 0xFFFFFFFFu;

  struct TItem {
    bool focus = false;
    bool selected = false;
    uint32_t data = 0;
    std::string line1;     // plain
    int64_t sortTime = 0;  // the time order's key, set with line 2
    std::string line2;     // plain
    std::string line3;     // HTML
    std::string line4;     // HTML
    int32_t imageIndex = -1;
    // A click on a link of this row runs the account-page action.
    bool action = false;
  };

  enum class EKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

  CHistoryListModel(IHistoryListView& view, IHistoryListActionHost& host, int wheelScrollLines = 3);
  CHistoryListModel(const CHistoryListModel&) = delete;
  CHistoryListModel& operator=(const CHistoryListModel&) = delete;

  // Rows.
  TItem* AddItem(uint32_t data);
  void DeleteItem(TItem* row);
  void DeleteAllItems();
  size_t GetItemCount() const { return rows_.size(); }
  TItem* GetItem(int index) const;
  uint32_t GetItemData(const TItem* row) const { return row != nullptr ? row->data : kNoData; }
  TItem* FindItemByData(uint32_t data) const;
  size_t GetSelectedCount() const;
  TItem* GetFirstSelectedItem() const;
  // A row that is not in the list counts as lying before the first.
  TItem* GetNextSelectedItem(const TItem* row) const;
  void SetItemLine1(TItem* row, const std::string& text);
  // An equal text leaves the sort time as it was.
  void SetItemLine2(TItem* row, const std::string& text, int64_t sortTime);
  void SetItemLine3(TItem* row, const std::string& html);
  void SetItemLine4(TItem* row, const std::string& html);
  void SetItemImage(TItem* row, int32_t slot);
  void SetItemAction(TItem* row, bool action) { row->action = action; }
  // Stable: rows that compare equal keep their order.
  void Sort(bool ascending, int mode);
  int GetSortMode() const { return sortMode_; }

  // Geometry and scrolling.
  void SetClientSize(int width, int height);
  void SetWheelScrollLines(int lines) { wheelLines_ = lines; }
  int GetScrollPosition() const { return position_; }
  int GetScrollMaximum() const { return maximum_; }
  // The top of row `index` in client coordinates.
  int RowTop(size_t index) const { return kRowHeight * static_cast<int>(index) - position_; }
  // The row under a client y, or -1.
  int RowAt(int y) const;
  void OnVScroll(IHistoryListView::EScroll request, int trackPosition = 0);
  void OnMouseWheel(int delta);

  // Input.
  void OnKey(EKey key);
  void OnLeftButtonDown(int x, int y, bool ctrl, bool shift);
  void OnLeftButtonUp(int x, int y, bool ctrl, bool shift);
  void OnRightButtonDown(int x, int y);
  void OnDoubleClick(int x, int y);

  // The account-page action: the engine's reply or time-out notice, and the
  // action's timer.
  void OnRequestReply(uint16_t queryId, uint16_t code, std::unique_ptr<CVoipSignalingMessageV2> message);
  void OnTimer(uint32_t timerId);
  bool IsAccountPageRequestPending() const { return requestPending_; }

 private:
  int IndexOf(const TItem* row) const;
  int ScrollLimit() const;
  void UpdateScrollBar();
  void SetPosition(int position);
  void ClearSelection();
  void Select(TItem* row);
  void SelectAlone(TItem* row);
  void SetFocus(TItem* row);
  void EnsureVisible(TItem* row);
  void StartAccountPageAction();
  void OpenAccountPage();

  IHistoryListView& view_;
  IHistoryListActionHost& host_;
  std::vector<std::unique_ptr<TItem>> rows_;
  int sortMode_ = kSortByTime;
  int wheelLines_;
  int clientHeight_ = 0;
  int position_ = 0;
  int maximum_ = 0;
  bool scrollBarSet_ = false;
  int pressX_ = 0, pressY_ = 0;
  std::string actionGuid_;
  bool requestPending_ = false;
  uint16_t queryId_ = 0;
};
