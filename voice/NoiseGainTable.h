// The spectral gain table of the noise canceller: for the a posteriori SNR
// (row) and the a priori SNR (column), both in whole decibels from -40 to
// +50, the minimum-mean-square-error estimate of the clean spectral
// amplitude divided by the noisy amplitude, under a super-Gaussian prior of
// the clean amplitude (shape -0.4). Row-major: the cell of (gammaDb, xiDb)
// is (gammaDb + 40) * 91 + (xiDb + 40). Every row rises from left to right;
// the values run from about 0.0003 to 38.9 (a weak bin under a large a
// priori SNR is lifted).
//
// The values come from scripts/design-noise-gain-table (numerical
// integration with scipy's Bessel functions), which writes
// NoiseGainTable.cpp; NoiseGainTable_test recomputes a sample of cells.
#pragma once

namespace Zorv::Voice {

constexpr int kNoiseGainLowDb = -40;
constexpr int kNoiseGainHighDb = 50;
constexpr int kNoiseGainSide = kNoiseGainHighDb - kNoiseGainLowDb + 1;  // 91
constexpr int kNoiseGainCells = kNoiseGainSide * kNoiseGainSide;        // 8281

extern const double kNoiseGainTable[kNoiseGainCells];

}  // namespace Zorv::Voice
