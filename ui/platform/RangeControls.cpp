/*
 * Resolves a window id to its widget and then tries the Qt classes that have a range, so one call
 * serves progress bars, sliders and scroll bars.
 */
#include "ui/platform/RangeControls.h"

#include <QProgressBar>
#include <QAbstractSlider>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

bool SetRangeOf(WindowId window, int minimum, int maximum) {
  QWidget* widget = WidgetOf(window);
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    // Set the range before the position: QProgressBar ignores a value outside its range, while
    // QAbstractSlider clamps it.
    bar->setRange(minimum, maximum);
    return true;
  }
  if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    slider->setRange(minimum, maximum);
    return true;
  }
  return false;
}

bool SetPosOf(WindowId window, int position) {
  QWidget* widget = WidgetOf(window);
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    bar->setValue(position);
    return true;
  }
  if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    slider->setValue(position);
    return true;
  }
  return false;
}

int GetPosOf(WindowId window) {
  QWidget* widget = WidgetOf(window);
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) return bar->value();
  if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) return slider->value();
  // 0 can also be a real position, so callers can't use it to detect another class.
  return 0;
}

}  // namespace Zorv::Ui

namespace Zorv::Ui {

bool SetPageOf(WindowId window, int page) {
  auto* slider = qobject_cast<QAbstractSlider*>(WidgetOf(window));
  if (slider == nullptr) return false;
  slider->setPageStep(page);
  return true;
}

}  // namespace Zorv::Ui
