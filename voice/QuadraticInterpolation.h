// The value at t of the parabola through (i - 2, y0), (i - 1, y1), (i, y2),
// with d = t - i in (-1, 0]: both device resamplers interpolate with it.
// The parabola can overshoot full scale between two loud samples; the value
// is truncated towards zero and saturated, never wrapped.
#pragma once

#include <cstdint>

#include "voice/SampleConversion.h"

namespace Zorv::Voice {

inline int16_t QuadraticAt(double d, int16_t y0, int16_t y1, int16_t y2) {
  const double d0 = d + 2, d1 = d + 1, d2 = d;
  return TruncateToPcm(d1 * d2 * y0 * 0.5 - d0 * d2 * y1 + d0 * d1 * y2 * 0.5);
}

}  // namespace Zorv::Voice
