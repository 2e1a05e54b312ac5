// CContactListModel: what the contact list shows, without a toolkit — the
// tree of groups and contacts with the group of most-used contacts, the
// flat list of the search view, the search filter, both sort orders, the
// height and place of every row, the scroll position, the selection, focus
// and expansion, and the order the keyboard walks.
//
// The owner (the contacts pane, ContactsPaneModel.h) feeds it row by row
// from the engine's contact, group and most-used stores; it is not a copy
// of them. The list window (ui/contacts/list/ContactListCtrl.h) draws it,
// scrolls it and forwards the user's input (ContactListInput.h).
//
//   CContactListModel list(view);
//   TItem* group = list.AddGroup(0, 3, "Friends", true);
//   TItem* anna = list.AddContact("anna", 1, "anna", "Anna", "", "Berg", "");
//   list.MoveToGroup(anna, 3);
//   list.SetStatus(anna, 3);
//   list.SortItems(CContactListModel::kSortByStatus);
//
// Every position question goes through one depth-first walk (ForEachItem)
// that keeps a running row rectangle: the rows of a collapsed group have
// empty rectangles, rows the search hides are 0 pixels high.
//
// Staying fast with many contacts: contacts and groups are found through
// indexes, each sibling list remembers which of its rows changed since it
// was last sorted (one changed row is moved to its place, never the whole
// list sorted again), the total height is recomputed once when asked after
// a change, and a changed row is handed to the view, which finds its
// rectangle only when it will paint it.
//
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/contacts/model/ContactListItem.h"

namespace Zorv::Contacts {

enum class EItemState { kCollapsed, kExpanded, kDeselected, kSelected };

// What the model asks of the window that shows it.
class IContactListView {
 public:
  // The row's look changed: repaint it where it is shown.
  virtual void RowChanged(const TItem& row) = 0;
  virtual void InvalidateAll() = 0;
  // Rows of one list changed places: `first` and `last` and the rows between
  // them (in their list, as now sorted) need painting again.
  virtual void RowsMoved(const TItem& first, const TItem& last) = 0;
  // Rows, heights or the list area changed: the scroll bar and the child
  // windows need placing again (UpdateScrollBar).
  virtual void LayoutChanged() = 0;
  // The scroll position moved by `delta` pixels (positive: content up).
  virtual void Scrolled(int delta) = 0;
  // Selection and expansion changes, for the parent window.
  virtual void ItemStateChanged(TItem& row, EItemState state) = 0;
  // The search text was cleared by the model: the search edit empties.
  virtual void SearchTextCleared() = 0;
  // The open in-place editor closes without handing its text over.
  virtual void CancelEditing() = 0;

 protected:
  ~IContactListView() = default;
};

// Told of every row that goes away (pointers to it must be dropped).
class IRowWatcher {
 public:
  virtual void RowRemoved(const TItem& row) = 0;
  virtual void AllRowsRemoved() = 0;

 protected:
  ~IRowWatcher() = default;
};

class CContactListModel {
 public:
  static constexpr int32_t kSortAlphabetical = 0;
  static constexpr int32_t kSortByStatus = 1;  // phone contacts first, then online before offline
  static constexpr int32_t kDefaultMostUsedLimit = 10;
  static constexpr int kSearchBoxHeight = 25;
  static constexpr int kResultLineHeight = 20;
  static constexpr int kScrollLine = kLineHeight;
  static constexpr int32_t kMostUsedGroupId = 0;
  static constexpr int32_t kNoGroup = -1;

  using Clock = std::function<int64_t()>;

  explicit CContactListModel(IContactListView* view = nullptr, Clock now = nullptr);
  ~CContactListModel();
  CContactListModel(const CContactListModel&) = delete;
  CContactListModel& operator=(const CContactListModel&) = delete;

  void SetView(IContactListView* view) { view_ = view; }
  void AddRowWatcher(IRowWatcher* watcher);
  void RemoveRowWatcher(IRowWatcher* watcher);

  // ---- rows the owner feeds
  TItem* AddContact(const std::string& userName, int32_t kind, const std::string& displayName,
                    const std::string& firstName, const std::string& middleName, const std::string& lastName,
                    const std::string& company);
  void RemoveContact(const std::string& userName, int32_t kind);
  TItem* FindContactItem(const std::string& userName, int32_t kind) const;
  // nullptr when a group of that id exists.
  TItem* AddGroup(int32_t parentGroupId, int32_t groupId, const std::string& name, bool expanded);
  void RemoveGroup(int32_t groupId);
  TItem* FindGroup(int32_t groupId) const;
  bool MoveToGroup(TItem* row, int32_t groupId);
  TItem* EnsureMostUsedGroup();
  TItem* GetMostUsedGroup() const { return mostUsedGroup_; }
  TItem* AddMostUsedEntry(const std::string& text, int32_t kind);
  void UpdateMostUsedEntry(TItem* entry, const std::string& text, int32_t entryKind, int64_t lastCallTime,
                           uint32_t callCount, int64_t lastSmsTime, uint32_t smsCount,
                           const std::string& contactUserName, int32_t contactKind);
  TItem* FindMostUsedEntry(const std::string& text, int32_t country, int32_t kind) const;
  void RemoveMostUsedEntry(const std::string& text, int32_t country, int32_t kind);
  void ClearMostUsed();
  void ShowMostUsed(bool shown, int32_t limit);
  int32_t GetMostUsedLimit() const { return mostUsedLimit_; }
  void RemoveItem(TItem* row);
  void RemoveAll();

