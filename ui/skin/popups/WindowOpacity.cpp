/*
 * Sets window opacity on the platforms whose name is xcb or starts with wayland, and does nothing
 * elsewhere.
 */
#include "ui/skin/popups/WindowOpacity.h"

#include <QGuiApplication>
#include <QWidget>

namespace Zorv::Ui {

bool SupportsWindowOpacity() {
  // Decided once and kept, so the first call must come after the QGuiApplication is set up.
  static const bool supported = [] {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
  }();
  return supported;
}

void SetWindowAlpha(QWidget* window, int alpha) {
  if (window != nullptr && SupportsWindowOpacity()) window->setWindowOpacity(alpha / 255.0);
}

}  // namespace Zorv::Ui
