// Comfort noise of the silence compression: the SID parameters, the gain
// that glides towards the SID gain, and the random excitation that both
// the decoder and the encoder synthesise while nothing is sent.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/Lpc.h"

namespace G729 {

struct SComfortNoise {
  Word16 sidLsp[kOrder];
  Word16 sidGain;
  Word16 currentGain;
  Word16 seed;
  Word16 subframes; // comfort-noise subframes since the last active frame
  // Excitation energy of the last good frame: mantissa and exponent.
  Word16 energyMantissa;
  Word16 energyExponent;
};

// Reset values of a state: `sidGain` 0 for the reduced-complexity decoder,
// the table's first entry for the others.
void ResetComfortNoise(SComfortNoise &noise, Word16 sidGain);
// At every active frame the generator starts over.
void RestartComfortNoise(SComfortNoise &noise);

// Stores the excitation energy of a good frame for later gain estimates.
void StoreExcitationEnergy(SComfortNoise &noise, const Word16 *exc);

// The SID LSFs of the three indices (switch, first stage, second stage),
// through the shared LSF predictor memory, as LSPs.
void DecodeSidLsp(const Word16 index[3], const SCodebooks &books,
                  SLsfPredictorMemory &memory, Word16 *lsp);
// The 5-bit SID gain index of an energy and that energy in dB as the index
// gives it back. `count` 1 or 2: the average of the prediction errors
// `energy[0..count)` of LP analyses over two frames each, with their
// exponents; 0: the excitation energy of one frame (mantissa and exponent
// as StoreExcitationEnergy keeps them).
Word16 QuantiseSidGain(const Word16 *energy, const Word16 *exponent, int count,
                       Word16 &quantisedDb);

// One comfort-noise frame of the decoder: the SID parameters when `sid`
// holds them (else null), the class of the previous frame, and the
// excitation (with its history before it) and both LP filters written;
// the gains of each subframe as RandomExcitation gives them.
void DecodeComfortNoise(SComfortNoise &noise, const SCodebooks &books,
                        const Word16 *sid, Word16 previousClass,
                        SLsfPredictorMemory &memory, Word16 *previousLsp,
                        Word16 *exc, Word16 *a, Word16 *pitchGains = nullptr,
                        Word16 *pulseGains = nullptr);

// Random excitation of a frame at the current gain. `delays` (two, may be
// null) receive the integer delays and `pitchGains` the adaptive gains
// used (Q14), which the encoder feeds its taming memory; `pulseGains` the
// magnitude of the four pulses' amplitude (in excitation units), which
// the 6.4 kbit/s decoder's phase dispersion keeps.
void RandomExcitation(SComfortNoise &noise, const SCodebooks &books,
                      Word16 *exc, Word16 *delays, Word16 *pitchGains,
                      Word16 *pulseGains = nullptr);

} // namespace G729
