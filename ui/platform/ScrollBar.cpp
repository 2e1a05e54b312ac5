/*
 * Maps the range, page and position of scrolling code onto a QScrollBar, whose maximum is the last
 * position instead of the end of the content. Both setters block the bar's signals, so a value set
 * by the program is not taken for a user's request.
 */
#include "ui/platform/ScrollBar.h"

#include <QScrollBar>
#include <algorithm>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

namespace {
QScrollBar* BarOf(WindowId bar) { return qobject_cast<QScrollBar*>(WidgetOf(bar)); }
}  // namespace

bool SetScrollInfoOf(WindowId id, const SScrollInfo& info) {
  QScrollBar* bar = BarOf(id);
  if (bar == nullptr) return false;
  const int page = std::max(0, info.page);
  // A page of 0 counts as 1; content shorter than the page leaves the minimum as the only
  // position.
  const int last = std::max(info.minimum, info.maximum - std::max(page, 1) + 1);
  const bool blocked = bar->blockSignals(true);
  bar->setRange(info.minimum, last);
  bar->setPageStep(std::max(page, 1));
  bar->setValue(std::clamp(info.position, info.minimum, last));
  bar->blockSignals(blocked);
  return true;
}

SScrollInfo GetScrollInfoOf(WindowId id) {
  QScrollBar* bar = BarOf(id);
  if (bar == nullptr) return {};
  return {bar->minimum(), bar->maximum() + bar->pageStep() - 1, bar->pageStep(), bar->value()};
}

bool SetScrollPosOf(WindowId id, int position) {
  QScrollBar* bar = BarOf(id);
  if (bar == nullptr) return false;
  const bool blocked = bar->blockSignals(true);
  bar->setValue(position);
  bar->blockSignals(blocked);
  return true;
}

}  // namespace Zorv::Ui
