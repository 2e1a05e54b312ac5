// Selection, focus and expansion, each change told to the parent.
#include <algorithm>

#include "ui/contacts/model/ContactListModel.h"

namespace Zorv::Contacts {

// Changes which rows are selected, focused, expanded or edited, and tells the view. The state sits
// in flags on the rows, with selectedCount_ as a quick answer when nothing is selected. Flags are
// stored before the state message goes out, so a handler reads the new state. The getters search
// with ForEachItem and so follow the list on show, while sweeping changes use ForAllRows and cover
// the whole tree.
void CContactListModel::NotifyState(TItem* row, EItemState state) {
  if (view_ != nullptr) view_->ItemStateChanged(*row, state);
}

// Flag and count must change together, and the early return keeps a repeated call from counting a
// row twice. The state message is left to the caller.
void CContactListModel::SetSelected(TItem* row, bool selected, bool repaint) {
  if (row->selected == selected) return;
  row->selected = selected;
  selectedCount_ += selected ? 1 : -1;
  if (repaint && view_ != nullptr) view_->RowChanged(*row);
}

void CContactListModel::SelectItem(TItem* row, bool clearFirst, bool repaint) {
  // Runs before the null test, so a null row with clearFirst just empties the selection. It drops
  // the focus too, so SetFocusItem has to come after this call.
  if (clearFirst) ClearSelection();
  if (row == nullptr || row->selected) return;
  SetSelected(row, true, repaint);
  NotifyState(row, EItemState::kSelected);
}

void CContactListModel::DeselectItem(TItem* row, bool repaint) {
  if (row == nullptr || !row->selected) return;
  SetSelected(row, false, repaint);
  NotifyState(row, EItemState::kDeselected);
}

void CContactListModel::ClearSelection() {
  // Rows are gathered first, so the state messages go out after the tree walk has ended. The
  // pointers must stay valid until the second loop is done.
  std::vector<TItem*> deselected;
  ForAllRows([&](TItem* row) {
    if (row->focused) {
      row->focused = false;
      if (view_ != nullptr) view_->RowChanged(*row);
    }
    if (row->selected) deselected.push_back(row);
  });
  for (TItem* row : deselected) {
    SetSelected(row, false, true);
    NotifyState(row, EItemState::kDeselected);
  }
}

// At most one row keeps the focus; null matches no row and removes it altogether.
void CContactListModel::SetFocusItem(TItem* row, bool repaint) {
  ForAllRows([&](TItem* each) {
    const bool focused = each == row;
    if (each->focused == focused) return;
    each->focused = focused;
    if (repaint && view_ != nullptr) view_->RowChanged(*each);
  });
}

void CContactListModel::ExpandItem(TItem* row, bool groupsAllowed, bool contactsAllowed, bool repaint) {
  if (row != nullptr) {
    const bool allowed = (row->IsGroupKind() && groupsAllowed) || (row->IsContactKind() && contactsAllowed);
    // A refused row returns before any open contact is collapsed.
    if (!allowed) return;
    if (!row->expanded) {
      row->expanded = true;
      NotifyState(row, EItemState::kExpanded);
    }
  }
  // At most one contact shows its details; groups keep their state.
  std::vector<TItem*> collapsed;
  ForAllRows([&](TItem* each) {
    if (each != row && each->IsContactKind() && each->expanded) collapsed.push_back(each);
  });
  for (TItem* each : collapsed) {
    each->expanded = false;
    NotifyState(each, EItemState::kCollapsed);
  }
  // Marked stale before LayoutChanged, so a view that asks for the scroll range there gets the new
  // one.
  rangeDirty_ = true;
  if (view_ != nullptr) {
    view_->LayoutChanged();
    if (repaint) view_->InvalidateAll();
  }
}

void CContactListModel::CollapseItem(TItem* row, bool repaint) {
  if (row == nullptr || !row->expanded) return;
  // Nested groups keep their own flags and reappear as they were.
  row->expanded = false;
  NotifyState(row, EItemState::kCollapsed);
  rangeDirty_ = true;
  if (view_ != nullptr) {
    view_->LayoutChanged();
    if (repaint) view_->InvalidateAll();
  }
}

void CContactListModel::CollapseAllContacts() { ExpandItem(nullptr, false, false); }

TItem* CContactListModel::GetFirstSelected() const {
  if (selectedCount_ == 0) return nullptr;
  // Also finds rows inside collapsed groups, which GetCurrentItem passes over.
  return ForEachItem([](const SWalk& walk) { return walk.row->selected; }, false, false);
}

TItem* CContactListModel::GetNextSelected(const TItem* row) const {
  if (selectedCount_ == 0) return nullptr;
  bool passed = false;
  TItem* next = ForEachItem(
      [&](const SWalk& walk) {
        if (walk.row == row) {
          passed = true;
          return false;
        }
        return passed && walk.row->selected;
      },
      false, false);
  // If the walk never met row, as with null, the search starts again at the first selected one.
  // After the last selected row the result is nullptr, which ends a loop over the selection.
  return passed ? next : GetFirstSelected();
}

TItem* CContactListModel::GetCurrentItem() const {
  if (selectedCount_ == 0) return nullptr;
  return ForEachItem([](const SWalk& walk) { return walk.row->selected; }, true, false);
}

TItem* CContactListModel::GetFocusedItem() const {
  return ForEachItem([](const SWalk& walk) { return walk.row->focused; }, true, false);
}

void CContactListModel::SetEditingItem(TItem* row) {
  // Clearing the old row first means that passing the same row again leaves it marked.
  if (editingRow_ != nullptr) editingRow_->editing = false;
  editingRow_ = row;
  if (row != nullptr) row->editing = true;
}

TItem* CContactListModel::GetParentGroup(const TItem* row) const {
  if (row == nullptr) return nullptr;
  if (!flatMode_) return row->parent;
  // In the search view the flat list is the top; only the most-used
  // group's entries sit below a group there.
  return row->kind == kItemMostUsedEntry && row->parent != nullptr && row->parent->inFlatList ? row->parent : nullptr;
}

bool CContactListModel::IsFlatItemExpanded(const TItem* row) const {
  return row != nullptr && row->inFlatList && row->expanded;
}

// The result includes row itself, and a null row gives the top level.
std::vector<TItem*> CContactListModel::DisplayedSiblings(const TItem* row) const {
  std::vector<TItem*> siblings;
  const TItem* parent = GetParentGroup(row);
  if (parent != nullptr) {
    for (const auto& child : parent->children) siblings.push_back(child.get());
  } else if (flatMode_) {
    siblings = flat_;
  } else {
    for (const auto& top : tree_) siblings.push_back(top.get());
  }
  return siblings;
}

}  // namespace Zorv::Contacts
