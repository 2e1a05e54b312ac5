// The iLBC tables of RFC 3951: the LSF split codebooks and their mean, the
// quantisers of the start state and of the codebook gains, the LPC
// windows, the codebook expansion filter, the enhancer's upsampling
// filters and the bit allocation of the payload classes. Data only.
#pragma once

namespace Ilbc::Tables {

extern const float kLsfCodebook[];  // 64 × 3, 128 × 3 and 128 × 4 entries
extern const int kLsfSplitDimension[3];
extern const int kLsfSplitSize[3];
extern const float kLsfMean[10];
extern const float kLsfWeight20ms[4];
extern const float kLsfWeight30ms[6];

extern const float kLpcWindow[];           // symmetric (Hanning)
extern const float kLpcAsymmetricWindow[];  // over the newest samples
extern const float kLpcLagWindow[11];

extern const float kStateScalarLevels[8];   // 3-bit start state samples
extern const float kStateMaximumLog[];   // log10 of the start state's maximum
extern const float kGainLevels3[8];
extern const float kGainLevels4[16];
extern const float kGainLevels5[32];
extern const float kCodebookFilter[8];
extern const int kSearchRange[5][3];

extern const float kHighPassInZeros[3];
extern const float kHighPassInPoles[3];
extern const float kHighPassOutZeros[3];
extern const float kHighPassOutPoles[3];
extern const float kDownsampleFilter[7];
extern const float kEnhancerPolyphase[4][7];
extern const float kEnhancerPitchLocations[8];

// Bits of each parameter in the three classes of the payload, the most
// significant bits in the first class that holds any.
struct SBitAllocation {
  int lsf[6][3];
  int start[3];
  int stateFirst[3];
  int scale[3];
  int state[3];
  int extraIndex[3][3];
  int extraGain[3][3];
  int index[4][3][3];
  int gain[4][3][3];
};
extern const SBitAllocation kBits20ms;
extern const SBitAllocation kBits30ms;

}  // namespace Ilbc::Tables
