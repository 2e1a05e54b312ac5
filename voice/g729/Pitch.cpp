#include "voice/g729/Pitch.h"

#include <cstring>

#include "voice/g729/Excitation.h"
#include "voice/g729/FixedPoint.h"
#include "voice/g729/Lpc.h"

namespace G729 {

namespace {

// Correlation over every second sample at delay t.
// `plain` says that no sum of 40 products of these samples can saturate.
Word32 EvenCorrelation(const Word16* s, int t, bool plain) {
  if (plain) {
    int32_t sum = 0;
    for (int j = 0; j < kFrame; j += 2) sum += s[j] * s[j - t];
    return 2 * sum;
  }
  // As MacChain, on every second sample.
  int64_t sum = 0;
  int64_t magnitude = 0;
  for (int j = 0; j < kFrame; j += 2) {
    const int32_t p = int32_t{s[j]} * s[j - t];
    sum += p;
    magnitude += p < 0 ? -p : p;
  }
  if (2 * magnitude <= kMax32) return static_cast<Word32>(2 * sum);
  sum = 0;
  for (int j = 0; j < kFrame; j += 2) {
    sum += 2 * int64_t{s[j]} * s[j - t];
    if (sum > kMax32) sum = kMax32;
    if (sum < kMin32) sum = kMin32;
  }
  return static_cast<Word32>(sum);
}

// max / sqrt(energy of the delayed signal), on 16 bits.
Word16 NormalisedMaximum(const Word16* s, Word32 max, int t) {
  Word32 energy = 1;
  for (int i = 0; i < kFrame; i += 2) energy = LMac(energy, s[i - t], s[i - t]);
  energy = InvSqrt(energy);
  Word16 mh;
  Word16 ml;
  Word16 eh;
  Word16 el;
  LExtract(max, mh, ml);
  LExtract(energy, eh, el);
  return ExtractL(Mpy32(mh, ml, eh, el));
}

Word16 BestInRange(const Word16* s, int from, int to, int step, bool plain, Word32& max) {
  max = kMin32;
  Word16 best = static_cast<Word16>(from);
  for (int t = from; t < to; t += step) {
    const Word32 sum = EvenCorrelation(s, t, plain);
    if (LSub(sum, max) > 0) {
      max = sum;
      best = static_cast<Word16>(t);
    }
  }
  return best;
}

}  // namespace

Word16 OpenLoopPitch(const Word16* wsp) {
  Word16 scaledBuffer[kMaxDelay + kFrame];
  Word16* s = scaledBuffer + kMaxDelay;
  // Scaling by the energy: down by 8 when it saturates, up by 8 when small.
  int64_t sum = 0;
  bool saturated = false;
  for (int i = -kMaxDelay; i < kFrame; i += 2) {
    sum += 2 * int64_t{wsp[i]} * wsp[i];
    if (sum > kMax32) {
      sum = kMax32;
      saturated = true;
    }
  }
  for (int i = -kMaxDelay; i < kFrame; ++i) {
    if (saturated) {
      s[i] = Shr(wsp[i], 3);
    } else if (sum < 1048576) {
      s[i] = Shl(wsp[i], 3);
    } else {
      s[i] = wsp[i];
    }
  }
  // 40 products of at most the largest square each, doubled.
  const int64_t largest = MaxAbs(s - kMaxDelay, kMaxDelay + kFrame);
  const bool plain = 80 * largest * largest <= kMax32;
  Word32 max;
  Word16 t1 = BestInRange(s, 20, 40, 1, plain, max);
  Word16 max1 = NormalisedMaximum(s, max, t1);
  Word16 t2 = BestInRange(s, 40, 80, 1, plain, max);
  Word16 max2 = NormalisedMaximum(s, max, t2);
  Word16 t3 = BestInRange(s, 80, 143, 2, plain, max);
  // The odd neighbours of the decimated range's best.
  const Word16 centre = t3;
  Word32 sum3 = EvenCorrelation(s, centre + 1, plain);
  if (LSub(sum3, max) > 0) {
    max = sum3;
    t3 = static_cast<Word16>(centre + 1);
  }
  sum3 = EvenCorrelation(s, centre - 1, plain);
  if (LSub(sum3, max) > 0) {
    max = sum3;
    t3 = static_cast<Word16>(centre - 1);
  }
  const Word16 max3 = NormalisedMaximum(s, max, t3);
  // Multiples of a shorter delay lend it part of their score.
  Word16 i = Sub(Shl(t2, 1), t3);
  if (Abs(i) < 5) max2 = Add(max2, Shr(max3, 2));
  i = Add(i, t2);
  if (Abs(i) < 7) max2 = Add(max2, Shr(max3, 2));
  i = Sub(Shl(t1, 1), t2);
  if (Abs(i) < 5) max1 = Add(max1, Mult(max2, 6554));
  i = Add(i, t1);
  if (Abs(i) < 7) max1 = Add(max1, Mult(max2, 6554));
  if (max1 < max2) {
    max1 = max2;
    t1 = t2;
  }
  if (max1 < max3) t1 = t3;
  return t1;
}

void CorrelateTarget(const Word16* h, const Word16* x, Word16* d) {
  Word32 y[kSubframe];
  Word32 max = 0;
  // No sum of up to 40 products can saturate while 80 times the product of
  // the two largest magnitudes stays below 2^31: then plain sums serve.
  const bool plain = int64_t{80} * MaxAbs(x, kSubframe) * MaxAbs(h, kSubframe) <= kMax32;
  for (int i = 0; i < kSubframe; ++i) {
    Word32 s;
    if (plain) {
      int32_t sum = 0;
      for (int k = 0; k < kSubframe - i; ++k) sum += x[i + k] * h[k];
      s = 2 * sum;
    } else {
      s = MacChain(0, x + i, h, kSubframe - i);
    }
    y[i] = s;
    const Word32 a = LAbs(s);
    if (a > max) max = a;
  }
  Word16 j = NormL(max);
  if (j > 16) j = 16;
  j = Sub(18, j);
  for (int i = 0; i < kSubframe; ++i) d[i] = ExtractL(LShr(y[i], j));
}

namespace {

Word32 Dot(const Word16* a, const Word16* b) { return MacChain(0, a, b, kSubframe); }

}  // namespace

Word16 ClosedLoopPitch(Word16* exc, const Word16* x, const Word16* h, Word16 tMin, Word16 tMax, bool firstSubframe,
                       Word16& fraction, const SCodebooks& books) {
  Word16 d[kSubframe];
  CorrelateTarget(h, x, d);
  Word32 max = kMin32;
  Word16 t0 = tMin;
  for (Word16 t = tMin; t <= tMax; ++t) {
    const Word32 c = Dot(d, exc - t);
    if (LSub(c, max) > 0) {
      max = c;
      t0 = t;
    }
  }
  AdaptiveVector(exc, t0, 0, kSubframe, books.interpolation31);
  max = Dot(d, exc);
  fraction = 0;
  // Long first delays carry no fraction.
  if (firstSubframe && t0 > 84) return t0;
  Word16 best[kSubframe];
  std::memcpy(best, exc, sizeof(best));
  AdaptiveVector(exc, t0, -1, kSubframe, books.interpolation31);
  Word32 c = Dot(d, exc);
  if (LSub(c, max) > 0) {
    max = c;
    fraction = -1;
    std::memcpy(best, exc, sizeof(best));
  }
  AdaptiveVector(exc, t0, 1, kSubframe, books.interpolation31);
  c = Dot(d, exc);
  if (LSub(c, max) > 0) {
    fraction = 1;
  } else {
    std::memcpy(exc, best, sizeof(best));
  }
  return t0;
}

namespace {

// Dot product that reports saturation.
Word32 DotReport(const Word16* a, const Word16* b, Word32 start, bool& saturated) {
  int64_t s = start;
  saturated = false;
  for (int i = 0; i < kSubframe; ++i) {
    s += 2 * int64_t{a[i]} * b[i];
    if (s > kMax32) {
      s = kMax32;
      saturated = true;
    } else if (s < kMin32) {
      s = kMin32;
      saturated = true;
    }
  }
  return static_cast<Word32>(s);
}

}  // namespace

Word16 PitchGain(const Word16* x, const Word16* y, Word16* coeff) {
  Word16 scaled[kSubframe];
  for (int i = 0; i < kSubframe; ++i) scaled[i] = Shr(y[i], 2);
  bool saturated;
  Word32 s = DotReport(y, y, 1, saturated);
  Word16 expYY;
  Word16 yy;
  if (!saturated) {
    expYY = NormL(s);
    yy = Round(LShl(s, expYY));
  } else {
    s = DotReport(scaled, scaled, 1, saturated);
    expYY = NormL(s);
    yy = Round(LShl(s, expYY));
    expYY = Sub(expYY, 4);
  }
  s = DotReport(x, y, 0, saturated);
  Word16 expXY;
  Word16 xy;
  if (!saturated) {
    expXY = NormL(s);
    xy = Round(LShl(s, expXY));
  } else {
    s = DotReport(x, scaled, 0, saturated);
    expXY = NormL(s);
    xy = Round(LShl(s, expXY));
    expXY = Sub(expXY, 2);
  }
  coeff[0] = yy;
  coeff[1] = Sub(15, expYY);
  coeff[2] = xy;
  coeff[3] = Sub(15, expXY);
  if (xy <= 0) {
    coeff[3] = -15;
    return 0;
  }
  xy = Shr(xy, 1);
  Word16 gain = DivS(xy, yy);
  gain = Shr(gain, Sub(expXY, expYY));
  if (gain > 19661) gain = 19661;  // 1.2
  return gain;
}

namespace {

constexpr Word32 kTamingThreshold = 983040000;

// The past subframe (0 newest) that holds the sample `lag` samples back.
Word16 Zone(int lag) { return static_cast<Word16>(lag / kSubframe); }

Word32 Attenuated(Word32 error, Word16 pitchGain) {
  Word16 hi;
  Word16 lo;
  LExtract(error, hi, lo);
  return LAdd(0x4000, LShl(Mpy32_16(hi, lo, pitchGain), 1));
}

}  // namespace

void ResetTaming(STaming& taming) {
  for (Word32& e : taming.error) e = 0x4000;
}

SAdaptiveGain TamedPitchGain(const Word16* x, const Word16* y, const STaming& taming, Word16 t, Word16 fraction,
                             Word16* coeff, Word16* x2) {
  constexpr Word16 kTamedPitchGain = 15564;  // 0.95
  SAdaptiveGain result{PitchGain(x, y, coeff), TamingRisk(taming, t, fraction)};
  if (result.risk && result.gain > kTamedPitchGain) result.gain = kTamedPitchGain;
  for (int i = 0; i < kSubframe; ++i) x2[i] = Sub(x[i], ExtractH(LShl(LMult(y[i], result.gain), 1)));
  return result;
}

bool TamingRisk(const STaming& taming, Word16 t, Word16 fraction) {
  const Word16 t1 = fraction > 0 ? Add(t, 1) : t;
  Word16 i = Sub(t1, kSubframe + 10);
  if (i < 0) i = 0;
  const Word16 zone1 = Zone(i);
  const Word16 zone2 = Zone(Add(t1, 8));
  Word32 worst = -1;
  for (int z = zone2; z >= zone1; --z) {
    if (z < 4 && LSub(taming.error[z], worst) > 0) worst = taming.error[z];
  }
  return LSub(worst, kTamingThreshold) > 0;
}

void UpdateTaming(STaming& taming, Word16 pitchGain, Word16 t) {
  Word32 worst = -1;
  const Word16 n = Sub(t, kSubframe);
  if (n < 0) {
    Word32 e = Attenuated(taming.error[0], pitchGain);
    if (e > worst) worst = e;
    e = Attenuated(e, pitchGain);
    if (e > worst) worst = e;
  } else {
    const Word16 zone1 = Zone(n);
    const Word16 zone2 = Zone(Sub(t, 1));
    for (int z = zone1; z <= zone2 && z < 4; ++z) {
      const Word32 e = Attenuated(taming.error[z], pitchGain);
      if (e > worst) worst = e;
    }
  }
  for (int i = 3; i > 0; --i) taming.error[i] = taming.error[i - 1];
  taming.error[0] = worst;
}

}  // namespace G729
