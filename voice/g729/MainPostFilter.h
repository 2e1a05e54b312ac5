// The post filter of the full-complexity G.729 decoder: a long-term filter
// on the residual of A(z/gn) at an eighth-sample delay found around the
// decoded one, the short-term filter 1/A(z/gd) normalised by the sum of
// its impulse response, a first-order tilt compensation, and the gain
// control that keeps the level of the decoded speech. The decoder state
// owns one; the decoder's thread calls it once per frame.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Lpc.h"

namespace G729 {

struct SMainPostFilterState {
  // Residual history before the subframe (the longest delay with the
  // interpolation filter's reach), then the subframe.
  static constexpr int kHistory = 170;
  Word16 residual[kHistory + kSubframe];
  Word16 synthesisMemory[30];  // the last outputs, newest last
  Word16 tiltMemory;    // the last sample before the subframe
  Word16 previousGain;  // Q14
};
void ResetMainPostFilter(SMainPostFilterState& state);

// The filter's factors: numerator, denominator and long-term (Q15).
struct SPostFilterFactors {
  Word16 gammaNumerator;
  Word16 gammaDenominator;
  Word16 gammaPitch;
};
constexpr SPostFilterFactors kMainPostFilterFactors{18022, 22938, 16384};  // 0.55, 0.7, 0.5

// Filters the 80 samples of synth (which has `order` samples before it)
// with the frame's two LP filters (order + 1 coefficients each, order 10
// or 30) and the integer delay of each subframe, as SPostFilterState's
// filter does; the long-term part runs for speech frames only. The tilt
// is estimated over `impulseLength` samples (at most 32) of the formant
// filter's response. Returns true when a subframe was voiced (its
// long-term filter was on).
bool MainPostFilterFrame(SMainPostFilterState& state, Word16* synth, const Word16* a, const Word16* delays,
                         bool speech, const SPostFilterFactors& factors = kMainPostFilterFactors,
                         int order = kOrder, int impulseLength = 20);

}  // namespace G729
