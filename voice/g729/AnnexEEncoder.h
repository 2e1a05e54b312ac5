// The 11.8 kbit/s G.729 encoder (codec type 3, and codec type 4 when the
// caller picks that rate): every frame weighs the sent forward filter of
// order 10 against the backward filter of order 30 that the decoder
// computes itself from the past synthesis, by their prediction gains and
// a slowly moving statistic that keeps speech on forward LP and lets
// steady signals (music, noise) settle on backward LP; backward frames
// spend the LSP bits on a twelve-pulse code vector, forward frames carry
// ten pulses. It shares the full-complexity encoder's memories, so a
// caller may switch rates from frame to frame. One thread at a time.
#pragma once

#include "voice/g729/BackwardLp.h"
#include "voice/g729/MainBodyEncoder.h"

namespace G729 {

struct SAnnexEEncoder {
  SBackwardLp lp;
  Word16 past[kBackwardHistory];  // local synthesis, newest last
  Word16 previousFilter[kBackwardSize];
  Word16 errorMemory[kBackwardOrder];   // speech less synthesis
  Word16 targetMemory[kBackwardOrder];  // weighted error
  Word16 previousLsf[kOrder];
  Word16 switchWeight;
  Word16 statistic;  // high values favour backward LP
  Word16 run;        // consecutive backward frames of enough energy
  Word16 accumulator;
  Word16 previousMode;
  SBackwardDominance dominance;
};
void ResetAnnexEEncoder(SAnnexEEncoder& state);

// Codes 80 samples into the parameters of an 11.8 kbit/s frame (value[0]
// is the mode: 0 forward, 1 backward). With `detect` the frame goes
// through the voice-activity decision and the music detector first, and
// an inactive one becomes a SID frame or nothing. Gives the frame type.
int32_t Encode11k8Frame(SAnnexEEncoder& state, SMainBodyEncoder& encoder, const SCodebooks& books,
                        const int16_t* samples, SFrameParameters& p, bool detect = false);
// After the shared encoder coded a frame at 8 or 6.4 kbit/s, or an
// inactive frame at any rate.
void AfterOtherEncodedFrame(SAnnexEEncoder& state, SMainBodyEncoder& encoder, bool inactive);

// The LP mode decision of a frame from its energy and the prediction
// gains of the backward, interpolated backward and forward filters (all
// on the scale of FrameEnergy) and the squared distance of its LSFs from
// the last frame's; updates the statistic and the counts. True for
// backward LP.
bool DecideBackward(SAnnexEEncoder& state, Word16 energy, Word16 gainBackward, Word16 gainInterpolated,
                    Word16 gainForward, Word32 lsfDistance);

}  // namespace G729
