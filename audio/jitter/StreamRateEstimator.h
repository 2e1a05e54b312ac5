// The measured rate at which the conference mixer reads a conference
// speaker's history, and how many bytes it should have read by now.
//
// AddSample takes the mixer's running total of bytes read; after a warm-up
// of w samples the next one is the reference, and every later one updates
// a smoothed estimate of bytes per microsecond since it (a reading far off
// the estimate replaces it at once). PredictBytes extrapolates from the
// reference to now and adds one 20 ms frame.
//
//   CStreamRateEstimator reads;
//   reads.Init(16000, 1);
//   reads.AddSample(totalRead);                 // per mixer pass
//   uint32_t due = reads.PredictBytes(1);
//
// One thread adds and predicts (the conference mixer's); no lock.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace Zorv::Audio {

class CStreamRateEstimator {
 public:
  static constexpr double kWeight = 0.01;

  // `clock` serves the stopwatch (tests pass a virtual one); nullptr is the
  // process clock.
  explicit CStreamRateEstimator(Platform::IClock* clock = nullptr);

  void Init(int rate, int warmUp);
  void Exit();
  void AddSample(uint64_t bytesRead);
  // The bytes due since the reference plus a frame, divided by `divisor`
  // (1: as they are); 0 while disabled or warming up.
  uint32_t PredictBytes(uint32_t divisor);

  double GetEstimate() const { return estimate_; }

 private:
  uint64_t ElapsedMicroseconds();

  Platform::IClock& clock_;
  bool enabled_ = false;
  int rate_ = 0;
  double estimate_ = 0;  // bytes per microsecond
  float bytesPerMs_ = 0;
  uint64_t samples_ = 0;
  int warmUp_ = 0;
  uint32_t bytesPerFrame_ = 0;  // 20 ms
  uint64_t lastElapsed_ = 0;
  int64_t lastDifference_ = 0;
  uint64_t reference_ = 0;
  uint64_t referenceMs_ = 0;
};

}  // namespace Zorv::Audio
