// The parts of iLBC that the encoder and the decoder share: the payload's
// parameters and their bit packing, LSF to LPC conversion and
// interpolation, the filters, the start state's reconstruction and the
// adaptive codebook. Internal to the codec.
#pragma once

#include <cstdint>

#include "voice/ilbc/Ilbc.h"
#include "voice/ilbc/IlbcTables.h"

namespace Ilbc::Core {

constexpr int kStateLength = 80;   // samples of the start state (two sub-blocks)
constexpr int kStages = 3;         // codebook stages per vector
constexpr int kMemoryLength = 147; // codebook memory of a sub-block
constexpr int kStateMemoryLength = 85;  // codebook memory of the start state's remainder
constexpr float kChirpSynthesis = 0.9025f;
constexpr float kChirpWeighting = 0.4222f;

// The parameters one payload carries.
struct SFrameParameters {
  int lsf[6] = {};
  int start = 0;       // sub-block where the start state begins, 1-based
  int stateFirst = 0;  // 1: the scalar part opens the start state
  int scale = 0;       // index of the start state's maximum
  int state[58] = {};
  int extraIndex[kStages] = {};
  int extraGain[kStages] = {};
  int index[4 * kStages] = {};  // codebook indices as searched (not as packed)
  int gain[4 * kStages] = {};
};

// Packs into mode.no_of_bytes bytes, the empty-frame bit clear.
void Pack(const SMode& mode, const SFrameParameters& parameters, unsigned char* bytes);
// Unpacks; false when the payload marks itself empty or its start position
// is impossible for the mode (the frame is then treated as lost).
bool Unpack(const SMode& mode, const unsigned char* bytes, SFrameParameters& parameters);

// The quantised LSFs of the indices (one set per analysis), made stable.
void DequantizeLsf(const int* indices, int sets, float* lsf);
// Keeps neighbouring LSFs apart and inside (0, pi); true when it moved any.
bool StabilizeLsf(float* lsf, int sets);
// LSFs (radians) to the LPC polynomial a[0..10], a[0] = 1.
void LsfToLpc(const float* lsf, float* a);
// a[i] = lsf1 weighted by `weight` plus lsf2 by 1 - weight, as a polynomial.
void InterpolateLsfToLpc(const float* lsf1, const float* lsf2, float weight, float* a);
void BandwidthExpand(const float* in, float chirp, float* out);

// The synthesis and weighting polynomials of every sub-block from the
// frame's quantised LSFs and the last frame's; updates `previous`.
void InterpolateFrameLpc(const SMode& mode, const float* lsf, float* previous, float* synthesis, float* weighting);

// y[n] = x[n] - sum a[k] y[n-k]; `memory` holds the last 10 outputs, oldest first.
void SynthesisFilter(float* inOut, int length, const float* a, float* memory);
// The second-order high-pass of the input or the output; memory of 4.
void HighPass(const float* in, int length, const float* zeros, const float* poles, float* memory, float* out);

// The start state's scalar part: dequantised, scaled by its maximum and
// filtered back through the synthesis filter's all-pass counterpart.
void ConstructState(int scale, const int* indices, const float* synthesis, float* out, int length);

// Gain of a stage, relative to the previous stage's (1 for the first).
float DequantizeGain(int index, float previous, int levels);
// The codebook memory through the expansion filter (its second half).
void FilterMemory(const float* memory, int lMem, float* filtered);
// Vector `index` of the adaptive codebook built on `memory` (lMem samples)
// and its filtered copy.
void CodebookVector(float* out, const float* memory, const float* filtered, int index, int lMem, int length);
// Number of vectors of a codebook, and of its first (unfiltered) half.
inline int CodebookHalf(int lMem, int length) { return lMem - length + 1 + (length == kSubLength ? length / 2 : 0); }
// Sum of the stages' gain-scaled codebook vectors.
void ConstructExcitation(float* out, const int* indices, const int* gains, const float* memory, int lMem, int length);

// The frame's excitation (residual) from its parameters and the synthesis
// polynomials of its sub-blocks.
void DecodeResidual(const SMode& mode, const SFrameParameters& parameters, const float* synthesis, float* residual);

// Codebook indices of the first sub-block's later stages travel in 7 bits.
void IndicesToWire(int* indices);
void IndicesFromWire(int* indices);

}  // namespace Ilbc::Core
