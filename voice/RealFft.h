// The FFT of real signals, of a power-of-two length len = 2^order, for the
// echo canceller, the noise canceller, the spectral voice-activity detector
// and the correlator.
//
// A forward transform takes the object's input length L <= len of samples,
// pads them with zeros to len and gives the full spectrum of len complex
// bins (the upper half the conjugate mirror of the lower), unscaled unless
// the forward scaling says otherwise. The inverse takes len bins and gives
// the first L samples of the real part of the inverse transform; with the
// usual scaling (kDivideInverseBySize) Inverse(Forward(x)) == x.
//
//   CRealFft fft;
//   fft.Init(9, 320, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize);
//   std::vector<std::complex<float>> spectrum(fft.Size());
//   fft.ForwardPcm(frame, spectrum.data());      // frame: 320 samples
//
// 16-bit input is read as x / 32768 (full scale 1.0). The transforms run on
// kissfft's real FFT; every buffer is allocated by Init, and the transforms
// allocate nothing. One owner thread; no lock.
#pragma once

#include <complex>
#include <cstdint>

#include "voice/SampleBuffer.h"

struct kiss_fftr_state;

namespace Zorv::Voice {

class CRealFft {
 public:
  // Normalisation flags, as the callers pass them: one for the forward
  // transform and one for the inverse.
  static constexpr int kDivideForwardBySize = 1;
  static constexpr int kDivideInverseBySize = 2;
  static constexpr int kDivideBySqrtSize = 4;
  static constexpr int kNoScaling = 8;

  static constexpr int kMinOrder = 1;
  static constexpr int kMaxOrder = 16;

  CRealFft() = default;
  CRealFft(const CRealFft&) = delete;
  CRealFft& operator=(const CRealFft&) = delete;
  ~CRealFft() { Exit(); }

  // Transforms of len = 2^order points (order 1 to 16) taking or giving
  // inputLength (1 to len) samples, with one flag above for each direction.
  // Releases an earlier set-up first. False, and empty, for an argument out
  // of range or when a transform or buffer cannot be made.
  bool Init(int order, int inputLength, int forwardScaling, int inverseScaling);
  void Exit();

  // inputLength samples in, Size() bins out. False when not set up.
  bool ForwardPcm(const int16_t* input, std::complex<float>* spectrum);
  bool ForwardFloat(const float* input, std::complex<float>* spectrum);
  // Size() bins in, inputLength samples out. False when not set up.
  bool Inverse(const std::complex<float>* spectrum, float* output);

  int Order() const { return order_; }
  int Size() const { return size_; }
  int InputLength() const { return inputLength_; }

 private:
  bool Transform(std::complex<float>* spectrum);

  int order_ = 0;
  int size_ = 0;
  int inputLength_ = 0;
  float forwardScale_ = 1;
  float inverseScale_ = 1;
  kiss_fftr_state* forward_ = nullptr;
  kiss_fftr_state* inverse_ = nullptr;
  CSampleBuffer<float> time_;                  // len: the zero-padded input
  CSampleBuffer<std::complex<float>> half_;    // len / 2 + 1: the packed half spectrum
  CSampleBuffer<float> output_;                // len: the inverse's samples
};

}  // namespace Zorv::Voice
