// The anti-aliasing and anti-imaging low-pass of every sample-rate
// conversion: for a pair of a source rate and a filter rate (the lower rate
// of the conversion) it runs that pair's elliptic low-pass
// (PassFilterTable.h) over 16-bit mono samples in place.
//
//   CAudioPassFilter lowPass;
//   if (!lowPass.Init(48000, 16000)) ...   // no filter for the pair
//   lowPass.Filter(block, 960);
//
// A block of digital silence (every sample within -1..1) is left as it is
// and does not move the filter's state: silent stretches cost nothing, and
// the tail of the sound before them is not played out into them. Owned by
// one thread; no lock. Init allocates; Filter does not.
#pragma once

#include <cstdint>

#include "voice/BiquadFilter16.h"

namespace Zorv::Voice {

class CAudioPassFilter {
 public:
  CAudioPassFilter() = default;
  CAudioPassFilter(const CAudioPassFilter&) = delete;
  CAudioPassFilter& operator=(const CAudioPassFilter&) = delete;

  // Sets up the filter of the pair (rates in Hz), releasing any earlier one.
  // An unknown pair traces "CAudioPassFilter - No filter for
  // SourceFreq=%d FilterFreq=%d" and gives false.
  bool Init(int sourceRate, int filterRate);
  void Release();

  // Filters `count` samples in place, the output multiplied by `gain` (an
  // up-sampler restores the level its inserted zeros took, rounding once). A
  // silent block is only multiplied. Nothing when not set up.
  void Filter(int16_t* samples, int count, double gain = 1.0);

  bool IsStarted() const { return started_; }

 private:
  bool started_ = false;
  CBiquadFilter16 cascade_;
};

}  // namespace Zorv::Voice
