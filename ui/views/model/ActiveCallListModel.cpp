/*
 * Keeps the rows, selection, scroll position and drag state of a list and turns window input into
 * changes of them and calls to the view. A row's place is its index times the row height minus
 * position_, and hit testing reverses that sum. Paging keys and wheel turns are posted to the view
 * and come back through OnVScroll, while the arrow keys act at once. A click on a marked link
 * starts a logon request, and its answer, its time-out or a backup timer then opens the account
 * page.
 */
#include "ui/views/model/ActiveCallListModel.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/QueryText.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {

namespace {

using M = CVoipSignalingMessageV2;
using EScroll = IActiveCallListView::EScroll;
using ECursor = IActiveCallListView::ECursor;

// Bits of the modifiers argument, so Ctrl and Shift together arrive as 3.
constexpr uint32_t kModShift = 1;
constexpr uint32_t kModControl = 2;
// The notice kinds OnAutoLogonReply finds in the low 16 bits of wParam.
constexpr uint32_t kReplyNotice = 0;
constexpr uint32_t kTimeoutNotice = 1;

// The parts of a row, relative to its rectangle: text lines from the
// picture's edge to the right fields.
constexpr int kTextLeft = 70;
// In a client 400 pixels wide the text lines end at 305, and the right fields run from 300 to 395.
constexpr int kTextRightMargin = 95;
constexpr int kFieldWidth = 100;
constexpr int kFieldRightMargin = 5;

}  // namespace

// The view, kernel and credentials are held by reference and not owned, so they must outlive the
// model; the destructor still uses the kernel.
CActiveCallListModel::CActiveCallListModel(IActiveCallListView& view, Engine::CKernel& kernel,
                                           CLoginCredentials& credentials, int wheelScrollLines)
    : view_(view), kernel_(kernel), credentials_(credentials), wheelLines_(wheelScrollLines) {}

CActiveCallListModel::~CActiveCallListModel() {
  // An id of 0 means that no request was registered, so there is nothing to stop.
  if (autoLogonPending_ && autoLogonQuery_ != 0) kernel_.StopRequest(autoLogonQuery_);
}

// ---- Rows ----

CActiveCallListModel::TCall* CActiveCallListModel::AddCall(int callId) {
  // Each row is allocated on its own, so the pointer returned here stays valid when rows_ grows or
  // other rows are erased. The id is not checked for duplicates.
  auto row = std::make_unique<TCall>();
  row->callId = callId;
  rows_.push_back(std::move(row));
  UpdateScrollBar();
  view_.ActiveCallList_Repaint();
  return rows_.back().get();
}

void CActiveCallListModel::RemoveCall(int callId) {
  // Takes the first row with this id; an unknown id changes nothing.
  const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row->callId == callId; });
  if (it == rows_.end()) return;
  const int index = static_cast<int>(it - rows_.begin());
  // Destroys the row, so a TCall pointer kept by a caller must not be used after this.
  rows_.erase(it);
  if (dragging_ && draggedRow_ == index) draggedRow_ = -1;
  UpdateScrollBar();
  view_.ActiveCallList_Repaint();
}

void CActiveCallListModel::RemoveAll() {
  rows_.clear();
  draggedRow_ = -1;
  UpdateScrollBar();
  view_.ActiveCallList_Repaint();
}

CActiveCallListModel::TCall* CActiveCallListModel::FindRow(int callId) const {
  // When several rows share an id, the one added first is found.
  for (const auto& row : rows_) {
    if (row->callId == callId) return row.get();
  }
  return nullptr;
}

int CActiveCallListModel::IndexOf(const TCall* row) const {
  // Compares addresses, not call ids, so a null pointer or a row outside the list gives -1.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == row) return static_cast<int>(i);
  }
  return -1;
}

size_t CActiveCallListModel::GetSelectedCount() const {
  return static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(), [](const auto& row) { return row->selected; }));
}

CActiveCallListModel::TCall* CActiveCallListModel::GetFirstSelected() const { return GetNextSelected(nullptr); }

CActiveCallListModel::TCall* CActiveCallListModel::GetNextSelected(const TCall* row) const {
  // IndexOf gives -1 for a row that is not in the list, so the search then starts at 0, just as
  // for null.
  const int from = row == nullptr ? 0 : IndexOf(row) + 1;
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < rows_.size(); ++i) {
    if (rows_[i]->selected) return rows_[i].get();
  }
  return nullptr;
}

