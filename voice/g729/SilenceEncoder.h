// The encoder's side of silence compression on inactive frames: whether
// to send a silence descriptor (SID) or nothing, the SID's parameters, and
// the comfort noise the decoder will play, which the encoder synthesises
// too so that both keep the same excitation and filter memories.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/ComfortNoise.h"
#include "voice/g729/LpAnalysis.h"

namespace G729 {

struct SSilenceEncoder {
  // Autocorrelations (r[0..10], high words) of the last two frames and the
  // sums of pairs of them for the last three pairs, each with its scale.
  Word16 frameAcf[2][kOrder + 1];
  Word16 frameAcfShift[2];
  Word16 pairAcf[3][kOrder + 1];
  Word16 pairAcfShift[3];
  Word16 framesInPair;
  // Prediction errors of the current filter of the last two frames.
  Word16 energy[2];
  Word16 energyShift[2];
  Word16 energies; // how many of them the SID energy averages
  // The filter of the last SID as the autocorrelation of its coefficients.
  Word16 sidFilterAcf[kOrder + 1];
  Word16 sidFilterShift;
  Word16 sidLsp[kOrder];
  Word16 sidEnergyDb; // the quantised energy of the last SID
  Word16 framesSinceSid;
  Word16 changed; // the background moved since the last SID
};

void ResetSilenceEncoder(SSilenceEncoder &dtx);

// Every frame, before the decision is used: keeps the frame's
// autocorrelations (before the lag window) and their exponent.
void KeepFrameAutocorrelation(SSilenceEncoder &dtx, const Word16 *rHi,
                              Word16 exponent, Word16 active);

struct SSilenceFrame {
  Word16 sid[4]; // switch, first stage, second stage, energy index
  bool sendSid;
};

// One inactive frame: the SID decision and parameters, the comfort-noise
// gain in `noise`, the random excitation written at `exc` (with its
// history before it), and the LP filters of both subframes in `a`. The
// previous quantised LSPs become the SID's; a SID updates the LSF
// predictor's memory. `delays` and `pitchGains` receive what the
// encoder's taming memory needs of the excitation. The SID's LSPs come
// from the root search of the coder: the full-complexity one with
// `fullSearch`.
SSilenceFrame EncodeSilence(SSilenceEncoder &dtx, SComfortNoise &noise,
                            const SCodebooks &books, SLevinsonMemory &levinson,
                            Word16 previousActive, Word16 *previousLspQ,
                            SLsfPredictorMemory &lsfMemory, Word16 *exc,
                            Word16 *a, Word16 *delays, Word16 *pitchGains,
                            bool fullSearch = false);

} // namespace G729