  // ---- search and order
  void SetFilter(const std::string& text);
  const std::string& GetSearchText() const { return searchText_; }
  void ShowSearchBox(bool shown);
  bool IsSearchBoxShown() const { return searchBoxShown_; }
  bool IsFlatMode() const { return flatMode_; }
  void SortItems(int32_t sortMode);
  int32_t GetSortMode() const { return sortMode_; }
  // Negative when `a` goes first.
  int CompareItems(const TItem* a, const TItem* b) const;

  // ---- what rows show (a missing row or data is ignored)
  void SetUserName(TItem* row, const std::string& name);
  void SetFirstName(TItem* row, const std::string& name);
  void SetMiddleName(TItem* row, const std::string& name);
  void SetLastName(TItem* row, const std::string& name);
  void SetCompany(TItem* row, const std::string& name);
  void SetDisplayName(TItem* row, const std::string& name);
  void SetKind(TItem* row, int32_t kind);
  void SetStatus(TItem* row, int32_t status);
  void SetHasMobile(TItem* row, bool on);
  void SetHasCallableNumber(TItem* row, bool on);
  void SetCanChat(TItem* row, bool on);
  void SetMobileMarker(TItem* row, bool on);
  void SetSpeedDialText(TItem* row, const std::string& text);
  void SetReachFlags(TItem* row, bool chat, bool p2pCall, bool pstnCall);
  void SetNumber(TItem* row, int index, const std::string& number, int32_t type);
  void SetCallCount(TItem* row, uint32_t count);
  void SetSmsCount(TItem* row, uint32_t count);
  void SetLastCallTime(TItem* row, int64_t time);

  std::string GetUserName(const TItem* row) const;
  // The user name when all four name parts are empty.
  std::string GetFirstName(const TItem* row) const;
  std::string GetMiddleName(const TItem* row) const;
  std::string GetLastName(const TItem* row) const;
  std::string GetCompany(const TItem* row) const;
  std::string GetDisplayName(const TItem* row) const;
  int32_t GetKind(const TItem* row) const;
  std::string GetEntryText(const TItem* row) const;
  int32_t GetEntryKind(const TItem* row) const;
  // Index 0 to 9; -1 gives the first number that is set.
  std::string GetNumber(const TItem* row, int index) const;
  bool HasNumber(const TItem* row) const;
  // Groups only, else -1.
  int32_t GetGroupId(const TItem* row) const;
  bool GetReachSummary(const TItem* row) const;
  bool GetReachFlag(const TItem* row, int which) const;
  uint32_t GetCallCount(const TItem* row) const;
  uint32_t GetSmsCount(const TItem* row) const;
  int64_t GetLastCallTime(const TItem* row) const;
  uint32_t GetUseCount(const TItem* row) const { return GetCallCount(row) + GetSmsCount(row); }
  bool IsSelected(const TItem* row) const { return row != nullptr && row->selected; }
  int32_t GetItemType(const TItem* row) const { return row != nullptr ? row->kind : -1; }

  // ";" then ";<id>" for every expanded group in the displayed order, then ";".
  std::string GetExpandedGroupIds() const;
  void CountContacts(const TItem* row, int& total, int& online) const;

  // ---- selection, focus and expansion (the parent hears each change)
  void SelectItem(TItem* row, bool clearFirst, bool repaint = true);
  void DeselectItem(TItem* row, bool repaint = true);
  void ClearSelection();
  void SetFocusItem(TItem* row, bool repaint = true);
  void ExpandItem(TItem* row, bool groupsAllowed, bool contactsAllowed, bool repaint = true);
  void CollapseItem(TItem* row, bool repaint = true);
  void CollapseAllContacts();
  int GetSelectedCount() const { return selectedCount_; }
  TItem* GetFirstSelected() const;
  TItem* GetNextSelected(const TItem* row) const;
  // The first selected row among the rows that are shown.
  TItem* GetCurrentItem() const;
  TItem* GetFocusedItem() const;
  TItem* GetEditingItem() const { return editingRow_; }
  void SetEditingItem(TItem* row);
  // The group that holds the row in the displayed list (nullptr: its top).
  TItem* GetParentGroup(const TItem* row) const;
  bool IsFlatItemExpanded(const TItem* row) const;
  // The rows the displayed list shows in order, children of a group after it.
  std::vector<TItem*> DisplayedSiblings(const TItem* row) const;

  // ---- keyboard order: wraps around in the tree, stops in the flat list
  TItem* GetNextItem(const TItem* row, bool skipChildren) const;
  TItem* GetPrevItem(const TItem* row, bool skipChildren) const;

