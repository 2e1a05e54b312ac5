#include "voice/g729/VoiceActivity.h"

#include <cstring>

#include "voice/g729/FixedPoint.h"

namespace G729 {

namespace {

constexpr Word16 kNoise = 0;
constexpr Word16 kVoice = 1;
constexpr Word16 kLearningFrames = 32;
constexpr Word16 kFirstUpdates = 20;
constexpr Word16 kEnergyFloor = 3072;

// Correlations of the low-band filter's impulse response (Q15): weighting
// the autocorrelations by them gives the energy below 1 kHz.
constexpr Word16 kLowBandCorrelation[kVadOrder + 1] = {
    7869, 7011, 4838, 2299, 321, -660, -782, -484, -164, 3, 39, 21, 4};
// 1 / (frames above the floor) as mantissa and shift, by the count of the
// frames below it during the learning phase.
constexpr Word16 kMeanShift[33] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                   2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 0};
constexpr Word16 kMeanFactor[33] = {
    32767, 16913, 17476, 18079, 18725, 19418, 20165, 20972, 21845, 22795, 23831,
    24966, 26214, 27594, 29127, 30840, 32767, 17476, 18725, 20165, 21845, 23831,
    26214, 29127, 32767, 18725, 21845, 26214, 32767, 21845, 32767, 32767, 0};

// 10 log10 of an energy from its autocorrelation scale, Q11 less the offset.
Word16 LogEnergy(Word32 energy, Word16 exponent) {
  Word16 exp;
  Word16 frac;
  Log2(energy, exp, frac);
  Word32 acc = Mpy32_16(exp, frac, 9864); // log10(2) in Q15
  acc = LMac(acc, 9864, Sub(exponent, 2));
  acc = LShl(acc, 11);
  return Sub(ExtractH(acc), 4875);
}

// acc + (x << 16), the comparisons of the decision lines.
Word32 PlusHigh(Word32 acc, Word16 x) { return LAdd(acc, DepositH(x)); }

// The decision boundaries in the space of the four differences: a frame is
// active as soon as one of them says so.
Word16 Decide(Word16 dLowEnergy, Word16 dEnergy, Word16 distortion,
              Word16 dZeroCrossings) {
  // Distortion against zero crossings.
  Word32 acc = LShr(LMac(LMult(dZeroCrossings, -14680), 8192, -28521), 8);
  if (PlusHigh(acc, distortion) > 0)
    return kVoice;
  acc = LShr(LMac(LMult(dZeroCrossings, 19065), 8192, -19446), 7);
  if (PlusHigh(acc, distortion) > 0)
    return kVoice;
  // Energy against zero crossings.
  acc = LShr(LMac(LMult(dZeroCrossings, 20480), 8192, 16384), 2);
  if (PlusHigh(acc, dEnergy) < 0)
    return kVoice;
  acc = LShr(LMac(LMult(dZeroCrossings, -16384), 8192, 19660), 2);
  if (PlusHigh(acc, dEnergy) < 0)
    return kVoice;
  if (LMac(LMult(dEnergy, 32767), 1024, 30802) < 0)
    return kVoice;
  // Energy against distortion.
  if (LMac(LMac(LMult(distortion, -28160), 64, 19988), dEnergy, 512) < 0)
    return kVoice;
  if (LMac(LMult(distortion, 32767), 32, -30199) > 0)
    return kVoice;
  // Energy against zero crossings, upper lines.
  acc = LShr(LMac(LMult(dZeroCrossings, -20480), 8192, 22938), 2);
  if (PlusHigh(acc, dEnergy) < 0)
    return kVoice;
  acc = LShr(LMac(LMult(dZeroCrossings, 23831), 4096, 31576), 2);
  if (PlusHigh(acc, dEnergy) < 0)
    return kVoice;
  if (LMac(LMult(dEnergy, 32767), 2048, 17367) < 0)
    return kVoice;
  // Low-band energy against distortion and against the energy.
  if (LMac(LMac(LMult(distortion, -22400), 32, 25395), dLowEnergy, 256) < 0)
    return kVoice;
  acc = LMac(LMult(dEnergy, -30427), 256, -29959);
  if (PlusHigh(acc, dLowEnergy) > 0)
    return kVoice;
  acc = LMac(LMult(dEnergy, -23406), 512, 28087);
  if (PlusHigh(acc, dLowEnergy) < 0)
    return kVoice;
  if (LMac(LMac(LMult(dEnergy, 24576), 1024, 29491), dLowEnergy, 16384) < 0)
    return kVoice;
  return kNoise;
}

// mean = a mean + b x, rounded down.
Word16 Blend(Word16 a, Word16 mean, Word16 b, Word16 x) {
  return ExtractH(LMac(LMult(a, mean), b, x));
}

// The weights of the running means: slow to adapt once many frames were
// learnt. Energy, zero crossings, LSFs: weight of the mean and of the frame.
struct SUpdateWeights {
  Word16 energy, energyNew, zc, zcNew, lsf, lsfNew;
};

SUpdateWeights WeightsFor(Word16 updates) {
  if (updates < kFirstUpdates)
    return {24576, 8192, 26214, 6554, 19661, 13017};
  if (updates < kFirstUpdates + 10)
    return {31130, 1638, 30147, 2621, 21299, 11469};
  if (updates < kFirstUpdates + 20)
    return {31785, 983, 30802, 1966, 22938, 9830};
  if (updates < kFirstUpdates + 30)
    return {32440, 328, 31457, 1311, 24576, 8192};
  if (updates < kFirstUpdates + 40)
    return {32604, 164, 32440, 328, 24576, 8192};
  return {32604, 164, 32702, 66, 24576, 8192};
}

// The minimum of the energy over the last 128 frames, in 16 blocks of 8.
void TrackMinimum(SVoiceActivity &v, Word16 energy, Word16 frame) {
  const bool blockEnd = (frame & 7) == 0;
  if (frame < 129) {
    if (energy < v.minimum) {
      v.minimum = energy;
      v.previousMinimum = energy;
    }
    if (blockEnd) {
      v.minimumBuffer[Sub(Shr(frame, 3), 1)] = v.minimum;
      v.minimum = kMax16;
    }
  }
  auto lowest = [&v] {
    Word16 m = v.minimumBuffer[0];
    for (int i = 1; i < 16; ++i)
      if (v.minimumBuffer[i] < m)
        m = v.minimumBuffer[i];
    return m;
  };
  if (blockEnd)
    v.previousMinimum = lowest();
  if (frame >= 129) {
    if ((frame & 7) == 1) {
      v.minimum = v.previousMinimum;
      v.nextMinimum = kMax16;
    }
    if (energy < v.minimum)
      v.minimum = energy;
    if (energy < v.nextMinimum)
      v.nextMinimum = energy;
    if (blockEnd) {
      std::memmove(v.minimumBuffer, v.minimumBuffer + 1, sizeof(Word16) * 15);
      v.minimumBuffer[15] = v.nextMinimum;
      v.previousMinimum = lowest();
    }
  }
}

} // namespace

