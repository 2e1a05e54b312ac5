// The rows the owner feeds, what they show, and the most-used group.
#include "ui/contacts/model/ContactListModel.h"

#include <algorithm>

#include "engine/brand/TranslatedStrings.h"
#include "phone/numbers/PhoneNumber.h"

namespace Zorv::Contacts {

namespace {

// The service's test account: it keeps its user name as first name.
constexpr const char* kTestContact = "henn002";
// More changed rows than this in one sibling list: it is sorted whole.
constexpr size_t kMaxDirtyRows = 8;

// The key is the kind, a colon and the folded name, so kind 1 with "Bob" gives "1:bob" and lookups
// ignore ASCII case.
std::string ContactKey(const std::string& userName, int32_t kind) {
  return std::to_string(kind) + ':' + FoldAscii(userName);
}

// Puts the row itself first, then its descendants, so a result of size 1 means a row without
// children. ForgetRows relies on that.
void CollectSubtree(TItem* row, std::vector<TItem*>& rows) {
  rows.push_back(row);
  for (auto& child : row->children) CollectSubtree(child.get(), rows);
}

}  // namespace

CContactListModel::CContactListModel(IContactListView* view, Clock now) : view_(view), clock_(std::move(now)) {}

CContactListModel::~CContactListModel() {
  // Rows let go of their data as they go; nothing needs telling.
  watchers_.clear();
  view_ = nullptr;
  tree_.clear();
}

void CContactListModel::AddRowWatcher(IRowWatcher* watcher) { watchers_.push_back(watcher); }

void CContactListModel::RemoveRowWatcher(IRowWatcher* watcher) {
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), watcher), watchers_.end());
}

// Without a clock the time is the system's, in whole seconds or whatever unit std::time counts in.
int64_t CContactListModel::Now() const { return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr)); }

// The record has no owner until AttachData hands it to a row; from then on the last row to release
// it deletes it.
TItemData* CContactListModel::NewData() const { return new TItemData(Now()); }

// The range is marked stale even without a view, so the model's own state does not depend on one
// being attached.
void CContactListModel::Changed() {
  rangeDirty_ = true;
  if (view_ == nullptr) return;
  view_->LayoutChanged();
  view_->InvalidateAll();
}

std::vector<std::unique_ptr<TItem>>& CContactListModel::SiblingsOf(TItem* row) {
  return row->parent != nullptr ? row->parent->children : tree_;
}

// ---- sort bookkeeping

CContactListModel::SSortState& CContactListModel::SortStateOf(const TItem* group) {
  // A group's state is created on first use and stays keyed by the row's address until ForgetRows
  // or RemoveAll drops it.
  return group == nullptr ? topSort_ : groupSort_[group];
}

namespace {
// Remembers up to 8 distinct rows. The ninth sets the overflow flag and empties the list, and from
// then on single rows are no longer noted because the whole list is to be sorted. A row already
// noted is skipped.
void Mark(std::vector<TItem*>& dirty, bool& overflow, TItem* row) {
  if (overflow || std::find(dirty.begin(), dirty.end(), row) != dirty.end()) return;
  if (dirty.size() >= kMaxDirtyRows) {
    overflow = true;
    dirty.clear();
    return;
  }
  dirty.push_back(row);
}
}  // namespace

// A row can have two places to be sorted into, one among its siblings and one in the flat list,
// and each has its own state. The parent must already be the right one when this is called.
void CContactListModel::MarkSortDirty(TItem* row) {
  SSortState& tree = SortStateOf(row->parent);
  Mark(tree.dirty, tree.overflow, row);
  if (row->inFlatList) Mark(flatSort_.dirty, flatSort_.overflow, row);
}

// Uses the overflow flag to ask for a full sort, for when a list was filled in bulk and single
// marks would say too little.
void CContactListModel::MarkListChanged(const TItem* group) {
  SSortState& state = SortStateOf(group);
  state.overflow = true;
  state.dirty.clear();
}