// ---- Texts ----

CActiveCallListModel::TCall* CActiveCallListModel::SetText(TCall* row, std::string TCall::*field, EArea area,
                                                           const std::string& text) {
  // Shared by the text setters: an unchanged text costs no repaint, and a null row is accepted.
  if (row == nullptr || row->*field == text) return row;
  row->*field = text;
  const int index = IndexOf(row);
  if (index >= 0) view_.ActiveCallList_RepaintArea(Area(static_cast<size_t>(index), area));
  return row;
}

void CActiveCallListModel::SetTitle(TCall* row, const std::string& text) {
  SetText(row, &TCall::title, EArea::kTitle, text);
}
void CActiveCallListModel::SetLine2(TCall* row, const std::string& text) {
  SetText(row, &TCall::line2, EArea::kLine2, text);
}
void CActiveCallListModel::SetLine3(TCall* row, const std::string& text) {
  SetText(row, &TCall::line3, EArea::kLine3, text);
}
void CActiveCallListModel::SetLine4(TCall* row, const std::string& text) {
  SetText(row, &TCall::line4, EArea::kLine4, text);
}
void CActiveCallListModel::SetLine5(TCall* row, const std::string& text) {
  SetText(row, &TCall::line5, EArea::kLine5, text);
}
void CActiveCallListModel::SetHtmlLine(TCall* row, const std::string& html) {
  SetText(row, &TCall::htmlLine, EArea::kHtml, html);
}
void CActiveCallListModel::SetUpperRightText(TCall* row, const std::string& text) {
  SetText(row, &TCall::upperRight, EArea::kUpperRight, text);
}
void CActiveCallListModel::SetLowerRightText(TCall* row, const std::string& text) {
  SetText(row, &TCall::lowerRight, EArea::kLowerRight, text);
}

void CActiveCallListModel::SetHeld(TCall* row, bool held) {
  // The held mark repaints the picture's area alone.
  if (row == nullptr || row->held == held) return;
  row->held = held;
  const int index = IndexOf(row);
  if (index >= 0) view_.ActiveCallList_RepaintArea(Area(static_cast<size_t>(index), EArea::kPicture));
}

void CActiveCallListModel::SetPicture(TCall* row, const std::string& picture) {
  if (row == nullptr || row->picture == picture) return;
  row->picture = picture;
  // Raised only when the bytes differ, so a decoded copy can be compared by number instead of by
  // content.
  ++row->pictureVersion;
  const int index = IndexOf(row);
  if (index >= 0) view_.ActiveCallList_RepaintArea(Area(static_cast<size_t>(index), EArea::kRow));
}

// ---- Geometry and scrolling ----

void CActiveCallListModel::SetClientSize(int width, int height) {
  // Negative sizes become 0, which keeps the scroll sums below from working with a negative page.
  clientWidth_ = std::max(width, 0);
  clientHeight_ = std::max(height, 0);
  UpdateScrollBar();
}

SListRect CActiveCallListModel::Area(size_t index, EArea area) const {
  // With position_ 50, row 2 starts at 88 * 2 - 50 = 126 and ends at 214, so its title spans 131
  // to 149. Rows scrolled out above get negative coordinates.
  const int top = kRowHeight * static_cast<int>(index) - position_;
  const int bottom = top + kRowHeight;
  const int right = clientWidth_;
  const int textRight = right - kTextRightMargin;
  const int fieldLeft = right - kFieldWidth;
  const int fieldRight = right - kFieldRightMargin;
  const int half = kRowHeight / 2;
  switch (area) {
    case EArea::kTitle: return {kTextLeft, top + 5, textRight, top + 23};
    case EArea::kLine2: return {kTextLeft, top + 23, textRight, top + 35};
    case EArea::kLine3: return {kTextLeft, top + 35, textRight, top + 47};
    case EArea::kLine4: return {kTextLeft, top + 47, textRight, top + 59};
    case EArea::kLine5: return {kTextLeft, top + 59, textRight, top + 71};
    case EArea::kHtml: return {kTextLeft, top + 71, textRight, top + 83};
    case EArea::kUpperRight: return {fieldLeft, top, fieldRight, bottom - half};
    case EArea::kLowerRight: return {fieldLeft, top + half, fieldRight, bottom};
    case EArea::kPicture: return {0, top, kTextLeft, bottom};
    case EArea::kRow: return {0, top, right, bottom};
  }
  return {};
}

