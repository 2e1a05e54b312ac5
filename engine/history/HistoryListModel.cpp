/*
 * Keeps the ordered rows of a history list and turns mouse, key and scroll input into selection
 * changes, scroll positions and calls on the view. Changes to the rows or to the client height
 * pass through UpdateScrollBar, which refreshes the range and pulls the position back inside it
 * before a repaint is asked for. The wheel and the paging keys do not move the list themselves:
 * they post requests that take effect once the view hands them to OnVScroll. A link click on a row
 * with an action starts a request and a timer, and an accepted reply, a time-out notice or the
 * timer then opens the account page.
 */
#include "engine/history/HistoryListModel.h"

#include <algorithm>
#include <cstring>

#include "engine/brand/QueryText.h"

using M = CVoipSignalingMessageV2;
using EScroll = IHistoryListView::EScroll;

namespace {

constexpr uint16_t kCodeReply = 0;
constexpr uint16_t kCodeTimeout = 1;
constexpr int32_t kAnyNumberOfReplies = -1;
constexpr uint16_t kResultOk = 1;

}  // namespace

CHistoryListModel::CHistoryListModel(IHistoryListView& view, IHistoryListActionHost& host, int wheelScrollLines)
    : view_(view), host_(host), wheelLines_(wheelScrollLines) {}

// ---------------------------------------------------------------------------
// Rows

CHistoryListModel::TItem* CHistoryListModel::AddItem(uint32_t data) {
  auto row = std::make_unique<TItem>();
  row->data = data;
  // The vector owns the row through a unique_ptr, so the returned pointer stays valid while other
  // rows are added, removed or sorted, until this row itself is deleted. A new row goes to the end
  // whatever the sort mode; Sort has to be called to place it.
  TItem* added = rows_.emplace_back(std::move(row)).get();
  UpdateScrollBar();
  view_.HistoryList_Repaint();
  return added;
}

void CHistoryListModel::DeleteItem(TItem* row) {
  // The lookup compares addresses and does not read through the pointer, so null or a row of
  // another list gives -1 and changes nothing.
  const int index = IndexOf(row);
  if (index < 0) return;
  rows_.erase(rows_.begin() + index);
  UpdateScrollBar();
  view_.HistoryList_Repaint();
}

void CHistoryListModel::DeleteAllItems() {
  rows_.clear();
  UpdateScrollBar();
  view_.HistoryList_Repaint();
}

CHistoryListModel::TItem* CHistoryListModel::GetItem(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return nullptr;
  return rows_[static_cast<size_t>(index)].get();
}

int CHistoryListModel::IndexOf(const TItem* row) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == row) return static_cast<int>(i);
  }
  return -1;
}

CHistoryListModel::TItem* CHistoryListModel::FindItemByData(uint32_t data) const {
  for (const auto& row : rows_) {
    // AddItem does not check for duplicates, so the first match in the current order wins and a
    // sort can change which one that is.
    if (row->data == data) return row.get();
  }
  return nullptr;
}

size_t CHistoryListModel::GetSelectedCount() const {
  return static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(), [](const auto& row) { return row->selected; }));
}

CHistoryListModel::TItem* CHistoryListModel::GetFirstSelectedItem() const { return GetNextSelectedItem(nullptr); }

CHistoryListModel::TItem* CHistoryListModel::GetNextSelectedItem(const TItem* row) const {
  // IndexOf gives -1 for null or an unknown row, and the + 1 turns that into a start at row 0; for
  // a known row the search begins just after it.
  for (size_t i = static_cast<size_t>(IndexOf(row) + 1); i < rows_.size(); ++i) {
    if (rows_[i]->selected) return rows_[i].get();
  }
  return nullptr;
}

