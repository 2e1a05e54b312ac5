/*
 * Integer approximations on saturating 16- and 32-bit words, with no state but the seed a caller
 * passes in. The logarithm, power and inverse root share one scheme: the leading bits pick a table
 * entry and the bits below weigh the step to the next one. Log2 normalises its input and leaves
 * the rest to Log2Normalised, which a caller holding a normalised value can use directly.
 */
#include "voice/g729/FixedPoint.h"

#include "voice/g729/DerivedTables.h"

namespace G729 {

// With bit 30 set, value >> 25 lies in 32 to 63, so i stays in 0 to 31 and i + 1 within the 33
// entries; a smaller positive value would index before the table.
void Log2Normalised(Word32 value, Word16 shifts, Word16& exponent, Word16& fraction) {
  if (value <= 0) {
    exponent = 0;
    fraction = 0;
    return;
  }
  exponent = Sub(30, shifts);
  // Bits 25 to 30 pick the table entry, bits 10 to 24 interpolate.
  const Word16 i = static_cast<Word16>((value >> 25) - 32);
  const Word16 weight = static_cast<Word16>((value >> 10) & 0x7FFF);
  Word32 y = DepositH(Tables::kLog2[i]);
  const Word16 step = Sub(Tables::kLog2[i], Tables::kLog2[i + 1]);
  y = LMsu(y, step, weight);
  fraction = ExtractH(y);
}

void Log2(Word32 value, Word16& exponent, Word16& fraction) {
  if (value <= 0) {
    exponent = 0;
    fraction = 0;
    return;
  }
  const Word16 shifts = NormL(value);
  Log2Normalised(LShl(value, shifts), shifts, exponent, fraction);
}

Word32 Pow2(Word16 exponent, Word16 fraction) {
  const Word16 i = static_cast<Word16>(fraction >> 10);
  const Word16 weight = static_cast<Word16>((fraction << 5) & 0x7FFF);
  Word32 x = DepositH(Tables::kPow2[i]);
  const Word16 step = Sub(Tables::kPow2[i], Tables::kPow2[i + 1]);
  x = LMsu(x, step, weight);
  return LShrR(x, Sub(30, exponent));
}

Word32 InvSqrt(Word32 value) {
  if (value <= 0) return 0x3FFFFFFF;
  Word16 shifts = NormL(value);
  value = LShl(value, shifts);
  shifts = Sub(30, shifts);
  // An even exponent halves the value so that the root's exponent is whole.
  if ((shifts & 1) == 0) value = LShr(value, 1);
  shifts = Add(Shr(shifts, 1), 1);
  // A halved value gives 16 to 31 here and an unhalved one 32 to 63, so i + 1 ends at the table's
  // last entry, 48.
  const Word16 i = static_cast<Word16>((value >> 25) - 16);
  const Word16 weight = static_cast<Word16>((value >> 10) & 0x7FFF);
  Word32 y = DepositH(Tables::kInvSqrt[i]);
  const Word16 step = Sub(Tables::kInvSqrt[i], Tables::kInvSqrt[i + 1]);
  y = LMsu(y, step, weight);
  return LShr(y, shifts);
}

Word16 Sqrt(Word32 value) {
  Word16 root = 0;
  Word16 bit = 0x4000;
  for (int step = 0; step < 14; ++step) {
    const Word16 trial = Add(root, bit);
    // LMult doubles the square, so the root is that of value / 2: 200 gives 10, as 2 * 10 * 10 =
    // 200.
    if (value >= LMult(trial, trial)) root = trial;
    bit = Shr(bit, 1);
  }
  return root;
}

Word32 Div32(Word32 value, Word16 denominatorHi, Word16 denominatorLo) {
  // 1/denominator by one Newton step from the 16-bit quotient, then the
  // product with the numerator.
  const Word16 approx = DivS(0x3FFF, denominatorHi);
  // approx is about half the reciprocal, so this difference is about a half and the next product a
  // quarter of the reciprocal; the final shift by 2 restores the scale.
  Word32 t = LSub(kMax32, Mpy32_16(denominatorHi, denominatorLo, approx));
  Word16 hi;
  Word16 lo;
  LExtract(t, hi, lo);
  t = Mpy32_16(hi, lo, approx);
  LExtract(t, hi, lo);
  Word16 numHi;
  Word16 numLo;
  LExtract(value, numHi, numLo);
  return LShl(Mpy32(numHi, numLo, hi, lo), 2);
}

Word16 Random(Word16& seed) {
  seed = static_cast<Word16>(static_cast<uint16_t>(static_cast<uint16_t>(seed) * 31821u + 13849u));
  return seed;
}

Word16 FrameEnergy(const Word16* frame) {
  Word32 energy = 0;
  for (int n = 0; n < 80; ++n) energy = LMac(energy, frame[n], frame[n]);
  // The sum of squares itself, not the doubled product, capped.
  energy = LShr(energy, 1);
  if (energy > 0x3FFFFFFF) energy = 0x3FFFFFFF;
  Word16 halvings = 0;
  while (energy > 32) {
    energy >>= 1;
    ++halvings;
  }
  if (energy < 16) return 1;
  // The loop leaves 16 to 32, matching the 17 entries: 100 halves twice to 25, giving entry 9 plus
  // 1234.
  const Word16 base = Tables::kLog10x2048[energy - 16];
  // 617 ~ 2048 log10(2): one halving is 3 dB.
  return Add(base, static_cast<Word16>(617 * (halvings >= 2 ? halvings : 1)));
}

Word16 ZeroCrossings(const Word16* frameAndNext) {
  Word16 count = 0;
  for (int n = 0; n < 80; ++n) {
    // A zero sample is no sign of its own.
    if (Word32{frameAndNext[n]} * frameAndNext[n + 1] < 0) ++count;
  }
  return count;
}

}  // namespace G729
