// The trained constant data of the G.729 coder: the LSF vector-quantiser
// codebooks and their moving-average predictors, the gain codebooks with
// their index maps, the pitch interpolation filters, and the silence
// descriptor's quantisers. Unlike the tables of DerivedTables.h these
// follow from no formula of the recommendation; they are normative data,
// taken from the tables ITU-T publishes with it.
//
// Every coder state holds a pointer to one set. StandardCodebooks() is the
// recommendation's set, or null in a build configured without it
// (ZORV_G729_STANDARD_DATA=OFF): then the coder refuses to initialise and
// the vocoder reports G.729 as not available. StandInCodebooks() is a set of the same shape made from
// simple formulas for the tests, the fuzz target and the benchmark: it
// runs every step of the coder, but its frames are not G.729 frames.
#pragma once

#include "voice/g729/BasicOps.h"

namespace G729 {

struct SCodebooks {
  // LSF quantiser (Q13): first stage, second stage (low and high halves),
  // MA predictor per switch (Q15), its complement sum (Q15) and the
  // inverse of that sum (Q12).
  Word16 lsfStage1[128][10];
  Word16 lsfStage2[32][10];
  Word16 lsfPredictor[2][4][10];
  Word16 lsfPredictorSum[2][10];
  Word16 lsfPredictorSumInverse[2][10];
  // Gain codebooks: pitch gain (Q14) and code-gain correction (Q13), and
  // the maps between transmitted and codebook indices.
  Word16 gainStage1[8][2];
  Word16 gainStage2[16][2];
  Word16 gainMap1[8];
  Word16 gainMap2[16];
  Word16 gainInverseMap1[8];
  Word16 gainInverseMap2[16];
  // Interpolation filter of the excitation at a third of a sample (31
  // taps), Q15.
  Word16 interpolation31[31];
  // Silence descriptor: SID gains by energy index, the noise LSF
  // predictors (as above) and the sub-codebook index maps.
  Word16 sidGain[32];
  Word16 noisePredictor[2][4][10];
  Word16 noisePredictorSum[2][10];
  Word16 noisePredictorSumInverse[2][10];
  Word16 noiseStage1Map[32];
  Word16 noiseStage2Map[2][16];
  // The gain quantiser's preselection: the lines through the two gain
  // codebooks (coefficients in Q10, Q14, Q16, Q19 and their 32-bit
  // counterparts) and the stage thresholds. A set without them has the
  // encoder search every gain pair.
  bool hasGainPreselection;
  Word16 gainLine[2][2];
  Word32 gainLineLong[2][2];
  Word16 gainThreshold1[4];
  Word16 gainThreshold2[8];
};

// The recommendation's data, or null when this build does not carry it.
const SCodebooks* StandardCodebooks();
// Formula-made data of the same shape, for tests, fuzzing and benchmarks.
const SCodebooks& StandInCodebooks();

}  // namespace G729
