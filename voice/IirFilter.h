// A direct-form IIR filter of order N on float samples, one sample at a
// time: the microphone capture smooths its buffer intervals with one, the
// play-rate estimate its rates.
//
//   y[n] = (b0 x[n] + ... + bN x[n-N] - a1 y[n-1] - ... - aN y[n-N]) / a0
//
// Taps come as b0..bN followed by a0..aN (2 (N + 1) floats). The filter
// keeps N delay values (transposed direct form II) that a caller may read
// and preset, so that an estimate restarts from a known value instead of
// from zero. The arithmetic is in double precision: the filtered values are
// often large (times in milliseconds) and the poles of a smoothing filter
// lie close to 1. One owner thread; no lock.
#pragma once

#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CIirFilter {
 public:
  static constexpr int kMaxOrder = 64;

  CIirFilter() = default;
  CIirFilter(const CIirFilter&) = delete;
  CIirFilter& operator=(const CIirFilter&) = delete;
  ~CIirFilter() { Exit(); }

  // Order 1 to kMaxOrder, a0 not zero; releases an earlier set-up first.
  // The delay line starts at zero. False, and empty, otherwise.
  bool Init(const float* taps, int order);
  void Exit();

  // Writes the N delay values; null writes zeros. Nothing when not set up.
  void SetDelayLine(const float* values);
  // Reads the N delay values. Nothing when not set up.
  void GetDelayLine(float* values) const;
  // Filters one sample. y = x when not set up.
  void FilterOne(float x, float* y);

  int Order() const { return order_; }

 private:
  int order_ = 0;
  CSampleBuffer<double> b_;      // N + 1, divided by a0
  CSampleBuffer<double> a_;      // N + 1, divided by a0 (a_[0] = 1)
  CSampleBuffer<double> delay_;  // N
};

}  // namespace Zorv::Voice
