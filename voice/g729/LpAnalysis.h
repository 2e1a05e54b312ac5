// The encoder's LP analysis: windowed autocorrelation, lag window,
// Levinson-Durbin, the LSP root search, and the LSF quantiser.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/Lpc.h"

namespace G729 {

// Autocorrelations r[0..order] of the 240-sample window over `x`, in the
// double-precision format, normalised; `exponent` is r[0]'s scale.
void Autocorrelation(const Word16 *x, int order, Word16 *rHi, Word16 *rLo,
                     Word16 &exponent);
// r[1..order] times the lag window.
void ApplyLagWindow(int order, Word16 *rHi, Word16 *rLo);

// Levinson-Durbin of order 10 with the last stable filter kept for an
// unstable result; rc receives the reflection coefficients.
struct SLevinsonMemory {
  Word16 a[kOrder + 1];
  Word16 rc[2];
};
void ResetLevinson(SLevinsonMemory &memory);
// `error`, when given, receives the prediction error of a stable result
// (left as it was for an unstable one).
void Levinson(const Word16 *rHi, const Word16 *rLo, Word16 *a, Word16 *rc,
              SLevinsonMemory &memory, Word16 *error = nullptr);

// LP coefficients to LSPs by the root search of the reduced-complexity
// coder; the previous LSPs stand in when fewer than ten roots are found.
void LpToLsp(const Word16 *a, Word16 *lsp, const Word16 *previousLsp);
// The same by the finer search of the full-complexity coder (a grid of 60
// intervals, four halvings instead of 50 and two).
void LpToLspFull(const Word16 *a, Word16 *lsp, const Word16 *previousLsp);
// LSP (Q15 cosines) to LSF (Q13, 0 to pi).
void LspToLsf(const Word16 *lsp, Word16 *lsf);

// LSP (Q15 cosines) to normalised frequency (Q15, 0 to 0.5), the measure
// of the voice-activity detector.
void LspToNormalisedLsf(const Word16 *lsp, Word16 *lsf);
// Quantises the LSPs of a silence descriptor: the switch and the two stage
// indices of the noise quantiser, the quantised LSPs; updates the memory.
void QuantiseSidLsp(const Word16 *lsp, const SCodebooks &books,
                    SLsfPredictorMemory &memory, Word16 *lspQ, Word16 *index);
// Quantises LSPs: the two indices of the frame (switch and first stage,
// the two second-stage halves) and the quantised LSPs; updates the memory.
void QuantiseLsp(const Word16 *lsp, const SCodebooks &books,
                 SLsfPredictorMemory &memory, Word16 *lspQ, Word16 *index);

} // namespace G729
