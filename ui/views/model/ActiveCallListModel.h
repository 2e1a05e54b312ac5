// CActiveCallListModel: the rows of the active-call list, without its
// window — one row per call, call group or direct call, 88 pixels high,
// with a picture, a bold title, four further lines, an HTML line with at
// most one link and two small fields on the right; the selection and focus
// the list keeps itself, its vertical scrolling, the drag of a row with its
// automatic scrolling near the edges, and the logon to the account's web
// page that a row's link may ask for.
//
// The window that draws the rows owns one model, forwards its input to it
// and draws what it holds (Area gives each part's rectangle); the model
// tells it what to do through IActiveCallListView: tell the parent about a
// selection or a double click, post scroll requests to itself, set the
// scroll bar, repaint, timers, the mouse capture and the drag cursor, and
// where the HTML line's link lies (the window lays that line out).
//
//   CActiveCallListModel list(view, kernel, credentials);
//   TCall* row = list.AddCall(5);
//   list.SetTitle(row, "Anna (+31201234567)");
//   list.SetClientSize(400, 300);
//   list.OnLeftButtonDown(20, 30, 0);   // selects the first row
//
// Threads: the GUI thread; the account-page request's answer arrives as the
// window's message (OnAutoLogonReply).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLoginCredentials;

// A rectangle in client coordinates: [left, right) x [top, bottom).
struct SListRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SListRect&) const = default;
};

class IActiveCallListView {
 public:
  enum class EScroll { kLineUp, kLineDown, kPageUp, kPageDown, kThumbTrack, kTop, kBottom };
  enum class ECursor { kDefault, kHand, kScrollUp, kScrollDown, kDrag };

  // To the parent: a row became selected (never on deselection); a double
  // click on a row (its call id) or on empty space (-1).
  virtual void ActiveCallList_ItemSelected(int callId) = 0;
  virtual void ActiveCallList_DoubleClick(int callId) = 0;
  // Whether a link of row `index`'s HTML line lies at the point; with
  // `open` the window opens it.
  virtual bool ActiveCallList_LinkAt(size_t index, int x, int y, bool open) = 0;
  // A scroll request the window posts to itself (back through OnVScroll).
  virtual void ActiveCallList_PostScroll(EScroll request) = 0;
  virtual void ActiveCallList_SetScrollBar(int maximum, int page, bool enabled) = 0;
  // Draw again: the whole list, or one part of it.
  virtual void ActiveCallList_Repaint() = 0;
  virtual void ActiveCallList_RepaintArea(const SListRect& area) = 0;
  virtual void ActiveCallList_SetTimer(uint32_t id, uint32_t ms) = 0;
  virtual void ActiveCallList_KillTimer(uint32_t id) = 0;
  // The keyboard focus, the mouse capture and the cursor (a drag shows the
  // dragged row's title).
  virtual void ActiveCallList_TakeFocus() = 0;
  virtual void ActiveCallList_Capture(bool on) = 0;
  virtual void ActiveCallList_SetCursor(ECursor cursor, const std::string& dragTitle) = 0;
  virtual void ActiveCallList_OpenWithShell(const std::string& url) = 0;

 protected:
  ~IActiveCallListView() = default;
};

class CActiveCallListModel {
 public:
  static constexpr int kRowHeight = 88;
  static constexpr int kLineScroll = 18;
  static constexpr int kWheelDelta = 120;
  static constexpr int kWheelPageScrolling = -1;
  static constexpr int kDragThreshold = 2;
  static constexpr int kAutoScrollBand = 20;
  static constexpr uint32_t kAutoScrollTimer = 3;
  static constexpr uint32_t kAutoScrollMs = 50;
  static constexpr uint32_t kAutoLogonTimer = 4;
  static constexpr uint32_t kAutoLogonTimerMs = 7000;
  static constexpr uint32_t kAutoLogonRequestMs = 5000;
  static constexpr uint32_t kAutoLogonMessage = 0x8000;  // WM_APP
  static constexpr int kPictureSize = 50;

  enum class EArea { kTitle, kLine2, kLine3, kLine4, kLine5, kHtml, kUpperRight, kLowerRight, kPicture, kRow };
  enum class EKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

  struct TCall {
    int callId = -1;
    bool focused = false;
    bool selected = false;
    std::string title;
    std::string lowerRight, upperRight;
    std::string line2, line3, line4, line5;
    bool held = false;
    bool autoLogonLink = false;
    std::string htmlLine;
    // The row's picture as file bytes (a PNG); empty: the default picture.
    std::string picture;
    // Counts the picture's changes, for the window's decoded copy.
    uint32_t pictureVersion = 0;
  };

