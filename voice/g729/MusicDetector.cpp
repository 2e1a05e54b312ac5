#include "voice/g729/MusicDetector.h"

#include <cstdlib>

#include "voice/g729/FixedPoint.h"

namespace G729 {

namespace {

constexpr Word16 kBlockMask = 0x3F;   // the rates fold every 64 frames
constexpr Word16 kCountStep = 256;    // one frame in the Q8 counts
constexpr Word16 kOneFifth = 6554;    // Q15

// weight * old + (1 - weight) * fresh, both weights Q15.
Word16 Smooth(Word16 weight, Word16 old, Word16 freshWeight, Word16 fresh) {
  return ExtractH(LMac(LMult(weight, old), freshWeight, fresh));
}

// The frame's energy after the first four reflection coefficients have
// predicted it: 10 log10 scaled as the detector's energies, less an offset.
Word16 ResidualEnergy(const SMusicInput& in) {
  Word16 remaining = kMax16;
  for (int i = 0; i < 4; ++i) remaining = Mult(remaining, Sub(kMax16, Mult(in.rc[i], in.rc[i])));
  Word16 exponent;
  Word16 fraction;
  Log2(Mpy32_16(in.energyHi, in.energyLo, remaining), exponent, fraction);
  Word32 acc = Mpy32_16(exponent, fraction, 9864);
  acc = LMac(acc, 9864, Sub(in.exponent, 2));
  return Sub(ExtractH(LShl(acc, 11)), 4875);
}

}  // namespace

void ResetMusicDetector(SMusicDetector& d) {
  d = SMusicDetector{};
  d.meanPitchGain = 8192;
  for (int i = 0; i < 5; ++i) {
    d.lags[i] = 20;
    d.gains[i] = 11469;
  }
}

void KeepOpenLoopDelay(SMusicDetector& d, Word16 delay) {
  int sum = 0;
  for (int i = 0; i < 4; ++i) {
    d.lags[i] = d.lags[i + 1];
    sum += d.lags[i];
  }
  const int mean = sum / 4;
  if (std::abs(delay / 2 - mean) <= 2)
    d.lags[4] = static_cast<Word16>(delay / 2);
  else if (std::abs(delay / 3 - mean) <= 2)
    d.lags[4] = static_cast<Word16>(delay / 3);
  else
    d.lags[4] = delay;
}

void KeepPitchGain(SMusicDetector& d, Word16 gain) {
  for (int i = 0; i < 4; ++i) d.gains[i] = d.gains[i + 1];
  d.gains[4] = gain;
}

Word16 DetectMusic(SMusicDetector& d, const SMusicInput& in, Word16 active) {
  const Word16 residual = ResidualEnergy(in);
  Word32 acc = 0;
  for (int i = 0; i < kOrder; ++i) {
    const Word16 diff = Sub(d.meanRc[i], in.rc[i]);
    acc = LMac(acc, diff, diff);
  }
  const Word16 distance = ExtractH(acc);
  if (active == 0) {
    for (int i = 0; i < kOrder; ++i) d.meanRc[i] = Smooth(29491, d.meanRc[i], 3277, in.rc[i]);
    d.meanResidualEnergy = Smooth(29491, d.meanResidualEnergy, 3277, residual);
  }

  // Pitch statistics: the smoothed mean gain and the spread of the delays.
  acc = 0;
  Word16 lagSum = 0;
  for (int i = 0; i < 5; ++i) {
    acc = LMac(acc, d.gains[i], kOneFifth);
    lagSum = Add(lagSum, d.lags[i]);
  }
  d.meanPitchGain = Smooth(26214, d.meanPitchGain, kOneFifth, ExtractH(acc));
  acc = 0;
  for (int i = 0; i < 5; ++i) {
    const Word16 deviation = Sub(Add(Shl(d.lags[i], 2), d.lags[i]), lagSum);
    acc = LMac(acc, deviation, deviation);
  }
  const Word16 spread = ExtractH(LShl(acc, 22));
  const Word16 threshold = in.rate6k4 ? 11960 : 10322;
  const bool strongPitch = d.meanPitchGain > threshold;
  const bool steadyPitch = spread < 21632 && d.meanPitchGain > 7373;
  const bool tone = strongPitch || (in.previousActive != 0 && steadyPitch);
  if (in.rc[1] <= 14746 && in.rc[1] >= 0 && d.meanPitchGain < 8192)
    d.stationary = Add(d.stationary, 1);
  else
    d.stationary = 0;

  // The two counts of the 64-frame block and their smoothed rates.
  const bool blockEnd = (in.frame & kBlockMask) == 0;
  const bool firstBlock = in.frame == 64;
  if (in.backward && active != 0) d.backwardCount = Add(d.backwardCount, kCountStep);
  if (blockEnd)
    d.backwardRate = firstBlock ? d.backwardCount : Smooth(29491, d.backwardRate, 3277, d.backwardCount);
  d.backwardEmpty = d.backwardCount == 0 ? Add(d.backwardEmpty, 1) : Word16{0};
  if (d.backwardEmpty > 500 || d.stationary > 150) d.backwardRate = 0;
  if (blockEnd) d.backwardCount = 0;

  if (tone) d.toneCount = Add(d.toneCount, kCountStep);
  if (blockEnd) {
    if (firstBlock) {
      d.toneRate = d.toneCount;
    } else if (d.toneCount > 6400) {
      d.toneRate = Smooth(32113, d.toneRate, 655, d.toneCount);
    } else if (d.toneCount > 5120) {
      d.toneRate = Smooth(31130, d.toneRate, 1638, d.toneCount);
    } else {
      d.toneRate = Smooth(29491, d.toneRate, 3277, d.toneCount);
    }
  }
  d.toneEmpty = d.toneCount == 0 ? Add(d.toneEmpty, 1) : Word16{0};
  if (d.toneEmpty > 100 || d.stationary > 150) d.toneRate = 0;
  if (blockEnd) d.toneCount = 0;

  if (!in.rate11k8) return active;
  const bool loud = in.vadEnergy > 10240;
  if (loud && (distance > 12452 || Sub(residual, d.meanResidualEnergy) > 819)) return 1;
  if (in.vadEnergy > 1433 && (d.toneRate > 2560 || d.backwardRate > 280 || in.frame < 64)) return 1;
  return active;
}

}  // namespace G729
