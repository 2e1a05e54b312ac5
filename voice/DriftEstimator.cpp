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
    for (CSampleBuffer<float>* buffer : {&estimate_, &error_, &slope_, &product_, &step_}) buffer->Release();
    return false;
  }
  std::fill_n(step_.Data(), n + 1, kInitialStep);
  frameLength_ = frameLength;
  started_ = true;
  return true;
}

void CDriftEstimator::Release() {
  if (!started_) return;
  started_ = false;
  for (CSampleBuffer<float>* buffer : {&estimate_, &error_, &slope_, &product_, &step_}) buffer->Release();
}

}  // namespace Zorv::Voice
