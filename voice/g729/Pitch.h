// The encoder's pitch analysis: the open-loop delay of a frame on the
// weighted speech, the closed-loop delay with its third-sample fraction,
// the adaptive-codebook gain, and the taming test against error
// propagation.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"

namespace G729 {

// Open-loop delay (20 to 143) of the 80 samples at `wsp` (with 143 samples
// of history before them): three delay ranges, short delays favoured.
Word16 OpenLoopPitch(const Word16* wsp);

// Correlation of the target with the impulse response, scaled to 16 bits.
void CorrelateTarget(const Word16* h, const Word16* x, Word16* d);

// Closed-loop delay in [tMin, tMax] with its fraction; leaves the chosen
// adaptive vector in exc[0..40).
Word16 ClosedLoopPitch(Word16* exc, const Word16* x, const Word16* h, Word16 tMin, Word16 tMax, bool firstSubframe,
                       Word16& fraction, const SCodebooks& books);

// Adaptive gain (Q14, at most 1.2) of the filtered adaptive vector y for
// the target x; `coeff` gets <y,y> and <x,y> as mantissa and exponent.
Word16 PitchGain(const Word16* x, const Word16* y, Word16* coeff);

// Excitation errors of the last four subframes (taming).
struct STaming {
  Word32 error[4];
};
void ResetTaming(STaming& taming);
// True when a delay with this fraction risks error propagation.
bool TamingRisk(const STaming& taming, Word16 t, Word16 fraction);
void UpdateTaming(STaming& taming, Word16 pitchGain, Word16 t);

// The adaptive gain of the filtered adaptive vector y for the target x
// (as PitchGain, but held at 0.95 where taming sees a risk at delay t with
// this fraction) and x2, the target left for the fixed codebook.
struct SAdaptiveGain {
  Word16 gain;  // Q14
  bool risk;    // taming held or would have held the gain
};
SAdaptiveGain TamedPitchGain(const Word16* x, const Word16* y, const STaming& taming, Word16 t, Word16 fraction,
                             Word16* coeff, Word16* x2);

}  // namespace G729
