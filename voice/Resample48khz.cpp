/*
 * Changes the sample rate by a whole factor around one low-pass filter. Going down, the filter
 * runs before samples are dropped, since aliases could not be removed afterwards; going up, it
 * runs after zeros are inserted, to remove the images they create. Start must succeed before
 * Resample yields anything.
 */
#include "voice/Resample48khz.h"

#include <algorithm>

#include "framework/trace/Trace.h"

namespace Zorv::Voice {

CResample48khz::CResample48khz() { ZORV_TRACE("%s (%p)", "CResample48khz::CResample48khz", static_cast<void*>(this)); }

CResample48khz::~CResample48khz() {
  ZORV_TRACE("%s (%p)", "CResample48khz::~CResample48khz", static_cast<void*>(this));
  lowPass_.Release();
}

bool CResample48khz::Start(int sourceRate, int targetRate) {
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("%s (%p)", "CResample48khz::Start", static_cast<void*>(this));
  started_ = false;
  const int larger = std::max(sourceRate, targetRate);
  const int smaller = std::min(sourceRate, targetRate);
  // Testing for a rate of zero or less first keeps the remainder from dividing by zero.
  if (smaller <= 0 || larger % smaller != 0) {
    ZORV_TRACE("CResample48khz::Start - %d Hz to %d Hz is not a whole ratio", sourceRate, targetRate);
    return false;
  }
  if (!lowPass_.Init(larger, smaller)) return false;
  up_ = targetRate > sourceRate;
  factor_ = larger / smaller;
  phase_ = 0;
  started_ = true;
  return true;
}

int CResample48khz::MaxTargetCount(int sourceCount) const {
  if (sourceCount <= 0) return 0;
  return up_ ? sourceCount * factor_ : (sourceCount + factor_ - 1) / factor_;
}

void CResample48khz::Resample(int16_t* source, int sourceCount, int16_t* target, int* targetCount) {
  *targetCount = 0;
  if (!started_ || sourceCount <= 0) return;
  if (up_) {
    const int count = sourceCount * factor_;
    std::fill(target, target + count, int16_t{0});
    for (int i = 0; i < sourceCount; ++i) target[i * factor_] = source[i];
    lowPass_.Filter(target, count, factor_);
    *targetCount = count;
    return;
  }
  lowPass_.Filter(source, sourceCount);
  int written = 0;
  int i = phase_;
  for (; i < sourceCount; i += factor_) target[written++] = source[i];
  // With factor 3 and 7 samples, indices 0, 3 and 6 are kept and i stops at 9, so the next block
  // starts at index 2.
  phase_ = i - sourceCount;
  *targetCount = written;
}

}  // namespace Zorv::Voice
