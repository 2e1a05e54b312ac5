#include "voice/AudioPassFilter.h"

#include <algorithm>
#include <cstdlib>

#include "framework/trace/VoiceEngineTrace.h"
#include "voice/PassFilterTable.h"
#include "voice/SampleConversion.h"

namespace Zorv::Voice {

bool CAudioPassFilter::Init(int sourceRate, int filterRate) {
  Release();
  const TPassFilterDesign* design = FindPassFilter(sourceRate, filterRate);
  if (!design || !cascade_.Init(&design->taps[0][0], kPassFilterSections)) {
    VoiceEngineTrace("CAudioPassFilter - No filter for SourceFreq=%d FilterFreq=%d", sourceRate, filterRate);
    return false;
  }
  started_ = true;
  return true;
}

void CAudioPassFilter::Release() {
  cascade_.Exit();
  started_ = false;
}

void CAudioPassFilter::Filter(int16_t* samples, int count, double gain) {
  if (!started_) return;
  int loudest = 0;
  for (int i = 0; i < count; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
  if (loudest > 1) {
    cascade_.Filter(samples, count, gain);
  } else if (gain != 1.0) {
    for (int i = 0; i < count; ++i) samples[i] = RoundToPcm(samples[i] * gain);
  }
}

}  // namespace Zorv::Voice
