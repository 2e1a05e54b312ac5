#include "voice/IirFilter.h"

namespace Zorv::Voice {

bool CIirFilter::Init(const float* taps, int order) {
  Exit();
  if (!taps || order < 1 || order > kMaxOrder || taps[order + 1] == 0.0f) return false;
  const size_t count = static_cast<size_t>(order) + 1;
  if (!b_.Allocate(count) || !a_.Allocate(count) || !delay_.Allocate(count - 1)) {
    Exit();
    return false;
  }
  const double a0 = taps[count];
  for (size_t i = 0; i < count; ++i) {
    b_[i] = taps[i] / a0;
    a_[i] = taps[count + i] / a0;
  }
  order_ = order;
  return true;
}

void CIirFilter::Exit() {
  b_.Release();
  a_.Release();
  delay_.Release();
  order_ = 0;
}

void CIirFilter::SetDelayLine(const float* values) {
  for (int i = 0; i < order_; ++i) delay_[i] = values ? values[i] : 0.0;
}

void CIirFilter::GetDelayLine(float* values) const {
  for (int i = 0; i < order_; ++i) values[i] = static_cast<float>(delay_[i]);
}

void CIirFilter::FilterOne(float x, float* y) {
  if (order_ == 0) {
    *y = x;
    return;
  }
  const double in = x;
  const double out = b_[0] * in + delay_[0];
  for (int i = 0; i + 1 < order_; ++i) delay_[i] = b_[i + 1] * in - a_[i + 1] * out + delay_[i + 1];
  delay_[order_ - 1] = b_[order_] * in - a_[order_] * out;
  *y = static_cast<float>(out);
}

}  // namespace Zorv::Voice
