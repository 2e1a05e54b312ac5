/*
 * Cancels the speaker's echo in microphone frames and reports which side is talking. Init must
 * succeed before Process runs; it sets up the parts in turn and undoes the earlier ones when a
 * later one fails. Per frame, both voice detectors see the raw inputs, the adaptive filter writes
 * the error signal, the drift estimator refines the factor from it, and noise cancelling comes
 * last. The spectral estimator shares this lifetime but takes no part in Process.
 */
#include "audio/computation/EchoCanceler.h"

#include <cmath>

#include "audio/devices/AudioTrace.h"
#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

namespace {

// Smallest order whose power of two holds `length`: 160 gives 8 (256 points), and 1 or less gives
// 0.
int OrderOf(int length) {
  int order = 0;
  while ((1 << order) < length) ++order;
  return order;
}

}  // namespace

bool CSpectralEstimator::Init(int frameLength, int overlap, float, float, float) {
  Release();
  if (frameLength < 2 || overlap < 0) return false;
  const int order = OrderOf(frameLength);
  const size_t bins = (size_t{1} << order) / 2 + 1;
  const size_t span = static_cast<size_t>(frameLength + overlap);
  bool ok = true;
  for (int i = 0; i < 6; ++i) ok = ok && spectra_[i].Allocate(bins);
  ok = ok && spectrum_.Allocate(size_t{1} << order) && bufferA_.Allocate(span) && bufferB_.Allocate(span) &&
       frame_.Allocate(static_cast<size_t>(frameLength)) && window_.Allocate(static_cast<size_t>(2 * overlap + 1));
  ok = ok && fft_.Init(order, frameLength, Voice::CRealFft::kNoScaling, Voice::CRealFft::kDivideInverseBySize);
  if (!ok) {
    // Release returns at once unless this flag is set, so it is raised briefly to free whatever
    // was allocated before the failure.
    initialised_ = true;
    Release();
    return false;
  }
  for (int i = 0; i < 4; ++i) std::fill_n(spectra_[i].Data(), bins, 0.0001f);
  const double points = 2.0 * overlap + 1;
  // Raised-cosine window without its zero end point: overlap 16 writes 32 values, symmetric about
  // the middle.
  for (int i = 1; i <= 2 * overlap; ++i)
    window_[static_cast<size_t>(i - 1)] = static_cast<float>(0.5 * (1 - std::cos(2 * M_PI * i / points)));
  initialised_ = true;
  return true;
}

void CSpectralEstimator::Release() {
  if (!initialised_) return;
  initialised_ = false;
  for (auto& spectrum : spectra_) spectrum.Release();
  spectrum_.Release();
  for (auto* buffer : {&bufferA_, &bufferB_, &frame_, &window_}) buffer->Release();
  fft_.Exit();
}

// At 48000 Hz the bound is 6144 samples, so doubling stops at 8192.
int CEchoCanceler::FftLengthFor(int rate) {
  // The filter covers half the transform: 64 ms at 8000 and 16000 Hz, at
  // least that at any other rate.
  int length = 1024;
  while (length < rate * 128 / 1000) length *= 2;
  return length;
}

bool CEchoCanceler::Init(int rate, int frameLength) {
  ZORV_AUDIO_ENTRY("CEchoCanceler::Init");
  Release();
  // Both switches return to their defaults here, so a setting made before Init is lost.
  freeze_ = false;
  noiseCancelling_ = true;
  frameLength_ = frameLength;
  noise_.Start(frameLength, rate, false);
  if (!fdaf_.Init(rate, frameLength, FftLengthFor(rate))) return false;
  if (!micVad_.Init(rate, frameLength)) {
    VoiceEngineTrace("MicVad problem %s", micVad_.Reason().c_str());
    fdaf_.Release();
    return false;
  }
  if (!speakerVad_.Init(rate, frameLength)) {
    VoiceEngineTrace("SpkVad problem %s", speakerVad_.Reason().c_str());
    fdaf_.Release();
    micVad_.Stop();
    return false;
  }
  if (!estimator_.Init(frameLength, frameLength / 10, 0.0f, 0.95f, 0.95f) || !drift_.Init(frameLength)) {
    // Does nothing if the estimator itself failed, as it has already released its buffers; it
    // matters when drift_ failed.
    estimator_.Release();
    fdaf_.Release();
    micVad_.Stop();
    speakerVad_.Stop();
    return false;
  }
  initialised_ = true;
  return true;
}

void CEchoCanceler::Release() {
  if (!initialised_) return;
  initialised_ = false;
  fdaf_.Release();
  micVad_.Stop();
  speakerVad_.Stop();
  estimator_.Release();
  drift_.Release();
}

void CEchoCanceler::Reset() {
  if (!initialised_) return;
  fdaf_.Reset();
  drift_.Reset();
}

void CEchoCanceler::ResetDrift() {
  if (initialised_) drift_.Reset();
}

void CEchoCanceler::ShiftFilter(int samples) {
  if (initialised_) fdaf_.Shift(samples);
}

int CEchoCanceler::Process(const float* speaker, const float* mic, float* error, double& factor, SLevels& levels) {
  const bool nearVoice = micVad_.Process(mic, &levels.micPower, &levels.micPeak, &levels.micNoise);
  const bool farVoice = speakerVad_.Process(speaker, &levels.speakerPower, &levels.speakerPeak, &levels.speakerNoise);
  const float* estimate = nullptr;
  fdaf_.Process(speaker, mic, error, !freeze_, &estimate);
  // Runs before noise cancelling gets the same buffer, so the drift estimate rests on the
  // canceller's own output.
  drift_.Update(error, estimate, factor);
  if (noiseCancelling_) noise_.ProcessFrame(error);
  // The detectors' verdicts feed only this result, not the filter's adaptation.
  return 1 + (nearVoice ? 1 : 0) + (farVoice ? 2 : 0);
}

}  // namespace Zorv::Audio