  CActiveCallListModel(IActiveCallListView& view, Engine::CKernel& kernel, CLoginCredentials& credentials,
                       int wheelScrollLines = 3);
  ~CActiveCallListModel();
  CActiveCallListModel(const CActiveCallListModel&) = delete;
  CActiveCallListModel& operator=(const CActiveCallListModel&) = delete;

  void SetWindowId(Engine::WindowId id) { windowId_ = id; }

  // Rows.
  TCall* AddCall(int callId);
  void RemoveCall(int callId);
  void RemoveAll();
  size_t GetCount() const { return rows_.size(); }
  TCall* GetRow(size_t index) const { return index < rows_.size() ? rows_[index].get() : nullptr; }
  TCall* FindRow(int callId) const;
  int GetRowId(const TCall* row) const { return row != nullptr ? row->callId : -1; }
  int IndexOf(const TCall* row) const;

  // Selection, in list order.
  bool IsRowSelected(const TCall* row) const { return row != nullptr && row->selected; }
  size_t GetSelectedCount() const;
  TCall* GetFirstSelected() const;
  // The next selected row after `row`; the first one for none.
  TCall* GetNextSelected(const TCall* row) const;

  // Texts and marks: each repaints only its own part, and only on a change.
  void SetTitle(TCall* row, const std::string& text);
  void SetLine2(TCall* row, const std::string& text);
  void SetLine3(TCall* row, const std::string& text);
  void SetLine4(TCall* row, const std::string& text);
  void SetLine5(TCall* row, const std::string& text);
  void SetHtmlLine(TCall* row, const std::string& html);
  void SetUpperRightText(TCall* row, const std::string& text);
  void SetLowerRightText(TCall* row, const std::string& text);
  void SetHeld(TCall* row, bool held);
  void SetPicture(TCall* row, const std::string& picture);
  void SetAutoLogonLink(TCall* row, bool on) {
    if (row != nullptr) row->autoLogonLink = on;
  }

  // Geometry and scrolling.
  void SetClientSize(int width, int height);
  void SetWheelScrollLines(int lines) { wheelLines_ = lines; }
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  int GetScrollPosition() const { return position_; }
  int GetScrollMaximum() const { return maximum_; }
  bool IsScrollBarEnabled() const { return maximum_ != 0; }
  // A part of row `index` in client coordinates.
  SListRect Area(size_t index, EArea area) const;
  // The row under a client y; -1 for none.
  int RowAt(int y) const;
  void OnVScroll(IActiveCallListView::EScroll request, int trackPosition = 0);
  void OnMouseWheel(int delta);

  // Input (modifiers as ui/platform's kModShift and kModControl).
  void OnKey(EKey key);
  void OnLeftButtonDown(int x, int y, uint32_t modifiers);
  void OnLeftButtonUp(int x, int y, uint32_t modifiers);
  void OnRightButtonDown(int x, int y);
  void OnDoubleClick(int x, int y);
  void OnMouseMove(int x, int y, bool leftButton);
  void OnTimer(uint32_t id);
  bool IsDragging() const { return dragging_; }

  // The account-page logon: the engine's answer (or time-out notice).
  void OnAutoLogonReply(uint32_t wParam, const CVoipSignalingMessageV2* reply);
  bool IsAutoLogonPending() const { return autoLogonPending_; }
  const std::string& AutoLogonToken() const { return token_; }
  // The page's address with the user name and the token, when both are known.
  std::string AutoLogonPageUrl();

 private:
  TCall* SetText(TCall* row, std::string TCall::*field, EArea area, const std::string& text);
  int ScrollLimit() const;
  void UpdateScrollBar();
  void SetPosition(int position);
  void ClearSelection();
  void Select(TCall* row);
  void SelectAlone(TCall* row);
  void SetFocus(TCall* row);
  void EnsureVisible(TCall* row);
  void RequestAutoLogon();
  void OpenAutoLogonPage();
  void StopAutoScroll();

  IActiveCallListView& view_;
  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  Engine::WindowId windowId_ = Engine::kNoWindow;
  std::vector<std::unique_ptr<TCall>> rows_;
  int wheelLines_;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  int position_ = 0;
  int maximum_ = 0;
  bool scrollBarSet_ = false;
  int pressX_ = 0, pressY_ = 0;
  bool leftDown_ = false;
  bool dragging_ = false;
  int draggedRow_ = -1;
  bool autoScrollUp_ = false, autoScrollDown_ = false;
  std::string token_;
  bool autoLogonPending_ = false;
  uint16_t autoLogonQuery_ = 0;
};

}  // namespace Zorv::Views