// Keeps the dirty lists free of pointers to rows that leave. It finds the sibling state through
// row->parent, so call it before the parent changes. An overflow flag stays set, as it names no
// row.
void CContactListModel::ForgetSortMark(TItem* row) {
  auto forget = [row](SSortState& state) {
    state.dirty.erase(std::remove(state.dirty.begin(), state.dirty.end(), row), state.dirty.end());
  };
  forget(SortStateOf(row->parent));
  if (row->inFlatList) forget(flatSort_);
}

// Walks every row that shows the record, so a contact and its most-used entry are marked and
// repainted together. `sortKey` is for values that affect order, `repaint` for values that affect
// the drawing.
void CContactListModel::MarkDataChanged(TItemData* data, bool sortKey, bool repaint) {
  for (TItem* row : data->rows) {
    if (sortKey) MarkSortDirty(row);
    if (repaint && view_ != nullptr) view_->RowChanged(*row);
  }
}

// ---- indexes

void CContactListModel::IndexContact(TItem* row) {
  contacts_[ContactKey(row->data->userName, row->data->kind)].push_back(row);
}

// The key is built from the current user name and kind, so this must run before either changes;
// afterwards the old entry could not be found.
void CContactListModel::UnindexContact(TItem* row) {
  if (row->kind != kItemContact || row->data == nullptr) return;
  auto it = contacts_.find(ContactKey(row->data->userName, row->data->kind));
  if (it == contacts_.end()) return;
  // Another row of the same contact (the owner never makes one, but a
  // rename can) takes its place.
  std::erase(it->second, row);
  // FindContactItem takes front() of the list it finds without testing it, so an empty list must
  // not stay in the map.
  if (it->second.empty()) contacts_.erase(it);
}

// Rows of the data whose index key is about to change (user name or kind),
// taken out of the index; index them again once the key changed.
std::vector<TItem*> CContactListModel::UnindexRowsOf(TItemData* data) {
  std::vector<TItem*> indexed;
  for (TItem* shown : data->rows) {
    // Most-used entries can share the record but are not in the index, so they are passed over and
    // not handed back for indexing.
    if (shown->kind == kItemContact && shown->inFlatList) {
      UnindexContact(shown);
      indexed.push_back(shown);
    }
  }
  return indexed;
}

// ---- adding, finding and removing rows

TItem* CContactListModel::AddContact(const std::string& userName, int32_t kind, const std::string& displayName,
                                     const std::string& firstName, const std::string& middleName,
                                     const std::string& lastName, const std::string& company) {
  auto row = std::make_unique<TItem>();
  row->kind = kItemContact;
  TItemData* data = NewData();
  // For this account the name parts and display name are treated differently: the passed first,
  // middle and last names are dropped, while the display name and company are still stored below.
  if (EqualFolded(userName, kTestContact)) {
    data->firstName = userName;
  } else {
    data->firstName = firstName;
    data->middleName = middleName;
    data->lastName = lastName;
  }
  data->SetUserName(userName);
  data->entryText = userName;
  data->SetDisplayName(displayName);
  data->company = company;
  data->kind = kind;
  data->entryKind = kind;
  row->AttachData(data);
  // A contact that arrives during a search is shown or hidden at once. The data must be attached
  // first, since MatchFilter does nothing without it. The result can be ignored because Changed()
  // marks the range stale anyway.
  row->MatchFilter(searchText_);
  // The plain pointer is taken before the move, which leaves `row` empty; the tree owns the row
  // and the flat list only points to it.
  TItem* raw = row.get();
  tree_.push_back(std::move(row));
  raw->inFlatList = true;
  flat_.push_back(raw);
  MarkSortDirty(raw);
  IndexContact(raw);
  Changed();
  return raw;
}

void CContactListModel::RemoveContact(const std::string& userName, int32_t kind) {
  // An unknown contact gives nullptr here, which RemoveItem ignores.
  RemoveItem(FindContactItem(userName, kind));
}

TItem* CContactListModel::FindContactItem(const std::string& userName, int32_t kind) const {
  auto it = contacts_.find(ContactKey(userName, kind));
  // With several rows under one key, the one indexed first is returned.
  return it != contacts_.end() ? it->second.front() : nullptr;
}

