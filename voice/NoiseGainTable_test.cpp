#include "voice/NoiseGainTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Zorv::Voice {
namespace {

double Cell(int gammaDb, int xiDb) {
  return kNoiseGainTable[(gammaDb - kNoiseGainLowDb) * kNoiseGainSide + (xiDb - kNoiseGainLowDb)];
}

// I0(z) e^-z: the power series below 20, the asymptotic series above (its
// terms still fall fast there).
double ScaledBesselI0(double z) {
  if (z < 20) {
    double term = 1, sum = 1;
    const double q = z * z / 4;
    for (int k = 1; k < 200 && term > 1e-18 * sum; ++k) {
      term *= q / (static_cast<double>(k) * k);
      sum += term;
    }
    return sum * std::exp(-z);
  }
  double term = 1, sum = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (2.0 * k - 1) * (2.0 * k - 1) / (8.0 * k * z);
    sum += term;
  }
  return sum / std::sqrt(2 * std::numbers::pi * z);
}

// The gain recomputed independently of the design script: the ratio of the
// two moments of x^nu e^(-c x - x^2) I0(b x), by Simpson's rule in
// u = x^(nu + 1) (which takes away the singularity at 0), on an interval
// that covers everything above e^-60 of the peak.
double RecomputedGain(int gammaDb, int xiDb) {
  constexpr double nu = -0.4;
  const double mu = std::sqrt((nu + 1) * (nu + 2));
  const double gamma = std::pow(10.0, gammaDb / 10.0), xi = std::pow(10.0, xiDb / 10.0);
  const double b = 2 * std::sqrt(gamma), c = mu / std::sqrt(xi);
  auto logWeight = [&](double x) { return -c * x - x * x + b * x + std::log(ScaledBesselI0(b * x)); };
  // The peak and the end of the range, on a grid in x.
  const double reach = std::max(b, 1.0) + 30;
  double peak = -1e300, last = 0;
  for (int i = 0; i <= 20000; ++i) {
    const double x = reach * i / 20000;
    const double v = logWeight(x);
    peak = std::max(peak, v);
    if (v > peak - 60) last = x;
  }
  const double uEnd = std::pow(last + 1e-3, nu + 1);
  constexpr int kIntervals = 40000;
  double zeroth = 0, first = 0;
  for (int i = 0; i <= kIntervals; ++i) {
    const double u = uEnd * i / kIntervals;
    const double x = std::pow(u, 1 / (nu + 1));
    const double w = std::exp(logWeight(x) - peak) * (i == 0 || i == kIntervals ? 1 : i % 2 ? 4 : 2);
    zeroth += w;
    first += x * w;
  }
  return first / zeroth / std::sqrt(gamma);
}

TEST(NoiseGainTableTest, SampledCellsAgreeWithTheEstimateRecomputed) {
  // Every 97th cell (a spread over all rows and columns) and the corners.
  std::vector<int> cells = {kNoiseGainSide - 1, kNoiseGainCells - kNoiseGainSide, kNoiseGainCells - 1};
  for (int cell = 0; cell < kNoiseGainCells; cell += 97) cells.push_back(cell);
  for (int cell : cells) {
    const int gammaDb = cell / kNoiseGainSide + kNoiseGainLowDb, xiDb = cell % kNoiseGainSide + kNoiseGainLowDb;
    EXPECT_NEAR(Cell(gammaDb, xiDb) / RecomputedGain(gammaDb, xiDb), 1.0, 2e-7)
        << "gamma " << gammaDb << " dB, xi " << xiDb << " dB";
  }
}