int CActiveCallListModel::RowAt(int y) const {
  // Needed because integer division rounds toward zero: without it, -1 at position 0 would count
  // as row 0.
  if (y < 0) return -1;
  // At position 88, y 30 gives 118 / 88 = 1, the second row. The client height is not checked
  // here.
  const int index = (y + position_) / kRowHeight;
  return index < static_cast<int>(rows_.size()) ? index : -1;
}

int CActiveCallListModel::ScrollLimit() const {
  // Five rows in a client 300 high give 440 - 300 = 140. The lower bound of 0 also keeps the range
  // valid for the std::clamp calls that use it.
  return std::max(0, kRowHeight * static_cast<int>(rows_.size()) - clientHeight_);
}

void CActiveCallListModel::UpdateScrollBar() {
  const int total = kRowHeight * static_cast<int>(rows_.size());
  // The maximum is the last pixel, not the last scroll position: five rows in a height of 300 give
  // 439. It is 0 when no bar is needed.
  const int maximum = clientHeight_ < total - 1 ? total - 1 : 0;
  // scrollBarSet_ lets the first call through even if the maximum is 0, which equals the field's
  // initial value.
  if (!scrollBarSet_ || maximum != maximum_) {
    scrollBarSet_ = true;
    maximum_ = maximum;
    view_.ActiveCallList_SetScrollBar(maximum_, clientHeight_, maximum_ != 0);
  }
  // Removing rows or enlarging the client can leave the position beyond the new limit. This
  // assignment asks for no repaint itself.
  position_ = std::clamp(position_, 0, ScrollLimit());
}

void CActiveCallListModel::SetPosition(int position) {
  position = std::clamp(position, 0, ScrollLimit());
  // Scrolling on at either end stops here, so it causes no repaint.
  if (position == position_) return;
  position_ = position;
  view_.ActiveCallList_Repaint();
}

void CActiveCallListModel::OnVScroll(EScroll request, int trackPosition) {
  // Requests may overshoot, since SetPosition clamps them; trackPosition matters for kThumbTrack
  // alone.
  switch (request) {
    case EScroll::kLineUp: SetPosition(position_ - kLineScroll); break;
    case EScroll::kLineDown: SetPosition(position_ + kLineScroll); break;
    case EScroll::kPageUp: SetPosition(position_ - clientHeight_); break;
    case EScroll::kPageDown: SetPosition(position_ + clientHeight_); break;
    case EScroll::kThumbTrack: SetPosition(trackPosition); break;
    case EScroll::kTop: SetPosition(0); break;
    case EScroll::kBottom: SetPosition(ScrollLimit()); break;
  }
  view_.ActiveCallList_TakeFocus();
}

void CActiveCallListModel::OnMouseWheel(int delta) {
  // The marker -1 must be caught before the multiplication below, which would turn one notch up
  // into one line down. A delta of 240 posts two page requests.
  if (wheelLines_ == kWheelPageScrolling) {
    for (int notches = std::abs(delta) / kWheelDelta; notches > 0; --notches) {
      view_.ActiveCallList_PostScroll(delta > 0 ? EScroll::kPageUp : EScroll::kPageDown);
    }
    return;
  }
  // A delta of -120 with 3 lines per notch gives -3, so three line-down requests are posted, 54
  // pixels in all.
  const int lines = delta * wheelLines_ / kWheelDelta;
  for (int i = 0; i < std::abs(lines); ++i) {
    view_.ActiveCallList_PostScroll(lines > 0 ? EScroll::kLineUp : EScroll::kLineDown);
  }
}

void CActiveCallListModel::EnsureVisible(TCall* row) {
  const int index = IndexOf(row);
  if (index < 0) return;
  // Scrolls no further than needed. For row 4 at position 0 in a height of 300, top is 352 and the
  // row ends at 440, so the position becomes 140 and the row touches the lower edge.
  const int top = kRowHeight * index - position_;
  if (top < 0) {
    SetPosition(position_ + top);
  } else if (top + kRowHeight > clientHeight_) {
    SetPosition(position_ + top + kRowHeight - clientHeight_);
  }
}

// ---- Selection and input ----

