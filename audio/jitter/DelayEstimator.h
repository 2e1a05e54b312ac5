// The network delay estimate of a jitter buffer, from the inter-arrival
// times of received packets: the 95th percentile of the last 35 of them.
// A sudden long gap (a delay spike) switches to rapid adaption: the
// estimate jumps to the gap at once and holds it until the burst that
// follows a spike has passed and packets are spaced normally again.
//
//   CJitterBuffer::CDelayEstimator estimate;
//   estimate.Init();
//   estimate.AddSample(microsecondsSincePrevious);
//   unsigned ms = estimate.GetDelayMs();
//
// Owned and called by the jitter buffer's thread; no lock.
#pragma once

#include <cstdint>

#include "audio/jitter/JitterBuffer.h"
#include "voice/PercentileTracker.h"

namespace Zorv::Audio {

class CJitterBuffer::CDelayEstimator {
 public:
  static constexpr uint32_t kDefaultDelay = 20000;  // microseconds
  static constexpr size_t kWindow = 35;
  static constexpr float kTail = 0.05f;
  // A sample this far above the estimate starts rapid adaption.
  static constexpr uint32_t kSpikeMargin = 60000;

  enum EState { kNormal = 0, kRapidAdaption = 1, kSettling = 2 };

  CDelayEstimator() = default;
  CDelayEstimator(const CDelayEstimator&) = delete;
  CDelayEstimator& operator=(const CDelayEstimator&) = delete;

  bool Init();
  void Exit();
  void Reset();
  void AddSample(uint32_t microseconds);
  uint32_t GetDelayMs() const { return (delay_ + 500) / 1000; }

  EState GetState() const { return state_; }

 private:
  void TakeFromTracker();

  EState state_ = kNormal;
  uint32_t delay_ = kDefaultDelay;
  uint32_t savedDelay_ = 0;
  Voice::CPercentileTracker tracker_{static_cast<float>(kDefaultDelay)};
};

}  // namespace Zorv::Audio
