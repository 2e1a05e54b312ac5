// Painting the contact list: the search band, every row that lies in the
// list area, and what the paint leaves in the rows for the hit tests.
#include <QFontMetrics>
#include <QPainter>
#include <ctime>

#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactRecord.h"
#include "ui/contacts/list/ContactListCtrl.h"
#include "ui/contacts/list/ContactListFonts.h"
#include "ui/platform/Painter.h"

namespace Zorv::Contacts {

using namespace Zorv::Ui;

namespace {

constexpr ColorRef kDropTargetText = Rgb(255, 128, 64);
constexpr ColorRef kMostUsedGroupText = Rgb(0, 128, 0);
constexpr ColorRef kDetailBackground = Rgb(255, 255, 255);
constexpr ColorRef kNumberText = Rgb(0, 0, 255);
constexpr ColorRef kStatisticsText = Rgb(128, 128, 128);
constexpr ColorRef kNoticeText = Rgb(0, 0, 0);
constexpr uint32_t kLineFlags = kDtSingleLine | kDtVCenter | kDtEndEllipsis | kDtNoPrefix;
constexpr int kFoundIndent = 2;
constexpr int kSmallIconSpeedDial = 11;
constexpr int kSmallIconEnvelope = 14;
constexpr int kSmallIconChat = 15;

SRect ToUi(const SListRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Takes seconds since 1970 and gives local time, so 0 reads "Thursday, 01-01-1970 00:00:00" where
// local time is UTC and the locale is English. A time that can't be converted, or a text too long
// for the buffer, gives an empty string.
std::string LocalTimeText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[96];
  return std::strftime(text, sizeof text, "%A, %d-%m-%Y %H:%M:%S", &local) > 0 ? text : "";
}

}  // namespace

// The fonts are made on first use here as well as in OnPaint, so a row can be laid out before the
// first paint.
SRowLayout CContactListCtrl::LayoutContactRow(const TItem* row, const SListRect& line, int indent) {
  if (!fonts_) fonts_ = std::make_unique<SContactListFonts>();
  return LayoutRow(model_, row, line, indent, *fonts_, metrics_);
}

// Cuts the first row of the strip into cells of 16 by 16 until GetCell refuses a column. A strip
// that SetImage refuses gives an empty vector, and DrawCell then draws nothing for any index.
std::vector<CGdiImage> CContactListCtrl::Cells(const CGdiImage& strip) {
  CImageGrid grid;
  std::vector<CGdiImage> cells;
  if (!grid.SetImage(strip, SSize{16, 16})) return cells;
  for (int column = 0;; ++column) {
    CGdiImage cell;
    if (!grid.GetCell(column, 0, cell)) break;
    cells.push_back(cell);
  }
  return cells;
}

// The row's dropTarget flag isn't enough by itself: the colour also goes when the mouse leaves the
// list or the drop isn't allowed, even if the flag is still set.
bool CContactListCtrl::DropColoured(const TItem* row) const {
  return input_.IsDragging() && input_.IsMouseInside() && input_.IsDropAllowed() && row->dropTarget;
}

// Centres the picture: 16 pixels wide in a box of 20, it starts 2 pixels in. A picture larger than
// the box reaches outside it, and an id without a loaded picture draws nothing.
void CContactListCtrl::DrawPicture(CPainter& dc, int id, const SListRect& box) {
  auto it = pictures_.find(id);
  if (it == pictures_.end()) return;
  CGdiImage& picture = it->second;
  picture.DrawAt(dc.Qt(), box.left + (box.Width() - picture.GetWidth()) / 2,
                 box.top + (box.Height() - picture.GetHeight()) / 2);
}

// Callers pass computed indexes, such as the type of a number, without checking them. The range
// test here turns a bad one into no drawing instead of a read past the vector.
void CContactListCtrl::DrawCell(CPainter& dc, std::vector<CGdiImage>& cells, int index, int x, int y) {
  if (index < 0 || static_cast<size_t>(index) >= cells.size()) return;
  cells[static_cast<size_t>(index)].DrawAt(dc.Qt(), x, y);
}

bool CContactListCtrl::OnPaint(CPainter& dc) {
  if (!fonts_) fonts_ = std::make_unique<SContactListFonts>();
  // A waiting layout is applied before the list rectangle and the scroll position are read below,
  // so the rows are painted from the new values.
  if (layoutPending_) ApplyLayout();
  repaintPending_ = false;
  const SRect client = GetClientRect();
  const SListRect list = model_.GetListRect();
  dc.SelectFont(fonts_->normal);
  PaintHeader(dc, client, list);
  dc.FillSolidRect(ToUi(list), background1_);
  // Rows outside what needs painting are passed over (the clip is the
  // invalid part: one row after a change of its look).
  const SRect clip = dc.GetClipBox();
  // Only top and bottom are narrowed. DrawGroup and DrawContact take the left and right edge of
  // their layout from this rectangle, so narrowing those to the clip would change the row layouts
  // and the stored rectangles.
  SListRect area = list;
  area.top = std::max(area.top, clip.top);
  area.bottom = std::min(area.bottom, clip.bottom);
  dc.Qt().save();
  // Keeps a row that is scrolled half out at the top from painting over the header, which is
  // already drawn by now.
  dc.Qt().setClipRect(ToQRect(ToUi(list)), Qt::IntersectClip);
  // The skin's decoration lies behind the rows.
  skinImages_.DrawSkinImages(dc, *this);
  // Scrolling moves the first row above the list. With list.top 40, a scroll position of 100 and
  // rows of 20, drawing starts at -60; the first five rows end at 40 or higher and are passed
  // over, and the sixth starts exactly at 40.
  int position = list.top - model_.GetScrollPos();
  int indent = 0;
  auto draw = [&](const auto& rows) {
    int index = 0;
    for (const auto& row : rows) {
      if (position > area.bottom) break;
      DrawItem(dc, index++, &*row, position, indent, area);
    }
  };
  if (model_.DisplaysTree()) {
    draw(model_.GetTree());
  } else {
    draw(model_.GetFlatList());
  }
  dc.Qt().restore();
  return true;
}

void CContactListCtrl::PaintHeader(CPainter& dc, const SRect& client, const SListRect& list) {
  if (list.top <= 0) return;
  // The search edit covers its part of the band.
  dc.FillSolidRect({client.left, 0, client.right, list.top}, background1_);
  if (model_.GetSearchText().empty()) return;
  // The result line sits below the search box when that is shown, and at the very top of the
  // window otherwise.
  const int top = model_.IsSearchBoxShown() ? CContactListModel::kSearchBoxHeight : 0;
  const QFont previous = dc.SelectFont(fonts_->bold);
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextColor(GetSysColor(ESysColor::kWindowText));
  dc.DrawText(LoadTranslatedString(742, "Found:"),
              SRect{client.left + kFoundIndent, top, client.right, top + CContactListModel::kResultLineHeight},
              kLineFlags);
  dc.SelectFont(previous);
}

// Position and indent are shared by reference through the whole recursion. A row that takes room
// moves position on by its height even when it isn't drawn, so the rows after it keep their
// places. The index counts siblings from 0 in each group, and DrawContact picks the odd or even
// colours by it.
void CContactListCtrl::DrawItem(CPainter& dc, int index, TItem* row, int& position, int& indent,
                                const SListRect& list) {
  if (row->IsGroupKind()) {
    // A most-used group the owner switched off takes no room at all.
    if (row->kind == kItemMostUsedGroup && !row->visible) return;
    // Both comparisons are strict, so a row that ends exactly at list.top or starts exactly at
    // list.bottom isn't drawn.
    if (position + row->GetHeight() > list.top && position < list.bottom) DrawGroup(dc, row, position, indent, list);
    position += row->GetHeight();
    indent += kIndentPerLevel;
    if (row->expanded) {
      int childIndex = 0;
      for (const auto& child : row->children) {
        // Stopping here leaves position short of the group's real end. That does no harm, because
        // the loops further out test the same bottom edge and stop as well.
        if (position > list.bottom) break;
        DrawItem(dc, childIndex++, child.get(), position, indent, list);
      }
    }
    indent -= kIndentPerLevel;
    return;
  }
  if (!row->visible) return;
  const int height = row->GetHeight();
  if (position + height > list.top && position < list.bottom) DrawContact(dc, index, row, position, indent, list);
  position += height;
}

void CContactListCtrl::DrawGroup(CPainter& dc, TItem* row, int position, int indent, const SListRect& list) {
  const SRowLayout layout = LayoutContactRow(row, {list.left, position, list.right, 0}, indent);
  // The old name rectangle has to be copied before StoreRects replaces it; the end of the method
  // compares the two to see whether an open editor must move.
  const SListRect previousName = row->nameRect;
  StoreRects(*row, layout);
  const bool mostUsed = row->kind == kItemMostUsedGroup;
  ColorRef background = background1_;
  ColorRef text = mostUsed ? kMostUsedGroupText : GetSysColor(ESysColor::kWindowText);
  if (row->selected) {
    background = selectedBackground_;
    text = selectedText_;
  }
  const bool drop = DropColoured(row);
  if (drop) text = kDropTargetText;
  dc.SetBkMode(EBkMode::kTransparent);
  if (row->children.empty()) {
    const QFont previous = dc.SelectFont(fonts_->normal);
    dc.SetTextColor(drop ? kDropTargetText : GetSysColor(ESysColor::kGrayText));
    const std::string invitation = mostUsed ? LoadTranslatedString(755, "No information available yet")
                                            : LoadTranslatedString(668, "Drag a contact into this group");
    dc.DrawText(invitation, ToUi(layout.secondLine), kLineFlags);
    dc.SelectFont(previous);
    // In an empty group only the header is filled. The invitation on the second line is already
    // drawn, and a fill of the whole row would paint over it.
    if (row->selected) dc.FillSolidRect(ToUi(layout.header), background);
    if (row->focused) dc.DrawFocusRect(ToUi(layout.header));
  } else {
    if (row->selected) dc.FillSolidRect(ToUi(layout.row), background);
    if (row->focused) dc.DrawFocusRect(ToUi(layout.row));
  }
  // Being open adds 2 and being hot adds 1, so an expanded group under the mouse uses cell 3 and a
  // closed one at rest cell 0. A group without children counts as open.
  const int expander = (row->expanded || row->children.empty() ? 2 : 0) + (row->hot ? 1 : 0);
  DrawCell(dc, expanderIcons_, expander, layout.expander.left, layout.expander.top);
  const QFont previous = dc.SelectFont(fonts_->bold);
  dc.SetTextColor(text);
  dc.DrawText(ShownText(layout.groupText), ToUi(layout.name), kLineFlags);
  dc.SelectFont(previous);
  // The editor isn't moved in the middle of a paint; a posted message asks for it afterwards. The
  // pending flag is shared with DrawContact, so no second message is posted while one is waiting.
  if (row->editing && previousName != row->nameRect && !placeEditorsPending_) {
    placeEditorsPending_ = true;
    PostAppMessage(GetId(), kPlaceEditorsMessage);
  }
}

// Draws a phone, address-book or other contact as a single picture. A user normally gets two in
// the same box, first the online or offline one and then the overlay, and swapping these calls
// would hide the overlay under the base.
void CContactListCtrl::DrawStatus(CPainter& dc, const TItem* row, const SRowLayout& layout) {
  const TItemData& data = *row->data;
  const bool entry = row->kind == kItemMostUsedEntry;
  const SListRect& box = layout.statusBox;
  // Statuses 3 to 6 and 8 have a picture of their own only while reachSummary is set. Without it
  // they are treated like the remaining statuses, and the picture tells just whether there is a
  // callable number. The two approval statuses don't depend on reachSummary.
  auto overlayOf = [&](int32_t status) {
    switch (status) {
      case 3:
      case 8:
        if (data.reachSummary) return 930;
        break;
      case 4:
        if (data.reachSummary) return 926;
        break;
      case 5:
        if (data.reachSummary) return 928;
        break;
      case 6:
        if (data.reachSummary) return 927;
        break;
      case kStatusAwaitingApproval:
      case kStatusAskingApproval:
        return 932;
      default:
        break;
    }
    return data.hasCallableNumber ? 954 : 929;
  };
  switch (data.kind) {
    case kContactPhone:
      DrawPicture(dc, entry ? 954 : 1005, box);
      return;
    case kContactOther:
      DrawPicture(dc, entry ? 954 : 1141, box);
      return;
    case kContactAddressBook:
      DrawPicture(dc, data.CountNumbers() > 0 ? 1004 : 1015, box);
      return;
    case kContactUser:
      if (!entry && EqualFolded(data.entryText, "henn002")) {
        DrawPicture(dc, 954, box);
        DrawPicture(dc, 1056, box);
        return;
      }
      DrawPicture(dc, IsOnlineStatus(data.status) ? 935 : 934, box);
      DrawPicture(dc, overlayOf(data.status), box);
      return;
    default:
      if (entry) DrawPicture(dc, 954, box);
      return;
  }
}

void CContactListCtrl::DrawContact(CPainter& dc, int index, TItem* row, int position, int indent,
                                   const SListRect& list) {
  if (row->data == nullptr) return;
  const TItemData& data = *row->data;
  const SRowLayout layout = LayoutContactRow(row, {list.left, position, list.right, 0}, indent);
  const SListRect previousName = row->nameRect;
  StoreRects(*row, layout);
  const bool odd = index % 2 != 0;
  ColorRef background = odd ? background2_ : background1_;
  ColorRef text = odd ? text2_ : text1_;
  if (row->selected) {
    background = selectedBackground_;
    text = selectedText_;
  }
  if (DropColoured(row)) text = kDropTargetText;
  dc.SetBkMode(EBkMode::kTransparent);
  // Odd rows show the skin's second background when it has one.
  if (row->selected || background != background1_) dc.FillSolidRect(ToUi(layout.row), background);
  if (row->focused) dc.DrawFocusRect(ToUi(layout.row));

  DrawStatus(dc, row, layout);
  if (data.mobileMarker && !layout.mobileMarker.IsEmpty()) {
    auto it = pictures_.find(936);
    if (it != pictures_.end()) it->second.DrawAt(dc.Qt(), layout.mobileMarker.left, layout.mobileMarker.top);
  }
  dc.SetTextColor(text);
  if (!layout.speedDialText.IsEmpty()) {
    DrawCell(dc, smallIcons_, kSmallIconSpeedDial, layout.speedDialMarker.left, layout.speedDialMarker.top);
    dc.DrawText(ShownText(data.speedDialText), ToUi(layout.speedDialText), kLineFlags | kDtRight);
  }
  if (!layout.smsIcon.IsEmpty()) {
    // The envelope picture is preferred and sits 2 pixels lower. When it isn't loaded, the cell
    // from the small icons takes its place.
    auto envelope = pictures_.find(kEnvelopePicture);
    if (envelope != pictures_.end()) {
      envelope->second.DrawAt(dc.Qt(), layout.smsIcon.left, layout.smsIcon.top + 2);
    } else {
      DrawCell(dc, smallIcons_, kSmallIconEnvelope, layout.smsIcon.left, layout.smsIcon.top);
    }
  }
  if (!layout.chatIcon.IsEmpty()) DrawCell(dc, smallIcons_, kSmallIconChat, layout.chatIcon.left, layout.chatIcon.top);
  const QFont previous =
      dc.SelectFont(row->expanded ? fonts_->bold : fonts_->normal);
  dc.DrawText(ShownText(data.displayName), ToUi(layout.name), kLineFlags);
  dc.SelectFont(previous);
  if (row->expanded) {
    // With several rows selected, the open details take the selection colour, so that they don't
    // stand out as a white block within the selection.
    const ColorRef detail = model_.GetSelectedCount() > 1 ? selectedBackground_ : kDetailBackground;
    DrawDetails(dc, row, layout, detail);
  }
  if (row->editing && previousName != row->nameRect && !placeEditorsPending_) {
    placeEditorsPending_ = true;
    PostAppMessage(GetId(), kPlaceEditorsMessage);
  }
}

void CContactListCtrl::DrawDetails(CPainter& dc, const TItem* row, const SRowLayout& layout, ColorRef background) {
  if (layout.detail.IsEmpty()) return;
  const TItemData& data = *row->data;
  dc.FillSolidRect(ToUi(layout.detail), background);
  if (!layout.picture.IsEmpty()) {
    std::string bytes;
    CGdiImage picture;
    // Each step runs only if the one before it succeeded. When the contact has no picture or it
    // can't be read or scaled, the box just keeps the detail background.
    if (LoadContactDisplayPicture(data.userName, bytes) && picture.LoadFromMemory(bytes.data(), bytes.size()) &&
        picture.CropToSquareAndScale(layout.picture.Width(), layout.picture.Height())) {
      picture.DrawAt(dc.Qt(), layout.picture.left, layout.picture.top);
    }
  }
  if (layout.numberCount > 0) {
    const QFont previous = dc.SelectFont(fonts_->underline);
    dc.SetTextColor(kNumberText);
    for (int n = 0; n < layout.numberCount; ++n) {
      // The loop variable counts the places on the screen, while place.slot says which number of
      // the contact is shown there. Numbers and types must be read by slot; reading them by n
      // would show the wrong one wherever the two differ.
      const SNumberPlace& place = layout.numbers[n];
      DrawCell(dc, numberIcons_, 0, place.callIcon.left, place.callIcon.top);
      if (!place.typeIcon.IsEmpty()) {
        DrawCell(dc, numberIcons_, data.numberTypes[place.slot], place.typeIcon.left, place.typeIcon.top);
      }
      dc.DrawText(ShownText(data.numbers[place.slot]), ToUi(place.text), kDtSingleLine | kDtNoPrefix | kDtNoClip);
    }
    dc.SelectFont(previous);
  }
  if (!layout.noNumbersNotice.IsEmpty()) {
    dc.SetTextColor(kNoticeText);
    dc.DrawText(LoadTranslatedString(806,
                                     "There are no phone numbers available for this contact.\r\nPlease use outlook "
                                     "to add phone numbers to this contact."),
                ToUi(layout.noNumbersNotice), kDtCenter | kDtWordBreak | kDtNoPrefix);
  }
  dc.SetTextColor(kStatisticsText);
  constexpr uint32_t kStatisticsFlags = kDtCenter | kDtSingleLine | kDtVCenter | kDtEndEllipsis | kDtNoPrefix;
  if (!layout.callStatistics.IsEmpty()) {
    // The string from LocalTimeText lives until the end of this full expression, so its c_str() is
    // valid during the formatting. A pointer kept from it in a variable would dangle by the next
    // statement.
    dc.DrawText(FormatTranslatedString(753, "Total calls: %u   Last call: %s", data.callCount,
                                       LocalTimeText(data.lastCallTime).c_str()),
                ToUi(layout.callStatistics), kStatisticsFlags);
  }
  if (!layout.smsStatistics.IsEmpty()) {
    dc.DrawText(FormatTranslatedString(761, "Total sms: %u   Last sms: %s", data.smsCount,
                                       LocalTimeText(data.lastSmsTime).c_str()),
                ToUi(layout.smsStatistics), kStatisticsFlags);
  }
}

}  // namespace Zorv::Contacts
