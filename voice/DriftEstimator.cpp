/*
 * Nudges a resampling factor once per frame from the error and the slope of the echo estimate.
 * Update first forms slopes and products, then squares slopes and errors in place, and last runs a
 * recursive pass over the powers and the step. The ends of the estimate, error and step buffers
 * carry over to the next call, so frames must arrive in order after Init.
 */
#include "voice/DriftEstimator.h"

#include <algorithm>

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Voice {

bool CDriftEstimator::Init(int frameLength) {
  Release();
  if (frameLength < 1) {
    VoiceEngineTrace("CDriftEstimator::Init - Not supported frame length %d", frameLength);
    return false;
  }
  const size_t n = static_cast<size_t>(frameLength);
  if (!estimate_.Allocate(n + 2) || !error_.Allocate(n + 1) || !slope_.Allocate(n) || !product_.Allocate(n) ||
      !step_.Allocate(n + 1)) {
    VoiceEngineTrace("CDriftEstimator::Init - Not enough memory");
    // Release() would return at once, since started_ is still false, so the buffers are freed
    // directly.
    for (CSampleBuffer<float>* buffer : {&estimate_, &error_, &slope_, &product_, &step_}) buffer->Release();
    return false;
  }
  std::fill_n(step_.Data(), n + 1, kInitialStep);
  slopePower_ = errorPower_ = 0;
  frameLength_ = frameLength;
  started_ = true;
  return true;
}

void CDriftEstimator::Release() {
  if (!started_) return;
  started_ = false;
  for (CSampleBuffer<float>* buffer : {&estimate_, &error_, &slope_, &product_, &step_}) buffer->Release();
}

void CDriftEstimator::Reset() {
  if (!started_) return;
  const size_t n = static_cast<size_t>(frameLength_);
  std::fill_n(estimate_.Data(), n + 2, 0.0f);
  std::fill_n(error_.Data(), n + 1, 0.0f);
  std::fill_n(slope_.Data(), n, 0.0f);
  std::fill_n(product_.Data(), n, 0.0f);
  std::fill_n(step_.Data(), n + 1, kInitialStep);
  slopePower_ = errorPower_ = 0;
}

void CDriftEstimator::Update(const float* error, const float* estimate, double& factor) {
  if (!started_) return;
  const int n = frameLength_;
  float* a = estimate_.Data();
  float* b = error_.Data();
  float* c = slope_.Data();
  float* d = product_.Data();
  float* e = step_.Data();
  // The order matters for n = 1, where a[1] is both the target of the second copy and the source
  // of the first.
  a[0] = a[n];
  a[1] = a[n + 1];
  std::copy_n(estimate, n, a + 2);
  b[0] = b[n];
  std::copy_n(error, n, b + 1);
  // The slope over two samples centred on sample i - 1, and the error there.
  for (int i = 0; i < n; ++i) {
    c[i] = a[i + 2] - a[i];
    d[i] = b[i] * c[i];
  }
  for (int i = 0; i < n; ++i) {
    // The signed values are used up by now. The floor keeps slopePower_ above zero, so the
    // division below has a positive divisor even in silence.
    c[i] = std::max(c[i] * c[i], kMinSlopePower);
    b[i] = b[i] * b[i];
  }
  // b[n] keeps the last error sample unsquared: the next frame's b[0].
  e[0] = e[n];
  for (int i = 0; i < n; ++i) {
    errorPower_ = kSmoothing * b[i] + (1 - kSmoothing) * errorPower_;
    slopePower_ = kSmoothing * c[i] + (1 - kSmoothing) * slopePower_;
    const float g = e[i] / (e[i] * slopePower_ + errorPower_);
    const float m = g * slopePower_ * kStepRate;
    // g * slopePower_ lies between 0 and 1, so m is at most kStepRate. With no error, the first
    // step goes from 0.2 to 0.199801.
    e[i + 1] = (1 - m) * e[i] + m * kStepTarget;
    factor += static_cast<double>(kGain * g * d[i]);
  }
}

}  // namespace Zorv::Voice
