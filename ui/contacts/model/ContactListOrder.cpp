// Order, search, the walk with its running rectangle, and the scroll bar.
#include <algorithm>

#include "ui/contacts/model/ContactListModel.h"

namespace Zorv::Contacts {

namespace {

// Keeps the contact rows in order, switches between the group tree and the flat search list, and
// turns rows into rectangles and scroll positions. The tree owns its rows while the flat list
// holds plain pointers, so the templates reach a row through Ptr and serve both. Rectangles are
// not stored: ForEachItem adds up row heights from the scroll position, and GetItemRect, HitTest
// and EnsureVisible stop that walk at their row. The scroll range is cached behind rangeDirty_,
// which must be set when heights or the client size change.
TItem* Ptr(const std::unique_ptr<TItem>& row) { return row.get(); }
TItem* Ptr(TItem* row) { return row; }

// Stable order of one sibling list. A list sorted in this mode with one
// changed row since moves that row alone: the rest is still in order, and
// among equal rows it keeps its place, as a stable sort would leave it; the
// rows from its old to its new place are what moved.
template <class List, class Less>
CContactListModel::SSortResult SortRows(List& list, std::vector<TItem*>& dirty, bool whole, const Less& less) {
  CContactListModel::SSortResult result;
  if (list.size() < 2) return result;
  // With more dirty rows or a new mode the binary search would run over unsorted rows. A dirty row
  // that is not in the list falls through to the full sort.
  if (!whole && dirty.size() == 1) {
    auto at = std::find_if(list.begin(), list.end(), [&](const auto& row) { return Ptr(row) == dirty[0]; });
    if (at != list.end()) {
      const auto index = at - list.begin();
      auto moving = std::move(*at);
      list.erase(at);
      auto lower = std::lower_bound(list.begin(), list.end(), moving,
                                    [&](const auto& a, const auto& b) { return less(Ptr(a), Ptr(b)); });
      auto upper = std::upper_bound(lower, list.end(), moving,
                                    [&](const auto& a, const auto& b) { return less(Ptr(a), Ptr(b)); });
      // Any place from lower to upper keeps the order, and clamping the old index moves the row as
      // little as possible. In A B C D, renaming B to E searches A C D: lower and upper are 3, so
      // the row goes from 1 to 3. Renamed to a second C, it finds 1 to 2 and stays at 1.
      const auto place = std::clamp(index, lower - list.begin(), upper - list.begin());
      list.insert(list.begin() + place, std::move(moving));
      if (place != index) {
        result.moved = true;
        result.first = Ptr(list[static_cast<size_t>(std::min(place, index))]);
        result.last = Ptr(list[static_cast<size_t>(std::max(place, index))]);
      }
      return result;
    }
  }
  std::vector<TItem*> before;
  before.reserve(list.size());
  for (const auto& row : list) before.push_back(Ptr(row));
  std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return less(Ptr(a), Ptr(b)); });
  // A full sort reports no range, so first and last must not be read from its result. If the order
  // came out as before, moved stays false and this list causes no repaint.
  for (size_t i = 0; i < list.size(); ++i) {
    if (Ptr(list[i]) != before[i]) {
      result.moved = true;
      result.whole = true;
      break;
    }
  }
  return result;
}

// The walk over one list (see ForEachItem); true when the visitor stopped it.
template <class List, class Visit>
bool WalkList(const List& list, TItem* owner, CContactListModel::SWalk& walk, const Visit& visit, bool visibleOnly) {
  ++walk.depth;
  for (const auto& entry : list) {
    TItem* row = Ptr(entry);
    walk.row = row;
    walk.parent = owner;
    // A row starts where the one before it ended, so rows inside a collapsed group get an empty
    // rectangle at its lower edge. A collapsed group of 20 with two children of 30, then a group
    // of 20, gives 0-20, 20-20, 20-20 and 20-40.
    walk.rect.top = walk.rect.bottom;
    const bool insideCollapsed = walk.collapsedDepth >= 0 && walk.collapsedDepth < walk.depth;
    if (!insideCollapsed) walk.rect.bottom += row->GetHeight();
    if (visit(walk)) return true;
    if (row->IsGroupKind()) {
      // Only the outermost collapsed group is recorded. If a collapsed group nested in it
      // overwrote the depth, the rows after the nested one would add their heights while still
      // hidden.
      if (!row->expanded && walk.collapsedDepth < 0) walk.collapsedDepth = walk.depth;
      if (row->expanded || !visibleOnly) {
        if (WalkList(row->children, row, walk, visit, visibleOnly)) return true;
      }
      if (walk.collapsedDepth == walk.depth) walk.collapsedDepth = -1;
    }
  }
  --walk.depth;
  return false;
}

