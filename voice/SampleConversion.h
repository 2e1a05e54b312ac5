// Conversions between the voice path's sample forms, with the rounding and
// saturation that every signal-processing object uses:
//   - 16-bit PCM to float: x / 32768 (full scale is 1.0);
//   - float to 16-bit PCM: x * 32768 rounded to the nearest integer (ties
//     to even) and saturated to -32768..32767;
//   - a computed value to 16 bits: rounded or truncated, always saturated,
//     never wrapped. NaN becomes 0.
#pragma once

#include <cstdint>

namespace Zorv::Voice {

inline int16_t SaturateToPcm(double value) {
  if (!(value > -32768.0)) return value != value ? 0 : -32768;  // NaN gives 0
  if (value >= 32767.0) return 32767;
  return static_cast<int16_t>(value);
}

// Nearest integer, ties to even, saturated. Adding and taking away 1.5 * 2^52
// rounds in the FPU's default mode without a library call, so that the loops
// that call it stay vectorisable.
inline int16_t RoundToPcm(double value) {
  if (value != value) return 0;
  value = value < -32768.0 ? -32768.0 : (value > 32767.0 ? 32767.0 : value);
  constexpr double kRound = 6755399441055744.0;
  return static_cast<int16_t>((value + kRound) - kRound);
}

// Towards zero, saturated.
inline int16_t TruncateToPcm(double value) { return SaturateToPcm(value); }

inline float PcmToFloat(int16_t sample) { return static_cast<float>(sample) * (1.0f / 32768.0f); }

inline int16_t FloatToPcm(float sample) { return RoundToPcm(static_cast<double>(sample) * 32768.0); }

}  // namespace Zorv::Voice
