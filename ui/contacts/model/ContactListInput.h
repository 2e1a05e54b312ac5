// CContactListInput: what the user's keys and mouse do to the contact list,
// without a toolkit — selection by click, Ctrl-click (only within one
// group) and Shift-click, clicks on a row's icons and numbers that become
// messages to the owner, expansion by a row's first line, arrow keys and
// type-ahead, and dragging rows onto groups with the drop marks, hover
// expansion and automatic scrolling.
//
// The list window (ContactListCtrl.h) forwards each event in client
// coordinates and carries out what the answer asks (a message box, the
// owner message, the cursor, capturing the mouse, the focus); the model
// (ContactListModel.h) holds the rows and their flags. Timers run through
// IListTimers: 1 clears the type-ahead text, 2 expands the group a drag
// rests on, 3 scrolls while a drag rests at the list's top or bottom.
//
//   CContactListInput input(model, timers);
//   input.SetOwnerSlots(CContactListInput::AllSlots());
//   if (input.LeftButtonDown({40, 30}, 0) == CContactListInput::EPress::kRefused) ... message box
//   std::optional<SOwnerMessage> message = input.LeftButtonUp({40, 30}, 0);
//
// Threads: the GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/contacts/model/ContactListModel.h"

namespace Zorv::Contacts {

class IListTimers {
 public:
  virtual void StartTimer(uint32_t id, uint32_t periodMs) = 0;
  virtual void StopTimer(uint32_t id) = 0;

 protected:
  ~IListTimers() = default;
};

// The owner's messages, in the order the owner registers their numbers.
enum class EOwnerSlot {
  kSmsIcon = 0,
  kChatIcon = 1,
  kNumberText = 2,
  kCallIcon = 3,
  kContactEdited = 4,
  kGroupEdited = 5,
  kContactDropped = 6,
  kGroupDropped = 7,
};
inline constexpr size_t kOwnerSlots = 8;

struct SOwnerMessage {
  EOwnerSlot slot = EOwnerSlot::kSmsIcon;
  std::string userName;  // the row's contact (ContactKey)
  int32_t kind = 0;
  std::string number;         // number text and call icon
  std::string text;           // edits
  int32_t groupId = 0;        // group edits and group drops
  int32_t targetGroupId = 0;  // drops; 0 for none
};

// Modifier keys as the window layer numbers them.
inline constexpr uint32_t kInputShift = 1;
inline constexpr uint32_t kInputControl = 2;

enum class EListCursor { kDefault, kArrow, kHand, kScrollUp, kScrollDown, kDrag, kNoDrop };

class CContactListInput final : public IRowWatcher {
 public:
  static constexpr uint32_t kTypeAheadTimer = 1;
  static constexpr uint32_t kHoverExpandTimer = 2;
  static constexpr uint32_t kAutoScrollTimer = 3;
  static constexpr uint32_t kHoverExpandMs = 1500;
  static constexpr uint32_t kAutoScrollMs = 50;
  static constexpr int kDragThreshold = 2;
  static constexpr int kScrollZone = 20;

  CContactListInput(CContactListModel& model, IListTimers& timers);
  ~CContactListInput();
  CContactListInput(const CContactListInput&) = delete;
  CContactListInput& operator=(const CContactListInput&) = delete;

  static std::array<bool, kOwnerSlots> AllSlots() { return {true, true, true, true, true, true, true, true}; }
  // Which owner messages go anywhere (no owner: none).
  void SetOwnerSlots(const std::array<bool, kOwnerSlots>& enabled) { slots_ = enabled; }
  bool SlotEnabled(EOwnerSlot slot) const { return slots_[static_cast<size_t>(slot)]; }
  void SetTypeAheadTimeout(uint32_t ms) { typeAheadMs_ = ms; }

  // ---- mouse (the window closes an open editor, confirming it, first)
  enum class EPress { kHandled, kToggledGroup, kRefused };
  EPress LeftButtonDown(SListPoint point, uint32_t modifiers);
  // A click on an icon or number that goes to the owner, or nothing.
  std::optional<SOwnerMessage> LeftButtonUp(SListPoint point, uint32_t modifiers);
  void RightButtonDown(SListPoint point);
  // False when the double click is to be ignored (on a row's SMS or chat icon).
  bool DoubleClick(SListPoint point) const;
  // A move with the left button held (`leftHeld`) may start a drag: true
  // then, and the window captures the mouse and makes the drag cursor.
  bool MouseMove(SListPoint point, bool leftHeld);
  void MouseLeft(SListPoint cursor);
  // The hot, drop-target and hover state at the point.
  void UpdateHover(SListPoint point);
  // Ends the drag: the messages of the drop (none when it is cancelled).
  std::vector<SOwnerMessage> Drop(SListPoint point);
  void CancelDrag();
  bool IsDragging() const { return dragging_; }
  bool IsMouseInside() const { return mouseInside_; }
  bool IsDropAllowed() const { return dropAllowed_; }
  const TItem* GetHoverGroup() const { return hoverGroup_; }
  // What the drag cursor says: one row's name or "Multiple items"; empty: no cursor.
  std::string DragCursorText() const;
  EListCursor DragCursor() const;
  // The cursor outside a drag: `labelsEditor` is the labels editor's
  // rectangle while it is shown (empty otherwise).
  EListCursor CursorAt(SListPoint point, const SListRect& labelsEditor, bool contactEditorShown) const;
  void Timer(uint32_t id);

  // ---- keyboard
  struct SKeyResult {
    bool consumed = false;
    bool focusList = false;
    bool focusSearchEdit = false;  // with its text selected
  };
  // Up or Down outside the contact editor; `fromSearchEdit`: the key came
  // from the search edit.
  SKeyResult UpDown(bool down, bool fromSearchEdit);
  void LeftKey();
  void RightKey();
  // A character typed to the list without the search box: true when consumed.
  bool TypeAhead(const std::string& character);
  const std::string& GetTypeAheadText() const { return typeAhead_; }

  // ---- IRowWatcher
  void RowRemoved(const TItem& row) override;
  void AllRowsRemoved() override;

 private:
  TItem* TypeAheadFind(const TItem* start) const;
  void SelectRange(TItem* row, TItem* anchor);
  void ToggleExpansion(TItem* row);
  void MarkDropTargets();
  void UpdateAutoScroll(SListPoint point);
  bool InScrollUpZone(SListPoint point) const;
  bool InScrollDownZone(SListPoint point) const;

  CContactListModel& model_;
  IListTimers& timers_;
  std::array<bool, kOwnerSlots> slots_ = {};
  uint32_t typeAheadMs_ = 500;
  std::string typeAhead_;

  SListPoint pressPoint_;
  SListPoint lastPoint_;
  bool pressed_ = false;
  bool dragging_ = false;
  const TItem* dragSourceGroup_ = nullptr;
  TItem* hoverGroup_ = nullptr;
  bool dropAllowed_ = false;
  bool scrollUp_ = false;
  bool scrollDown_ = false;
  bool mouseInside_ = false;
};

}  // namespace Zorv::Contacts