TEST(NoiseGainTableTest, KnownValuesToFourDigits) {
  // Reference values: rows of the a posteriori SNR, columns of the a priori
  // SNR, -40 to +50 dB in steps of 10.
  constexpr double kKnown[10][10] = {
      {0.6122, 1.93, 5.935, 15.57, 27.54, 34.67, 37.5, 38.46, 38.77, 38.87},
      {0.1936, 0.6104, 1.877, 4.924, 8.712, 10.97, 11.86, 12.17, 12.27, 12.3},
      {0.06122, 0.193, 0.5937, 1.559, 2.764, 3.483, 3.768, 3.865, 3.897, 3.907},
      {0.01936, 0.06105, 0.1882, 0.5001, 0.9013, 1.146, 1.244, 1.278, 1.289, 1.292},
      {0.006124, 0.01936, 0.06115, 0.1834, 0.3907, 0.5366, 0.5971, 0.6179, 0.6247, 0.6268},
      {0.001942, 0.006312, 0.02673, 0.3572, 0.7768, 0.8951, 0.9317, 0.9431, 0.9467, 0.9479},
      {0.0006334, 0.002956, 0.5009, 0.8397, 0.9462, 0.9799, 0.9905, 0.9939, 0.995, 0.9953},
      {0.0002996, 0.5092, 0.8445, 0.9505, 0.9841, 0.9946, 0.998, 0.9991, 0.9994, 0.9995},
      {0.51, 0.845, 0.951, 0.9845, 0.9951, 0.9984, 0.9995, 0.9998, 0.9999, 0.9999},
      {0.8451, 0.951, 0.9845, 0.9951, 0.9984, 0.9995, 0.9998, 0.9999, 1, 1},
  };
  // The reference was tuned by hand in the rows from +8 to +35 dB: there it
  // lies within 0.1 % of the estimate, except on the steep rise at a small
  // a priori SNR, where it may be lower.
  for (int row = 0; row < 10; ++row)
    for (int column = 0; column < 10; ++column) {
      const int gammaDb = -40 + 10 * row, xiDb = -40 + 10 * column;
      const double value = Cell(gammaDb, xiDb), known = kKnown[row][column];
      const bool tuned = gammaDb >= 8 && gammaDb <= 35;
      const bool rise = tuned && xiDb <= -3 && gammaDb + xiDb >= -7 && gammaDb + xiDb <= 8;
      // Four significant digits: half a unit of the fourth.
      const double unit = std::pow(10.0, std::floor(std::log10(known)) - 3);
      const double allowed = rise ? 1.0 : tuned ? std::max(0.5 * unit, 1e-3 * known) : 0.5 * unit;
      EXPECT_LE(std::fabs(value - known), allowed + 1e-12) << "gamma " << gammaDb << " dB, xi " << xiDb << " dB";
      if (rise) {
        EXPECT_GE(value, known - 0.5 * unit) << "gamma " << gammaDb << " dB, xi " << xiDb << " dB";
      }
    }
  // Cells on the steep rise, where a coarse evaluation goes astray, and one
  // where the tuned reference differs (0.9655281).
  EXPECT_NEAR(Cell(28, -34), 0.01116, 0.000005);
  EXPECT_NEAR(Cell(20, -25), 0.07403, 0.000005);
  EXPECT_NEAR(Cell(12, 30), 0.9653660, 0.0000005);
}

TEST(NoiseGainTableTest, RowsRiseAndTheExtremesSitWhereExpected) {
  for (int row = 0; row < kNoiseGainSide; ++row)
    for (int column = 1; column < kNoiseGainSide; ++column)
      EXPECT_GE(kNoiseGainTable[row * kNoiseGainSide + column], kNoiseGainTable[row * kNoiseGainSide + column - 1])
          << "row " << row << " column " << column;
  const double* begin = kNoiseGainTable;
  const double* end = kNoiseGainTable + kNoiseGainCells;
  EXPECT_EQ(std::min_element(begin, end) - begin, (30 + 40) * kNoiseGainSide + 0);
  EXPECT_NEAR(*std::min_element(begin, end), 0.00029959, 0.000000005);
  EXPECT_EQ(std::max_element(begin, end) - begin, 0 * kNoiseGainSide + 90);
  EXPECT_NEAR(*std::max_element(begin, end), 38.87298, 0.000005);
}

}  // namespace
}  // namespace Zorv::Voice