// Must count the same rows to which WalkList gives a height, or the scroll range would not match
// the rectangles.
template <class List>
int SumHeights(const List& list) {
  int total = 0;
  for (const auto& entry : list) {
    const TItem* row = Ptr(entry);
    total += row->GetHeight();
    if (row->IsGroupKind() && row->expanded) total += SumHeights(row->children);
  }
  return total;
}

// Visits a row before its children, expanded or not. The callback must not add or remove rows, as
// that would invalidate the iterators of the running loops.
template <class List, class Each>
void EachRow(const List& list, const Each& each) {
  for (const auto& entry : list) {
    TItem* row = Ptr(entry);
    each(row);
    EachRow(row->children, each);
  }
}

}  // namespace

void CContactListModel::ForAllRows(const std::function<void(TItem*)>& each) const { EachRow(tree_, each); }

// ---- order

int CContactListModel::CompareItems(const TItem* a, const TItem* b) const {
  if (a == b) return 0;
  if (a->kind == kItemMostUsedGroup) return -1;
  if (b->kind == kItemMostUsedGroup) return 1;
  const bool groupA = a->kind == kItemGroup;
  const bool groupB = b->kind == kItemGroup;
  if (groupA && groupB) {
    return CompareFolded(a->data != nullptr ? a->data->displayName : std::string(),
                         b->data != nullptr ? b->data->displayName : std::string());
  }
  if (groupA != groupB) return groupA ? -1 : 1;
  const bool entryA = a->kind == kItemMostUsedEntry;
  const bool entryB = b->kind == kItemMostUsedEntry;
  if (entryA && entryB && a->data != nullptr && b->data != nullptr) {
    const uint32_t useA = a->data->UseCount();
    const uint32_t useB = b->data->UseCount();
    // More uses come first: with counts 7 and 3 the row with 7 leads. Equal counts fall through to
    // the contact rules below, which break the tie.
    if (useA != useB) return useA > useB ? -1 : 1;
  } else if (entryA != entryB) {
    return entryA ? -1 : 1;
  }
  if (a->data == nullptr || b->data == nullptr) return 0;
  if (sortMode_ == kSortByStatus) {
    const bool phoneA = a->data->kind == kContactPhone;
    const bool phoneB = b->data->kind == kContactPhone;
    // Phone contacts form the first block, online ones the second and the others the last; inside
    // a block the name decides.
    if (phoneA != phoneB) return phoneA ? -1 : 1;
    const bool onlineA = IsOnlineStatus(a->data->status);
    const bool onlineB = IsOnlineStatus(b->data->status);
    if (onlineA != onlineB) return onlineA ? -1 : 1;
  }
  return CompareFolded(a->data->displayName, b->data->displayName);
}

CContactListModel::SSortResult CContactListModel::SortList(std::vector<std::unique_ptr<TItem>>& list,
                                                            SSortState& state, int32_t mode) {
  // A new mode or the overflow flag forces a full sort. With neither, and no dirty rows, the list
  // is left untouched.
  const bool whole = state.mode != mode || state.overflow;
  SSortResult result;
  if (whole || !state.dirty.empty()) {
    result = SortRows(list, state.dirty, whole, [this](const TItem* a, const TItem* b) { return CompareItems(a, b) < 0; });
  }
  state.mode = mode;
  state.overflow = false;
  // These rows are now in place. Left here, they would keep a later single change from taking the
  // one-row path.
  state.dirty.clear();
  return result;
}

CContactListModel::SSortResult CContactListModel::SortFlat(int32_t mode) {
  const bool whole = flatSort_.mode != mode || flatSort_.overflow;
  SSortResult result;
  if (whole || !flatSort_.dirty.empty()) {
    result = SortRows(flat_, flatSort_.dirty, whole,
                      [this](const TItem* a, const TItem* b) { return CompareItems(a, b) < 0; });
  }
  flatSort_.mode = mode;
  flatSort_.overflow = false;
  flatSort_.dirty.clear();
  return result;
}

