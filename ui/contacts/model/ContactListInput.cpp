/*
 * Turns mouse, keyboard and timer events into changes of the model's selection, focus, expansion
 * and drop marks, and into messages for the list's owner. A left press records its point; the
 * release compares itself with that point to tell a click on an icon or number from one on the
 * row. During a drag, moves and scroll ticks end in UpdateHover, which finds the hovered group and
 * has MarkDropTargets recompute the marks and dropAllowed_. Drop reads that result before
 * CancelDrag clears it. Group pointers held between events are reset by the row watcher callbacks.
 */
#include "ui/contacts/model/ContactListInput.h"

#include <algorithm>
#include <cstdlib>


namespace Zorv::Contacts {

namespace {

// The size check keeps a name shorter than the prefix from matching. Otherwise just the leading
// bytes are compared: "bert" against "Be" compares "be" with "Be".
bool StartsWithFolded(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && CompareFolded(text.substr(0, prefix.size()), prefix) == 0;
}

// An empty rectangle stands for an icon or number that takes no click, so it is ruled out before
// the points are tested.
bool BothIn(const SListRect& rect, SListPoint a, SListPoint b) {
  return !rect.IsEmpty() && rect.Contains(a.x, a.y) && rect.Contains(b.x, b.y);
}

}  // namespace

// Registers for row removals, because hoverGroup_ and dragSourceGroup_ point into the model's
// rows. The model and the timers are held by reference and must outlive this object.
CContactListInput::CContactListInput(CContactListModel& model, IListTimers& timers) : model_(model), timers_(timers) {
  model_.AddRowWatcher(this);
}

CContactListInput::~CContactListInput() { model_.RemoveRowWatcher(this); }

// Compares addresses only and resets the pointers, so no later event reads a removed group. A null
// group then counts as the top level.
void CContactListInput::RowRemoved(const TItem& row) {
  if (hoverGroup_ == &row) hoverGroup_ = nullptr;
  if (dragSourceGroup_ == &row) dragSourceGroup_ = nullptr;
}

void CContactListInput::AllRowsRemoved() {
  hoverGroup_ = nullptr;
  dragSourceGroup_ = nullptr;
  dropAllowed_ = false;
}

// ---- clicks

void CContactListInput::ToggleExpansion(TItem* row) {
  // ExpandItem's two flags choose which kind of row may open: the first groups, the second
  // contacts.
  if (row->expanded) {
    model_.CollapseItem(row);
  } else if (row->IsGroupKind()) {
    model_.ExpandItem(row, true, false);
  } else {
    model_.ExpandItem(row, false, true);
  }
}

CContactListInput::EPress CContactListInput::LeftButtonDown(SListPoint point, uint32_t modifiers) {
  pressPoint_ = point;
  lastPoint_ = point;
  pressed_ = true;
  TItem* row = model_.HitTest(point);
  const bool ctrl = (modifiers & kInputControl) != 0;
  const bool shift = (modifiers & kInputShift) != 0;
  if (!ctrl && !shift) {
    // With two or more rows selected, a plain press on a header toggles it at once. The separate
    // result tells the caller that the press has already done this.
    if (row != nullptr && row->IsGroupKind() && model_.GetSelectedCount() >= 2) {
      // A group header opens and closes without losing the selection.
      ToggleExpansion(row);
      return EPress::kToggledGroup;
    }
    if (row == nullptr) {
      model_.ClearSelection();
      model_.CollapseAllContacts();
    } else if (!row->selected) {
      // A press on a row that is already selected changes nothing here, so that several selected
      // rows can be dragged together. LeftButtonUp narrows the selection to one row if no drag
      // follows.
      model_.SetFocusItem(row);
      model_.SelectItem(row, true);
    }
    return EPress::kHandled;
  }
  if (ctrl && !shift) {
    // Only the first selected row is compared. Empty space has no parent group and so counts as
    // the top level: with a row of a group selected, a Ctrl-press there is refused too.
    if (model_.GetSelectedCount() >= 1 &&
        model_.GetParentGroup(row) != model_.GetParentGroup(model_.GetFirstSelected())) {
      return EPress::kRefused;
    }
    if (row != nullptr) {
      // The focus moves even when the row is being deselected, so a following Shift-click starts
      // its range here.
      model_.SetFocusItem(row);
      if (row->selected) {
        model_.DeselectItem(row);
      } else {
        model_.SelectItem(row, false);
      }
    }
    return EPress::kHandled;
  }
  // The anchor has to be read before SetFocusItem below moves the focus to the clicked row. With
  // Ctrl held as well, the old selection stays and the range is added to it.
  TItem* anchor = model_.GetFocusedItem();
  if (!ctrl) model_.ClearSelection();
  if (row != nullptr) {
    SelectRange(row, anchor);
    model_.SetFocusItem(row);
  }
  return EPress::kHandled;
}

// Selects a run of the rows displayed beside `row`. With r0 to r4 in one group, clicking r2
// without an anchor gives r0 to r2; clicking the anchor r2 itself gives r2 to r4; clicking r3 with
// an anchor in another list gives r3 and r4.
void CContactListInput::SelectRange(TItem* row, TItem* anchor) {
  const std::vector<TItem*> siblings = model_.DisplayedSiblings(row);
  auto at = [&](const TItem* wanted) { return std::find(siblings.begin(), siblings.end(), wanted); };
  auto first = siblings.begin();
  auto last = siblings.end();
  if (anchor == nullptr) {
    last = at(row);
    if (last != siblings.end()) ++last;
  } else if (anchor == row || at(anchor) == siblings.end()) {
    first = at(row);
  } else {
    // Whichever of the two rows comes first starts the range, so the direction doesn't matter.
    // With anchor r3 and a click on r1, first is r1, other is r3, and last ends up just past r3.
    // The anchor is known to be among the siblings here, so first can be dereferenced.
    first = std::find_if(siblings.begin(), siblings.end(), [&](TItem* r) { return r == row || r == anchor; });
    const TItem* other = *first == row ? anchor : row;
    last = std::find(first, siblings.end(), other);
    if (last != siblings.end()) ++last;
  }
  // Passing false adds each row to the selection instead of replacing it.
  for (auto it = first; it != last; ++it) model_.SelectItem(*it, false);
}

std::optional<SOwnerMessage> CContactListInput::LeftButtonUp(SListPoint point, uint32_t modifiers) {
  pressed_ = false;
  TItem* row = model_.HitTest(point);
  // Press and release must hit the same row; sliding from one row to another is no click.
  if (row == nullptr || model_.HitTest(pressPoint_) != row) return std::nullopt;
  auto message = [&](EOwnerSlot slot) {
    SOwnerMessage m;
    m.slot = slot;
    if (row->data != nullptr) {
      m.userName = row->data->userName;
      m.kind = row->data->kind;
    }
    return m;
  };
  // An icon whose slot is switched off is skipped, and the release goes on to be treated as a
  // click on the row.
  if (BothIn(row->smsIconRect, point, pressPoint_) && SlotEnabled(EOwnerSlot::kSmsIcon)) {
    return message(EOwnerSlot::kSmsIcon);
  }
  if (BothIn(row->chatIconRect, point, pressPoint_) && SlotEnabled(EOwnerSlot::kChatIcon)) {
    return message(EOwnerSlot::kChatIcon);
  }
  // Number rectangles count only while the details are open. All number texts are tried before the
  // call icons, so a text wins where the two overlap.
  if (row->expanded && row->detail && row->data != nullptr) {
    for (int i = 0; i < kNumberSlots; ++i) {
      if (BothIn(row->detail->numbers[i], point, pressPoint_) && SlotEnabled(EOwnerSlot::kNumberText)) {
        SOwnerMessage m = message(EOwnerSlot::kNumberText);
        m.number = row->data->numbers[i];
        return m;
      }
    }
    for (int i = 0; i < kNumberSlots; ++i) {
      if (BothIn(row->detail->callIcons[i], point, pressPoint_) && SlotEnabled(EOwnerSlot::kCallIcon)) {
        SOwnerMessage m = message(EOwnerSlot::kCallIcon);
        m.number = row->data->numbers[i];
        return m;
      }
    }
  }
  // Ctrl and Shift clicks were settled at the press; selecting the row alone here would undo them.
  if ((modifiers & (kInputControl | kInputShift)) == 0) {
    model_.SelectItem(row, true);
    model_.SetFocusItem(row);
    // Only the header rectangle toggles, so a click elsewhere in open details doesn't close them.
    if (!row->headerRect.IsEmpty() && row->headerRect.Contains(point.x, point.y)) {
      ToggleExpansion(row);
      if (row->IsGroupKind()) model_.UpdateScrollBar();
    }
    // Comes after the toggle, which can change the row's height and position.
    model_.EnsureVisible(row);
  }
  return std::nullopt;
}

void CContactListInput::RightButtonDown(SListPoint point) {
  TItem* row = model_.HitTest(point);
  if (row == nullptr) {
    model_.ClearSelection();
    model_.CollapseAllContacts();
    return;
  }
  // A selected row keeps the whole selection, including other selected rows.
  if (row->selected) return;
  model_.SelectItem(row, true);
  model_.SetFocusItem(row);
  model_.ExpandItem(row, false, true);
}

bool CContactListInput::DoubleClick(SListPoint point) const {
  const TItem* row = model_.HitTest(point);
  if (row == nullptr) return true;
  // Either icon message being enabled is enough to ignore double clicks on both icons.
  const bool ownerHears = SlotEnabled(EOwnerSlot::kSmsIcon) || SlotEnabled(EOwnerSlot::kChatIcon);
  const bool onIcon = (!row->smsIconRect.IsEmpty() && row->smsIconRect.Contains(point.x, point.y)) ||
                      (!row->chatIconRect.IsEmpty() && row->chatIconRect.Contains(point.x, point.y));
  return !(ownerHears && onIcon);
}

EListCursor CContactListInput::CursorAt(SListPoint point, const SListRect& labelsEditor,
                                        bool contactEditorShown) const {
  // The labels editor is tested first because it can lie over rows that would otherwise show the
  // hand.
  if (!labelsEditor.IsEmpty() && labelsEditor.Contains(point.x, point.y)) return EListCursor::kArrow;
  const TItem* row = model_.HitTest(point);
  if (row == nullptr) return EListCursor::kDefault;
  if (contactEditorShown && row->editing) return EListCursor::kDefault;
  auto in = [&](const SListRect& rect) { return !rect.IsEmpty() && rect.Contains(point.x, point.y); };
  if (in(row->smsIconRect) || in(row->chatIconRect)) return EListCursor::kHand;
  if (row->expanded && row->detail) {
    for (int i = 0; i < kNumberSlots; ++i) {
      if (in(row->detail->numbers[i]) || in(row->detail->callIcons[i])) return EListCursor::kHand;
    }
  }
  return EListCursor::kDefault;
}

// ---- dragging

bool CContactListInput::MouseMove(SListPoint point, bool leftHeld) {
  lastPoint_ = point;
  // Must be set before UpdateHover, which treats a mouse outside the list as being over no row.
  mouseInside_ = model_.GetListRect().Contains(point.x, point.y);
  bool started = false;
  // The distance must exceed the threshold on one axis: from x = 40, moving to 42 is still a
  // click, while 43 starts the drag.
  if (leftHeld && pressed_ && !dragging_ &&
      (std::abs(point.x - pressPoint_.x) > kDragThreshold || std::abs(point.y - pressPoint_.y) > kDragThreshold)) {
    dragging_ = true;
    // The source group is taken from the row under the mouse as the drag starts. It is null for a
    // top-level contact.
    dragSourceGroup_ = model_.GetParentGroup(model_.HitTest(point));
    started = true;
  }
  // Forgets a press whose release was not delivered here, so a later held move cannot start a drag
  // from it.
  if (!leftHeld) pressed_ = false;
  UpdateAutoScroll(point);
  UpdateHover(point);
  return started;
}

void CContactListInput::MouseLeft(SListPoint cursor) {
  mouseInside_ = false;
  UpdateHover(cursor);
}

bool CContactListInput::InScrollUpZone(SListPoint point) const {
  const SListRect list = model_.GetListRect();
  // With a list from 0 to 400 and a zone of 20, this holds for y from 0 to 19; the lower zone
  // covers 381 to 399.
  return point.y >= list.top && point.y < list.top + kScrollZone;
}

bool CContactListInput::InScrollDownZone(SListPoint point) const {
  const SListRect list = model_.GetListRect();
  return point.y > list.bottom - kScrollZone && point.y < list.bottom;
}

void CContactListInput::UpdateAutoScroll(SListPoint point) {
  // Scrolling also requires room left in that direction, which is how the timer stops at either
  // end. In a list so short that the zones overlap, up wins.
  const bool up = dragging_ && InScrollUpZone(point) && model_.GetScrollPos() > 0;
  const bool down =
      dragging_ && !up && InScrollDownZone(point) && model_.GetScrollPos() < model_.GetScrollMaxPosition();
  // The timer is touched only when the direction changes, not on every move within a zone.
  if (up == scrollUp_ && down == scrollDown_) return;
  scrollUp_ = up;
  scrollDown_ = down;
  if (up || down) {
    timers_.StartTimer(kAutoScrollTimer, kAutoScrollMs);
  } else {
    timers_.StopTimer(kAutoScrollTimer);
  }
}

void CContactListInput::UpdateHover(SListPoint point) {
  hoverGroup_ = nullptr;
  TItem* under = mouseInside_ ? model_.HitTest(point) : nullptr;
  CContactListModel::SWalk found;
  if (under != nullptr) {
    // This walk is made for the parent it reports in `found`, which becomes the hovered group when
    // the mouse is over a contact.
    model_.ForEachItem([under](const CContactListModel::SWalk& walk) { return walk.row == under; }, true, false,
                       &found);
  }
  // Hot group headers: only the one under the mouse.
  model_.ForEachItem(
      [&](const CContactListModel::SWalk& walk) {
        // Every walked row is checked, so the header the mouse has left loses its flag. When
        // `under` is null no row equals it, and it is not dereferenced.
        const bool hot = walk.row == under && under->IsGroupKind();
        if (walk.row->hot != hot) {
          walk.row->hot = hot;
          model_.InvalidateItem(walk.row);
        }
        return false;
      },
      true, false);
  if (dragging_ && under != nullptr) {
    if (under->IsGroupKind()) {
      hoverGroup_ = under;
      timers_.StartTimer(kHoverExpandTimer, kHoverExpandMs);
    } else {
      // Over a contact the hovered group is its parent, or null at the top level.
      hoverGroup_ = found.parent;
      timers_.StopTimer(kHoverExpandTimer);
    }
  } else {
    timers_.StopTimer(kHoverExpandTimer);
  }
  MarkDropTargets();
}

void CContactListInput::MarkDropTargets() {
  dropAllowed_ = false;
  // Two null pointers are equal as well, so dragging a top-level contact over the top level marks
  // nothing.
  const bool sourceHovered = hoverGroup_ == dragSourceGroup_;
  std::vector<const TItem*> changed;
  model_.ForEachItem(
      [&](const CContactListModel::SWalk& walk) {
        TItem* row = walk.row;
        bool mark = false;
        // Selected rows and the children of a selected group are being dragged themselves, so they
        // are no targets.
        if (dragging_ && !sourceHovered && !row->selected && !(walk.parent != nullptr && walk.parent->selected)) {
          if (hoverGroup_ == nullptr) {
            // Dragging a1 out of group A over empty space marks the top-level rows; over b1 the
            // branch below marks B and b1. A hovered group of another kind marks nothing.
            mark = walk.parent == nullptr;
          } else if (hoverGroup_->kind == kItemGroup) {
            mark = row == hoverGroup_ || walk.parent == hoverGroup_;
          }
        }
        if (row->dropTarget != mark) {
          row->dropTarget = mark;
          changed.push_back(row);
        }
        dropAllowed_ = dropAllowed_ || mark;
        return false;
      },
      false, false);
  // Changed rows are handed over together, which lets the model repaint the list once when there
  // are many.
  model_.InvalidateItems(changed);
}

std::vector<SOwnerMessage> CContactListInput::Drop(SListPoint point) {
  std::vector<SOwnerMessage> messages;
  const bool wasDragging = dragging_;
  dragging_ = false;
  pressed_ = false;
  timers_.StopTimer(kHoverExpandTimer);
  // dropAllowed_ comes from the last hover update. The list rectangle is tested separately because
  // the marks can stay set while the mouse is outside.
  if (!wasDragging || !dropAllowed_ || !model_.GetListRect().Contains(point.x, point.y)) {
    CancelDrag();
    return messages;
  }
  TItem* under = model_.HitTest(point);
  const TItem* target = under != nullptr && under->IsGroupKind() ? under : model_.GetParentGroup(under);
  // The most-used group and a group without data give 0, the same as no target group.
  const int32_t targetId =
      target == nullptr || target->kind == kItemMostUsedGroup || target->data == nullptr ? 0 : target->data->groupId;
  for (TItem* row = model_.GetFirstSelected(); row != nullptr; row = model_.GetNextSelected(row)) {
    SOwnerMessage m;
    m.targetGroupId = targetId;
    if (row->kind == kItemContact && row->data != nullptr && SlotEnabled(EOwnerSlot::kContactDropped)) {
      m.slot = EOwnerSlot::kContactDropped;
      m.userName = row->data->userName;
      m.kind = row->data->kind;
      messages.push_back(m);
    } else if (row->kind == kItemGroup && row->data != nullptr && SlotEnabled(EOwnerSlot::kGroupDropped)) {
      m.slot = EOwnerSlot::kGroupDropped;
      m.groupId = row->data->groupId;
      messages.push_back(m);
    }
  }
  // Clears the marks and dropAllowed_, so it has to follow the check and the collecting of
  // messages.
  CancelDrag();
  return messages;
}

void CContactListInput::CancelDrag() {
  dragging_ = false;
  pressed_ = false;
  dragSourceGroup_ = nullptr;
  if (scrollUp_ || scrollDown_) timers_.StopTimer(kAutoScrollTimer);
  scrollUp_ = false;
  scrollDown_ = false;
  timers_.StopTimer(kHoverExpandTimer);
  // With dragging_ already false, this pass removes every drop mark and leaves the hot header
  // matching the last mouse position.
  UpdateHover(lastPoint_);
}

std::string CContactListInput::DragCursorText() const {
  const int selected = model_.GetSelectedCount();
  if (selected == 0) return {};
  if (selected > 1) return "Multiple items";
  return model_.GetDisplayName(model_.GetCurrentItem() != nullptr ? model_.GetCurrentItem()
                                                                   : model_.GetFirstSelected());
}

EListCursor CContactListInput::DragCursor() const {
  if (scrollUp_) return EListCursor::kScrollUp;
  if (scrollDown_) return EListCursor::kScrollDown;
  // dropAllowed_ alone is not enough: outside the list no group is hovered, which counts as the
  // top level and may allow a drop.
  if (mouseInside_ && dropAllowed_) return EListCursor::kDrag;
  return EListCursor::kNoDrop;
}

void CContactListInput::Timer(uint32_t id) {
  switch (id) {
    case kTypeAheadTimer:
      timers_.StopTimer(kTypeAheadTimer);
      typeAhead_.clear();
      break;
    case kHoverExpandTimer: {
      // Stopped first so that it fires once per rest. The row is then looked up again, since
      // scrolling may have put another one under the mouse.
      timers_.StopTimer(kHoverExpandTimer);
      TItem* under = model_.HitTest(lastPoint_);
      if (dragging_ && under != nullptr && under->IsGroupKind() && !under->expanded) {
        model_.ExpandItem(under, true, false);
        UpdateHover(lastPoint_);
      }
      break;
    }
    case kAutoScrollTimer:
      if (!dragging_) {
        scrollUp_ = scrollDown_ = false;
        timers_.StopTimer(kAutoScrollTimer);
        break;
      }
      // Scrolls first, then re-evaluates: at the end of the list UpdateAutoScroll finds no room
      // left and stops the timer.
      model_.Scroll(scrollUp_ ? CContactListModel::EScroll::kLineUp : CContactListModel::EScroll::kLineDown);
      // Other rows now lie under the resting mouse.
      UpdateAutoScroll(lastPoint_);
      UpdateHover(lastPoint_);
      break;
    default:
      break;
  }
}

// ---- keyboard

CContactListInput::SKeyResult CContactListInput::UpDown(bool down, bool fromSearchEdit) {
  SKeyResult result;
  result.consumed = true;
  result.focusList = fromSearchEdit;
  const TItem* current = model_.GetCurrentItem();
  TItem* next = down ? model_.GetNextItem(current, false) : model_.GetPrevItem(current, false);
  // `next` may be null, for instance above the first row; selection and focus are then cleared. In
  // the search view this hands the keyboard back to the search edit.
  model_.SelectItem(next, true);
  model_.SetFocusItem(next);
  // Opens contacts only; a group reached by the arrow keys keeps its state.
  model_.ExpandItem(next, false, true);
  model_.EnsureVisible(next);
  if (next == nullptr && model_.IsSearchBoxShown()) {
    result.focusList = false;
    result.focusSearchEdit = true;
  }
  return result;
}

void CContactListInput::LeftKey() { model_.CollapseItem(model_.GetCurrentItem()); }

void CContactListInput::RightKey() { model_.ExpandItem(model_.GetCurrentItem(), true, true); }

// Looks for the first match after `start`. By the second walk `passed` is already true, so rows
// above `start` qualify too. `start` itself is never returned, so if it is the only match the
// result is null.
TItem* CContactListInput::TypeAheadFind(const TItem* start) const {
  bool passed = start == nullptr;
  auto match = [&](const CContactListModel::SWalk& walk) {
    if (walk.row == start) {
      passed = true;
      return false;
    }
    // Rows the owner hid or the search left out cannot be shown selected.
    return passed && walk.row->visible && walk.row->data != nullptr &&
           StartsWithFolded(walk.row->data->displayName, typeAhead_);
  };
  TItem* found = model_.ForEachItem(match, true, false);
  // Nothing after the current row: once round from the top.
  if (found == nullptr && start != nullptr) found = model_.ForEachItem(match, true, false);
  return found;
}

bool CContactListInput::TypeAhead(const std::string& character) {
  timers_.StopTimer(kTypeAheadTimer);
  // Repeating the same single letter leaves the text alone, so "b" pressed again and again steps
  // through bax, Ben, bert, bob and back to bax. A different character is appended and narrows the
  // search.
  if (typeAhead_ != character) typeAhead_ += character;
  // Stopping and starting again gives each character the full timeout before the text is cleared.
  timers_.StartTimer(kTypeAheadTimer, typeAheadMs_);
  TItem* found = TypeAheadFind(model_.GetCurrentItem());
  if (found != nullptr) {
    model_.SelectItem(found, true);
    model_.SetFocusItem(found);
    model_.ExpandItem(found, false, true);
    model_.EnsureVisible(found);
  }
  return true;
}

}  // namespace Zorv::Contacts
