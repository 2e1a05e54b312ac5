// The keyboard's state at this moment, for controls that change what they do
// while a modifier is held (a number field returns the number as typed while
// Shift is down).
//
//   if (IsKeyDown(kVkShift)) return typed;
//
// Answers for the modifier keys kVkShift, kVkControl and kVkMenu (Alt); any
// other key reads as up. GUI thread only.
#pragma once

#include <cstdint>

namespace Zorv::Ui {

bool IsKeyDown(uint32_t key);

}  // namespace Zorv::Ui