TItem* CContactListModel::AddGroup(int32_t parentGroupId, int32_t groupId, const std::string& name, bool expanded) {
  // An id already in use is refused with nullptr; the existing group is not returned or altered.
  if (FindGroup(groupId) != nullptr) return nullptr;
  auto row = std::make_unique<TItem>();
  row->kind = kItemGroup;
  row->expanded = expanded;
  TItemData* data = NewData();
  data->SetDisplayName(name);
  data->SetUserName(name);
  data->groupId = groupId;
  data->parentGroupId = parentGroupId;
  row->AttachData(data);
  TItem* raw = row.get();
  // The group takes over the top-level rows that belong in it, in their order.
  std::vector<std::unique_ptr<TItem>> stay;
  // One more than the current size, to leave room for the new group itself.
  stay.reserve(tree_.size() + 1);
  for (auto& top : tree_) {
    TItem* candidate = top.get();
    // Rows can name a group before it exists: MoveToGroup stores the id and leaves or puts the row
    // at the top level. Example: a contact given group 7 waits there until AddGroup creates group
    // 7, which then adopts it here. That is why searching the top level is enough.
    const bool belongs = candidate->data != nullptr &&
                         ((candidate->kind == kItemContact && candidate->data->groupId == groupId) ||
                          (candidate->kind == kItemGroup && candidate->data->parentGroupId == groupId));
    if (belongs) {
      // Must come before the parent changes, because the mark to remove sits in the top-level
      // state.
      ForgetSortMark(candidate);
      candidate->parent = raw;
      raw->children.push_back(std::move(top));
    } else {
      stay.push_back(std::move(top));
    }
  }
  tree_ = std::move(stay);
  tree_.push_back(std::move(row));
  groups_.emplace(groupId, raw);
  // The children were filled in bulk, so they are sorted whole, while the group itself needs only
  // a single mark among the top-level rows.
  MarkListChanged(raw);
  MarkSortDirty(raw);
  Changed();
  return raw;
}

void CContactListModel::RemoveGroup(int32_t groupId) { RemoveItem(FindGroup(groupId)); }

TItem* CContactListModel::FindGroup(int32_t groupId) const {
  auto it = groups_.find(groupId);
  return it != groups_.end() ? it->second : nullptr;
}

