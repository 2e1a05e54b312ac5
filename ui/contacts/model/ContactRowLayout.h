// Where each part of a contact-list row goes when it is drawn, without a
// toolkit: the expander and name of a group, the status box, name, speed
// dial, SMS and chat icons of a contact, and the detail area of an expanded
// one (display picture, the numbers in two columns with their call and
// type icons, a most-used entry's statistics lines).
//
// The window's paint asks LayoutRow for each row it draws and then stores
// the rectangles the hit tests read (StoreRects); text widths come from the
// painter through ITextMeasure.
//
//   SRowLayout layout = LayoutRow(list, row, {0, y, width, 0}, indent, measure, metrics);
//   StoreRects(*row, layout);
//
// Threads: plain functions.
#pragma once

#include <array>
#include <string>

#include "ui/contacts/model/ContactListModel.h"

namespace Zorv::Contacts {

class ITextMeasure {
 public:
  // One line in the normal font.
  virtual int NormalWidth(const std::string& text) = 0;
  // One line in the underlined font of the numbers: width and height.
  virtual SListPoint NumberSize(const std::string& text) = 0;

 protected:
  ~ITextMeasure() = default;
};

struct SRowMetrics {
  int smallIconWidth = 16;
  int smallIconHeight = 16;
  int expanderHeight = 16;
};

inline constexpr int kIndentPerLevel = 20;

struct SNumberPlace {
  int slot = -1;  // which of the ten numbers
  SListRect text;
  SListRect callIcon;
  SListRect typeIcon;  // empty when the number has no type
};

struct SRowLayout {
  SListRect row;
  SListRect header;
  SListRect name;        // where the name text goes
  SListRect editorArea;  // the in-place editor's place
  // Groups.
  SListRect expander;    // top-left of the icon
  SListRect secondLine;  // the empty group's invitation
  std::string groupText;
  // Contacts and most-used entries.
  SListRect statusBox;
  SListRect mobileMarker;  // top-left of the marker
  SListRect speedDialMarker;
  SListRect speedDialText;
  SListRect smsIcon;
  SListRect chatIcon;
  SListRect detail;
  SListRect picture;
  std::array<SNumberPlace, kNumberSlots> numbers;
  int numberCount = 0;
  SListRect noNumbersNotice;  // an address-book contact without numbers
  SListRect callStatistics;
  SListRect smsStatistics;
};

// A name as it may be drawn on one line: control characters (C0, DEL, and
// the C1 range) become blanks, bytes that are no UTF-8 become U+FFFD, and a
// text longer than `maxBytes` is cut at a character (the line elides what
// does not fit anyway; a 10 KB name from the server costs no more than a
// short one).
std::string ShownText(const std::string& text, size_t maxBytes = 512);

// `line` gives the left and right edge and the row's top (its top field).
SRowLayout LayoutRow(const CContactListModel& list, const TItem* row, const SListRect& line, int indent,
                     ITextMeasure& measure, const SRowMetrics& metrics);
// The rectangles the hit tests read, as just drawn.
void StoreRects(TItem& row, const SRowLayout& layout);

}  // namespace Zorv::Contacts