void CContactListModel::SortItems(int32_t sortMode) {
  sortMode_ = sortMode;
  std::vector<SSortResult> results;
  auto keep = [&results](const SSortResult& result) {
    if (result.moved) results.push_back(result);
  };
  // Only the lists on show are sorted. The others keep their dirty rows and catch up when
  // SetFlatMode sorts after a switch.
  if (flatMode_) {
    keep(SortFlat(sortMode));
  } else {
    keep(SortList(tree_, topSort_, sortMode));
    for (auto& [id, group] : groups_) keep(SortList(group->children, SortStateOf(group), sortMode));
  }
  if (mostUsedGroup_ != nullptr && (!flatMode_ || mostUsedGroup_->inFlatList)) {
    keep(SortList(mostUsedGroup_->children, SortStateOf(mostUsedGroup_), sortMode));
  }
  if (view_ != nullptr && !results.empty()) {
    // One row moved among contacts: only the rows between its places change.
    const bool rowsOnly = std::all_of(results.begin(), results.end(), [](const SSortResult& r) {
      // The test of whole comes first because a full sort does not set first and last. Groups are
      // excluded since a moved group takes its children along, which changes more than the range
      // between two rows.
      return !r.whole && !r.first->IsGroupKind() && !r.last->IsGroupKind();
    });
    if (rowsOnly) {
      for (const SSortResult& r : results) view_->RowsMoved(*r.first, *r.last);
    } else {
      view_->InvalidateAll();
    }
  }
  if (editingRow_ != nullptr) EnsureVisible(editingRow_);
}

// ---- search

void CContactListModel::SetFlatMode(bool flat) {
  if (flat == flatMode_) return;
  if (flat) ClearSelection();
  flatMode_ = flat;
  SortItems(sortMode_);
}

void CContactListModel::SetFilter(const std::string& text) {
  searchText_ = FoldAscii(text);
  SetFlatMode(!searchText_.empty());
  ForAllRows([this](TItem* row) { row->MatchFilter(searchText_); });
  Changed();
}

void CContactListModel::ShowSearchBox(bool shown) {
  if (shown == searchBoxShown_) return;
  searchBoxShown_ = shown;
  if (!shown) {
    if (view_ != nullptr) view_->SearchTextCleared();
    // Hiding the box also ends a running search, otherwise the list would stay filtered with no
    // box to clear it.
    if (!searchText_.empty()) SetFilter("");
  }
  Changed();
}

// ---- keyboard order

TItem* CContactListModel::GetNextItem(const TItem* row, bool skipChildren) const {
  if (flatMode_) {
    auto from = flat_.begin();
    if (row != nullptr) {
      from = std::find(flat_.begin(), flat_.end(), row);
      if (from != flat_.end()) ++from;
    }
    auto next = std::find_if(from, flat_.end(), [](const TItem* r) { return r->visible; });
    return next != flat_.end() ? *next : nullptr;
  }
  if (tree_.empty()) return nullptr;
  // Rows the owner hid (the most-used group when switched off) are passed
  // over, at most once round.
  const TItem* at = row;
  // The limit ends the loop when no row is visible; without it the wrap to the top would go round
  // forever.
  for (size_t step = 0, limit = CountRows() + 1; step < limit; ++step) {
    TItem* next = nullptr;
    if (at == nullptr) {
      next = tree_.front().get();
    } else if (at->IsGroupKind() && !skipChildren && at->expanded && !at->children.empty()) {
      next = at->children.front().get();
    } else {
      const TItem* current = at;
      // Climbs until some level has a later sibling. With A holding a1 and a2, and B after A, the
      // step from a2 climbs to A and takes B.
      while (next == nullptr) {
        const auto& siblings = current->parent != nullptr ? current->parent->children : tree_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& r) { return r.get() == current; });
        if (it != siblings.end() && it + 1 != siblings.end()) {
          next = (it + 1)->get();
        } else if (current->parent == nullptr) {
          next = tree_.front().get();  // past the end: round to the top
        } else {
          current = current->parent;
        }
      }
    }
    if (next->visible) return next;
    at = next;
    skipChildren = true;
  }
  return nullptr;
}

TItem* CContactListModel::GetPrevItem(const TItem* row, bool skipChildren) const {
  if (flatMode_) {
    auto end = flat_.end();
    if (row != nullptr) end = std::find(flat_.begin(), flat_.end(), row);
    for (auto it = end; it != flat_.begin();) {
      --it;
      if ((*it)->visible) return *it;
    }
    return nullptr;
  }
  if (tree_.empty()) return nullptr;
  const TItem* at = row;
  for (size_t step = 0, limit = CountRows() + 1; step < limit; ++step) {
    TItem* previous = nullptr;
    if (at == nullptr) {
      previous = tree_.back().get();
    } else {
      const auto& siblings = at->parent != nullptr ? at->parent->children : tree_;
      auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& r) { return r.get() == at; });
      if (it != siblings.end() && it != siblings.begin()) {
        previous = (it - 1)->get();
        // The row shown just above is the last one displayed inside the previous sibling, so
        // expanded groups are followed down through their last child.
        while (previous->IsGroupKind() && previous->expanded && !previous->children.empty() && !skipChildren) {
          previous = previous->children.back().get();
        }
      } else {
        previous = at->parent;
      }
    }
    // The first top-level row has no parent, so going back ends there with nullptr, while
    // GetNextItem wraps round.
    if (previous == nullptr || previous->visible) return previous;
    at = previous;
  }
  return nullptr;
}

