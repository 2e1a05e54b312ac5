// Converts 16-bit mono audio between two rates whose ratio is a whole
// number: down by low-pass filtering and keeping every factor-th sample, up
// by inserting factor - 1 zeros after every sample and low-pass filtering
// (with the level the zeros took restored). The microphone captured at
// 48000 Hz, the conference pipeline (8000 <-> 16000 Hz) and every
// conference member whose codec rate differs from the conference's own one
// each own one.
//
//   CResample48khz down;
//   if (!down.Start(48000, 16000)) ...
//   int16_t out[320]; int produced;
//   down.Resample(frame, 960, out, &produced);    // produced == 320
//
// A pair whose ratio is not whole (22050 Hz against 8000 or 16000) is
// refused: without a fractional position it would come out at a wrong
// rate. Owned by one pipeline thread; no lock. Start allocates; Resample
// does not.
#pragma once

#include <cstdint>

#include "voice/AudioPassFilter.h"

namespace Zorv::Voice {

class CResample48khz {
 public:
  CResample48khz();
  ~CResample48khz();
  CResample48khz(const CResample48khz&) = delete;
  CResample48khz& operator=(const CResample48khz&) = delete;

  // Rates in Hz. False (traced) when the ratio is not whole or the pass
  // filter has no filter for the pair. May be repeated.
  bool Start(int sourceRate, int targetRate);

  // The most samples one call can write for `sourceCount` source samples.
  int MaxTargetCount(int sourceCount) const;
  // Converts one block. Down-sampling filters the caller's source block in
  // place; the decimation phase carries over to the next block, so blocks
  // need not be multiples of the factor. `target` holds at least
  // MaxTargetCount(sourceCount) samples. Nothing (a count of 0) before a
  // successful Start.
  void Resample(int16_t* source, int sourceCount, int16_t* target, int* targetCount);

  bool IsUp() const { return up_; }
  int Factor() const { return factor_; }

 private:
  bool started_ = false;
  bool up_ = false;
  int factor_ = 1;
  // Down: index in the next block of the next sample kept.
  int phase_ = 0;
  CAudioPassFilter lowPass_;
};

}  // namespace Zorv::Voice
