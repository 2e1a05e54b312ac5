#include "voice/FftCorrelator.h"

namespace Zorv::Voice {

bool CFftCorrelator::Init(int n) {
  Exit();
  if (n < 1 || n > kMaxSegment) return false;
  int order = 1;
  while ((1 << order) < 2 * n) ++order;
  if (!fft_.Init(order, n, CRealFft::kNoScaling, CRealFft::kDivideInverseBySize) ||
      !a_.Allocate(static_cast<size_t>(fft_.Size())) || !b_.Allocate(static_cast<size_t>(fft_.Size()))) {
    Exit();
    return false;
  }
  n_ = n;
  return true;
}

void CFftCorrelator::Exit() {
  fft_.Exit();
  a_.Release();
  b_.Release();
  n_ = 0;
}

bool CFftCorrelator::Correlate(const int16_t* a, const int16_t* b, float* out) {
  if (n_ == 0) return false;
  std::complex<float>* spectrumA = a_.Data();
  std::complex<float>* spectrumB = b_.Data();
  if (!fft_.ForwardPcm(a, spectrumA) || !fft_.ForwardPcm(b, spectrumB)) return false;
  // conj(A) * B is the spectrum of the correlation; its upper half mirrors
  // the lower one.
  const int size = fft_.Size();
  const int half = size / 2 + 1;
  for (int k = 0; k < half; ++k) spectrumB[k] = std::conj(spectrumA[k]) * spectrumB[k];
  for (int k = half; k < size; ++k) spectrumB[k] = std::conj(spectrumB[size - k]);
  return fft_.Inverse(spectrumB, out);
}

}  // namespace Zorv::Voice
