/*
 * Computes the rectangles of one list row and hands those the mouse needs back to the row.
 * LayoutRow fixes the row and header first, because the group and contact layouts read layout.row,
 * and then takes one of the two paths. Rectangles that do not apply keep their empty default,
 * which is how a missing icon or line is told. Numbers are packed in drawing order, each with its
 * original slot, and StoreRects uses that slot to put them back in the order of the contact's
 * data. ShownText stands apart and only prepares text for drawing.
 */
#include "ui/contacts/model/ContactRowLayout.h"

#include <algorithm>
#include <cstdio>

namespace Zorv::Contacts {

namespace {

constexpr int kGroupNameIndent = 22;
constexpr int kContactNameIndent = 28;
constexpr int kSpeedDialMarkerWidth = 16;
constexpr int kSmsIconWidth = 18;
constexpr int kContactChatIconWidth = 17;
constexpr int kEntryChatIconWidth = 16;
constexpr int kMobileMarkerWidth = 6;
constexpr int kMobileMarkerHeight = 12;
constexpr int kPictureSize = 48;
constexpr int kNumberRowStep = 19;
constexpr int kCallIconFrom = 30;
constexpr int kCallIconTo = 14;
constexpr int kStatisticsMarginX = 10;
constexpr int kStatisticsMarginY = 2;

// Takes `rect` by value, so the caller's rectangle stays as it is. Each margin counts on both
// sides: dx 2 makes the result 4 narrower. Nothing is clamped, so a rectangle smaller than its
// margins comes out with its edges crossed.
SListRect Shrunk(SListRect rect, int dx, int dy) {
  rect.left += dx;
  rect.right -= dx;
  rect.top += dy;
  rect.bottom -= dy;
  return rect;
}

// Needs layout.row to be set. The name, its editor and the second line share one left edge,
// kGroupNameIndent past the indent, so they line up.
void LayoutGroup(const CContactListModel& list, const TItem* row, int indent, const SRowMetrics& metrics,
                 SRowLayout& layout) {
  const SListRect& r = layout.row;
  if (row->children.empty()) layout.secondLine = {r.left + indent + kGroupNameIndent, r.top + kLineHeight, r.right, r.bottom};
  // Centres the expander in the first line; with a line of 18 and an icon of 16 it starts 1 below
  // the top.
  const int iconTop = r.top + (kLineHeight - metrics.expanderHeight) / 2;
  layout.expander = {r.left + indent + 2, iconTop, r.left + indent + 2 + metrics.smallIconWidth,
                     iconTop + metrics.expanderHeight};
  layout.name = {r.left + indent + kGroupNameIndent, r.top + 1, r.right - 2, r.top + kLineHeight - 1};
  layout.editorArea = {layout.name.left, layout.name.top, layout.name.right, r.top + kLineHeight};
  layout.groupText = list.GetDisplayName(row);
  int total = 0;
  int online = 0;
  list.CountContacts(row, total, online);
  // A group without contacts shows its bare name. Two ints of at most 11 characters and the 8
  // fixed ones make 30, so the text fits `counts` with its terminator.
  if (total > 0) {
    char counts[48];
    std::snprintf(counts, sizeof counts, " ( %d / %d )", online, total);
    layout.groupText += counts;
  }
}

// Fills two columns row by row. With a detail area from 2 to 302 the column is 100, so the numbers
// start at x 100, 200, then 100 again 19 lower. The icons go to the left of x, inside the space
// before each number.
void LayoutNumbers(const TItemData& data, ITextMeasure& measure, SRowLayout& layout) {
  const SListRect& detail = layout.detail;
  const int column = detail.Width() / 3;
  for (int slot = 0; slot < kNumberSlots; ++slot) {
    const std::string& number = data.numbers[slot];
    if (number.empty()) continue;
    // numberCount is also the write index: empty slots leave no gap on screen, so n and slot
    // differ as soon as one is skipped.
    const int n = layout.numberCount++;
    const SListPoint size = measure.NumberSize(number);
    const int x = ((n % 2) + 1) * column;
    const int y = detail.top + 2 + kNumberRowStep * (n / 2);
    SNumberPlace& place = layout.numbers[n];
    place.slot = slot;
    place.text = {x, y, x + size.x, y + size.y};
    // The call icon spans x - 30 to x - 14 and the type icon the 14 from there to x, so the two
    // touch without overlapping.
    place.callIcon = {x - kCallIconFrom, y, x - kCallIconTo, y + size.y};
    if (data.numberTypes[slot] != -1) place.typeIcon = {x - kCallIconTo, y, x, y + size.y};
  }
}

// Both strips end at the same bottom edge and differ in their top: for a detail bottom of 178,
// `upper` is 130 to 176 and `lower` 160 to 176. Calls go above messages when there are both; a
// single kind takes the lower strip.
void LayoutStatistics(const TItemData& data, SRowLayout& layout) {
  const SListRect& d = layout.detail;
  const SListRect upper = Shrunk({d.left, d.bottom - 50, d.right, d.bottom}, kStatisticsMarginX, kStatisticsMarginY);
  const SListRect lower = Shrunk({d.left, d.bottom - 20, d.right, d.bottom}, kStatisticsMarginX, kStatisticsMarginY);
  if (data.callCount > 0 && data.smsCount > 0) {
    layout.callStatistics = upper;
    layout.smsStatistics = lower;
  } else if (data.smsCount > 0) {
    layout.smsStatistics = lower;
  } else if (data.callCount > 0) {
    layout.callStatistics = lower;
  }
}

// Needs row->data and a filled layout.row. The first line is shared out from the right: speed
// dial, SMS icon and chat icon each cut their width off `name`, and the name gets what is left.
// Changing the order of these blocks moves the icons.
void LayoutContact(const TItem* row, int indent, ITextMeasure& measure, const SRowMetrics& metrics,
                   SRowLayout& layout) {
  const TItemData& data = *row->data;
  const SListRect& r = layout.row;
  const bool entry = row->kind == kItemMostUsedEntry;
  layout.statusBox = {r.left + indent + 2, r.top, r.left + indent + 18, r.top + kLineHeight};
  if (data.mobileMarker) {
    const int x = r.left + indent + 2 + metrics.smallIconWidth + 1;
    const int y = r.top + (kLineHeight - metrics.smallIconHeight) / 2 + 2;
    layout.mobileMarker = {x, y, x + kMobileMarkerWidth, y + kMobileMarkerHeight};
  }
  SListRect name{r.left + indent + kContactNameIndent, r.top + 1, r.right - 2, r.top + kLineHeight - 1};
  if (!data.speedDialText.empty()) {
    const int width = measure.NormalWidth(data.speedDialText);
    layout.speedDialText = {name.right - width, name.top, name.right, name.bottom};
    layout.speedDialMarker = {name.right - width - kSpeedDialMarkerWidth, name.top, name.right - width, name.bottom};
    name.right -= width + kSpeedDialMarkerWidth;
  }
  if (data.hasMobile) {
    layout.smsIcon = {name.right - kSmsIconWidth, name.top, name.right, name.bottom};
    name.right -= kSmsIconWidth;
  }
  if (data.canChat) {
    const int width = entry ? kEntryChatIconWidth : kContactChatIconWidth;
    layout.chatIcon = {name.right - width, name.top, name.right, name.bottom};
    name.right -= width;
  }
  layout.name = name;
  // Taken after the icons have narrowed `name`, so the editor does not cover them. It reaches
  // below the first line; telephone contacts get 18 more for their fourth line, the company.
  layout.editorArea = {name.left, name.top, name.right, r.top + (data.kind == kContactPhone ? 62 : 44)};
  if (!row->expanded) return;
  layout.detail = Shrunk({r.left, r.top + kLineHeight, r.right, r.bottom}, 2, 2);
  if (layout.detail.IsEmpty()) return;
  if (data.kind == kContactUser) {
    layout.picture = {layout.detail.left + 8, layout.detail.top + 4, layout.detail.left + 8 + kPictureSize,
                      layout.detail.top + 4 + kPictureSize};
  }
  // While approval is pending a contact's numbers are held back, but a most-used entry still shows
  // them.
  const bool pending = data.status == kStatusAwaitingApproval || data.status == kStatusAskingApproval;
  if (data.CountNumbers() > 0 && (entry || !pending)) {
    LayoutNumbers(data, measure, layout);
  } else if (data.kind == kContactAddressBook && data.CountNumbers() == 0) {
    layout.noNumbersNotice = layout.detail;
    layout.noNumbersNotice.Offset(0, 10);
  }
  if (entry) LayoutStatistics(data, layout);
}

// The length of the UTF-8 sequence at `i`, 0 when it is malformed.
size_t SequenceLength(const std::string& text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  // The smallest code point that needs this many bytes; a lower result means an overlong form,
  // such as C0 80 for zero.
  uint32_t min = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
  // 4. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Surrogates are well formed by their bits but not allowed in UTF-8, so they need their own
  // test.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string ShownText(const std::string& text, size_t maxBytes) {
  std::string shown;
  shown.reserve(std::min(text.size(), maxBytes));
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    std::string piece;
    if (length == 0) {
      piece = "\xef\xbf\xbd";  // U+FFFD
      // Skips one byte only, so reading resumes at the next possible lead byte; a malformed
      // sequence may give several U+FFFD.
      ++i;
    } else {
      piece = text.substr(i, length);
      const auto c = static_cast<unsigned char>(piece[0]);
      // U+0080 to U+009F are written C2 80 to C2 9F; from C2 A0 on the characters are printable
      // and stay.
      const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(piece[1]) < 0xA0;
      if (c < 0x20 || c == 0x7F || c1) piece = " ";
      i += length;
    }
    // Measures the output, not the input, since one bad byte grows to three. Stopping before a
    // piece that does not fit keeps characters whole and ends the work on a long text early.
    if (shown.size() + piece.size() > maxBytes) break;
    shown += piece;
  }
  return shown;
}

// line.bottom is not read; the height comes from the row itself. A null row gives an empty layout,
// and a contact row without data gets only its row and header.
SRowLayout LayoutRow(const CContactListModel& list, const TItem* row, const SListRect& line, int indent,
                     ITextMeasure& measure, const SRowMetrics& metrics) {
  SRowLayout layout;
  if (row == nullptr) return layout;
  layout.row = {line.left, line.top, line.right, line.top + row->GetHeight()};
  layout.header = {line.left, line.top, line.right, line.top + kLineHeight};
  if (row->IsGroupKind()) {
    LayoutGroup(list, row, indent, metrics, layout);
  } else if (row->data != nullptr) {
    LayoutContact(row, indent, measure, metrics, layout);
  }
  return layout;
}

void StoreRects(TItem& row, const SRowLayout& layout) {
  row.headerRect = layout.header;
  // nameRect takes the editor's area, which is taller than the drawn name of a contact.
  row.nameRect = layout.editorArea;
  row.smsIconRect = layout.smsIcon;
  row.chatIconRect = layout.chatIcon;
  // Without this the rectangles of numbers drawn earlier would still answer the mouse after the
  // row was collapsed.
  if (layout.numberCount == 0) {
    row.ClearDetailRects();
    return;
  }
  TDetailRects& detail = row.Detail();
  // Starts from empty rectangles, so a slot that had a number at the last paint but has none now
  // does not keep its old place.
  detail = TDetailRects{};
  for (int n = 0; n < layout.numberCount; ++n) {
    const SNumberPlace& place = layout.numbers[n];
    detail.numbers[place.slot] = place.text;
    detail.callIcons[place.slot] = place.callIcon;
  }
}

}  // namespace Zorv::Contacts