  // ---- geometry: the list area, the walk, the scroll position
  struct SWalk {
    TItem* row = nullptr;
    TItem* parent = nullptr;
    SListRect rect;
    int depth = -1;
    int collapsedDepth = -1;
  };
  using Visitor = std::function<bool(const SWalk&)>;
  // Stops at the first row the visitor accepts and answers it (and its
  // walk state when `found` is given); nullptr when none.
  TItem* ForEachItem(const Visitor& visit, bool visibleOnly, bool fromTree, SWalk* found = nullptr) const;

  void SetClientSize(int width, int height);
  void SetScrollBarWidth(int width);
  SListRect GetClientRect() const { return {0, 0, clientWidth_, clientHeight_}; }
  SListRect GetListRect() const;
  int GetTotalHeight() const;
  // Where the row is now (empty when not shown).
  SListRect GetItemRect(const TItem* row) const;
  TItem* HitTest(SListPoint point) const;
  void InvalidateItem(const TItem* row);
  // Many rows changed at once: repainted as one when they are more than
  // kManyChangedRows.
  void InvalidateItems(const std::vector<const TItem*>& rows);
  static constexpr size_t kManyChangedRows = 32;

  // The scroll bar, as its range, page and position; the position never
  // passes the last page.
  void UpdateScrollBar();
  int GetScrollPos() const;
  int GetScrollMaximum() const;
  int GetScrollMaxPosition() const;
  int GetPageSize() const;
  bool IsScrollBarVisible() const;
  enum class EScroll { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom, kThumb };
  // Answers how far the content moved.
  int Scroll(EScroll request, int thumbPosition = 0);
  int SetScrollPos(int position);
  void EnsureVisible(const TItem* row);

  // The owner tree (for the tests and the window's paint).
  const std::vector<std::unique_ptr<TItem>>& GetTree() const { return tree_; }
  const std::vector<TItem*>& GetFlatList() const { return flat_; }
  // The list the view walks: the tree, or the flat list while a search text is set.
  bool DisplaysTree() const { return !flatMode_; }
  size_t CountRows() const;

  // What sorting one sibling list did.
  struct SSortResult {
    bool moved = false;
    bool whole = false;  // sorted whole: any row may have moved
    TItem* first = nullptr;
    TItem* last = nullptr;
  };

 private:
  struct SSortState {
    int32_t mode = -1;
    bool overflow = false;
    std::vector<TItem*> dirty;
  };

  int64_t Now() const;
  TItemData* NewData() const;
  std::vector<std::unique_ptr<TItem>>& SiblingsOf(TItem* row);
  SSortState& SortStateOf(const TItem* group);
  void MarkSortDirty(TItem* row);
  void MarkListChanged(const TItem* group);
  void ForgetSortMark(TItem* row);
  void MarkDataChanged(TItemData* data, bool sortKey, bool repaint);
  SSortResult SortList(std::vector<std::unique_ptr<TItem>>& list, SSortState& state, int32_t mode);
  SSortResult SortFlat(int32_t mode);
  void SetFlatMode(bool flat);
  std::unique_ptr<TItem> Detach(TItem* row);
  void ForgetRows(TItem* row);
  void IndexContact(TItem* row);
  void UnindexContact(TItem* row);
  std::vector<TItem*> UnindexRowsOf(TItemData* data);
  void Changed();
  void NotifyState(TItem* row, EItemState state);
  void SetSelected(TItem* row, bool selected, bool repaint);
  void FreshEntryData(TItem* entry, const std::string& text, int32_t entryKind);
  void TrimMostUsed();
  void ForAllRows(const std::function<void(TItem*)>& each) const;
  void EnsureScrollRange() const;
  int ClampScroll(int position) const;

  IContactListView* view_;
  Clock clock_;
  std::vector<IRowWatcher*> watchers_;
  std::vector<std::unique_ptr<TItem>> tree_;
  std::vector<TItem*> flat_;
  TItem* mostUsedGroup_ = nullptr;
  int32_t sortMode_ = kSortByStatus;
  std::string searchText_;  // folded
  bool searchBoxShown_ = false;
  bool flatMode_ = false;
  int32_t mostUsedLimit_ = kDefaultMostUsedLimit;
  int selectedCount_ = 0;
  TItem* editingRow_ = nullptr;

  // Indexes: contacts by folded user name and kind (every such row, the
  // first is the one found), groups by id.
  std::unordered_map<std::string, std::vector<TItem*>> contacts_;
  std::unordered_map<int32_t, TItem*> groups_;
  SSortState topSort_;
  SSortState flatSort_;
  std::unordered_map<const TItem*, SSortState> groupSort_;

  // Geometry and the scroll bar.
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  int scrollBarWidth_ = 16;
  mutable bool rangeDirty_ = true;
  mutable int scrollMaximum_ = 0;
  mutable int scrollPos_ = 0;
};

}  // namespace Zorv::Contacts
