/*
 * Turns packet gaps in microseconds into a delay estimate. In the normal state each gap feeds the
 * percentile tracker; a spike bypasses it, and the tracker gets no samples until the state is
 * normal again.
 */
#include "audio/jitter/DelayEstimator.h"

#include "framework/trace/VoiceEngineTrace.h"

namespace Zorv::Audio {

bool CJitterBuffer::CDelayEstimator::Init() {
  tracker_.Exit();
  state_ = kNormal;
  const bool ok = tracker_.Init(kWindow, kTail);
  TakeFromTracker();
  return ok;
}

void CJitterBuffer::CDelayEstimator::Exit() {
  tracker_.Exit();
  delay_ = kDefaultDelay;
}

void CJitterBuffer::CDelayEstimator::Reset() {
  state_ = kNormal;
  tracker_.Reset();
  TakeFromTracker();
}

void CJitterBuffer::CDelayEstimator::TakeFromTracker() {
  const float value = tracker_.Get();
  // Zero or negative values become 0, since converting a negative float to unsigned is undefined.
  delay_ = value > 0 ? static_cast<uint32_t>(value) : 0;
}

void CJitterBuffer::CDelayEstimator::AddSample(uint32_t x) {
  switch (state_) {
    case kNormal:
      // With an estimate of 20000, a gap of 80000 still goes to the tracker and 80001 counts as a
      // spike.
      if (x > delay_ + kSpikeMargin) {
        state_ = kRapidAdaption;
        savedDelay_ = delay_;
        delay_ = x;
        VoiceEngineTrace("Rapid adaption mode activated (Delay = %u ms)", (delay_ + 500) / 1000);
      } else {
        tracker_.Add(static_cast<float>(x));
        TakeFromTracker();
      }
      break;
    case kRapidAdaption:
      // The estimate holds the spike until the burst behind it (a gap
      // under 5 ms) has come, or a normal gap shows the spike was alone.
      if (x < 5000) {
        state_ = kSettling;
      } else if (x > 10000 && x <= savedDelay_) {
        state_ = kNormal;
        delay_ = savedDelay_;
        VoiceEngineTrace("Back to normal (Delay = %u ms)", (delay_ + 500) / 1000);
      }
      break;
    case kSettling:
      if (x > 20000) {
        state_ = kNormal;
        // The gap that ends the burst serves as the estimate until the next ordinary sample brings
        // back the tracker's value.
        delay_ = x;
        VoiceEngineTrace("Back to normal (Delay = %u ms)", (delay_ + 500) / 1000);
      }
      break;
  }
}

}  // namespace Zorv::Audio
