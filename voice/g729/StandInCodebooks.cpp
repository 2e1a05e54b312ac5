#include <cmath>
#include <cstring>

#include "voice/g729/Codebooks.h"
#include "voice/g729/StandInLsf.h"

namespace G729 {

namespace {

// A small linear congruential generator: the same data on every run.
class CDraw {
 public:
  int Next(int range) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) % static_cast<uint32_t>(range));
  }

 private:
  uint32_t state_ = 729;
};

Word16 Q(double v, double scale) {
  const double r = std::floor(v * scale + 0.5);
  return static_cast<Word16>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

void FillPredictor(Word16 (&fg)[2][4][10], Word16 (&sum)[2][10], Word16 (&inverse)[2][10]) {
  const double taps[2][4] = {{0.35, 0.22, 0.12, 0.06}, {0.18, 0.09, 0.05, 0.02}};
  for (int m = 0; m < 2; ++m) {
    for (int j = 0; j < 10; ++j) {
      double total = 0;
      for (int k = 0; k < 4; ++k) {
        const double t = taps[m][k] * (1.0 - 0.02 * j);
        fg[m][k][j] = Q(t, 32768);
        total += fg[m][k][j] / 32768.0;
      }
      sum[m][j] = Q(1.0 - total, 32768);
      inverse[m][j] = Q(1.0 / (1.0 - total), 4096);
    }
  }
}

SCodebooks Make() {
  SCodebooks c{};
  CDraw draw;
  // LSF stages trained on speech (scripts/design-g729-standin).
  std::memcpy(c.lsfStage1, StandIn::kLsfStage1, sizeof(c.lsfStage1));
  std::memcpy(c.lsfStage2, StandIn::kLsfStage2, sizeof(c.lsfStage2));
  FillPredictor(c.lsfPredictor, c.lsfPredictorSum, c.lsfPredictorSumInverse);
  FillPredictor(c.noisePredictor, c.noisePredictorSum, c.noisePredictorSumInverse);
  // Gains: the first stage spans the pitch gain (0 to 1.05), the second
  // the code-gain correction (0.05 to 8 in equal ratios): a full grid.
  for (int i = 0; i < 8; ++i) {
    c.gainStage1[i][0] = Q(0.15 * i, 16384);
    c.gainStage1[i][1] = 0;
    c.gainMap1[i] = static_cast<Word16>(i);
    c.gainInverseMap1[i] = static_cast<Word16>(i);
  }
  for (int i = 0; i < 16; ++i) {
    c.gainStage2[i][0] = 0;
    c.gainStage2[i][1] = Q(0.05 * std::pow(160.0, i / 15.0), 8192);
    c.gainMap2[i] = static_cast<Word16>(i);
    c.gainInverseMap2[i] = static_cast<Word16>(i);
  }
  // Hamming-windowed sinc at a third of a sample.
  for (int n = 0; n < 31; ++n) {
    const double x = n / 3.0;
    const double s = n == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    c.interpolation31[n] = Q(0.9 * s * (0.54 + 0.46 * std::cos(M_PI * n / 30.0)), 32768);
  }
  // SID gains: 2 to 15962 in equal ratios.
  for (int i = 0; i < 32; ++i) c.sidGain[i] = Q(2.0 * std::pow(15962.0 / 2.0, i / 31.0), 1);
  for (int i = 0; i < 32; ++i) c.noiseStage1Map[i] = static_cast<Word16>(i * 4);
  for (int i = 0; i < 16; ++i) {
    c.noiseStage2Map[0][i] = static_cast<Word16>(i * 2);
    c.noiseStage2Map[1][i] = static_cast<Word16>(i * 2 + 1);
  }
  return c;
}

}  // namespace

const SCodebooks& StandInCodebooks() {
  static const SCodebooks codebooks = Make();
  return codebooks;
}

}  // namespace G729
