// The encoder's codebook searches: the four-pulse algebraic code vector
// and the two-stage gain codebook. The pulses are found by the reduced-
// complexity coder's focused depth-first search; the gains are searched
// exhaustively on the least weighted error.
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
// Gains for target x, filtered adaptive vector y1 and filtered code y2 of
// code vector `code`; `limitPitch` keeps the adaptive gain at most 0.95.
// Updates the predictor as the decoder will.
SGainChoice SearchGains(const Word16* x, const Word16* y1, const Word16* y2, const Word16* code, bool limitPitch,
                        const SCodebooks& books, SGainPredictor& predictor);

}  // namespace G729