// ---- what the groups hold

std::string CContactListModel::GetExpandedGroupIds() const {
  // Separators on both sides let a search for ;3; pass over 13. Groups 3 and 12 give ;3;12; and
  // with no expanded group the lone separator remains.
  std::string ids = ";";
  ForEachItem(
      [&](const SWalk& walk) {
        if (walk.row->IsGroupKind() && walk.row->expanded && walk.row->data != nullptr) {
          ids += std::to_string(walk.row->kind == kItemMostUsedGroup ? kMostUsedGroupId : walk.row->data->groupId);
          ids += ';';
        }
        return false;
      },
      false, false);
  return ids;
}

void CContactListModel::CountContacts(const TItem* row, int& total, int& online) const {
  total = 0;
  online = 0;
  if (row == nullptr) return;
  // Contacts of nested groups count too, while most-used entries are of another kind and do not. A
  // contact without data adds to total but not to online.
  EachRow(row->children, [&](TItem* child) {
    if (child->kind != kItemContact) return;
    ++total;
    if (child->data != nullptr && IsOnlineStatus(child->data->status)) ++online;
  });
}

// ---- the walk and the geometry

TItem* CContactListModel::ForEachItem(const Visitor& visit, bool visibleOnly, bool fromTree, SWalk* found) const {
  SWalk walk;
  const SListRect list = GetListRect();
  // The empty start rectangle is moved up by the scroll position, so the walk yields client
  // coordinates. With the list top at 24 and a scroll of 100, the first row begins at -76.
  walk.rect = {list.left, list.top - GetScrollPos(), list.right, list.top - GetScrollPos()};
  const bool stopped = (fromTree || !flatMode_) ? WalkList(tree_, nullptr, walk, visit, visibleOnly)
                                                : WalkList(flat_, nullptr, walk, visit, visibleOnly);
  if (!stopped) return nullptr;
  if (found != nullptr) *found = walk;
  return walk.row;
}

void CContactListModel::SetClientSize(int width, int height) {
  if (width == clientWidth_ && height == clientHeight_) return;
  clientWidth_ = width;
  clientHeight_ = height;
  rangeDirty_ = true;
  if (view_ != nullptr) view_->LayoutChanged();
}

void CContactListModel::SetScrollBarWidth(int width) {
  scrollBarWidth_ = width;
  rangeDirty_ = true;
}

SListRect CContactListModel::GetListRect() const {
  SListRect rect = GetClientRect();
  if (searchBoxShown_) rect.top += kSearchBoxHeight;
  if (!searchText_.empty()) rect.top += kResultLineHeight;
  if (IsScrollBarVisible()) rect.right -= scrollBarWidth_;
  return rect;
}

int CContactListModel::GetTotalHeight() const {
  return flatMode_ ? SumHeights(flat_) : SumHeights(tree_);
}

// Gives client coordinates, also for a row scrolled out of sight. Null, a row below a collapsed
// group or one outside the current list gives a default rectangle.
SListRect CContactListModel::GetItemRect(const TItem* row) const {
  if (row == nullptr) return {};
  SWalk found;
  if (ForEachItem([row](const SWalk& walk) { return walk.row == row; }, true, false, &found) == nullptr) return {};
  return found.rect;
}

TItem* CContactListModel::HitTest(SListPoint point) const {
  // The search band and the scroll bar show no row, whatever lies under them.
  if (!GetListRect().Contains(point.x, point.y)) return nullptr;
  return ForEachItem([point](const SWalk& walk) { return walk.rect.Contains(point.x, point.y); }, true, false);
}

void CContactListModel::InvalidateItem(const TItem* row) {
  if (row != nullptr && view_ != nullptr) view_->RowChanged(*row);
}

void CContactListModel::InvalidateItems(const std::vector<const TItem*>& rows) {
  if (view_ == nullptr || rows.empty()) return;
  // The view finds each row's rectangle by walking the list: past a page of
  // rows one repaint of the whole list is cheaper.
  if (rows.size() > kManyChangedRows) {
    view_->InvalidateAll();
    return;
  }
  for (const TItem* row : rows) view_->RowChanged(*row);
}

