#include "ui/views/history/HistoryListCtrl.h"

#include <algorithm>

#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/Font.h"
#include "ui/platform/IconTitleFont.h"
#include "ui/platform/Painter.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/WindowClass.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/base/AppServices.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {

using namespace Ui;
using EScroll = IHistoryListView::EScroll;

namespace {

// The picture resources of the image slots 0 to 24.
constexpr int kSlotPictures[CHistoryListCtrl::kLoadedSlots] = {902, 901, 912, 911, 900, 899, 906, 905, 914,
                                                              913, 910, 909, 904, 903, 923, 918, 916, 919,
                                                              917, 915, 920, 957, 958, 922, 921};
// OnNotify compares this id to tell the scroll bar's notifications from others.
constexpr int kScrollBarId = 1;
// Leaves five pixels after the icon, which DrawRow puts 5 to 25 pixels from the left edge.
constexpr int kTextLeft = 30;
constexpr int kTextRightMargin = 5;
// Line tops and bottoms inside a row.
constexpr int kLineEdges[5] = {2, 20, 34, 48, 62};
constexpr uint32_t kConnectionVtp = 2;
constexpr int kTitleWeight = 800;

}  // namespace

// model_ receives this window twice, as its view and as its action host. It is constructed before
// the images, html_ and scrollBar_, so nothing in its constructor may call back into those
// members.
CHistoryListCtrl::CHistoryListCtrl(IHistoryListEvents& events, Engine::CKernel& kernel, CLoginCredentials& credentials)
    : CMyZorvWnd<CWindow>(true),
      events_(events),
      kernel_(kernel),
      credentials_(credentials),
      model_(*this, *this, GetWheelScrollLines()),
      background_(GetSysColor(ESysColor::kWindow)) {
  // Fills slots 0 to 24 of 27. The last two stay unloaded, which is why DrawRow asks IsLoaded
  // before drawing.
  for (int slot = 0; slot < kLoadedSlots; ++slot) images_[static_cast<size_t>(slot)].LoadFromResource(kSlotPictures[slot], "PNG");
}

CHistoryListCtrl::~CHistoryListCtrl() = default;

void CHistoryListCtrl::RegisterClass() { RegisterCustomWindowClass(kClassName, ESysColor::kBtnFace, Ui::ECursor::kArrow); }

// The scroll bar has to be created before SizeModel, which places it and asks it for the width of
// the rows.
void CHistoryListCtrl::PreSubclassWindow() {
  MakeFonts();
  scrollBar_.Create(GetId(), kScrollBarId);
  SizeModel();
}

void CHistoryListCtrl::MakeFonts() {
  // DrawClient calls this on each paint, so the flag limits the work to the first call.
  if (fontsMade_) return;
  fontsMade_ = true;
  // Line 2 in the desktop's icon-title font, line 1 the same in heavy and
  // two pixels taller (the height is the negative character height).
  const SFontAttributes base = IconTitleFont();
  line2Font_ = ToQFont(base);
  SFontAttributes title = base;
  title.weight = kTitleWeight;
  // Heights are negative here, so subtracting makes the font taller: -11 becomes -13.
  title.height = base.height - 2;
  line1Font_ = ToQFont(title);
}

void CHistoryListCtrl::ApplySkin() { ApplySkin(GetSkinManager()); }

void CHistoryListCtrl::ApplySkin(CSkinManager& skin) {
  // Starts from the system colour so that a skin without "bkcolor" does not keep the previous
  // skin's colour.
  background_ = GetSysColor(ESysColor::kWindow);
  ColorRef back{};
  if (skin.GetElementColor("//skin/View/View/list", "CallList1", "bkcolor", back)) background_ = back;
  // The images are laid out against the list's client area as it is now.
  skinImages_.LoadSkinImages(skin, *this, "skin/view/view/list", "CallList1");
  Invalidate();
}

// Resets the colour only; images loaded by ApplySkin stay in skinImages_ and are still painted.
void CHistoryListCtrl::ResetColors() {
  background_ = GetSysColor(ESysColor::kWindow);
  Invalidate();
}

void CHistoryListCtrl::SetBkColor(ColorRef color) {
  background_ = color;
  Invalidate();
}

// Has to run again whenever the client area changes or the scroll bar comes or goes, because the
// width for the rows depends on both.
void CHistoryListCtrl::SizeModel() {
  PlaceScrollBar();
  const SRect client = GetClientRect();
  model_.SetClientSize(scrollBar_.RowsWidth(client), client.Height());
}

void CHistoryListCtrl::PlaceScrollBar() { scrollBar_.Place(GetClientRect(), model_.GetScrollPosition()); }

void CHistoryListCtrl::OnSize(int, int) { SizeModel(); }

