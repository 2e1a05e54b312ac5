#include "voice/PercentileTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zorv::Voice {

bool CPercentileTracker::Init(size_t n, float q) {
  Exit();
  if (n == 0 || !(q > 0.0f && q <= 1.0f)) return false;
  if (!history_.Allocate(2 * n) || !work_.Allocate(n + 2)) {
    Exit();
    return false;
  }
  n_ = n;
  q_ = q;
  Reset();
  return true;
}

void CPercentileTracker::Exit() {
  history_.Release();
  work_.Release();
  n_ = 0;
  count_ = 0;
  cursor_ = 0;
}

void CPercentileTracker::Reset() {
  if (history_.Empty()) return;
  std::fill(history_.Data(), history_.Data() + 2 * n_, default_);
  std::fill(work_.Data(), work_.Data() + n_ + 2, 0.0f);
  cursor_ = n_;
  count_ = 0;
}

void CPercentileTracker::Add(float x) {
  if (history_.Empty()) return;
  if (cursor_ == 0) {
    // The n - 1 newest samples go to the top half, directly behind the slot
    // of the new one.
    std::memmove(history_.Data() + n_ + 1, history_.Data(), (n_ - 1) * sizeof(float));
    cursor_ = n_;
  } else {
    --cursor_;
  }
  history_[cursor_] = x;
  if (count_ < n_) ++count_;
}

float CPercentileTracker::Get() {
  if (history_.Empty()) return default_;
  const float* window = history_.Data() + cursor_;
  float* sorted = work_.Data() + 1;
  std::copy(window, window + n_, sorted);

  double sigma = 0;
  if (n_ > 1) {
    double mean = 0;
    for (size_t i = 0; i < n_; ++i) mean += sorted[i];
    mean /= static_cast<double>(n_);
    double squares = 0;
    for (size_t i = 0; i < n_; ++i) squares += (sorted[i] - mean) * (sorted[i] - mean);
    const double variance = squares / static_cast<double>(n_ - 1);
    if (variance > 0) sigma = std::sqrt(variance);
  }

  std::sort(sorted, sorted + n_);
  // Extended ends, two deviations beyond the extremes, for a q so large or
  // small that the position falls outside the samples; the lower end never
  // goes negative (delays are not).
  const float low = static_cast<float>(work_[1] - 2 * sigma);
  work_[0] = low > 0 ? low : 0.0f;
  work_[n_ + 1] = static_cast<float>(work_[n_] + 2 * sigma);

  const float position = static_cast<float>(n_ + 1) * (1.0f - q_);
  // A q so small that 1 - q rounds to 1 puts the position on the upper end.
  const size_t i = std::min(static_cast<size_t>(position), n_);
  return work_[i] + (work_[i + 1] - work_[i]) * (position - static_cast<float>(i));
}

}  // namespace Zorv::Voice