void CActiveCallListModel::ClearSelection() {
  for (const auto& row : rows_) row->selected = row->focused = false;
  view_.ActiveCallList_Repaint();
}

void CActiveCallListModel::Select(TCall* row) {
  // The parent is told only when a row turns from unselected to selected, so selecting it again
  // stays silent.
  if (row->selected) return;
  row->selected = true;
  view_.ActiveCallList_ItemSelected(row->callId);
  view_.ActiveCallList_Repaint();
}

void CActiveCallListModel::SelectAlone(TCall* row) {
  // The others are cleared before Select notifies the parent, so a parent that asks for the
  // selection then finds this row alone.
  for (const auto& other : rows_) {
    if (other.get() != row) other->selected = other->focused = false;
  }
  Select(row);
  // Select returns early for a row that was already selected, yet other rows may just have been
  // cleared, so the repaint is requested here too.
  view_.ActiveCallList_Repaint();
}

void CActiveCallListModel::SetFocus(TCall* row) {
  // At most one row holds the focus, whether or not it is selected.
  for (const auto& other : rows_) other->focused = other.get() == row;
  view_.ActiveCallList_Repaint();
}

void CActiveCallListModel::OnKey(EKey key) {
  switch (key) {
    case EKey::kPageUp: view_.ActiveCallList_PostScroll(EScroll::kPageUp); return;
    case EKey::kPageDown: view_.ActiveCallList_PostScroll(EScroll::kPageDown); return;
    case EKey::kHome: view_.ActiveCallList_PostScroll(EScroll::kTop); return;
    case EKey::kEnd: view_.ActiveCallList_PostScroll(EScroll::kBottom); return;
    case EKey::kUp:
    case EKey::kDown: break;
  }
  // An empty list would otherwise mean a remainder by zero below.
  if (rows_.empty()) return;
  const int count = static_cast<int>(rows_.size());
  // With several rows selected, the arrows move from the topmost one.
  const int first = IndexOf(GetFirstSelected());
  int index = 0;
  if (first < 0) {
    index = key == EKey::kUp ? count - 1 : 0;
  } else {
    // Wraps at both ends. Adding count - 1 instead of subtracting 1 keeps the sum from going
    // negative: Up from row 0 of 3 gives (0 + 2) % 3 = 2.
    index = (first + (key == EKey::kUp ? count - 1 : 1)) % count;
  }
  TCall* row = rows_[static_cast<size_t>(index)].get();
  SelectAlone(row);
  SetFocus(row);
  EnsureVisible(row);
}

void CActiveCallListModel::OnLeftButtonDown(int x, int y, uint32_t modifiers) {
  // Kept for the drag threshold in OnMouseMove and the same-row test in OnLeftButtonUp, so it is
  // stored before the link check can return.
  pressX_ = x;
  pressY_ = y;
  leftDown_ = true;
  const int index = RowAt(y);
  // RowAt's -1 becomes a huge size_t, which GetRow answers with null.
  TCall* row = GetRow(static_cast<size_t>(index));
  // For a row with autoLogonLink the view is asked only whether a link was hit and must not open
  // it. A hit skips the selection code below.
  if (row != nullptr && view_.ActiveCallList_LinkAt(static_cast<size_t>(index), x, y, !row->autoLogonLink)) {
    // The link was opened, or the account-page logon runs instead.
    if (row->autoLogonLink) RequestAutoLogon();
    return;
  }
  const bool ctrl = (modifiers & kModControl) != 0;
  const bool shift = (modifiers & kModShift) != 0;
  // A plain press on a selected row leaves the selection as it is, so a drag can start without
  // losing it; OnLeftButtonUp reduces it to that row if no drag took place.
  if (!ctrl && !shift) {
    if (row == nullptr) {
      ClearSelection();
    } else if (!row->selected) {
      SelectAlone(row);
      SetFocus(row);
    }
  } else if (ctrl && !shift && row != nullptr) {
    // Ctrl toggles one row and leaves the others alone, and the focus moves there even when the
    // row is deselected. Shift, with or without Ctrl, changes no selection.
    if (row->selected) {
      row->selected = false;
      view_.ActiveCallList_Repaint();
    } else {
      Select(row);
    }
    SetFocus(row);
  }
  view_.ActiveCallList_TakeFocus();
}

