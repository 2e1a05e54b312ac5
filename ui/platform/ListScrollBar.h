// CListScrollBar: the vertical scroll bar along the right edge of an
// owner-drawn list. A child control of the list, shown only while the list
// scrolls; the list's range runs to its last pixel, while the bar's handle
// stands for a page, so the bar's positions end one page earlier.
#pragma once

#include "ui/platform/Geometry.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CListScrollBar {
 public:
  // Makes the bar, hidden, as child `controlId` of `list`.
  void Create(WindowId list, int controlId);
  WindowId Id() const { return bar_; }
  bool Enabled() const { return enabled_; }
  // The rows' width in `client` beside the bar.
  int RowsWidth(const SRect& client) const;
  // Along the right edge of `client`, shown while enabled, at `position`.
  void Place(const SRect& client, int position);
  // The list's range and page; true when the bar came or went (the rows'
  // width changed with it).
  bool SetRange(int maximum, int page, bool enabled);
  void SetPosition(int position);

 private:
  WindowId bar_ = kNoWindow;
  CWindow window_;
  bool enabled_ = false;
};

}  // namespace Zorv::Ui