// The notification's item is the new scroll position, so the bar's movement reaches the model as a
// thumb-track request. Anything else returns false and stays unhandled.
bool CHistoryListCtrl::OnNotify(const SNotify& notify) {
  if (notify.controlId != kScrollBarId || notify.code != kNotifyPositionChanged) return false;
  model_.OnVScroll(EScroll::kThumbTrack, notify.item);
  return true;
}

bool CHistoryListCtrl::OnMouse(const SMouseEvent& event) {
  const int x = event.point.x, y = event.point.y;
  const bool ctrl = (event.modifiers & kModControl) != 0;
  const bool shift = (event.modifiers & kModShift) != 0;
  switch (event.kind) {
    case EMouseEvent::kDown:
      if (event.button == EMouseButton::kLeft) {
        model_.OnLeftButtonDown(x, y, ctrl, shift);
        SetFocus();
      } else if (event.button == EMouseButton::kRight) {
        // The model sees the press before the pane builds its menu from the selected rows.
        model_.OnRightButtonDown(x, y);
        SetFocus();
        return false;  // the pane's context menu follows
      }
      return true;
    case EMouseEvent::kUp:
      if (event.button == EMouseButton::kLeft) model_.OnLeftButtonUp(x, y, ctrl, shift);
      return true;
    case EMouseEvent::kDoubleClick:
      if (event.button == EMouseButton::kLeft) {
        model_.OnDoubleClick(x, y);
        SetFocus();
      }
      return true;
    case EMouseEvent::kMove: {
      const int row = model_.RowAt(y);
      // RowAt gives a negative number where there is no row, so the sign is checked before the
      // cast to size_t. Passing false only tests for a link and opens nothing.
      const bool overLink = row >= 0 && HistoryList_LinkAt(static_cast<size_t>(row), x, y, false);
      SetCursor(overLink ? Ui::ECursor::kHand : Ui::ECursor::kArrow);
      return true;
    }
    case EMouseEvent::kWheel:
      model_.OnMouseWheel(event.wheelDelta);
      return true;
  }
  return false;
}

bool CHistoryListCtrl::OnKeyDown(const SKeyEvent& key) {
  using EKey = CHistoryListModel::EKey;
  switch (key.key) {
    case kVkUp: model_.OnKey(EKey::kUp); return true;
    case kVkDown: model_.OnKey(EKey::kDown); return true;
    case kVkPageUp: model_.OnKey(EKey::kPageUp); return true;
    case kVkPageDown: model_.OnKey(EKey::kPageDown); return true;
    case kVkHome: model_.OnKey(EKey::kHome); return true;
    case kVkEnd: model_.OnKey(EKey::kEnd); return true;
    default: return false;
  }
}

void CHistoryListCtrl::OnTimer(uint32_t id) { model_.OnTimer(id); }

// Creates the layouts on first use. The key is the row's data value and not its index, so sorting
// or inserting rows does not mix up layouts. Entries outlive their rows until ForgetRowLayouts
// clears the map.
CHistoryListCtrl::SRowHtml& CHistoryListCtrl::HtmlOf(uint32_t data) {
  auto& html = html_[data];
  if (!html) html = std::make_unique<SRowHtml>();
  return *html;
}

bool CHistoryListCtrl::HistoryList_LinkAt(size_t index, int x, int y, bool open) {
  const CHistoryListModel::TItem* row = model_.GetItem(static_cast<int>(index));
  if (row == nullptr) return false;
  // Uses find instead of HtmlOf, so moving the pointer creates no entries. A row that was not
  // painted yet has no layout and therefore no link.
  auto found = html_.find(row->data);
  if (found == html_.end()) return false;
  const SPoint point{x, y};
  return (!row->line3.empty() && found->second->line3.OpenLinkAt(point, open)) ||
         (!row->line4.empty() && found->second->line4.OpenLinkAt(point, open));
}

// Runs the scroll at once, inside the caller's own call, and does not queue it.
void CHistoryListCtrl::HistoryList_PostScroll(EScroll request) { model_.OnVScroll(request); }

void CHistoryListCtrl::HistoryList_SetScrollBar(int maximum, int page, bool enabled) {
  // A true result means the rows' width has to be measured again; otherwise placing the bar is
  // enough.
  if (scrollBar_.SetRange(maximum, page, enabled)) {
    SizeModel();
  } else {
    PlaceScrollBar();
  }
}

void CHistoryListCtrl::HistoryList_Repaint() {
  scrollBar_.SetPosition(model_.GetScrollPosition());
  Invalidate();
}

// ---- The account-page logon ----

std::string CHistoryListCtrl::GetUsername() { return credentials_.GetUsername(); }

bool CHistoryListCtrl::CreateGuidString(std::string& guid) { return kernel_.CreateGuidString(guid); }

