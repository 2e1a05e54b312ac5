// The selection of an edit control ("Edit", single- or multi-line) by
// window id, in the terms of its text as the window layer hands it out:
// UTF-8 with "\r\n" between lines, positions counted in bytes of that text.
//
//   CEditControl values(GetItem(1446));
//   values.SetSel(5, 9);          // the second line of "Anna\r\nBerg"
//   int start = 0, end = 0;
//   values.GetSel(start, end);
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

class CEditControl {
 public:
  explicit CEditControl(WindowId window = kNoWindow) : id_(window) {}
  WindowId GetId() const { return id_; }
  bool IsValid() const;

  // The selected part; start == end is the caret alone. False without an edit.
  bool GetSel(int& start, int& end) const;
  // Selects from `start` to `end` (-1: to the end) and puts the caret at
  // `end`; `start` -1 selects nothing.
  bool SetSel(int start, int end);
  bool SelectAll() { return SetSel(0, -1); }
  // At most `characters` characters may be typed in.
  bool SetLimitText(int characters);
  bool IsReadOnly() const;

 private:
  WindowId id_;
};

}  // namespace Zorv::Ui
