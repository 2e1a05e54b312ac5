/*
 * Turns a running byte total and a millisecond clock into a rate, then says how many bytes are due
 * now. Init has to come first, since samples are ignored until it enables the estimator. Sampling
 * and prediction both measure from the single reference that AddSample fixes.
 */
#include "audio/jitter/StreamRateEstimator.h"

#include <cmath>

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

CStreamRateEstimator::CStreamRateEstimator(Platform::IClock* clock)
    : clock_(clock ? *clock : Platform::Clock()) {}

void CStreamRateEstimator::Init(int rate, int warmUp) {
  enabled_ = true;
  rate_ = rate;
  // At 16000 this is 640 bytes, so the estimate starts at 640 / 20000 = 0.032 bytes per
  // microsecond.
  bytesPerFrame_ = static_cast<uint32_t>(rate / 25);
  bytesPerMs_ = static_cast<float>(rate) / 500.0f;
  // The nominal rate until measured.
  estimate_ = static_cast<double>(rate / 25) / 20000.0;
  samples_ = 0;
  warmUp_ = warmUp;
  lastElapsed_ = 0;
  lastDifference_ = 0;
  reference_ = 0;
  referenceMs_ = 0;
}

void CStreamRateEstimator::Exit() {
  enabled_ = false;
  samples_ = 0;
}

uint64_t CStreamRateEstimator::ElapsedMicroseconds() { return (clock_.TickCount64() - referenceMs_) * 1000; }

void CStreamRateEstimator::AddSample(uint64_t bytesRead) {
  if (!enabled_) return;
  ++samples_;
  if (samples_ <= static_cast<uint64_t>(warmUp_)) return;
  if (samples_ == static_cast<uint64_t>(warmUp_) + 1) {
    referenceMs_ = clock_.TickCount64();
    reference_ = bytesRead;
    return;
  }
  const uint64_t e = ElapsedMicroseconds();
  const int64_t d = static_cast<int64_t>(bytesRead - reference_);
  lastElapsed_ = e;
  lastDifference_ = d;
  // No time has passed since the reference, so there is nothing to divide by; a lastElapsed_ of 0
  // also keeps PredictBytes at 0.
  if (e == 0) {
    estimate_ = 0;
    return;
  }
  const double r = static_cast<double>(d) / static_cast<double>(e);
  const double error = (estimate_ - r) * static_cast<double>(e);
  // The error is in bytes over the whole span. At 16000 the limit is 1920: one second on at 0.032,
  // a total of 30000 instead of 32000 replaces the estimate, while 31000 only moves it to 0.03199.
  if (std::fabs(error) > 3.0 * static_cast<double>(rate_ / 25)) {
    estimate_ = r;
    VoiceEngineTrace("Detected a jump in estimation (%d samples)", static_cast<int>(std::fabs(error)));
  } else {
    estimate_ = (1.0 - kWeight) * estimate_ + kWeight * r;
  }
}

uint32_t CStreamRateEstimator::PredictBytes(uint32_t divisor) {
  if (!enabled_ || samples_ <= static_cast<uint64_t>(warmUp_) || lastElapsed_ == 0) return 0;
  // At 0.032, 100 ms after the reference gives 3200 + 640 = 3840 bytes.
  const auto due = static_cast<uint64_t>(static_cast<double>(ElapsedMicroseconds()) * estimate_) + bytesPerFrame_;
  if (divisor == 1 || divisor == 0) return static_cast<uint32_t>(due);
  return static_cast<uint32_t>(due / divisor);
}

}  // namespace Zorv::Audio
