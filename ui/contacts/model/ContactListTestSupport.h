// For tests: a view and timers that record what the contact list asks of
// its window, and a compact text of what the list shows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/contacts/model/ContactListInput.h"
#include "ui/contacts/model/ContactListModel.h"

namespace Zorv::Contacts::Test {

class CRecordingView final : public IContactListView {
 public:
  struct SState {
    const TItem* row;
    EItemState state;
  };
  void RowChanged(const TItem& row) override { changed.push_back(&row); }
  void InvalidateAll() override { ++invalidated; }
  void RowsMoved(const TItem& first, const TItem& last) override { moved.push_back({&first, &last}); }
  void LayoutChanged() override { ++layouts; }
  void Scrolled(int delta) override { scrolled += delta; }
  void ItemStateChanged(TItem& row, EItemState state) override { states.push_back({&row, state}); }
  void SearchTextCleared() override { ++searchCleared; }
  void CancelEditing() override { ++editingCancelled; }
  void Clear() {
    changed.clear();
    moved.clear();
    states.clear();
    invalidated = layouts = scrolled = searchCleared = editingCancelled = 0;
  }

  std::vector<const TItem*> changed;
  std::vector<std::pair<const TItem*, const TItem*>> moved;
  std::vector<SState> states;
  int invalidated = 0;
  int layouts = 0;
  int scrolled = 0;
  int searchCleared = 0;
  int editingCancelled = 0;
};

class CRecordingTimers final : public IListTimers {
 public:
  void StartTimer(uint32_t id, uint32_t periodMs) override { running[id] = periodMs; }
  void StopTimer(uint32_t id) override { running.erase(id); }
  bool Running(uint32_t id) const { return running.count(id) != 0; }
  std::map<uint32_t, uint32_t> running;
};

// "name" per row the walk visits, two blanks per depth; rows hidden by the
// search are left out.
inline std::vector<std::string> Shown(const CContactListModel& list, bool visibleOnly = true) {
  std::vector<std::string> lines;
  list.ForEachItem(
      [&](const CContactListModel::SWalk& walk) {
        if (walk.row->visible) lines.push_back(std::string(2 * walk.depth, ' ') + list.GetDisplayName(walk.row));
        return false;
      },
      visibleOnly, false);
  return lines;
}

// The display names of a sibling list, in order.
template <class List>
std::vector<std::string> Names(const CContactListModel& list, const List& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(list.GetDisplayName(&*row));
  return names;
}

}  // namespace Zorv::Contacts::Test
