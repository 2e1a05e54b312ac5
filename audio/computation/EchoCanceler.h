// The echo control of a call's microphone path: the echo canceller
// (CStatFdaf), a voice-activity detector on each side to tell who is
// talking, the drift estimator that refines the speaker resampling factor
// from the canceller's error, and the noise canceller on the result.
//
// The audio computation owns one and runs it on every frame that passes
// through the echo path (its microphone thread). The freeze and noise
// switches may be set from a control thread and take effect from the next
// frame; GetTaps may be called from any thread.
#pragma once

#include <atomic>

#include "voice/DriftEstimator.h"
#include "voice/IppNoiseCanceller.h"
#include "voice/VoiceActivityDetector.h"
#include "voice/StatFdaf.h"

namespace Zorv::Audio {

// Beside the canceller: a spectral estimator that is set up and released
// with it. Nothing reads it per frame; it keeps its buffers ready.
class CSpectralEstimator {
 public:
  ~CSpectralEstimator() { Release(); }
  bool Init(int frameLength, int overlap, float a, float b, float c);
  void Release();
  bool IsInitialised() const { return initialised_; }

 private:
  bool initialised_ = false;
  Voice::CSampleBuffer<float> spectra_[6];
  Voice::CSampleBuffer<std::complex<float>> spectrum_;
  Voice::CSampleBuffer<float> bufferA_, bufferB_, frame_, window_;
  Voice::CRealFft fft_;
};

class CEchoCanceler {
 public:
  struct SLevels {
    float micPower = -100, micPeak = -100, micNoise = -100;
    float speakerPower = -100, speakerPeak = -100, speakerNoise = -100;
  };

  // Transform length for a rate: 1024 up to 8000 Hz, 2048 above.
  static int FftLengthFor(int rate);

  ~CEchoCanceler() { Release(); }
  bool Init(int rate, int frameLength);
  void Release();
  bool IsInitialised() const { return initialised_; }
  // Filter and drift estimator start again.
  void Reset();
  void ResetDrift();
  // The speaker history moved by `samples` (positive: later).
  void ShiftFilter(int samples);
  void ClearFilter() { Reset(); }

  // One frame: speaker reference and microphone in, `error` out (floats in
  // -1..1); `factor` is refined by the drift estimator. Returns the talk
  // state (1 nobody, 2 near end, 3 far end, 4 both).
  int Process(const float* speaker, const float* mic, float* error, double& factor, SLevels& levels);

  void SetFreezeFilter(bool on) { freeze_ = on; }
  bool IsFreezeFilter() const { return freeze_; }
  void SetNoiseCancelling(bool on) { noiseCancelling_ = on; }
  bool IsNoiseCancelling() const { return noiseCancelling_; }
  void GetTaps(float* destination, int maximum, int& count) { fdaf_.GetTaps(destination, maximum, count); }
  Voice::CSpectralVad& MicVad() { return micVad_; }
  Voice::CSpectralVad& SpeakerVad() { return speakerVad_; }
  const Voice::CStatFdaf& Fdaf() const { return fdaf_; }

 private:
  bool initialised_ = false;
  std::atomic<bool> freeze_{false};
  std::atomic<bool> noiseCancelling_{true};
  int frameLength_ = 0;
  Voice::CStatFdaf fdaf_;
  Voice::CSpectralVad micVad_, speakerVad_;
  CSpectralEstimator estimator_;
  Voice::CDriftEstimator drift_;
  Voice::IppNoiseCanceller noise_;
};

}  // namespace Zorv::Audio
