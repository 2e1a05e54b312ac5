#include "ui/platform/Keyboard.h"

#include <QGuiApplication>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

bool IsKeyDown(uint32_t key) {
  // The platform's own answer where it keeps one, else the modifiers of the
  // last input event the application saw.
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  switch (key) {
    case kVkShift:
      return held.testFlag(Qt::ShiftModifier);
    case kVkControl:
      return held.testFlag(Qt::ControlModifier);
    case kVkMenu:
      return held.testFlag(Qt::AltModifier);
    default:
      return false;
  }
}

}  // namespace Zorv::Ui
