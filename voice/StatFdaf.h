// The echo canceller of a call: a block frequency-domain adaptive filter
// (overlap-save, one partition) that models the path from the loudspeaker
// to the microphone and subtracts its estimate of the echo.
//
// Each block of B samples (one 20 ms frame) the far-end history of N
// samples is transformed, filtered by the spectrum W, and the last B
// samples of the result are the echo estimate. The step size mu is
// computed per bin from a running estimate P of the filter's misadjustment
// against the error power, mu = P |X|^2 / (|E|^2 + 0.01), at most 0.95, so
// it falls where the error is large against the predicted echo (double
// talk, noise) and rises where the far end is strong and the error small.
// The output is the error with each bin scaled by (1 - mu): residual echo
// is suppressed where the filter is confident. After every adaptation the
// filter is constrained to N / 2 taps (64 ms at both rates).
//
//   CStatFdaf fdaf;
//   fdaf.Init(16000, 320, 2048);
//   const float* estimate;
//   fdaf.Process(far, mic, out, true, &estimate);   // per frame, -1..1
//
// Samples are floats in -1..1 (the thresholds assume that). The microphone
// thread runs Process, Reset and Shift; GetTaps may come from any thread:
// the taps of the last adaptation are written and copied under the
// object's own lock, so a copy always holds one adaptation's taps. Init
// allocates, nothing else does.
#pragma once

#include <complex>
#include <cstdint>
#include <mutex>

#include "voice/RealFft.h"
#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CStatFdaf {
 public:
  static constexpr float kFastGrowth = 0.22f;
  static constexpr float kSlowGrowth = 0.01f;
  static constexpr int kSettleBlocks = 175;
  static constexpr float kFarPowerThreshold = 0.01f;
  static constexpr float kRegulariser = 0.01f;
  static constexpr float kInitialP = 0.1f;
  static constexpr float kMaxStep = 0.95f;
  // A block counts towards settling when more bins than this adapted.
  static constexpr int kSettleBins = 20;

  CStatFdaf() = default;
  ~CStatFdaf() { Release(); }
  CStatFdaf(const CStatFdaf&) = delete;
  CStatFdaf& operator=(const CStatFdaf&) = delete;

  // Blocks of `blockLength` samples, transforms of `fftLength` (a power of
  // two, at least twice the block). False, traced, when memory lacks or the
  // lengths do not fit.
  bool Init(int rate, int blockLength, int fftLength);
  void Release();
  bool IsInitialised() const { return initialised_; }

  // One block: far end `x`, microphone `y`, `out` the echo-free output (B
  // samples each). `estimate`, when given, receives the address of the B
  // samples of echo estimate (valid until the next call). True when the
  // filter adapted in at least one bin.
  bool Process(const float* x, const float* y, float* out, bool adapt, const float** estimate);
  // Forgets the filter: W = 0, P = 0.1, the settle count 0.
  void Reset();
  // Moves the modelled echo path by `d` samples (positive: the echo comes
  // later). |d| >= N / 2 resets the filter and gives false.
  bool Shift(int d);
  // Copies min(maximum, N / 2) leading taps of the last adaptation.
  void GetTaps(float* destination, int maximum, int& count);

  int BlockLength() const { return block_; }
  int FftLength() const { return n_; }
  int Bins() const { return bins_; }
  int AdaptedBlocks() const { return adaptedBlocks_; }
  // Per-bin state, for tests.
  float Step(int k) const { return mu_[k]; }
  float StepControl(int k) const { return p_[k]; }
  std::complex<float> Filter(int k) const { return w_[k]; }

 private:
  void CompleteSpectrum(std::complex<float>* spectrum) const;
  void Constrain();

  bool initialised_ = false;
  int rate_ = 0;
  int block_ = 0;
  int n_ = 0;
  int bins_ = 0;
  int adaptedBlocks_ = 0;
  CRealFft fft_;
  CSampleBuffer<float> pe_, mu_, muPrevious_, px_, q_, p_;  // bins_
  CSampleBuffer<float> far_, estimate_, error_, taps_;       // n_
  CSampleBuffer<std::complex<float>> x_, work_, gradient_, w_;  // n_ + 1
  std::mutex tapsLock_;  // leading_
  CSampleBuffer<float> leading_;  // n_ / 2: the taps of the last adaptation
};

}  // namespace Zorv::Voice
