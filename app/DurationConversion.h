// Durations of the legacy signalling messages ({unit, value} pairs) turned
// into another unit, as the engine-event handling shows them in minutes.
//
//   SLegacyInterval left = element.interval;        // {3 Seconds, 119}
//   if (ConvertDuration(left, kDurationMinutes)) ... // {4 Minutes, 1}
//
// Plain function; any thread.
#pragma once

#include <cstdint>

#include "signalling/SignalingElements.h"

namespace Zorv::App {

// The unit codes of a duration (0 is "Unspecified" and never converts).
inline constexpr int32_t kDurationNanoSeconds = 1;
inline constexpr int32_t kDurationMilliseconds = 2;
inline constexpr int32_t kDurationSeconds = 3;
inline constexpr int32_t kDurationMinutes = 4;
inline constexpr int32_t kDurationHours = 5;

// True when the pair was rescaled (its unit is then `target`); false leaves
// it as it was: a unit outside 1 to 5, or between hours and the smallest
// unit. Division truncates; multiplication keeps the low 32 bits.
bool ConvertDuration(SLegacyInterval& duration, int32_t target);

}  // namespace Zorv::App
