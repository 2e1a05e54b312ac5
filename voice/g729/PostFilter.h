// The decoder's output stages: the reduced-complexity post filter (pitch
// emphasis on the residual, formant filter with tilt compensation, gain
// control) and the high-pass post-processing that also doubles the level.
#pragma once

#include "voice/g729/BasicOps.h"

namespace G729 {

struct SPostFilterState {
  Word16 residual[143 + 40];  // residual history before the subframe, then the subframe
  Word16 scaledResidual[143 + 40];
  Word16 synthesisMemory[10];
  Word16 preemphasisMemory;
  Word16 previousGain;  // Q12
};
void ResetPostFilter(SPostFilterState& state, Word16 unityGain);

// Filters the 80 samples of synth (which has the 10 samples before it) with
// the frame's two LP filters (11 coefficients each) and the integer delay
// of each subframe; writes the filtered frame over synth and keeps its last
// 10 samples before it. The pitch emphasis works on speech frames only:
// comfort noise has no pitch to emphasise.
void PostFilterFrame(SPostFilterState& state, Word16* synth, const Word16* a, const Word16* delays, bool speech);

// Second-order high-pass section in the double-precision format.
struct SHighPassState {
  Word16 b[3];
  Word16 a[3];
  Word16 x1;
  Word16 x2;
  Word16 y1Hi;
  Word16 y1Lo;
  Word16 y2Hi;
  Word16 y2Lo;
};
// Post-processing: 100 Hz cut-off, output doubled (Q13 coefficients).
void ResetPostProcessing(SHighPassState& state);
void PostProcess(SHighPassState& state, Word16* signal, int n);
// Pre-processing of the encoder: 140 Hz cut-off, input halved (Q12).
void ResetPreProcessing(SHighPassState& state);
void PreProcess(SHighPassState& state, Word16* signal, int n);

}  // namespace G729
