// The fixed codebooks of the 11.8 kbit/s G.729 coder. The 40 positions of
// a subframe form five interleaved tracks (track t holds t, t + 5, ...,
// t + 35). With the forward filter a code vector has two pulses on every
// track (five 7-bit words); with the backward filter, which costs no
// bits, it has three pulses on two neighbouring tracks and two on the
// other three (words of 13, 10, 7, 7 and 7 bits, the first naming the
// first three-pulse track). A word holds a first position (bits 0 to 2),
// its sign (bit 3, set for negative) and the further positions (bits 4 to
// 6, 7 to 9); each further pulse keeps the sign of the one before when it
// does not lie after it and takes the opposite sign when it does. Pulses
// are 0.5 (4096 in Q13). Constant tables only; any thread.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Lpc.h"

namespace G729 {

constexpr int kTracks = 5;

// The code vector (Q13) of five words.
void DecodeForwardPulses(const Word16* words, Word16* code);
void DecodeBackwardPulses(const Word16* words, Word16* code);

// The code vector for target x with the impulse response h (Q12, already
// sharpened by the pitch), searched pulse by pulse for the largest
// normalised correlation and then refined pulse by pulse within each
// track; writes the five words, the code vector (Q13) and the code vector
// filtered by h (Q12).
void SearchForwardPulses(const Word16* x, const Word16* h, Word16* words, Word16* code, Word16* y);
void SearchBackwardPulses(const Word16* x, const Word16* h, Word16* words, Word16* code, Word16* y);

}  // namespace G729
