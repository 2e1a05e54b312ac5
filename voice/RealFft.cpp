#include "voice/RealFft.h"

#include <kiss_fftr.h>

#include <cmath>

namespace Zorv::Voice {

namespace {

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>), "kissfft's complex is two floats");

kiss_fft_cpx* AsKiss(std::complex<float>* bins) { return reinterpret_cast<kiss_fft_cpx*>(bins); }

// The factor that one direction's flag asks for; 0 for an unknown flag.
// Each direction divides only by its own flag (the inverse flag on the
// forward transform, and the other way round, leaves it unscaled).
float ScaleFor(int flag, bool forward, int size) {
  switch (flag) {
    case CRealFft::kNoScaling: return 1.0f;
    case CRealFft::kDivideBySqrtSize: return static_cast<float>(1.0 / std::sqrt(static_cast<double>(size)));
    case CRealFft::kDivideForwardBySize: return forward ? 1.0f / static_cast<float>(size) : 1.0f;
    case CRealFft::kDivideInverseBySize: return forward ? 1.0f : 1.0f / static_cast<float>(size);
    default: return 0.0f;
  }
}

}  // namespace

bool CRealFft::Init(int order, int inputLength, int forwardScaling, int inverseScaling) {
  Exit();
  if (order < kMinOrder || order > kMaxOrder) return false;
  const int size = 1 << order;
  if (inputLength < 1 || inputLength > size) return false;
  const float forwardScale = ScaleFor(forwardScaling, true, size);
  const float inverseScale = ScaleFor(inverseScaling, false, size);
  if (forwardScale == 0.0f || inverseScale == 0.0f) return false;

  forward_ = kiss_fftr_alloc(size, 0, nullptr, nullptr);
  inverse_ = kiss_fftr_alloc(size, 1, nullptr, nullptr);
  if (!forward_ || !inverse_ || !time_.Allocate(size) || !half_.Allocate(size / 2 + 1) ||
      !output_.Allocate(size)) {
    Exit();
    return false;
  }
  order_ = order;
  size_ = size;
  inputLength_ = inputLength;
  forwardScale_ = forwardScale;
  inverseScale_ = inverseScale;
  return true;
}

void CRealFft::Exit() {
  if (forward_) kiss_fftr_free(forward_);
  if (inverse_) kiss_fftr_free(inverse_);
  forward_ = inverse_ = nullptr;
  time_.Release();
  half_.Release();
  output_.Release();
  order_ = size_ = inputLength_ = 0;
}

bool CRealFft::ForwardPcm(const int16_t* input, std::complex<float>* spectrum) {
  if (!forward_) return false;
  float* time = time_.Data();
  for (int i = 0; i < inputLength_; ++i) time[i] = static_cast<float>(input[i]) * (1.0f / 32768.0f);
  return Transform(spectrum);
}

bool CRealFft::ForwardFloat(const float* input, std::complex<float>* spectrum) {
  if (!forward_) return false;
  float* time = time_.Data();
  for (int i = 0; i < inputLength_; ++i) time[i] = input[i];
  return Transform(spectrum);
}

// The samples beyond the input length stay zero from Init on: nothing
// writes them.
bool CRealFft::Transform(std::complex<float>* spectrum) {
  std::complex<float>* half = half_.Data();
  kiss_fftr(forward_, time_.Data(), AsKiss(half));
  const int middle = size_ / 2;
  const float scale = forwardScale_;
  for (int k = 0; k <= middle; ++k) spectrum[k] = half[k] * scale;
  for (int k = 1; k < middle; ++k) spectrum[size_ - k] = std::conj(spectrum[k]);
  return true;
}

// The real part of the inverse of any spectrum equals the inverse of its
// conjugate-symmetric part, (X[k] + conj(X[len - k])) / 2, so one real
// inverse transform of half the bins gives it.
bool CRealFft::Inverse(const std::complex<float>* spectrum, float* output) {
  if (!inverse_) return false;
  std::complex<float>* half = half_.Data();
  const int middle = size_ / 2;
  half[0] = spectrum[0].real();
  half[middle] = spectrum[middle].real();
  for (int k = 1; k < middle; ++k) half[k] = (spectrum[k] + std::conj(spectrum[size_ - k])) * 0.5f;
  float* samples = output_.Data();
  kiss_fftri(inverse_, AsKiss(half), samples);
  const float scale = inverseScale_;
  for (int i = 0; i < inputLength_; ++i) output[i] = samples[i] * scale;
  return true;
}

}  // namespace Zorv::Voice
