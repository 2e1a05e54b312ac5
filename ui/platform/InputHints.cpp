/*
 * Reads and sets hints on widgets found by window id, and maps the focused widget back to an id.
 * Cue banners go through LineEditOf, which finds the text field behind the id, while tooltips go
 * on the widget itself. An id without a fitting widget yields false or an empty string.
 */
#include "ui/platform/InputHints.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "ui/platform/Window.h"

namespace Zorv::Ui {
namespace {

QLineEdit* LineEditOf(WindowId window) {
  QWidget* widget = WidgetOf(window);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit;
  // Null for a combo box that is not editable, so SetCueBanner returns false there.
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit();
  return nullptr;
}

}  // namespace

bool SetCueBanner(WindowId window, const std::string& text) {
  QLineEdit* edit = LineEditOf(window);
  if (edit == nullptr) return false;
  edit->setPlaceholderText(QString::fromStdString(text));
  return true;
}

std::string GetCueBanner(WindowId window) {
  const QLineEdit* edit = LineEditOf(window);
  return edit != nullptr ? edit->placeholderText().toStdString() : std::string();
}

bool SetToolTip(WindowId window, const std::string& text) {
  QWidget* widget = WidgetOf(window);
  if (widget == nullptr) return false;
  widget->setToolTip(QString::fromStdString(text));
  return true;
}

std::string GetToolTip(WindowId window) {
  const QWidget* widget = WidgetOf(window);
  return widget != nullptr ? widget->toolTip().toStdString() : std::string();
}

WindowId GetFocusWindow() {
  // Focus may sit on an inner widget without an id, so the walk climbs to the nearest ancestor
  // that has one.
  for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
    if (const WindowId id = IdOf(widget); id != kNoWindow) return id;
  }
  return kNoWindow;
}

}  // namespace Zorv::Ui
