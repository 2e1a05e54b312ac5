// A cascade of second-order sections over 16-bit samples, in place: the pass
// filter of every sample-rate conversion runs one (five sections).
//
// Each section has six taps b0, b1, b2, a0, a1, a2 (divided by a0):
//
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
//
// The sections run one after the other in double precision, without
// rounding between them (poles near the unit circle, as a 4 kHz low-pass at
// 192 kHz has, need it); only the cascade's output is rounded to the
// nearest integer and saturated to 16 bits. The delay lines carry over from
// call to call. One owner thread; no lock.
#pragma once

#include <cstdint>

#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CBiquadFilter16 {
 public:
  static constexpr int kTapsPerSection = 6;
  static constexpr int kMaxSections = 32;

  CBiquadFilter16() = default;
  CBiquadFilter16(const CBiquadFilter16&) = delete;
  CBiquadFilter16& operator=(const CBiquadFilter16&) = delete;
  ~CBiquadFilter16() { Exit(); }

  // 6 taps for each of 1 to kMaxSections sections, no a0 zero; releases an
  // earlier set-up first, starts with zero delay lines. False, and empty,
  // otherwise.
  bool Init(const float* taps, int sections);
  void Exit();
  // Zero delay lines, the taps kept.
  void ClearDelayLines();

  // Filters `count` samples in place. Nothing when not set up.
  void Filter(int16_t* samples, int count) { Filter(samples, count, 1.0); }
  // The same with the output multiplied by `gain` before rounding: an
  // up-sampler restores the level that its inserted zeros took without
  // rounding twice.
  void Filter(int16_t* samples, int count, double gain);

  int Sections() const { return sections_; }

 private:
  int sections_ = 0;
  CSampleBuffer<double> state_;
  double* taps_ = nullptr;  // b0, b1, b2, a1, a2 of each section
  double* z1_ = nullptr;    // the delay lines (transposed direct form II)
  double* z2_ = nullptr;
};

}  // namespace Zorv::Voice
