/*
 * Keeps a child scroll bar in step with a list: SetRange stores whether the bar is wanted, and
 * Place, which has to be called afterwards, puts it at the right edge and shows or hides it.
 */
#include "ui/platform/ListScrollBar.h"

#include <algorithm>

#include "ui/platform/Application.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/WindowClass.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Ui {

void CListScrollBar::Create(WindowId list, int controlId) {
  SControlInfo info;
  info.className = "ScrollBar";
  info.style = kRangeVertical;
  info.controlId = controlId;
  bar_ = CreateControlWindow(info, SRect{}, list);
  if (bar_ != kNoWindow) window_.SubclassItem(controlId, list);
  window_.Show(false);
}

int CListScrollBar::RowsWidth(const SRect& client) const {
  const int bar = enabled_ ? GetSystemMetric(ESystemMetric::kCxVScroll) : 0;
  return std::max(0, client.Width() - bar);
}

void CListScrollBar::Place(const SRect& client, int position) {
  if (bar_ == kNoWindow) return;
  const int width = GetSystemMetric(ESystemMetric::kCxVScroll);
  window_.MoveWindow(SRect{client.right - width, client.top, client.right, client.bottom});
  window_.Show(enabled_);
  SetPosOf(bar_, position);
}

bool CListScrollBar::SetRange(int maximum, int page, bool enabled) {
  // With positions up to 99 and a page of 20 the bar runs from 0 to 80, where the page covers 80
  // to 99; a page larger than the list gives 0.
  SetRangeOf(bar_, 0, std::max(0, maximum - page + 1));
  SetPageOf(bar_, page);
  if (enabled == enabled_) return false;
  enabled_ = enabled;
  return true;
}

void CListScrollBar::SetPosition(int position) { SetPosOf(bar_, position); }

}  // namespace Zorv::Ui