void CActiveCallListModel::OnLeftButtonUp(int x, int y, uint32_t modifiers) {
  (void)x;
  leftDown_ = false;
  if (dragging_) {
    // Dropping a row has no effect.
    dragging_ = false;
    draggedRow_ = -1;
    // Must run while the scroll flags are still set, as they tell whether a timer is active.
    StopAutoScroll();
    view_.ActiveCallList_Capture(false);
    view_.ActiveCallList_SetCursor(ECursor::kDefault, {});
    return;
  }
  // A Ctrl click has already toggled its row on the press; going on would replace that result with
  // a single selection.
  if ((modifiers & (kModControl | kModShift)) != 0) return;
  const int index = RowAt(y);
  // A release over another row than the press selects nothing. Both points are tested against the
  // current scroll position.
  if (index < 0 || index != RowAt(pressY_)) return;
  TCall* row = rows_[static_cast<size_t>(index)].get();
  SelectAlone(row);
  SetFocus(row);
  EnsureVisible(row);
}

void CActiveCallListModel::OnRightButtonDown(int x, int y) {
  (void)x;
  TCall* row = GetRow(static_cast<size_t>(RowAt(y)));
  // A right click on a selected row keeps a multiple selection; on empty space it clears it.
  if (row == nullptr) {
    ClearSelection();
  } else if (!row->selected) {
    SelectAlone(row);
    SetFocus(row);
  }
  view_.ActiveCallList_TakeFocus();
}

void CActiveCallListModel::OnDoubleClick(int x, int y) {
  (void)x;
  const TCall* row = GetRow(static_cast<size_t>(RowAt(y)));
  view_.ActiveCallList_DoubleClick(row != nullptr ? row->callId : -1);
  view_.ActiveCallList_TakeFocus();
}

void CActiveCallListModel::OnMouseMove(int x, int y, bool leftButton) {
  // leftDown_ makes sure that the press began in this list. A move of 2 pixels is still a click,
  // one of 3 on either axis starts the drag.
  if (leftButton && leftDown_ && !dragging_ &&
      (std::abs(x - pressX_) > kDragThreshold || std::abs(y - pressY_) > kDragThreshold)) {
    const int index = RowAt(y);
    if (index >= 0) {
      dragging_ = true;
      draggedRow_ = index;
      view_.ActiveCallList_SetCursor(ECursor::kDrag, rows_[static_cast<size_t>(index)]->title);
      // With the mouse captured, moves and the release still arrive when the pointer leaves the
      // window.
      view_.ActiveCallList_Capture(true);
    }
  }
  if (dragging_) {
    // In a height of 300 the bands are y below 20 and y above 280, which includes points outside
    // the window. A band counts only while there is room to scroll that way.
    const bool up = y < kAutoScrollBand && position_ > 0;
    const bool down = y > clientHeight_ - kAutoScrollBand && position_ < ScrollLimit();
    // The timer and cursor are touched only on a change, so steady mouse movement within a band
    // does not restart the timer.
    if (up != autoScrollUp_ || down != autoScrollDown_) {
      autoScrollUp_ = up;
      autoScrollDown_ = down;
      if (up || down) {
        view_.ActiveCallList_SetTimer(kAutoScrollTimer, kAutoScrollMs);
        view_.ActiveCallList_SetCursor(up ? ECursor::kScrollUp : ECursor::kScrollDown, {});
      } else {
        view_.ActiveCallList_KillTimer(kAutoScrollTimer);
        // The dragged row may have been removed meanwhile; its index is then -1, GetRow gives null
        // and the title stays empty.
        const TCall* row = GetRow(static_cast<size_t>(draggedRow_));
        view_.ActiveCallList_SetCursor(ECursor::kDrag, row != nullptr ? row->title : std::string());
      }
    }
    return;
  }
  const int index = RowAt(y);
  // Passing false only asks about the link, so hovering opens nothing.
  const bool link = index >= 0 && view_.ActiveCallList_LinkAt(static_cast<size_t>(index), x, y, false);
  view_.ActiveCallList_SetCursor(link ? ECursor::kHand : ECursor::kDefault, {});
}

void CActiveCallListModel::StopAutoScroll() {
  if (autoScrollUp_ || autoScrollDown_) view_.ActiveCallList_KillTimer(kAutoScrollTimer);
  autoScrollUp_ = autoScrollDown_ = false;
}