// busId_ and kReplyMessage direct the answer to Receive. The caller keeps queryId, which
// StopRequest needs to cancel the request.
bool CHistoryListCtrl::StartRequest(CVoipSignalingMessageV2& message, uint32_t timeoutMs, int32_t replies,
                                    uint16_t& queryId) {
  Ng::CFrameworkLock lock;
  return kernel_.StartRequest(busId_, kReplyMessage, queryId, message, timeoutMs, replies);
}

void CHistoryListCtrl::StopRequest(uint16_t queryId) {
  Ng::CFrameworkLock lock;
  kernel_.StopRequest(queryId);
}

std::string CHistoryListCtrl::GetAutoLogonUrl() { return Engine::GetAutoLogonUrl(); }

bool CHistoryListCtrl::IsConnectedViaVtp() {
  Ng::CFrameworkLock lock;
  return kernel_.GetConnectionType() == kConnectionVtp;
}

void CHistoryListCtrl::OpenUrl(const std::string& url) {
  lastOpened_ = url;
  Ui::OpenUrl(url);
}

void CHistoryListCtrl::OpenWithShell(const std::string& url) {
  lastOpened_ = url;
  Ui::OpenWithShell(url);
}

void CHistoryListCtrl::Receive(Engine::WindowId, Engine::SNotification notification) {
  if (notification.message != kReplyMessage) return;
  std::unique_ptr<CVoipSignalingMessageV2> reply;
  // The notification owns its payload, so the model gets a copy of its own. When the payload holds
  // no such message, reply stays null and the model is still told.
  if (const auto* message = Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get())) {
    reply = std::make_unique<CVoipSignalingMessageV2>(*message);
  }
  // Splits wParam into its upper and lower 16 bits: 0x00050002 arrives as 5 and 2.
  model_.OnRequestReply(static_cast<uint16_t>(notification.wParam >> 16),
                        static_cast<uint16_t>(notification.wParam & 0xFFFF), std::move(reply));
}

// ---- Painting ----

void CHistoryListCtrl::DrawClient(CPainter& dc) {
  MakeFonts();
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, background_);
  skinImages_.DrawSkinImages(dc, *this);
  dc.SetBkMode(EBkMode::kTransparent);
  for (size_t i = 0; i < model_.GetItemCount(); ++i) {
    const int top = model_.RowTop(i);
    // A row whose top is 64 pixels above the client area ends exactly at its edge and is skipped;
    // at 63 pixels its last line of pixels is still painted. Tops grow with the index, so the
    // first row below the area ends the loop.
    if (top + CHistoryListModel::kRowHeight <= client.top) continue;
    if (top >= client.bottom) break;
    DrawRow(dc, i);
  }
}

void CHistoryListCtrl::DrawRow(CPainter& dc, size_t index) {
  const CHistoryListModel::TItem& row = *model_.GetItem(static_cast<int>(index));
  const SRect client = GetClientRect();
  // Keeps the rows out from under the scroll bar while it is enabled.
  const int right = client.right - (scrollBar_.Enabled() ? GetSystemMetric(ESystemMetric::kCxVScroll) : 0);
  const int y = model_.RowTop(index);
  const SRect whole{client.left, y, right, y + CHistoryListModel::kRowHeight};
  const ColorRef text = row.selected ? GetSysColor(ESysColor::kHighlightText) : GetSysColor(ESysColor::kWindowText);
  if (row.selected) dc.FillSolidRect(whole, GetSysColor(ESysColor::kHighlight));
  // Comes after the highlight fill, which would otherwise cover the focus frame.
  if (row.focus) dc.DrawFocusRect(whole);
  auto line = [&](int n) {
    return SRect{client.left + kTextLeft, y + kLineEdges[n], right - kTextRightMargin, y + kLineEdges[n + 1]};
  };
  dc.SetTextColor(text);
  dc.SelectFont(line1Font_);
  dc.DrawText(row.line1, line(0), kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis);
  dc.SelectFont(line2Font_);
  dc.DrawText(row.line2, line(1), kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
  // A negative index means no icon. The upper bound protects the array access, and the icon is
  // drawn into a square of 20 pixels.
  if (row.imageIndex >= 0 && row.imageIndex < kImageSlots) {
    CGdiImage& image = images_[static_cast<size_t>(row.imageIndex)];
    if (image.IsLoaded()) image.DrawInRect(dc.Qt(), SRect{client.left + 5, y + 7, client.left + 25, y + 27});
  }
  // Every painted row gets an entry, even when both of its HTML lines are empty.
  SRowHtml& html = HtmlOf(row.data);
  if (!row.line3.empty()) {
    SRect r = line(2);
    html.line3.DrawText(dc, row.line3, r, kDtSingleLine);
  }
  if (!row.line4.empty()) {
    SRect r = line(3);
    html.line4.DrawText(dc, row.line4, r, kDtSingleLine);
  }
}

}  // namespace Zorv::Views
