// A window's id: how every part of the program names a window.
//
// Ids are handed out by this layer when a window is made (or when a widget
// is first registered) and are never handed out again, so an id that
// outlived its window names nothing: IsWindow answers false and a message
// posted to it is dropped with its payload. 0 names no window.
#pragma once

#include <cstdint>

namespace Zorv::Ui {

using WindowId = uintptr_t;
inline constexpr WindowId kNoWindow = 0;

}  // namespace Zorv::Ui
