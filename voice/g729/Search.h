// The encoder's codebook searches: the four-pulse algebraic code vector
// and the two-stage gain codebook. The pulses are found by the reduced-
// complexity coder's focused depth-first search, the gains around their
// unquantised optimum, both on the recommendation's fixed-point criteria.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/Excitation.h"

namespace G729 {

// y[n] = sum x[i] h[n - i] over a subframe (h in Q12).
void Convolve(const Word16* x, const Word16* h, Word16* y);

struct SPulseChoice {
  Word16 index;  // 13 bits of positions
  Word16 signs;  // 4 bits, set for a positive pulse
};
// The code vector for target x and impulse response h with pitch
// sharpening (delay t, factor beta in Q15); writes the sharpened code and
// its filtered version y (the signed sum of the sharpened response at the
// pulse positions, Q12).
SPulseChoice SearchPulses(const Word16* x, const Word16* h, Word16 t, Word16 beta, Word16* code, Word16* y);

struct SGainChoice {
  Word16 index;  // transmitted 3 + 4 bits
  Word16 pitchGain;
  Word16 codeGain;
};
// Gains for target x, filtered adaptive vector y1 (whose correlations
// with x come in `pitchCoeff` as the pitch-gain step left them: <y1,y1>,
// its exponent, <x,y1>, its exponent) and filtered code y2 (Q12) of code
// vector `code`. With the recommendation's data the two-stage codebook is
// searched around the unquantised optimum (4 x 8 pairs), otherwise
// entirely; `tame` keeps the pitch gain below 1. Updates the predictor as
// the decoder will.
SGainChoice SearchGains(const Word16* x, const Word16* y1, const Word16* y2, const Word16* code,
                        const Word16* pitchCoeff, bool tame, const SCodebooks& books, SGainPredictor& predictor);

}  // namespace G729
