#include "voice/g729/ComfortNoise.h"

#include <cstring>

#include "voice/g729/DerivedTables.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/FixedPoint.h"

namespace G729 {

namespace {

constexpr Word16 kKeep = 28672;      // 0.875 of the gain stays
constexpr Word16 kApproach = 4096;   // 0.125 of the SID gain comes in
constexpr Word16 kGainBoost = 19043; // 1.5811 = 1 + 19043 / 32768
constexpr Word16 kPulseGainLimit = 5000;
constexpr Word16 kReducedTarget = 24576; // 0.75

constexpr Word16 kResetSidLsp[kOrder] = {31441, 27566,  21458,  13612,  4663,
                                         -4663, -13612, -21458, -27566, -31441};

Word16 Gaussian(Word16 &seed) {
  Word32 sum = 0;
  for (int i = 0; i < 12; ++i)
    sum = LAdd(sum, Random(seed));
  return ExtractL(LShr(sum, 7));
}

} // namespace

void ResetComfortNoise(SComfortNoise &noise, Word16 sidGain) {
  std::memcpy(noise.sidLsp, kResetSidLsp, sizeof(noise.sidLsp));
  noise.sidGain = sidGain;
  noise.currentGain = 0;
  noise.seed = kNoiseSeed;
  noise.subframes = 0;
  noise.energyMantissa = 0;
  noise.energyExponent = 1;
}

void RestartComfortNoise(SComfortNoise &noise) {
  noise.seed = kNoiseSeed;
  noise.subframes = 0;
}

void StoreExcitationEnergy(SComfortNoise &noise, const Word16 *exc) {
  Word32 energy = 0;
  for (int i = 0; i < kFrame; ++i)
    energy = LMac(energy, exc[i], exc[i]);
  const Word16 shift = NormL(energy);
  noise.energyMantissa = Round(LShl(energy, shift));
  noise.energyExponent = Sub(16, shift);
}

void DecodeSidLsp(const Word16 index[3], const SCodebooks &books,
                  SLsfPredictorMemory &memory, Word16 *lsp) {
  const Word16 first = books.noiseStage1Map[index[1] & 31];
  Word16 residual[kOrder];
  for (int i = 0; i < 5; ++i)
    residual[i] =
        Add(books.lsfStage1[first][i],
            books.lsfStage2[books.noiseStage2Map[0][index[2] & 15]][i]);
  for (int i = 5; i < kOrder; ++i)
    residual[i] =
        Add(books.lsfStage1[first][i],
            books.lsfStage2[books.noiseStage2Map[1][index[2] & 15]][i]);
  // At least 10 (Q13) between neighbours.
  for (int j = 1; j < kOrder; ++j) {
    Word32 acc = LMult(residual[j - 1], 16384);
    acc = LMac(acc, residual[j], -16384);
    acc = LMac(acc, 10, 16384);
    const Word16 k = ExtractH(acc);
    if (k > 0) {
      residual[j - 1] = Sub(residual[j - 1], k);
      residual[j] = Add(residual[j], k);
    }
  }
  const int sw = index[0] & 1;
  Word16 lsf[kOrder];
  PredictLsf(residual, books.noisePredictor[sw], books.noisePredictorSum[sw],
             memory, lsf);
  StabiliseLsf(lsf);
  LsfToLsp(lsf, lsp);
}

namespace {

// The energy in dB (2^10 log2 units) on the SID gain table's scale.
Word16 QuantiseEnergy(Word32 energy, Word16 shift, Word16 &quantisedDb) {
  Word16 exp;
  Word16 frac;
  Log2(energy, exp, frac);
  Word16 e = Shl(Sub(exp, shift), 10);
  e = Add(e, MultR(frac, 1024)); // 2^10 log2(energy 2^-shift)
  if (e <= -2721) {              // -8 dB
    quantisedDb = -12;
    return 0;
  }
  if (e > 22111) { // 65 dB
    quantisedDb = 66;
    return 31;
  }
  Word16 index;
  if (e <= 4762) { // 14 dB: 4 dB steps below
    index = Mult(Add(e, 3401), 24);
    if (index < 1)
      index = 1;
    quantisedDb = Sub(Shl(index, 2), 8);
    return index;
  }
  // 2 dB steps above.
  index = Sub(Shr(Mult(Sub(e, 340), 193), 2), 1);
  if (index < 6)
    index = 6;
  quantisedDb = Add(Shl(index, 1), 4);
  return index;
}

} // namespace

Word16 QuantiseSidGain(const Word16 *energy, const Word16 *exponent, int count,
                       Word16 &quantisedDb) {
  // Factors of the average per sample over the frames behind each energy,
  // and the headroom kept for the sum.
  constexpr Word16 kFactor[3] = {410, 26, 13};
  constexpr Word16 kMargin[3] = {0, 0, 1};
  Word16 hi;
  Word16 lo;
  if (count == 0) {
    LExtract(LShl(DepositL(energy[0]), exponent[0]), hi, lo);
    return QuantiseEnergy(Mpy32_16(hi, lo, kFactor[0]), 0, quantisedDb);
  }
  Word16 shift = exponent[0];
  for (int i = 1; i < count; ++i)
    if (exponent[i] < shift)
      shift = exponent[i];
  shift = Add(shift, static_cast<Word16>(16 - kMargin[count]));
  Word32 sum = 0;
  for (int i = 0; i < count; ++i)
    sum = LAdd(sum, LShl(DepositL(energy[i]), Sub(shift, exponent[i])));
  LExtract(sum, hi, lo);
  return QuantiseEnergy(Mpy32_16(hi, lo, kFactor[count]), shift, quantisedDb);
}

void RandomExcitation(SComfortNoise &noise, const SCodebooks &books,
                      Word16 *exc, Word16 *delays, Word16 *pitchGains,
                      Word16 *pulseGains) {
  if (noise.currentGain == 0) {
    std::memset(exc, 0, sizeof(Word16) * kFrame);
    for (int s = 0; s < 2; ++s) {
      if (delays)
        delays[s] = kSubframe + 1;
      if (pitchGains)
        pitchGains[s] = 0;
      if (pulseGains)
        pulseGains[s] = 0;
    }
    return;
  }
  for (int sub = 0; sub < 2; ++sub) {
    Word16 *current = exc + sub * kSubframe;
    Word16 r = Random(noise.seed);
    Word16 fraction = Sub(static_cast<Word16>(r & 3), 1);
    if (fraction == 2)
      fraction = 0;
    r = Shr(r, 2);
    const Word16 t0 = Add(static_cast<Word16>(r & 0x3F), 40);
    r = Shr(r, 6);
    Word16 position[4];
    Word16 sign[4];
    position[0] = static_cast<Word16>(5 * (r & 7));
    r = Shr(r, 3);
    sign[0] = static_cast<Word16>(r & 1);
    r = Shr(r, 1);
    position[1] = static_cast<Word16>(5 * (r & 7) + 1);
    r = Shr(r, 3);
    sign[1] = static_cast<Word16>(r & 1);
    r = Random(noise.seed);
    position[2] = static_cast<Word16>(5 * (r & 7) + 2);
    r = Shr(r, 3);
    sign[2] = static_cast<Word16>(r & 1);
    r = Shr(r, 1);
    Word16 t = static_cast<Word16>(r & 0xF);
    position[3] = static_cast<Word16>(3 + (t & 1) + 5 * ((t >> 1) & 7));
    r = Shr(r, 4);
    sign[3] = static_cast<Word16>(r & 1);
    Word16 pitchGain =
        static_cast<Word16>(Random(noise.seed) & 0x1FFF); // Q14, below 0.5
    const Word16 pitchGain15 = Shl(pitchGain, 1);

    // Gaussian part scaled to the gain: cur_gain * 1.5811 / sqrt(energy).
    Word16 gauss[kSubframe];
    Word32 energy = 0;
    for (int i = 0; i < kSubframe; ++i) {
      gauss[i] = Gaussian(noise.seed);
      energy = LMac(energy, gauss[i], gauss[i]);
    }
    Word32 inv = InvSqrt(LShr(energy, 1));
    Word16 hi;
    Word16 lo;
    LExtract(inv, hi, lo);
    Word16 g = Add(noise.currentGain, MultR(noise.currentGain, kGainBoost));
    Word32 fact = Mpy32_16(hi, lo, g);
    Word16 sh = NormL(fact);
    const Word16 factor = ExtractH(LShl(fact, sh));
    sh = Sub(sh, 14);
    for (int i = 0; i < kSubframe; ++i)
      gauss[i] = ShrR(MultR(gauss[i], factor), sh);

    // Adaptive part plus the Gaussian part.
    AdaptiveVector(current, t0, fraction, kSubframe, books.interpolation31);
    Word16 largest = 0;
    for (int i = 0; i < kSubframe; ++i) {
      current[i] = Add(MultR(current[i], pitchGain15), gauss[i]);
      const Word16 m = Abs(current[i]);
      if (m > largest)
        largest = m;
    }
    Word16 scale = 0;
    if (largest != 0) {
      scale = Sub(3, NormS(largest));
      if (scale < 0)
        scale = 0;
    }
    Word16 scaled[kSubframe];
    Word32 ener = 0;
    for (int i = 0; i < kSubframe; ++i) {
      scaled[i] = Shr(current[i], scale);
      ener = LMac(ener, scaled[i], scaled[i]);
    }
    // The pulses' gain x solves 4 x^2 + 2 b x + (E - K) = 0 where K is the
    // target energy gain^2 * 40, b the signed excitation at the pulses.
    Word16 b = 0;
    for (int i = 0; i < 4; ++i)
      b = sign[i] ? Add(b, scaled[position[i]]) : Sub(b, scaled[position[i]]);
    Word16 gain40 = ExtractL(LShr(LMult(noise.currentGain, kSubframe), 6));
    const Word32 k = LMult(noise.currentGain, gain40); // 4 K
    Word32 delta = LSub(LShr(k, Add(1, Shl(scale, 1))), ener);
    b = Shr(b, 1);
    delta = LMac(delta, b, b);
    // b and delta now carry one more halving of the excitation.
    scale = Add(scale, 1);
    if (delta < 0) {
      // No real root: the adaptive part goes, the target shrinks.
      std::memcpy(current, gauss, sizeof(gauss));
      Word16 any = 0;
      for (int i = 0; i < 4; ++i)
        any = static_cast<Word16>(any | Abs(gauss[position[i]]));
      scale = (any & 0x4000) == 0 ? 1 : 2;
      b = 0;
      for (int i = 0; i < 4; ++i) {
        const Word16 v = Shr(gauss[position[i]], scale);
        b = sign[i] ? Add(b, v) : Sub(b, v);
      }
      LExtract(k, hi, lo);
      delta = Mpy32_16(hi, lo, kReducedTarget);
      delta = LShr(delta, Sub(Shl(scale, 1), 1));
      delta = LMac(delta, b, b);
      pitchGain = 0;
    }
    const Word16 root = Sqrt(delta);
    Word16 x1 = Sub(root, b);
    const Word16 x2 = Negate(Add(b, root));
    if (Abs(x2) < Abs(x1))
      x1 = x2;
    Word16 pulse = ShrR(x1, Sub(2, scale));
    if (pulse > kPulseGainLimit)
      pulse = kPulseGainLimit;
    if (pulse < -kPulseGainLimit)
      pulse = -kPulseGainLimit;
    for (int i = 0; i < 4; ++i)
      current[position[i]] = sign[i] ? Add(current[position[i]], pulse)
                                     : Sub(current[position[i]], pulse);
    if (delays)
      delays[sub] = t0;
    if (pitchGains)
      pitchGains[sub] = pitchGain;
    if (pulseGains)
      pulseGains[sub] = Abs(pulse);
    noise.subframes = Add(noise.subframes, 1);
  }
}

void DecodeComfortNoise(SComfortNoise &noise, const SCodebooks &books,
                        const Word16 *sid, Word16 previousClass,
                        SLsfPredictorMemory &memory, Word16 *previousLsp,
                        Word16 *exc, Word16 *a, Word16 *pitchGains,
                        Word16 *pulseGains) {
  if (sid != nullptr) {
    noise.sidGain = books.sidGain[sid[3] & 31];
    DecodeSidLsp(sid, books, memory, noise.sidLsp);
  } else if (previousClass > 1) {
    // Nothing received right after speech: the gain from the speech's own
    // excitation energy.
    Word16 db;
    noise.sidGain = books.sidGain[QuantiseSidGain(
        &noise.energyMantissa, &noise.energyExponent, 0, db)];
  }
  if (previousClass > 1) {
    noise.currentGain = noise.sidGain;
  } else {
    noise.currentGain =
        Add(MultR(noise.currentGain, kKeep), MultR(noise.sidGain, kApproach));
  }
  RandomExcitation(noise, books, exc, nullptr, pitchGains, pulseGains);
  InterpolateLp(previousLsp, noise.sidLsp, a);
  std::memcpy(previousLsp, noise.sidLsp, sizeof(Word16) * kOrder);
}

} // namespace G729