void CHistoryListModel::SetItemLine1(TItem* row, const std::string& text) {
  // An unchanged text returns early and spares a repaint, as in the setters below. The row is
  // dereferenced at once, so it must not be null.
  if (row->line1 == text) return;
  row->line1 = text;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::SetItemLine2(TItem* row, const std::string& text, int64_t sortTime) {
  if (row->line2 == text) return;
  row->line2 = text;
  row->sortTime = sortTime;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::SetItemLine3(TItem* row, const std::string& html) {
  if (row->line3 == html) return;
  row->line3 = html;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::SetItemLine4(TItem* row, const std::string& html) {
  if (row->line4 == html) return;
  row->line4 = html;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::SetItemImage(TItem* row, int32_t slot) {
  if (row->imageIndex == slot) return;
  row->imageIndex = slot;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::Sort(bool ascending, int mode) {
  sortMode_ = mode;
  const auto compare = [mode](const TItem& a, const TItem& b) {
    if (mode == kSortNone) return 0;
    if (mode == kSortByTime) return a.sortTime < b.sortTime ? -1 : a.sortTime > b.sortTime ? 1 : 0;
    return std::strcoll(a.line1.c_str(), b.line1.c_str());
  };
  // Insertion sort: each row moves back past the earlier rows that belong
  // after it; equal rows keep their order.
  for (size_t i = 1; i < rows_.size(); ++i) {
    // Taking the row out leaves a null slot, which the shifts below carry down to j. Until it is
    // filled again nothing here may walk rows_, because the other methods dereference every entry.
    std::unique_ptr<TItem> moving = std::move(rows_[i]);
    size_t j = i;
    for (; j > 0; --j) {
      const int order = compare(*rows_[j - 1], *moving);
      // Stopping on equality in both directions is what keeps the sort stable. With times 300,
      // 100, 300, 200 descending, the second 300 passes 100 and stops at the first 300; then 200
      // passes 100, which gives 300, 300, 200, 100.
      if (ascending ? order <= 0 : order >= 0) break;
      rows_[j] = std::move(rows_[j - 1]);
    }
    rows_[j] = std::move(moving);
  }
  UpdateScrollBar();
  view_.HistoryList_Repaint();
}

// ---------------------------------------------------------------------------
// Scrolling

void CHistoryListModel::SetClientSize(int, int height) {
  clientHeight_ = height;
  UpdateScrollBar();
  view_.HistoryList_Repaint();
}

int CHistoryListModel::RowAt(int y) const {
  const int content = y + position_;
  // A negative y lies above the window and gives no row, even when scrolled-off rows are there.
  if (y < 0 || content < 0) return -1;
  const size_t index = static_cast<size_t>(content / kRowHeight);
  return index < rows_.size() ? static_cast<int>(index) : -1;
}

// The scroll bar's own limit: its range's maximum less the page, plus one
// (where the last page shows the last row at the bottom).
int CHistoryListModel::ScrollLimit() const { return maximum_ > 0 ? std::max(0, maximum_ - clientHeight_ + 1) : 0; }

void CHistoryListModel::UpdateScrollBar() {
  const int total = kRowHeight * static_cast<int>(rows_.size());
  // The range includes its maximum, so ten rows give 640 - 1 = 639. A maximum of 0 means no
  // scrolling and disables the bar.
  const int maximum = clientHeight_ < total - 1 ? total - 1 : 0;
  // maximum_ starts at 0, so without the flag an empty list would never send its first, disabled
  // state.
  if (!scrollBarSet_ || maximum != maximum_) {
    scrollBarSet_ = true;
    maximum_ = maximum;
    view_.HistoryList_SetScrollBar(maximum_, clientHeight_, maximum_ != 0);
  }
  // This must follow the update of maximum_, which ScrollLimit reads. The position is set without
  // a repaint because the callers ask for one themselves.
  position_ = std::clamp(position_, 0, ScrollLimit());
}

void CHistoryListModel::SetPosition(int position) {
  // Callers may overshoot. A line up from 10 gives -8 and becomes 0; with a limit of 340, a page
  // of 300 down from 300 gives 600 and becomes 340.
  position = std::clamp(position, 0, ScrollLimit());
  if (position == position_) return;
  position_ = position;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::OnVScroll(EScroll request, int trackPosition) {
  const int limit = ScrollLimit();
  switch (request) {
    case EScroll::kLineUp:
      if (position_ > 0) SetPosition(position_ - kLineScroll);
      break;
    case EScroll::kLineDown:
      if (position_ < limit) SetPosition(position_ + kLineScroll);
      break;
    case EScroll::kPageUp:
      if (position_ > 0) SetPosition(position_ - clientHeight_);
      break;
    case EScroll::kPageDown:
      if (position_ < limit) SetPosition(position_ + clientHeight_);
      break;
    case EScroll::kThumbTrack:
      SetPosition(trackPosition);
      break;
    case EScroll::kTop:
      if (position_ > 0) SetPosition(0);
      break;
    case EScroll::kBottom:
      if (position_ < limit) SetPosition(limit);
      break;
    case EScroll::kEnd:
      break;
  }
}

void CHistoryListModel::OnMouseWheel(int delta) {
  if (wheelLines_ == kWheelPageScrolling) {
    const int pages = delta / kWheelDelta;
    for (int i = 0; i < std::abs(pages); ++i)
      view_.HistoryList_PostScroll(pages > 0 ? EScroll::kPageUp : EScroll::kPageDown);
    return;
  }
  // Multiplying first keeps partial notches that amount to whole lines. With three lines per
  // notch, -240 gives -6, six line-down requests; 20 gives 60 / 120 = 0, and the remainder is not
  // carried to the next event.
  const int lines = delta * wheelLines_ / kWheelDelta;
  for (int i = 0; i < std::abs(lines); ++i)
    view_.HistoryList_PostScroll(lines > 0 ? EScroll::kLineUp : EScroll::kLineDown);
}

void CHistoryListModel::EnsureVisible(TItem* row) {
  const int index = IndexOf(row);
  if (index < 0) return;
  // Relative to the window, so negative when the row starts above it. With height 200 and position
  // 0, row 4 has top 256, and 256 + 64 - 200 = 120 brings its lower edge to the window's.
  const int top = RowTop(static_cast<size_t>(index));
  if (top < 0) {
    SetPosition(position_ + top);
  } else if (top + kRowHeight > clientHeight_) {
    SetPosition(position_ + top + kRowHeight - clientHeight_);
  }
}

// ---------------------------------------------------------------------------
// Selection and input

void CHistoryListModel::ClearSelection() {
  // Focus goes together with the selection, so callers that want a focused row call SetFocus
  // afterwards.
  for (const auto& row : rows_) row->selected = row->focus = false;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::Select(TItem* row) {
  if (row->selected) return;
  row->selected = true;
  view_.HistoryList_ItemSelected(row->data);
  view_.HistoryList_Repaint();
}

void CHistoryListModel::SelectAlone(TItem* row) {
  // Read before ClearSelection, which resets the flag.
  const bool wasSelected = row->selected;
  ClearSelection();
  row->selected = true;
  // Only a row that was not selected before becomes selected.
  if (!wasSelected) view_.HistoryList_ItemSelected(row->data);
}

void CHistoryListModel::SetFocus(TItem* row) {
  for (const auto& other : rows_) other->focus = other.get() == row;
  view_.HistoryList_Repaint();
}

void CHistoryListModel::OnKey(EKey key) {
  switch (key) {
    case EKey::kPageUp:
      view_.HistoryList_PostScroll(EScroll::kPageUp);
      return;
    case EKey::kPageDown:
      view_.HistoryList_PostScroll(EScroll::kPageDown);
      return;
    case EKey::kHome:
      view_.HistoryList_PostScroll(EScroll::kTop);
      return;
    case EKey::kEnd:
      view_.HistoryList_PostScroll(EScroll::kBottom);
      return;
    case EKey::kUp:
    case EKey::kDown:
      break;
  }
  if (rows_.empty()) return;
  const int count = static_cast<int>(rows_.size());
  // Movement starts from the first selected row in list order, not from the focused one, so a
  // multiple selection collapses around its top row.
  const int first = IndexOf(GetFirstSelectedItem());
  int next;
  if (key == EKey::kDown) {
    // Both directions wrap. With five rows, Down from row 4 or from no selection goes to row 0; Up
    // from row 0 or from no selection goes to row 4.
    next = first < 0 || first + 1 >= count ? 0 : first + 1;
  } else {
    next = first <= 0 ? count - 1 : first - 1;
  }
  TItem* row = rows_[static_cast<size_t>(next)].get();
  SelectAlone(row);
  SetFocus(row);
  EnsureVisible(row);
}

void CHistoryListModel::OnLeftButtonDown(int x, int y, bool ctrl, bool shift) {
  pressX_ = x;
  pressY_ = y;
  const int index = RowAt(y);
  TItem* row = GetItem(index);
  // The last argument has the view open the link itself unless the row has an action. Testing
  // links before the modifier keys means that a press on a link leaves the selection alone.
  if (row != nullptr && view_.HistoryList_LinkAt(static_cast<size_t>(index), x, y, !row->action)) {
    // The link was opened, or the row's action runs instead.
    if (row->action) StartAccountPageAction();
    return;
  }
  if (shift) return;
  if (ctrl) {
    if (row == nullptr) return;
    if (row->selected) {
      row->selected = false;
      view_.HistoryList_Repaint();
    } else {
      Select(row);
    }
    SetFocus(row);
    return;
  }
  // A press on a row that is already selected keeps a multiple selection; the release in
  // OnLeftButtonUp narrows it to that row.
  if (row == nullptr) {
    ClearSelection();
  } else if (!row->selected) {
    SelectAlone(row);
    SetFocus(row);
  }
}

void CHistoryListModel::OnLeftButtonUp(int, int y, bool ctrl, bool shift) {
  const int index = RowAt(y);
  // The press must have been on the same row. A press on empty space maps to -1 and so cannot
  // match a valid index.
  if (ctrl || shift || index < 0 || index != RowAt(pressY_)) return;
  TItem* row = rows_[static_cast<size_t>(index)].get();
  SelectAlone(row);
  SetFocus(row);
  EnsureVisible(row);
}

void CHistoryListModel::OnRightButtonDown(int, int y) {
  TItem* row = GetItem(RowAt(y));
  if (row == nullptr) {
    ClearSelection();
  } else if (!row->selected) {
    SelectAlone(row);
    SetFocus(row);
  }
}

void CHistoryListModel::OnDoubleClick(int, int y) {
  const TItem* row = GetItem(RowAt(y));
  view_.HistoryList_DoubleClick(row != nullptr ? &row->data : nullptr);
}

// ---------------------------------------------------------------------------
// The account-page action: a one-time logon to the user's web account, then
// the account page in the browser (with that logon, or without once the
// service did not answer in time).

void CHistoryListModel::StartAccountPageAction() {
  // The GUID is created last, so a click during a pending request returns before it can overwrite
  // the one already sent.
  if (requestPending_ || host_.GetUsername().empty() || !host_.CreateGuidString(actionGuid_)) return;
  requestPending_ = true;
  M message;
  message.m_tHeader.messagetype = LegacyEnums::mtLogonToMyAccount;
  message.SetPresent(M::ieGuidV1);
  message.m_tGuidV1.Text = actionGuid_;
  if (!host_.StartRequest(message, kAccountPageRequestMs, kAnyNumberOfReplies, queryId_)) {
    // No reply will come: the timer opens the page and ends the wait.
    queryId_ = 0;
  }
  // The timer runs 7000 ms against the request's 5000 ms, which leaves the time-out notice room to
  // arrive first.
  host_.StartTimer(kAccountPageTimer, kAccountPageTimerMs);
}

void CHistoryListModel::OnRequestReply(uint16_t queryId, uint16_t code, std::unique_ptr<M> message) {
  if (queryId != queryId_) return;  // a reply for another request: only freed
  requestPending_ = false;
  if (code == kCodeReply) {
    // An unsuitable message ends the wait but leaves the timer running, so OnTimer still opens the
    // page. The same holds for a result other than kResultOk below.
    if (message == nullptr || message->m_tHeader.messagetype != LegacyEnums::mtLogonToMyAccountResponse) return;
    host_.StopRequest(queryId);
    if (message->IsPresent(M::ieResultV1) && message->m_tResultV1.result == kResultOk) {
      host_.StopTimer(kAccountPageTimer);
      OpenAccountPage();
    }
  } else if (code == kCodeTimeout) {
    host_.StopTimer(kAccountPageTimer);
    if (queryId_ != 0) {
      host_.StopRequest(queryId_);
      queryId_ = 0;
    }
    OpenAccountPage();
  }
}

void CHistoryListModel::OnTimer(uint32_t timerId) {
  if (timerId != kAccountPageTimer) return;
  host_.StopTimer(kAccountPageTimer);
  // With a live query id the flag stays set until OnRequestReply gets its reply or time-out
  // notice, and further clicks are ignored until then.
  if (queryId_ == 0) requestPending_ = false;  // a refused request has nothing left to wait for
  OpenAccountPage();
}

void CHistoryListModel::OpenAccountPage() {
  const std::string user = host_.GetUsername();
  std::string url = host_.GetAutoLogonUrl();
  // The query is added whenever both values are set, whether a reply, a time-out or the timer led
  // here. Encoding keeps reserved characters from breaking it: "anna*1" becomes "anna%2A1".
  if (!user.empty() && !actionGuid_.empty()) {
    url += "?username=" + EncodeQueryValue(user) + "&guid=" + EncodeQueryValue(actionGuid_) + "&actionid=4";
  }
  if (host_.IsConnectedViaVtp()) {
    host_.OpenUrl(url);
  } else {
    host_.OpenWithShell(url);
  }
}
