// The excitation of the G.729 coder: the adaptive-codebook vector
// interpolated from the past excitation, the four-pulse algebraic code
// vector, and the gains with their moving-average energy prediction.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"

namespace G729 {

constexpr Word16 kMaxDelay = 143;
constexpr Word16 kMinDelay = 20;
// Past excitation kept before the frame: the longest delay plus the
// interpolation filter's reach.
constexpr int kExcitationHistory = kMaxDelay + 11;

// exc[0..n) from exc[-t - 10 .. n - t + 10) at fraction (-1, 0, 1)/3.
void AdaptiveVector(Word16* exc, Word16 t, Word16 fraction, int n, const Word16 (&filter)[31]);

// Pulse positions and signs of a 13-bit index and 4 sign bits.
void DecodePulses(Word16 index, Word16 signs, Word16* code);
// c(n) += beta c(n - t) for a delay shorter than the subframe.
void SharpenPitch(Word16* code, Word16 t, Word16 beta);

// Past quantised code-gain energies (Q10, dB) of the gain predictor.
struct SGainPredictor {
  Word16 past[4];
};
void ResetGainPredictor(SGainPredictor& predictor);
// Predicted code gain of a code vector: mantissa and exponent.
void PredictCodeGain(const SGainPredictor& predictor, const Word16* code, Word16& gain, Word16& exponent);
// Stores the energy of a correction factor (Q13) as the newest past energy.
void UpdateGainPredictor(SGainPredictor& predictor, Word32 correction);
// After an erasure: the average of the past energies less 4 dB, not below
// -14 dB.
void UpdateGainPredictorErased(SGainPredictor& predictor);

// The gains of a good subframe from the 7-bit index (3 + 4 bits mapped).
void DecodeGains(Word16 index, const Word16* code, const SCodebooks& books, SGainPredictor& predictor,
                 Word16& pitchGain, Word16& codeGain);
// The gains of an erased subframe: the previous ones attenuated.
void ConcealGains(SGainPredictor& predictor, Word16& pitchGain, Word16& codeGain);

// A subframe's excitation: the adaptive vector in exc (replaced) times its
// gain (Q14) plus the code vector times its gain (Q1).
void CombineExcitation(Word16* exc, const Word16* code, Word16 pitchGain, Word16 codeGain);

// The next subframe's pitch sharpening: the adaptive gain held within 0.2
// and 0.8 (Q14).
Word16 PitchSharpening(Word16 pitchGain);

}  // namespace G729