// ---- the scroll bar

void CContactListModel::EnsureScrollRange() const {
  if (!rangeDirty_) return;
  rangeDirty_ = false;
  // Worked out here because GetListRect asks IsScrollBarVisible, which would come back to this
  // method before the new maximum is known.
  SListRect list = GetClientRect();
  if (searchBoxShown_) list.top += kSearchBoxHeight;
  if (!searchText_.empty()) list.top += kResultLineHeight;
  const int page = std::max(0, list.Height());
  const int total = GetTotalHeight();
  // The maximum is the index of the last pixel line, and 0 also means that no bar is shown. A
  // total of 501 with a page of 200 gives 500.
  scrollMaximum_ = page < total - 1 ? total - 1 : 0;
  scrollPos_ = ClampScroll(scrollPos_);
}

void CContactListModel::UpdateScrollBar() {
  // Reads the field itself: GetScrollPos could clamp it first, and the shift would never be
  // reported to the view.
  const int before = scrollPos_;
  rangeDirty_ = true;
  EnsureScrollRange();
  if (scrollPos_ != before && view_ != nullptr) view_->Scrolled(scrollPos_ - before);
}

int CContactListModel::GetPageSize() const {
  int height = clientHeight_;
  if (searchBoxShown_) height -= kSearchBoxHeight;
  if (!searchText_.empty()) height -= kResultLineHeight;
  return std::max(0, height);
}

// Does not refresh the range, since EnsureScrollRange itself calls it; other callers do that
// first. A maximum of 500 and a page of 200 give 301 as the last position. The max with 0 keeps
// the bounds in the order std::clamp requires.
int CContactListModel::ClampScroll(int position) const {
  const int last = scrollMaximum_ == 0 ? 0 : std::max(0, scrollMaximum_ - GetPageSize() + 1);
  return std::clamp(position, 0, last);
}

int CContactListModel::GetScrollPos() const {
  EnsureScrollRange();
  return scrollPos_;
}

int CContactListModel::GetScrollMaximum() const {
  EnsureScrollRange();
  return scrollMaximum_;
}

int CContactListModel::GetScrollMaxPosition() const {
  EnsureScrollRange();
  return ClampScroll(scrollMaximum_);
}

bool CContactListModel::IsScrollBarVisible() const {
  EnsureScrollRange();
  return scrollMaximum_ != 0;
}

// Returns the distance really moved, and the view hears only of a real move. From 290 with a last
// position of 301, a request for 490 gives 11.
int CContactListModel::SetScrollPos(int position) {
  EnsureScrollRange();
  const int before = scrollPos_;
  scrollPos_ = ClampScroll(position);
  const int delta = scrollPos_ - before;
  if (delta != 0 && view_ != nullptr) view_->Scrolled(delta);
  return delta;
}

int CContactListModel::Scroll(EScroll request, int thumbPosition) {
  const int p = GetScrollPos();
  const int m = GetScrollMaxPosition();
  const int page = GetPageSize();
  switch (request) {
    case EScroll::kLineUp:
      return p == 0 ? 0 : SetScrollPos(p - kScrollLine);
    case EScroll::kLineDown:
      return p >= m ? 0 : SetScrollPos(p + kScrollLine);
    case EScroll::kPageUp:
      return p == 0 ? 0 : SetScrollPos(p - page);
    case EScroll::kPageDown:
      return p >= m ? 0 : SetScrollPos(p + page);
    case EScroll::kTop:
      return p > 0 ? SetScrollPos(0) : 0;
    case EScroll::kBottom:
      return p < m ? SetScrollPos(m) : 0;
    case EScroll::kThumb:
      return SetScrollPos(thumbPosition);
  }
  return 0;
}

void CContactListModel::EnsureVisible(const TItem* row) {
  if (row == nullptr) return;
  SWalk found;
  if (ForEachItem([row](const SWalk& walk) { return walk.row == row; }, true, false, &found) == nullptr) return;
  const SListRect list = GetListRect();
  const int p = GetScrollPos();
  // Both rectangles are in client coordinates, so the part that sticks out is the distance to
  // scroll. A row at 210-240 in a list ending at 224 scrolls by 16.
  if (found.rect.top < list.top) {
    SetScrollPos(p - (list.top - found.rect.top));
  } else if (found.rect.bottom > list.bottom) {
    SetScrollPos(p + (found.rect.bottom - list.bottom));
  }
}

}  // namespace Zorv::Contacts
