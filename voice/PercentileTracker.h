// A percentile over a sliding window: the value below which the share
// 1 - q of the last n samples lies, interpolated between the sorted
// samples. The jitter buffer's delay estimate keeps one (n = 35, q = 0.05:
// the 95th percentile of the last 35 delays).
//
//   CPercentileTracker delays(60.0f);   // the value until samples arrive
//   delays.Init(35, 0.05f);
//   delays.Add(measured);               // per packet
//   float estimate = delays.Get();
//
// Owned and called by one thread; it takes no lock. Init allocates, Add and
// Get never do. A tracker that is not set up (or failed to be) answers its
// default value, so an estimator without one keeps working.
#pragma once

#include <cstddef>

#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CPercentileTracker {
 public:
  explicit CPercentileTracker(float defaultValue) : default_(defaultValue) {}
  CPercentileTracker(const CPercentileTracker&) = delete;
  CPercentileTracker& operator=(const CPercentileTracker&) = delete;
  ~CPercentileTracker() { Exit(); }

  // A window of n samples and the tail share q, 0 < q <= 1 (a q outside
  // that would read beyond the window's extended ends). Releases an earlier
  // set-up first; false, and empty, when n or q is invalid or memory lacks.
  bool Init(size_t n, float q);
  void Exit();
  // Fills the window with the default value again.
  void Reset();

  void Add(float x);
  // The percentile of the window; the default when not set up.
  float Get();

  // Samples added since the last reset, at most n.
  size_t Count() const { return count_; }

 private:
  const float default_;
  size_t n_ = 0;
  float q_ = 0;
  size_t count_ = 0;
  // history_[cursor_ .. cursor_ + n_ - 1] is the window, newest first; the
  // cursor walks down and the window is moved up once in n + 1 additions.
  size_t cursor_ = 0;
  CSampleBuffer<float> history_;  // 2n
  CSampleBuffer<float> work_;     // n + 2: the sorted window with its extended ends
};

}  // namespace Zorv::Voice
