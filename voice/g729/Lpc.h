// Linear prediction of the G.729 coder: LSF quantiser memory and decoding,
// LSF/LSP/LP conversions, interpolation between frames, and the LP filters
// (synthesis with overflow report, residual, bandwidth weighting).
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Codebooks.h"

namespace G729 {

constexpr int kOrder = 10;
constexpr int kSubframe = 40;
constexpr int kFrame = 80;

// The moving-average prediction memory of the LSF quantiser: the
// quantiser outputs of the four previous frames.
struct SLsfPredictorMemory {
  Word16 past[4][kOrder];
};
void ResetLsfPredictor(SLsfPredictorMemory& memory);

// Initial LSFs and LSPs of the frame before the first.
extern const Word16 kInitialLsf[kOrder];
extern const Word16 kInitialLsp[kOrder];

// Rebuilds the quantised LSFs of a good frame from the switch and the three
// stage indices, and updates the memory.
void DecodeLsf(const Word16 index[4], const Word16 (&stage1)[128][10], const Word16 (&stage2)[32][10],
               const Word16 (&predictor)[4][10], const Word16 (&sum)[10], SLsfPredictorMemory& memory,
               Word16* lsf);
// After the stage vectors are known (first stage from `a`, halves from `lo`
// and `hi`): the vector from the codebooks with its minimum gaps.
void ComposeLsfStages(const Word16* a, const Word16* lo, const Word16* hi, Word16* residual);
// The MA-predicted LSFs and the memory update from a quantiser output.
void PredictLsf(const Word16* residual, const Word16 (&predictor)[4][10], const Word16 (&sum)[10],
                SLsfPredictorMemory& memory, Word16* lsf);
// The quantiser output that would give `lsf` under the memory's prediction.
void LsfResidual(const Word16* lsf, const Word16 (&predictor)[4][10], const Word16 (&sumInverse)[10],
                 const SLsfPredictorMemory& memory, Word16* residual);
// Makes a quantiser output the newest of the memory.
void PushLsfResidual(const Word16* residual, SLsfPredictorMemory& memory);
// For an erased frame: the quantiser output that would give `lsf`, pushed
// into the memory.
void ExtractLsfResidual(const Word16* lsf, const Word16 (&predictor)[4][10], const Word16 (&sumInverse)[10],
                        SLsfPredictorMemory& memory);
// Ordering and minimum distances of a quantised LSF vector.
void StabiliseLsf(Word16* lsf);

// LSF (Q13, 0 to pi) to LSP (Q15 cosines).
void LsfToLsp(const Word16* lsf, Word16* lsp);
// LSP to LP coefficients a[0..10] (Q12, a[0] = 4096).
void LspToLp(const Word16* lsp, Word16* a);
// LP of both subframes: the first from the average of the previous and
// the current LSPs, the second from the current ones.
void InterpolateLp(const Word16* previousLsp, const Word16* lsp, Word16* a);

// 1/A(z) over n samples with its memory of `order` past outputs; returns
// true when an operation saturated. `update` stores the last outputs.
bool Synthesis(const Word16* a, int order, const Word16* x, Word16* y, int n, Word16* memory, bool update);
// A(z) over n samples; x must have `order` samples of history before it.
void Residual(const Word16* a, int order, const Word16* x, Word16* y, int n);
// a[i] * gamma^i.
void WeightLp(const Word16* a, Word16 gamma, int order, Word16* out);
// One subframe's perceptual weighting A(z/gamma1)/A(z/gamma2): the two
// weighted filters into ap1 and ap2, and the subframe's speech through them
// into wsp (memory and update as for Synthesis).
void WeightSubframe(const Word16* a, int order, Word16 gamma1, Word16 gamma2, const Word16* speech, Word16* ap1,
                    Word16* ap2, Word16* wsp, Word16* memory, bool update);

}  // namespace G729