void ResetVoiceActivity(SVoiceActivity &vad) {
  std::memset(&vad, 0, sizeof(vad));
  vad.previousMinimum = kMax16;
  vad.nextMinimum = kMax16;
  vad.minimum = kMax16;
  vad.previousEnergy = kMax16;
  vad.extending = 1;
}

Word16 DetectVoice(SVoiceActivity &v, const SVadInput &in) {
  // Full-band and low-band energy.
  const Word16 energy = LogEnergy(LComp(in.rHi[0], in.rLo[0]), in.exponent);
  Word32 acc = 0;
  for (int i = 1; i <= kVadOrder; ++i)
    acc = LMac(acc, in.rHi[i], kLowBandCorrelation[i]);
  acc = LShl(acc, 1);
  acc = LMac(acc, in.rHi[0], kLowBandCorrelation[0]);
  const Word16 lowEnergy = LogEnergy(acc, in.exponent);
  // Spectral distortion against the mean LSFs.
  acc = 0;
  for (int i = 0; i < kOrder; ++i) {
    const Word16 d = Sub(in.lsf[i], v.meanLsf[i]);
    acc = LMac(acc, d, d);
  }
  const Word16 distortion = ExtractH(acc);
  // Zero crossings over the frame and the first sample after it (Q15).
  Word16 zeroCrossings = 0;
  for (int i = 121; i <= 200; ++i)
    if (Mult(in.window[i - 1], in.window[i]) < 0)
      zeroCrossings = Add(zeroCrossings, 410);

  TrackMinimum(v, energy, in.frame);

  Word16 marker = kNoise;
  if (in.frame <= kLearningFrames) {
    if (energy < kEnergyFloor) {
      marker = kNoise;
      ++v.quietFrames;
    } else {
      marker = kVoice;
      v.meanEnergy = ExtractH(LMac(DepositH(v.meanEnergy), energy, 1024));
      v.meanZeroCrossings =
          ExtractH(LMac(DepositH(v.meanZeroCrossings), zeroCrossings, 1024));
      for (int i = 0; i < kOrder; ++i)
        v.meanLsf[i] = ExtractH(LMac(DepositH(v.meanLsf[i]), in.lsf[i], 1024));
    }
  }
  if (in.frame >= kLearningFrames) {
    if (in.frame == kLearningFrames) {
      // The sums of the learning frames become means.
      const Word16 factor = kMeanFactor[v.quietFrames];
      const Word16 shift = kMeanShift[v.quietFrames];
      v.meanEnergy = ExtractH(LShl(LMult(v.meanEnergy, factor), shift));
      v.meanZeroCrossings =
          ExtractH(LShl(LMult(v.meanZeroCrossings, factor), shift));
      for (int i = 0; i < kOrder; ++i)
        v.meanLsf[i] = ExtractH(LShl(LMult(v.meanLsf[i], factor), shift));
      v.meanNoiseEnergy = Sub(v.meanEnergy, 2048);
      v.meanLowEnergy = Sub(v.meanEnergy, 2458);
    }
    const Word16 dEnergy = Sub(v.meanNoiseEnergy, energy);
    const Word16 dLowEnergy = Sub(v.meanLowEnergy, lowEnergy);
    const Word16 dZeroCrossings = Sub(v.meanZeroCrossings, zeroCrossings);
    marker = energy < kEnergyFloor
                 ? kNoise
                 : Decide(dLowEnergy, dEnergy, distortion, dZeroCrossings);

    // Smoothing: an inactive frame right after speech that is well above
    // the noise stays active.
    v.forced = 0;
    if (in.previous == kVoice && marker == kNoise && Add(dEnergy, 410) < 0 &&
        energy > kEnergyFloor) {
      marker = kVoice;
      v.forced = 1;
    }
    // After two active frames, a frame of about the same energy stays
    // active, at most five in a row.
    if (v.extending == 1) {
      if (in.beforePrevious == kVoice && in.previous == kVoice &&
          marker == kNoise && Abs(Sub(v.previousEnergy, energy)) <= 614) {
        ++v.extendedFrames;
        marker = kVoice;
        v.forced = 1;
        if (v.extendedFrames > 4) {
          v.extendedFrames = 0;
          v.extending = 0;
        }
      }
    } else {
      v.extending = 1;
    }
    if (marker == kNoise)
      ++v.silentFrames;
    // A lone active frame of steady energy after a long silence is noise.
    if (marker == kVoice && v.silentFrames > 10 &&
        Sub(energy, v.previousEnergy) <= 614) {
      marker = kNoise;
      v.silentFrames = 0;
    }
    if (marker == kVoice)
      v.silentFrames = 0;
    if (Sub(energy, 614) < v.meanNoiseEnergy && in.frame > 128 &&
        v.forced == 0 && in.rc1 < 19661)
      marker = kNoise;

    // Background frames update the running means.
    if (Sub(energy, 614) < v.meanNoiseEnergy && in.rc1 < 24576 &&
        distortion < 83) {
      ++v.updates;
      const SUpdateWeights w = WeightsFor(v.updates);
      v.meanNoiseEnergy =
          Blend(w.energy, v.meanNoiseEnergy, w.energyNew, energy);
      v.meanLowEnergy =
          Blend(w.energy, v.meanLowEnergy, w.energyNew, lowEnergy);
      v.meanZeroCrossings =
          Blend(w.zc, v.meanZeroCrossings, w.zcNew, zeroCrossings);
      for (int i = 0; i < kOrder; ++i)
        v.meanLsf[i] = Blend(w.lsf, v.meanLsf[i], w.lsfNew, in.lsf[i]);
    }
    // The noise mean follows the minimum down at once, and up when far off.
    if (in.frame > 128 && ((v.meanNoiseEnergy < v.minimum && distortion < 83) ||
                           Sub(v.meanNoiseEnergy, v.minimum) > 2048)) {
      v.meanNoiseEnergy = v.minimum;
      v.updates = 0;
    }
  }
  v.previousEnergy = energy;
  return marker;
}

} // namespace G729
