#include "voice/StatFdaf.h"

#include <algorithm>
#include <cstring>

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Voice {

namespace {

int OrderOf(int length) {
  int order = 0;
  while ((1 << order) < length) ++order;
  return order;
}

float Power(std::complex<float> value) { return value.real() * value.real() + value.imag() * value.imag(); }

}  // namespace

bool CStatFdaf::Init(int rate, int blockLength, int fftLength) {
  Release();
  const int order = OrderOf(fftLength);
  if (blockLength < 1 || fftLength < 2 * blockLength || (1 << order) != fftLength || order > CRealFft::kMaxOrder) {
    VoiceEngineTrace("CStatFdaf::Init - block %d and transform %d do not fit", blockLength, fftLength);
    return false;
  }
  rate_ = rate;
  block_ = blockLength;
  n_ = fftLength;
  bins_ = n_ / 2 + 1;
  adaptedBlocks_ = 0;
  const size_t n = static_cast<size_t>(n_), bins = static_cast<size_t>(bins_);
  bool ok = fft_.Init(order, n_, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize);
  for (CSampleBuffer<float>* buffer : {&pe_, &mu_, &muPrevious_, &px_, &q_, &p_}) ok = ok && buffer->Allocate(bins);
  for (CSampleBuffer<float>* buffer : {&far_, &estimate_, &error_, &taps_}) ok = ok && buffer->Allocate(n);
  for (auto* buffer : {&x_, &work_, &gradient_, &w_}) ok = ok && buffer->Allocate(n + 1);
  ok = ok && leading_.Allocate(n / 2);
  if (!ok) {
    VoiceEngineTrace("CStatFdaf::Init - could not allocate memory");
    initialised_ = true;
    Release();
    return false;
  }
  std::fill_n(p_.Data(), bins, kInitialP);
  initialised_ = true;
  return true;
}

void CStatFdaf::Release() {
  if (!initialised_) return;
  initialised_ = false;
  fft_.Exit();
  for (CSampleBuffer<float>* buffer : {&pe_, &mu_, &muPrevious_, &px_, &q_, &p_, &far_, &estimate_, &error_, &taps_})
    buffer->Release();
  for (auto* buffer : {&x_, &work_, &gradient_, &w_}) buffer->Release();
  std::lock_guard<std::mutex> lock(tapsLock_);
  leading_.Release();
}

// The upper half of a real signal's spectrum mirrors the lower. Index N
// (the spare entry of the N + 1 bins) is written and never read.
void CStatFdaf::CompleteSpectrum(std::complex<float>* spectrum) const {
  for (int k = 0; k < n_ / 2; ++k) spectrum[n_ - k] = std::conj(spectrum[k]);
}

bool CStatFdaf::Process(const float* x, const float* y, float* out, bool adapt, const float** estimate) {
  const int n = n_, b = block_, bins = bins_;
  // 1-2: the far-end history and its spectrum.
  std::memmove(far_.Data(), far_.Data() + b, sizeof(float) * static_cast<size_t>(n - b));
  std::memcpy(far_.Data() + (n - b), x, sizeof(float) * static_cast<size_t>(b));
  fft_.ForwardFloat(far_.Data(), x_.Data());
  // 3-4: the echo estimate, the last B samples of the circular convolution.
  std::complex<float>* work = work_.Data();
  for (int k = 0; k < bins; ++k) work[k] = x_[k] * w_[k];
  CompleteSpectrum(work);
  fft_.Inverse(work, estimate_.Data());
  std::fill_n(estimate_.Data(), n - b, 0.0f);
  if (estimate) *estimate = estimate_.Data() + (n - b);
  // 5-6: the error; its first N - B samples are what the last block's
  // output transform left there.
  for (int i = 0; i < b; ++i) error_[n - b + i] = y[i] - estimate_[n - b + i];
  fft_.ForwardFloat(error_.Data(), work);
  for (int k = 0; k < bins; ++k) {
    pe_[k] = Power(work[k]);
    px_[k] = Power(x_[k]);
  }
  // 7-8: the step control and the step size per bin.
  std::memcpy(muPrevious_.Data(), mu_.Data(), sizeof(float) * static_cast<size_t>(bins));
  const float growth = adaptedBlocks_ < kSettleBlocks ? kFastGrowth : kSlowGrowth;
  for (int k = 0; k < bins; ++k) {
    p_[k] = p_[k] * (1.0f - muPrevious_[k]) + growth * q_[k];
    mu_[k] = std::min(p_[k] * px_[k] / (pe_[k] + kRegulariser), kMaxStep);
  }
  // 9-10: the output, each error bin scaled down by its own step size.
  std::complex<float>* gradient = gradient_.Data();
  for (int k = 0; k < bins; ++k) gradient[k] = (1.0f - mu_[k]) * work[k];
  CompleteSpectrum(gradient);
  fft_.Inverse(gradient, error_.Data());
  std::memcpy(out, error_.Data() + (n - b), sizeof(float) * static_cast<size_t>(b));
  if (!adapt) return false;
  // 12-14: a normalised step in every bin where the far end is strong.
  int adapted = 0;
  for (int k = 0; k < bins; ++k) {
    if (!(px_[k] > kFarPowerThreshold)) continue;
    w_[k] += mu_[k] * std::conj(x_[k]) * work[k] / px_[k];
    ++adapted;
  }
  if (adapted > kSettleBins) ++adaptedBlocks_;
  if (adapted == 0) return false;
  Constrain();
  return true;
}

// Keeps the filter N / 2 taps long, so the circular convolution never wraps
// into the echo estimate.
void CStatFdaf::Constrain() {
  CompleteSpectrum(w_.Data());
  fft_.Inverse(w_.Data(), taps_.Data());
  std::fill(taps_.Data() + n_ / 2, taps_.Data() + n_, 0.0f);
  {
    std::lock_guard<std::mutex> lock(tapsLock_);
    std::memcpy(leading_.Data(), taps_.Data(), sizeof(float) * static_cast<size_t>(n_ / 2));
  }
  fft_.ForwardFloat(taps_.Data(), w_.Data());
  for (int k = 0; k < bins_; ++k) q_[k] = Power(w_[k]);
}

void CStatFdaf::Reset() {
  std::fill_n(p_.Data(), bins_, kInitialP);
  std::fill_n(w_.Data(), n_ + 1, std::complex<float>());
  adaptedBlocks_ = 0;
}

bool CStatFdaf::Shift(int d) {
  const int half = n_ / 2;
  if (d >= half || d <= -half) {
    Reset();
    return false;
  }
  CompleteSpectrum(w_.Data());
  fft_.Inverse(w_.Data(), taps_.Data());
  std::fill_n(p_.Data(), bins_, kInitialP);
  std::fill_n(mu_.Data(), bins_, 0.0f);
  float* w = taps_.Data();
  if (d > 0) {
    std::memmove(w + d, w, sizeof(float) * static_cast<size_t>(half - d));
    std::fill_n(w, d, 0.0f);
  } else if (d < 0) {
    const int a = -d;
    std::memmove(w, w + a, sizeof(float) * static_cast<size_t>(half - a));
    std::fill(w + (half - a), w + half, 0.0f);
  }
  // The taps beyond N / 2 stay zero: the filter stays constrained.
  std::fill(w + half, w + n_, 0.0f);
  fft_.ForwardFloat(w, w_.Data());
  return true;
}

void CStatFdaf::GetTaps(float* destination, int maximum, int& count) {
  std::lock_guard<std::mutex> lock(tapsLock_);
  count = std::clamp(maximum, 0, n_ / 2);
  if (count > 0) std::memcpy(destination, leading_.Data(), sizeof(float) * static_cast<size_t>(count));
}

}  // namespace Zorv::Voice