void CActiveCallListModel::OnTimer(uint32_t id) {
  if (id == kAutoScrollTimer) {
    // Each tick moves 18 pixels, and SetPosition stops it at the ends.
    if (autoScrollUp_) OnVScroll(EScroll::kLineUp);
    if (autoScrollDown_) OnVScroll(EScroll::kLineDown);
    return;
  }
  if (id == kAutoLogonTimer) {
    // Killed first, so that a repeating timer opens the page just once.
    view_.ActiveCallList_KillTimer(kAutoLogonTimer);
    // A request that was never registered has nothing left to wait for.
    if (autoLogonQuery_ == 0) autoLogonPending_ = false;
    // Reached when no successful answer or time-out notice came first, so the user gets the page
    // even if the request failed.
    OpenAutoLogonPage();
  }
}

// ---- The account-page logon ----

void CActiveCallListModel::RequestAutoLogon() {
  Ng::CFrameworkLock lock;
  // One request at a time: token_ must not be replaced while a pending request still carries it.
  // The checks run in this order, so a token is created only when a user name exists.
  if (autoLogonPending_ || credentials_.GetUsername().empty() || !kernel_.CreateGuidString(token_)) return;
  autoLogonPending_ = true;
  M message;
  message.m_tHeader.messagetype = M::mtLogonToMyAccount;
  // The same token goes into the page's address later, so the engine's request and the web page
  // refer to one logon.
  message.m_tGuidV1.Text = token_;
  message.SetPresent(M::ieGuidV1);
  autoLogonQuery_ = 0;
  if (!kernel_.StartRequest(windowId_, kAutoLogonMessage, autoLogonQuery_, message, kAutoLogonRequestMs, 1)) {
    ZORV_TRACE("CActiveCallListCtrl::RequestAutoLogon - the request was not sent");
    // Zero tells OnTimer that no answer can come, so it ends the pending state itself.
    autoLogonQuery_ = 0;
  }
  // Also set when sending failed, since the timer then is what opens the page. At 7000 ms it
  // outlasts the request's 5000 ms, so the time-out notice normally comes first.
  view_.ActiveCallList_SetTimer(kAutoLogonTimer, kAutoLogonTimerMs);
}

void CActiveCallListModel::OnAutoLogonReply(uint32_t wParam, const M* reply) {
  Ng::CFrameworkLock lock;
  // The high half of wParam is the request id and the low half the notice kind: 0x00050001 means
  // request 5 timed out.
  const auto query = static_cast<uint16_t>(wParam >> 16);
  const uint32_t kind = wParam & 0xFFFF;
  // Drops notices of an earlier request and repeated ones, because the first match clears the
  // pending flag.
  if (!autoLogonPending_ || query != autoLogonQuery_) return;
  autoLogonPending_ = false;
  if (kind == kReplyNotice) {
    if (reply == nullptr || reply->m_tHeader.messagetype != M::mtLogonToMyAccountResponse) return;
    kernel_.StopRequest(query);
    // Only result 1 opens the page at once; with another result the timer keeps running and
    // OnTimer opens it later.
    if (reply->IsPresent(M::ieResultV1) && reply->m_tResultV1.result == 1) {
      view_.ActiveCallList_KillTimer(kAutoLogonTimer);
      OpenAutoLogonPage();
    }
  } else if (kind == kTimeoutNotice) {
    // Without this the timer would open the page a second time.
    view_.ActiveCallList_KillTimer(kAutoLogonTimer);
    kernel_.StopRequest(query);
    autoLogonQuery_ = 0;
    OpenAutoLogonPage();
  }
}

std::string CActiveCallListModel::AutoLogonPageUrl() {
  std::string url = Engine::GetAutoLogonUrl();
  const std::string user = credentials_.GetUsername();
  // Without a user name or a token the plain address is returned. The base address must have no
  // query of its own, since the question mark is added here. Action 4 equals
  // kActionBalanceTooLowCall.
  if (!user.empty() && !token_.empty()) {
    url += "?username=" + EncodeQueryValue(user) + "&guid=" + EncodeQueryValue(token_) + "&actionid=4";
  }
  return url;
}

// The address is built at the moment of opening, so it uses the user name held then, not the one
// at the click.
void CActiveCallListModel::OpenAutoLogonPage() { view_.ActiveCallList_OpenWithShell(AutoLogonPageUrl()); }

}  // namespace Zorv::Views
