// Cross-correlation of two 16-bit segments of n samples by FFT, for the
// packet stretcher's search of the best overlap:
//
//   out[k] = sum over j of a[j] * b[j + k] / 32768^2,  k = 0 .. n - 1
//
// (b read as 0 beyond its n samples). The transform length is the power of
// two at or above 2n, so that no lag wraps around: one forward transform of
// each segment and one inverse per call. Init allocates; Correlate does not.
// One owner thread; no lock.
#pragma once

#include <complex>
#include <cstdint>

#include "voice/RealFft.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CFftCorrelator {
 public:
  CFftCorrelator() = default;
  CFftCorrelator(const CFftCorrelator&) = delete;
  CFftCorrelator& operator=(const CFftCorrelator&) = delete;
  ~CFftCorrelator() { Exit(); }

  // Segments of n samples (1 to 32768); releases an earlier set-up first.
  // False, and empty, when n is out of range or memory lacks.
  bool Init(int n);
  void Exit();
  // n lags of the reference `a` against the candidates `b`; false when not
  // set up.
  bool Correlate(const int16_t* a, const int16_t* b, float* out);

  int SegmentLength() const { return n_; }
  int TransformLength() const { return fft_.Size(); }

 private:
  static constexpr int kMaxSegment = 1 << 15;

  int n_ = 0;
  CRealFft fft_;
  CSampleBuffer<std::complex<float>> a_;  // len
  CSampleBuffer<std::complex<float>> b_;  // len
};

}  // namespace Zorv::Voice
