#include "voice/g729/Excitation.h"

#include <cstring>

#include "voice/g729/FixedPoint.h"
#include "voice/g729/Lpc.h"

namespace G729 {

void AdaptiveVector(Word16* exc, Word16 t, Word16 fraction, int n, const Word16 (&filter)[31]) {
  const Word16* x0 = exc - t;
  Word16 frac = Negate(fraction);
  if (frac < 0) {
    frac = Add(frac, 3);
    --x0;
  }
  // Sample j is a 20-tap filter over x0[j - 9] .. x0[j + 10]: the taps of
  // the past side in reverse, then those of the future side.
  Word16 taps[20];
  int32_t tapMagnitude = 0;
  for (int i = 0; i < 10; ++i) {
    taps[9 - i] = filter[frac + 3 * i];
    taps[10 + i] = filter[3 - frac + 3 * i];
    tapMagnitude += (taps[9 - i] < 0 ? -taps[9 - i] : taps[9 - i]) + (taps[10 + i] < 0 ? -taps[10 + i] : taps[10 + i]);
  }
  // Each sample is a chain of 20 saturating products. While twice the
  // largest sample in reach times the taps' magnitudes stays below 2^31 no
  // partial sum can saturate and the plain sum is the chain's result. The
  // window reaches back before the vector; for short delays it also reads
  // samples this loop has just written, which raise the bound as they come.
  const Word16* window = x0 - 9;
  const int past = static_cast<int>(exc - window);  // samples before exc[0]
  const int reach = n + 19;                         // the samples any j reads
  int64_t largest = MaxAbs(window, past < reach ? past : reach);
  for (int j = 0; j < n; ++j) {
    const Word16* w = window + j;
    Word32 sum;
    if (2 * largest * tapMagnitude <= kMax32) {
      int32_t s = 0;
      for (int k = 0; k < 20; ++k) s += w[k] * taps[k];
      sum = 2 * s;
    } else {
      const Word16* x1 = x0 + j;
      const Word16* x2 = x1 + 1;
      const Word16* c1 = &filter[frac];
      const Word16* c2 = &filter[Sub(3, frac)];
      sum = 0;
      for (int i = 0, k = 0; i < 10; ++i, k += 3) {
        sum = LMac(sum, x1[-i], c1[k]);
        sum = LMac(sum, x2[i], c2[k]);
      }
    }
    exc[j] = Round(sum);
    const int64_t m = exc[j] < 0 ? -int64_t{exc[j]} : exc[j];
    if (m > largest) largest = m;
  }
}

void DecodePulses(Word16 index, Word16 signs, Word16* code) {
  Word16 position[4];
  position[0] = static_cast<Word16>(5 * (index & 7));
  position[1] = static_cast<Word16>(5 * ((index >> 3) & 7) + 1);
  position[2] = static_cast<Word16>(5 * ((index >> 6) & 7) + 2);
  position[3] = static_cast<Word16>(5 * ((index >> 10) & 7) + 3 + ((index >> 9) & 1));
  std::memset(code, 0, sizeof(Word16) * 40);
  for (int j = 0; j < 4; ++j) code[position[j]] = ((signs >> j) & 1) ? 8191 : -8192;
}

void SharpenPitch(Word16* code, Word16 t, Word16 beta) {
  for (int i = t; i < 40; ++i) code[i] = Add(code[i], Mult(code[i - t], beta));
}

void ResetGainPredictor(SGainPredictor& predictor) {
  for (Word16& e : predictor.past) e = -14336;
}

void PredictCodeGain(const SGainPredictor& predictor, const Word16* code, Word16& gain, Word16& exponent) {
  // MA prediction coefficients 0.68, 0.58, 0.34, 0.19 (Q13).
  static constexpr Word16 kPrediction[4] = {5571, 4751, 2785, 1556};
  Word32 energy = 0;
  for (int i = 0; i < 40; ++i) energy = LMac(energy, code[i], code[i]);
  Word16 exp;
  Word16 frac;
  Log2(energy, exp, frac);
  // Mean energy less 10 log10(energy / 40), Q14: -3.0103 log2 + the offset.
  Word32 t = Mpy32_16(exp, frac, -24660);
  t = LMac(t, 32588, 32);
  t = LShl(t, 10);
  for (int i = 0; i < 4; ++i) t = LMac(t, kPrediction[i], predictor.past[i]);
  const Word16 db = ExtractH(t);  // Q8
  // 10^(dB/20) = 2^(dB * 0.166).
  t = LShr(LMult(db, 5439), 8);
  Word16 hi;
  Word16 lo;
  LExtract(t, hi, lo);
  gain = ExtractL(Pow2(14, lo));
  exponent = Sub(14, hi);
}

void UpdateGainPredictor(SGainPredictor& predictor, Word32 correction) {
  for (int i = 3; i > 0; --i) predictor.past[i] = predictor.past[i - 1];
  Word16 exp;
  Word16 frac;
  Log2(correction, exp, frac);
  const Word32 log = LComp(Sub(exp, 13), frac);
  const Word16 t = ExtractH(LShl(log, 13));
  predictor.past[0] = Mult(t, 24660);  // 20 log10(2) in Q12: dB in Q10
}

void UpdateGainPredictorErased(SGainPredictor& predictor) {
  Word32 sum = 0;
  for (Word16 e : predictor.past) sum = LAdd(sum, e);
  Word16 average = ExtractL(LShr(sum, 2));
  average = Sub(average, 4096);
  if (average < -14336) average = -14336;
  for (int i = 3; i > 0; --i) predictor.past[i] = predictor.past[i - 1];
  predictor.past[0] = average;
}

void DecodeGains(Word16 index, const Word16* code, const SCodebooks& books, SGainPredictor& predictor,
                 Word16& pitchGain, Word16& codeGain) {
  const Word16 i1 = books.gainInverseMap1[(index >> 4) & 7];
  const Word16 i2 = books.gainInverseMap2[index & 15];
  pitchGain = Add(books.gainStage1[i1][0], books.gainStage2[i2][0]);
  Word16 predicted;
  Word16 exponent;
  PredictCodeGain(predictor, code, predicted, exponent);
  const Word32 correction = Word32{books.gainStage1[i1][1]} + books.gainStage2[i2][1];  // Q13
  const Word16 c12 = ExtractL(LShr(correction, 1));
  Word32 acc = LMult(c12, predicted);
  acc = LShl(acc, Add(Negate(exponent), -12 - 1 + 1 + 16));
  codeGain = ExtractH(acc);
  UpdateGainPredictor(predictor, correction);
}

void ConcealGains(SGainPredictor& predictor, Word16& pitchGain, Word16& codeGain) {
  pitchGain = Mult(pitchGain, 29491);  // 0.9, and never above it
  if (pitchGain > 29491) pitchGain = 29491;
  codeGain = Mult(codeGain, 32111);  // 0.98
  UpdateGainPredictorErased(predictor);
}

void CombineExcitation(Word16* exc, const Word16* code, Word16 pitchGain, Word16 codeGain) {
  for (int i = 0; i < kSubframe; ++i) {
    Word32 acc = LMult(exc[i], pitchGain);
    acc = LMac(acc, code[i], codeGain);
    exc[i] = Round(LShl(acc, 1));
  }
}

Word16 PitchSharpening(Word16 pitchGain) {
  constexpr Word16 kSharpMin = 3277;   // 0.2
  constexpr Word16 kSharpMax = 13017;  // 0.8
  return pitchGain > kSharpMax ? kSharpMax : pitchGain < kSharpMin ? kSharpMin : pitchGain;
}

}  // namespace G729