// Takes the row out of its sibling list and passes ownership to the caller, so the row and its
// children live as long as the returned pointer. row->parent is left as it was. The result is
// nullptr if the row is not in the list its parent points to.
std::unique_ptr<TItem> CContactListModel::Detach(TItem* row) {
  ForgetSortMark(row);
  auto& siblings = SiblingsOf(row);
  // Rows are mostly detached just after they were appended: look from the end.
  for (size_t i = siblings.size(); i-- > 0;) {
    if (siblings[i].get() != row) continue;
    // Ownership has to leave the slot first; erasing a slot that still held the row would destroy
    // it.
    std::unique_ptr<TItem> owned = std::move(siblings[i]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
    return owned;
  }
  return nullptr;
}

// Returns true only if the row changed its place in the tree. The group id may have been stored
// even when the result is false, as for a group that does not exist yet.
bool CContactListModel::MoveToGroup(TItem* row, int32_t groupId) {
  if (row == nullptr || row->data == nullptr) return false;
  if (row->kind == kItemContact) {
    if (row->data->groupId == groupId) return false;
    row->data->groupId = groupId;
  } else if (row->kind == kItemGroup) {
    row->data->parentGroupId = groupId;
  }
  // An unknown group gives nullptr just as kNoGroup does, so the row goes to the top level in both
  // cases.
  TItem* destination = groupId == kNoGroup ? nullptr : FindGroup(groupId);
  if (row->parent == destination) return false;
  // A group never goes into itself or a group below it (a server that
  // names such a parent would cut the tree off).
  for (TItem* up = destination; up != nullptr; up = up->parent) {
    // Example: if A holds B and B holds C, moving A into C walks C, B, A, meets the row itself and
    // stops before anything is detached.
    if (up == row) return false;
  }
  std::unique_ptr<TItem> owned = Detach(row);
  if (!owned) return false;
  auto& target = destination != nullptr ? destination->children : tree_;
  // The parent is set after Detach, which needs the old one, and before MarkSortDirty, which must
  // mark the new siblings. The flat list needs no change, as the row keeps its address.
  row->parent = destination;
  // The front is only a provisional place; the sort mark below is what gets the row into order.
  target.insert(target.begin(), std::move(owned));
  MarkSortDirty(row);
  Changed();
  return true;
}

// Removes each trace of a row and its descendants from the model's lists, indexes and counters.
// The rows must still be alive with their records attached, because the keys are read from them;
// RemoveItem therefore destroys them only afterwards.
void CContactListModel::ForgetRows(TItem* row) {
  std::vector<TItem*> rows;
  CollectSubtree(row, rows);
  bool anyFlat = false;
  for (TItem* gone : rows) {
    if (gone->selected) --selectedCount_;
    if (gone == editingRow_) editingRow_ = nullptr;
    if (gone == mostUsedGroup_) mostUsedGroup_ = nullptr;
    if (gone->kind == kItemGroup && gone->data != nullptr) {
      auto it = groups_.find(gone->data->groupId);
      // The entry is erased only if it points to this very row, so another group under the same id
      // would keep its entry.
      if (it != groups_.end() && it->second == gone) groups_.erase(it);
    }
    // The state is keyed by address, so a leftover could be picked up by a later row allocated at
    // the same place.
    groupSort_.erase(gone);
    // Detach cleared the marks of the top row only; descendants can still be noted in the flat
    // list's state.
    flatSort_.dirty.erase(std::remove(flatSort_.dirty.begin(), flatSort_.dirty.end(), gone), flatSort_.dirty.end());
    anyFlat = anyFlat || gone->inFlatList;
    // Watchers are told while the row and its record still exist, so they can read both, but they
    // must drop their pointers before returning.
    for (IRowWatcher* watcher : watchers_) watcher->RowRemoved(*gone);
  }
  if (anyFlat && rows.size() == 1) {
    if (auto it = std::find(flat_.begin(), flat_.end(), row); it != flat_.end()) flat_.erase(it);
  } else if (anyFlat) {
    // Sorting the pointers lets one pass over the flat list drop the whole subtree by binary
    // search, instead of one search of the list for each row. The order of `rows` no longer
    // matters by now.
    std::sort(rows.begin(), rows.end());
    std::erase_if(flat_, [&](TItem* r) { return std::binary_search(rows.begin(), rows.end(), r); });
  }
  for (TItem* gone : rows) {
    UnindexContact(gone);
    // Cleared last, because the first loop reads the flag to learn whether the flat list must be
    // touched at all.
    gone->inFlatList = false;
  }
}

// Removes the row with everything below it; a group takes its contacts along. Detach keeps the
// subtree alive while ForgetRows reads it, then reset() destroys it, and the view hears of the
// change only once the lists are consistent again.
void CContactListModel::RemoveItem(TItem* row) {
  if (row == nullptr) return;
  std::unique_ptr<TItem> owned = Detach(row);
  ForgetRows(row);
  owned.reset();
  Changed();
}

void CContactListModel::RemoveAll() {
  // Editing is cancelled first, while the edited row still exists.
  if (view_ != nullptr) view_->CancelEditing();
  editingRow_ = nullptr;
  tree_.clear();
  flat_.clear();
  contacts_.clear();
  groups_.clear();
  groupSort_.clear();
  topSort_ = {};
  flatSort_ = {};
  mostUsedGroup_ = nullptr;
  selectedCount_ = 0;
  // Watchers get one call instead of RowRemoved for each row, and it comes after the rows are
  // destroyed, so pointers they kept must be discarded without being read.
  for (IRowWatcher* watcher : watchers_) watcher->AllRowsRemoved();
  Changed();
}

size_t CContactListModel::CountRows() const {
  size_t count = 0;
  ForAllRows([&](TItem*) { ++count; });
  return count;
}

// ---- the most-used group

TItem* CContactListModel::EnsureMostUsedGroup() {
  // Repeated calls return the same row; the pointer is reset by ForgetRows or RemoveAll, after
  // which a new group can be made.
  if (mostUsedGroup_ != nullptr) return mostUsedGroup_;
  auto row = std::make_unique<TItem>();
  row->kind = kItemMostUsedGroup;
  row->expanded = true;
  TItemData* data = NewData();
  const std::string name = LoadTranslatedString(754, "Most used contacts");
  data->SetDisplayName(name);
  data->SetUserName(name);
  data->groupId = kMostUsedGroupId;
  data->parentGroupId = kMostUsedGroupId;
  row->AttachData(data);
  mostUsedGroup_ = row.get();
  tree_.push_back(std::move(row));
  // Unlike the groups made by AddGroup, this header also stands in the flat list.
  mostUsedGroup_->inFlatList = true;
  flat_.push_back(mostUsedGroup_);
  MarkSortDirty(mostUsedGroup_);
  Changed();
  SortItems(sortMode_);
  return mostUsedGroup_;
}

// Needs the group from EnsureMostUsedGroup and returns nullptr without it. It neither looks for an
// equal entry nor applies the limit; the limit is applied in UpdateMostUsedEntry.
TItem* CContactListModel::AddMostUsedEntry(const std::string& text, int32_t kind) {
  if (mostUsedGroup_ == nullptr) return nullptr;
  auto row = std::make_unique<TItem>();
  row->kind = kItemMostUsedEntry;
  TItemData* data = NewData();
  data->SetDisplayName(text);
  data->entryText = text;
  data->entryKind = kind;
  row->AttachData(data);
  row->parent = mostUsedGroup_;
  TItem* raw = row.get();
  mostUsedGroup_->children.insert(mostUsedGroup_->children.begin(), std::move(row));
  raw->inFlatList = true;
  flat_.push_back(raw);
  MarkSortDirty(raw);
  Changed();
  return raw;
}

// Gives the entry a record of its own. If the old one was shared, the contact keeps it unchanged.
// The new user name stays empty, which is how UpdateMostUsedEntry recognises an entry that is not
// bound to a contact.
void CContactListModel::FreshEntryData(TItem* entry, const std::string& text, int32_t entryKind) {
  entry->ReleaseData();
  TItemData* data = NewData();
  data->entryText = text;
  data->SetDisplayName(text);
  data->numbers[0] = text;
  data->numberTypes[0] = -1;
  data->entryKind = entryKind;
  entry->AttachData(data);
}

// Chooses the record first and then writes the counters. With a contact that is found, the entry
// shares the contact's record; with no contact, or one that is not found, it gets a fresh record
// made from the text.
void CContactListModel::UpdateMostUsedEntry(TItem* entry, const std::string& text, int32_t entryKind,
                                            int64_t lastCallTime, uint32_t callCount, int64_t lastSmsTime,
                                            uint32_t smsCount, const std::string& contactUserName,
                                            int32_t contactKind) {
  if (entry == nullptr) return;
  TItem* contact = contactUserName.empty() ? nullptr : FindContactItem(contactUserName, contactKind);
  if (contactUserName.empty() && entry->data != nullptr && !entry->data->userName.empty()) {
    // It was bound to a contact that it no longer belongs to.
    FreshEntryData(entry, text, entryKind);
  } else if (contact != nullptr) {
    // An entry already bound to this contact keeps its record; otherwise releasing it leaves data
    // null, which makes the next test attach the contact's.
    if (entry->data != contact->data) entry->ReleaseData();
    if (entry->data == nullptr) {
      entry->AttachData(contact->data);
      TItemData* shared = entry->data;
      if (shared != nullptr && shared->NamePartsEmpty()) shared->firstName = shared->entryText;
    }
  } else {
    FreshEntryData(entry, text, entryKind);
  }
  if (TItemData* data = entry->data; data != nullptr) {
    // For a bound entry these values land in the shared record, so the contact's row carries them
    // too, and MarkDataChanged marks both rows for sorting.
    data->callCount = callCount;
    data->lastCallTime = lastCallTime;
    data->smsCount = smsCount;
    data->lastSmsTime = lastSmsTime;
    MarkDataChanged(data, true, false);
  }
  MarkSortDirty(entry);
  // The entry follows its header, so one updated while the group is hidden does not appear alone.
  if (mostUsedGroup_ != nullptr) entry->visible = mostUsedGroup_->visible;
  // The trim may remove this very entry, so `entry` must not be used after it, here or by the
  // caller.
  TrimMostUsed();
  Changed();
}

void CContactListModel::TrimMostUsed() {
  if (mostUsedGroup_ == nullptr) return;
  auto& entries = mostUsedGroup_->children;
  // A negative limit turns into a very large unsigned number, so nothing is trimmed then. Above
  // the limit, one call removes one entry.
  if (entries.size() <= static_cast<uint32_t>(mostUsedLimit_)) return;
  TItem* candidate = nullptr;
  uint32_t candidateCount = 0;
  for (auto& entry : entries) {
    const uint32_t count = GetUseCount(entry.get());
    if (candidate == nullptr || candidateCount == 0 || count < candidateCount) {
      candidate = entry.get();
      candidateCount = count;
    }
  }
  RemoveItem(candidate);
}

// Returns the first entry that passes any test. Names and entry text must agree in kind, while the
// entry text compared as a phone number may match whatever the kind.
TItem* CContactListModel::FindMostUsedEntry(const std::string& text, int32_t country, int32_t kind) const {
  if (mostUsedGroup_ == nullptr) return nullptr;
  for (const auto& entry : mostUsedGroup_->children) {
    const TItemData* data = entry->data;
    if (data == nullptr) continue;
    if (data->entryKind == kind && (EqualFolded(data->userName, text) || EqualFolded(data->entryText, text))) {
      return entry.get();
    }
    if (IsSamePhoneNumber(text, data->entryText, country)) return entry.get();
    // With kind 0 the stored number slots are not searched, so a number found only there gives no
    // match.
    if (kind != 0) {
      for (const std::string& number : data->numbers) {
        if (!number.empty() && IsSamePhoneNumber(text, number, country)) return entry.get();
      }
    }
  }
  return nullptr;
}

void CContactListModel::RemoveMostUsedEntry(const std::string& text, int32_t country, int32_t kind) {
  RemoveItem(FindMostUsedEntry(text, country, kind));
}

void CContactListModel::ClearMostUsed() {
  // The entries are removed one at a time through RemoveItem, so indexes, counters and watchers
  // stay right; clearing the vector directly would leave stale pointers in the flat list. The
  // empty group itself remains.
  if (mostUsedGroup_ == nullptr) return;
  while (!mostUsedGroup_->children.empty()) RemoveItem(mostUsedGroup_->children.front().get());
}

void CContactListModel::ShowMostUsed(bool shown, int32_t limit) {
  mostUsedLimit_ = limit;
  // A running search keeps the most-used rows hidden, so it is ended before the group is shown.
  if (shown && !searchText_.empty()) {
    if (view_ != nullptr) view_->SearchTextCleared();
    SetFilter("");
  }
  if (mostUsedGroup_ != nullptr && mostUsedGroup_->visible != shown) {
    mostUsedGroup_->visible = shown;
    // `visible` is the present state and `shown` is what MatchFilter restores when the search text
    // becomes empty, so both are set here.
    mostUsedGroup_->shown = shown;
    mostUsedGroup_->expanded = shown;
    for (auto& entry : mostUsedGroup_->children) {
      entry->visible = shown;
      entry->shown = shown;
    }
  }
  Changed();
}

// ---- what rows show

namespace {
// Turns a null row into null data, so the setters below ignore a null row and the getters answer
// with a default.
TItemData* DataOf(TItem* row) { return row != nullptr ? row->data : nullptr; }
const TItemData* DataOf(const TItem* row) { return row != nullptr ? row->data : nullptr; }
}  // namespace

void CContactListModel::SetUserName(TItem* row, const std::string& name) {
  TItemData* data = DataOf(row);
  // The comparison is exact, so changing "Bob" to "bob" is carried out although both have the same
  // index key.
  if (data == nullptr || data->userName == name) return;
  // The order matters: out of the index under the old key, change the name, then in again under
  // the new one.
  const std::vector<TItem*> indexed = UnindexRowsOf(data);
  data->SetUserName(name);
  data->entryText = name;
  for (TItem* shown : indexed) IndexContact(shown);
  MarkDataChanged(data, false, true);
}

// The name parts and company are only stored; these setters neither mark rows for sorting nor ask
// for a repaint.
void CContactListModel::SetFirstName(TItem* row, const std::string& name) {
  if (TItemData* data = DataOf(row)) data->firstName = name;
}
void CContactListModel::SetMiddleName(TItem* row, const std::string& name) {
  if (TItemData* data = DataOf(row)) data->middleName = name;
}
void CContactListModel::SetLastName(TItem* row, const std::string& name) {
  if (TItemData* data = DataOf(row)) data->lastName = name;
}
void CContactListModel::SetCompany(TItem* row, const std::string& name) {
  if (TItemData* data = DataOf(row)) data->company = name;
}

void CContactListModel::SetDisplayName(TItem* row, const std::string& name) {
  TItemData* data = DataOf(row);
  if (data == nullptr || data->displayName == name) return;
  data->SetDisplayName(name);
  MarkDataChanged(data, true, true);
}

void CContactListModel::SetKind(TItem* row, int32_t kind) {
  TItemData* data = DataOf(row);
  // Both fields are tested because they can differ; a call that changes only entryKind must still
  // go through.
  if (data == nullptr || (data->kind == kind && data->entryKind == kind)) return;
  const std::vector<TItem*> indexed = UnindexRowsOf(data);
  data->kind = kind;
  data->entryKind = kind;
  for (TItem* shown : indexed) IndexContact(shown);
  MarkDataChanged(data, true, true);
}

void CContactListModel::SetStatus(TItem* row, int32_t status) {
  TItemData* data = DataOf(row);
  if (data == nullptr || data->status == status) return;
  data->status = status;
  MarkDataChanged(data, true, true);
}

namespace {
// Reports whether the value really changed, so the setters below cause no sorting or repainting
// for a repeated value.
template <class T>
bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void CContactListModel::SetHasMobile(TItem* row, bool on) {
  if (TItemData* data = DataOf(row); data != nullptr && Store(data->hasMobile, on)) MarkDataChanged(data, false, true);
}
void CContactListModel::SetHasCallableNumber(TItem* row, bool on) {
  if (TItemData* data = DataOf(row); data != nullptr && Store(data->hasCallableNumber, on)) {
    MarkDataChanged(data, false, true);
  }
}
void CContactListModel::SetCanChat(TItem* row, bool on) {
  if (TItemData* data = DataOf(row); data != nullptr && Store(data->canChat, on)) MarkDataChanged(data, false, true);
}
void CContactListModel::SetMobileMarker(TItem* row, bool on) {
  if (TItemData* data = DataOf(row); data != nullptr && Store(data->mobileMarker, on)) {
    MarkDataChanged(data, false, true);
  }
}
void CContactListModel::SetSpeedDialText(TItem* row, const std::string& text) {
  if (TItemData* data = DataOf(row); data != nullptr && Store(data->speedDialText, text)) {
    MarkDataChanged(data, false, true);
  }
}

void CContactListModel::SetReachFlags(TItem* row, bool chat, bool p2pCall, bool pstnCall) {
  TItemData* data = DataOf(row);
  if (data == nullptr) return;
  const std::array<bool, 3> flags = {chat, p2pCall, pstnCall};
  if (data->reachFlags == flags) return;
  data->reachFlags = flags;
  // The summary is derived from the three flags and must be written with them; false, true, false
  // gives true.
  data->reachSummary = chat || p2pCall || pstnCall;
  MarkDataChanged(data, false, true);
}

void CContactListModel::SetNumber(TItem* row, int index, const std::string& number, int32_t type) {
  TItemData* data = DataOf(row);
  if (data == nullptr || index < 0 || index >= kNumberSlots) return;
  if (data->numbers[index] == number && data->numberTypes[index] == type) return;
  data->numbers[index] = number;
  data->numberTypes[index] = type;
  // An empty number does not touch the two flags, and a filled one can only turn them on;
  // SetHasMobile and SetHasCallableNumber can turn them off.
  if (!number.empty()) {
    if (type == 3) data->hasMobile = true;
    if (type == 2 || type == 4 || type == 5) data->hasCallableNumber = true;
  }
  // A new number can make the row match a running search: with the text "555", storing "5551234"
  // brings a hidden contact back.
  if (row->MatchFilter(searchText_)) rangeDirty_ = true;
  // More numbers make an expanded row taller.
  if (row->expanded) Changed();
  MarkDataChanged(data, false, true);
}

// The counts affect the order but ask for no repaint of the row.
void CContactListModel::SetCallCount(TItem* row, uint32_t count) {
  if (TItemData* data = DataOf(row); data != nullptr && Store(data->callCount, count)) {
    MarkDataChanged(data, true, false);
  }
}
void CContactListModel::SetSmsCount(TItem* row, uint32_t count) {
  if (TItemData* data = DataOf(row); data != nullptr && Store(data->smsCount, count)) {
    MarkDataChanged(data, true, false);
  }
}
void CContactListModel::SetLastCallTime(TItem* row, int64_t time) {
  if (TItemData* data = DataOf(row)) data->lastCallTime = time;
}

std::string CContactListModel::GetUserName(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->userName : std::string();
}
std::string CContactListModel::GetFirstName(const TItem* row) const {
  const TItemData* data = DataOf(row);
  if (data == nullptr) return {};
  // The user name stands in only if all three name parts and the company are empty. A contact with
  // just a company gets an empty first name.
  return data->NamePartsEmpty() ? data->userName : data->firstName;
}
std::string CContactListModel::GetMiddleName(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->middleName : std::string();
}
std::string CContactListModel::GetLastName(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->lastName : std::string();
}
std::string CContactListModel::GetCompany(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->company : std::string();
}
std::string CContactListModel::GetDisplayName(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->displayName : std::string();
}
int32_t CContactListModel::GetKind(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->kind : 0;
}
std::string CContactListModel::GetEntryText(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->entryText : std::string();
}
int32_t CContactListModel::GetEntryKind(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->entryKind : 0;
}
std::string CContactListModel::GetNumber(const TItem* row, int index) const {
  const TItemData* data = DataOf(row);
  if (data == nullptr) return {};
  // Index -1 asks for the first filled slot, so with slots "", "555" the answer is "555". Other
  // indexes outside 0 to 9 give an empty string.
  if (index == -1) {
    for (const std::string& number : data->numbers) {
      if (!number.empty()) return number;
    }
    return {};
  }
  return index >= 0 && index < kNumberSlots ? data->numbers[index] : std::string();
}
bool CContactListModel::HasNumber(const TItem* row) const { return !GetNumber(row, -1).empty(); }
int32_t CContactListModel::GetGroupId(const TItem* row) const {
  const TItemData* data = DataOf(row);
  // Only ordinary groups report an id. A contact gives -1 even though its record stores the group
  // it belongs to.
  return data != nullptr && row->kind == kItemGroup ? data->groupId : -1;
}
bool CContactListModel::GetReachSummary(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr && data->reachSummary;
}
bool CContactListModel::GetReachFlag(const TItem* row, int which) const {
  const TItemData* data = DataOf(row);
  return data != nullptr && which >= 0 && which < 3 && data->reachFlags[which];
}
uint32_t CContactListModel::GetCallCount(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->callCount : 0;
}
uint32_t CContactListModel::GetSmsCount(const TItem* row) const {
  const TItemData* data = DataOf(row);
  return data != nullptr ? data->smsCount : 0;
}
int64_t CContactListModel::GetLastCallTime(const TItem* row) const {
  const TItemData* data = DataOf(row);
  // Without a row the answer is the current time, the same value a new record starts with, and not
  // 0.
  return data != nullptr ? data->lastCallTime : Now();
}

}  // namespace Zorv::Contacts
