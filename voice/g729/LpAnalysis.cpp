#include "voice/g729/LpAnalysis.h"

#include <cstring>

#include "voice/g729/DerivedTables.h"
#include "voice/g729/FixedPoint.h"

namespace G729 {

namespace {

constexpr int kWindow = 240;

// Sum of squares with the saturation of the basic operators; true when it
// saturated on the way.
bool SumOfSquares(const Word16 *y, int n, Word32 start, Word32 &sum) {
  int64_t acc = start;
  bool saturated = false;
  for (int i = 0; i < n; ++i) {
    acc += 2 * int64_t{y[i]} * y[i];
    if (acc > kMax32) {
      acc = kMax32;
      saturated = true;
    }
  }
  sum = static_cast<Word32>(acc);
  return saturated;
}

} // namespace

void Autocorrelation(const Word16 *x, int order, Word16 *rHi, Word16 *rLo,
                     Word16 &exponent) {
  Word16 y[kWindow];
  for (int i = 0; i < kWindow; ++i)
    y[i] = MultR(x[i], Tables::kLpWindow[i]);
  exponent = 1;
  Word32 sum;
  while (SumOfSquares(y, kWindow, 1, sum)) {
    for (Word16 &v : y)
      v = Shr(v, 2);
    exponent = Add(exponent, 4);
  }
  const Word16 norm = NormL(sum);
  sum = LShl(sum, norm);
  LExtract(sum, rHi[0], rLo[0]);
  exponent = Sub(exponent, norm);
  // |r[i]| <= r[0], which did not saturate: plain sums cannot either.
  for (int i = 1; i <= order; ++i) {
    int64_t acc = 0;
    for (int j = 0; j < kWindow - i; ++j)
      acc += int32_t{y[j]} * y[j + i];
    sum = LShl(static_cast<Word32>(acc * 2), norm);
    LExtract(sum, rHi[i], rLo[i]);
  }
}

void ApplyLagWindow(int order, Word16 *rHi, Word16 *rLo) {
  for (int i = 1; i <= order; ++i) {
    const Word32 x = Mpy32(rHi[i], rLo[i], Tables::kLagWindowHi[i - 1],
                           Tables::kLagWindowLo[i - 1]);
    LExtract(x, rHi[i], rLo[i]);
  }
}

void ResetLevinson(SLevinsonMemory &memory) {
  std::memset(&memory, 0, sizeof(memory));
  memory.a[0] = 4096;
}

void Levinson(const Word16 *rHi, const Word16 *rLo, Word16 *a, Word16 *rc,
              SLevinsonMemory &memory, Word16 *error) {
  Word16 ah[kOrder + 1];
  Word16 al[kOrder + 1];
  Word16 anh[kOrder + 1];
  Word16 anl[kOrder + 1];
  Word16 kh;
  Word16 kl;
  Word16 hi;
  Word16 lo;
  // K = -r[1] / r[0].
  Word32 t1 = LComp(rHi[1], rLo[1]);
  Word32 t0 = Div32(LAbs(t1), rHi[0], rLo[0]);
  if (t1 > 0)
    t0 = LNegate(t0);
  LExtract(t0, kh, kl);
  rc[0] = kh;
  LExtract(LShr(t0, 4), ah[1], al[1]); // Q27
  // Alpha = r[0] (1 - K^2), normalised.
  t0 = LSub(kMax32, LAbs(Mpy32(kh, kl, kh, kl)));
  LExtract(t0, hi, lo);
  t0 = Mpy32(rHi[0], rLo[0], hi, lo);
  Word16 alphaExp = NormL(t0);
  LExtract(LShl(t0, alphaExp), hi, lo);
  Word16 alphaHi = hi;
  Word16 alphaLo = lo;

  for (int i = 2; i <= kOrder; ++i) {
    t0 = 0;
    for (int j = 1; j < i; ++j)
      t0 = LAdd(t0, Mpy32(rHi[j], rLo[j], ah[i - j], al[i - j]));
    t0 = LShl(t0, 4);
    t0 = LAdd(t0, LComp(rHi[i], rLo[i]));
    Word32 t2 = Div32(LAbs(t0), alphaHi, alphaLo);
    if (t0 > 0)
      t2 = LNegate(t2);
    t2 = LShl(t2, alphaExp);
    LExtract(t2, kh, kl);
    rc[i - 1] = kh;
    if (Abs(kh) > 32750) {
      // Unstable: the last stable filter stays.
      std::memcpy(a, memory.a, sizeof(memory.a));
      rc[0] = memory.rc[0];
      rc[1] = memory.rc[1];
      return;
    }
    for (int j = 1; j < i; ++j) {
      t0 = Mpy32(kh, kl, ah[i - j], al[i - j]);
      t0 = LAdd(t0, LComp(ah[j], al[j]));
      LExtract(t0, anh[j], anl[j]);
    }
    LExtract(LShr(t2, 4), anh[i], anl[i]);
    t0 = LSub(kMax32, LAbs(Mpy32(kh, kl, kh, kl)));
    LExtract(t0, hi, lo);
    t0 = Mpy32(alphaHi, alphaLo, hi, lo);
    const Word16 j = NormL(t0);
    LExtract(LShl(t0, j), alphaHi, alphaLo);
    alphaExp = Add(alphaExp, j);
    for (int m = 1; m <= i; ++m) {
      ah[m] = anh[m];
      al[m] = anl[m];
    }
  }
  if (error != nullptr)
    *error = Shr(alphaHi, alphaExp);
  a[0] = 4096;
  for (int i = 1; i <= kOrder; ++i)
    a[i] = Round(LShl(LComp(ah[i], al[i]), 1));
  std::memcpy(memory.a, a, sizeof(memory.a));
  memory.rc[0] = rc[0];
  memory.rc[1] = rc[1];
}

namespace {


// Chebyshev evaluation of a fifth-order polynomial f (Q11, or Q10 when
// `q10`) at x (Q15); result Q14.
Word16 Chebyshev(Word16 x, const Word16 *f, bool q10) {
  const Word16 unit = q10 ? 128 : 256;
  const Word16 twoX = q10 ? 256 : 512;
  // f in Q10 against a Q23 recursion scales as f in Q11 against Q24.
  const Word16 fScale = 4096;
  Word16 b2h = unit;
  Word16 b2l = 0;
  Word32 t0 = LMult(x, twoX);
  t0 = LMac(t0, f[1], fScale);
  Word16 b1h;
  Word16 b1l;
  LExtract(t0, b1h, b1l);
  for (int i = 2; i < 5; ++i) {
    t0 = LShl(Mpy32_16(b1h, b1l, x), 1);
    t0 = LMac(t0, b2h, -32768);
    t0 = LMsu(t0, b2l, 1);
    t0 = LMac(t0, f[i], fScale);
    b2h = b1h;
    b2l = b1l;
    LExtract(t0, b1h, b1l);
  }
  t0 = Mpy32_16(b1h, b1l, x);
  t0 = LMac(t0, b2h, -32768);
  t0 = LMsu(t0, b2l, 1);
  t0 = LMac(t0, f[5], fScale / 2);
  t0 = LShl(t0, q10 ? 7 : 6);
  return ExtractH(t0);
}

// Sum and difference polynomials without their trivial roots; false when
// a coefficient saturated in the Q11 form.
bool Polynomials(const Word16 *a, Word16 *f1, Word16 *f2, Word16 half,
                 Word16 unity) {
  bool saturated = false;
  f1[0] = unity;
  f2[0] = unity;
  for (int i = 0; i < 5; ++i) {
    int64_t s =
        (2 * int64_t{a[i + 1]} * half + 2 * int64_t{a[kOrder - i]} * half) >>
        16;
    int64_t d =
        (2 * int64_t{a[i + 1]} * half - 2 * int64_t{a[kOrder - i]} * half) >>
        16;
    int64_t v1 = s - f1[i];
    int64_t v2 = d + f2[i];
    if (v1 > 32767 || v1 < -32768 || v2 > 32767 || v2 < -32768)
      saturated = true;
    f1[i + 1] = Saturate(static_cast<Word32>(v1 > kMax32 ? kMax32 : v1));
    f2[i + 1] = Saturate(static_cast<Word32>(v2 > kMax32 ? kMax32 : v2));
  }
  return saturated;
}


// The roots of the sum and difference polynomials, alternately, on the
// grid's intervals, each refined by `bisections` halvings and a linear
// interpolation.
void SearchRoots(const Word16 *a, Word16 *lsp, const Word16 *previousLsp,
                 const Word16 *grid, int intervals, int bisections) {
  Word16 f1[6];
  Word16 f2[6];
  bool q10 = Polynomials(a, f1, f2, 16384, 2048);
  if (q10)
    Polynomials(a, f1, f2, 8192, 1024);
  int found = 0;
  const Word16 *coef = f1;
  Word16 xLow = grid[0];
  Word16 yLow = Chebyshev(xLow, coef, q10);
  int j = 0;
  while (found < kOrder && j < intervals) {
    ++j;
    Word16 xHigh = xLow;
    Word16 yHigh = yLow;
    xLow = grid[j];
    yLow = Chebyshev(xLow, coef, q10);
    if (LMult(yLow, yHigh) > 0)
      continue;
    for (int i = 0; i < bisections; ++i) {
      const Word16 xMid = Add(Shr(xLow, 1), Shr(xHigh, 1));
      const Word16 yMid = Chebyshev(xMid, coef, q10);
      if (LMult(yLow, yMid) <= 0) {
        yHigh = yMid;
        xHigh = xMid;
      } else {
        yLow = yMid;
        xLow = xMid;
      }
    }
    const Word16 dx = Sub(xHigh, xLow);
    Word16 dy = Sub(yHigh, yLow);
    Word16 xInt;
    if (dy == 0) {
      xInt = xLow;
    } else {
      const Word16 sign = dy;
      dy = Abs(dy);
      const Word16 e = NormS(dy);
      dy = Shl(dy, e);
      dy = DivS(16383, dy);
      Word32 t = LMult(dx, dy);
      t = LShr(t, Sub(20, e));
      Word16 slope = ExtractL(t);
      if (sign < 0)
        slope = Negate(slope);
      t = LShr(LMult(yLow, slope), 11);
      xInt = Sub(xLow, ExtractL(t));
    }
    lsp[found++] = xInt;
    xLow = xInt;
    coef = (found & 1) ? f2 : f1;
    yLow = Chebyshev(xLow, coef, q10);
  }
  if (found < kOrder)
    std::memcpy(lsp, previousLsp, sizeof(Word16) * kOrder);
}

} // namespace

void LpToLsp(const Word16 *a, Word16 *lsp, const Word16 *previousLsp) {
  SearchRoots(a, lsp, previousLsp, Tables::kGrid, 50, 2);
}

void LpToLspFull(const Word16 *a, Word16 *lsp, const Word16 *previousLsp) {
  SearchRoots(a, lsp, previousLsp, Tables::kGrid60, 60, 4);
}

void LspToLsf(const Word16 *lsp, Word16 *lsf) {
  int segment = 63;
  for (int i = kOrder - 1; i >= 0; --i) {
    while (Tables::kCos64[segment] < lsp[i]) {
      --segment;
      if (segment <= 0)
        break;
    }
    const Word16 offset = Sub(lsp[i], Tables::kCos64[segment]);
    const Word32 t = LMult(Tables::kAcos64Slope[segment], offset);
    const Word16 freq =
        Add(Shl(static_cast<Word16>(segment), 9), ExtractL(LShr(t, 12)));
    lsf[i] = Mult(freq, 25736); // 2 pi in Q12
  }
}

void LspToNormalisedLsf(const Word16 *lsp, Word16 *lsf) {
  int segment = 63;
  for (int i = kOrder - 1; i >= 0; --i) {
    while (segment > 0 && Tables::kCos64[segment] < lsp[i])
      --segment;
    const Word32 t = LMult(Sub(lsp[i], Tables::kCos64[segment]),
                           Tables::kAcos64Slope[segment]);
    lsf[i] = Add(Round(LShl(t, 3)), Shl(static_cast<Word16>(segment), 8));
  }
}

namespace {

constexpr Word16 kGap1 = 10;
constexpr Word16 kGap2 = 5;

// Weights of the LSF distance: larger where neighbours crowd.
void LsfWeights(const Word16 *lsf, Word16 *w) {
  Word16 buf[kOrder];
  buf[0] = Sub(lsf[1], 1029 + 8192); // 0.04 pi + 1.0
  for (int i = 1; i < kOrder - 1; ++i)
    buf[i] = Sub(Sub(lsf[i + 1], lsf[i - 1]), 8192);
  buf[kOrder - 1] = Sub(23677 - 8192, lsf[kOrder - 2]); // 0.92 pi - 1.0
  for (int i = 0; i < kOrder; ++i) {
    if (buf[i] > 0) {
      w[i] = 2048;
    } else {
      Word16 t = ExtractH(LShl(LMult(buf[i], buf[i]), 2));
      t = ExtractH(LShl(LMult(t, 20480), 2));
      w[i] = Add(t, 2048);
    }
  }
  w[4] = ExtractH(LShl(LMult(w[4], 19661), 1)); // x 1.2
  w[5] = ExtractH(LShl(LMult(w[5], 19661), 1));
  Word16 largest = 0;
  for (int i = 0; i < kOrder; ++i)
    if (w[i] > largest)
      largest = w[i];
  const Word16 shift = NormS(largest);
  for (int i = 0; i < kOrder; ++i)
    w[i] = Shl(w[i], shift);
}

void ExpandRange(Word16 *buf, Word16 gap, int from, int to) {
  for (int j = from; j < to; ++j) {
    const Word16 half = Shr(Add(Sub(buf[j - 1], buf[j]), gap), 1);
    if (half > 0) {
      buf[j - 1] = Sub(buf[j - 1], half);
      buf[j] = Add(buf[j], half);
    }
  }
}

Word16 NearestStage1(const Word16 *target, const Word16 (&stage1)[128][10]) {
  // Every term is non-negative, so the saturating sum is the plain sum
  // clamped once (the first of equal distances wins).
  Word16 best = 0;
  int64_t bestDistance = kMax32;
  for (Word16 i = 0; i < 128; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < kOrder; ++j) {
      int32_t t = target[j] - stage1[i][j];
      t = t > kMax16 ? kMax16 : (t < kMin16 ? kMin16 : t);
      sum += t * t;
    }
    const int64_t d = 2 * sum > kMax32 ? kMax32 : 2 * sum;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

Word16 NearestStage2(const Word16 *target, const Word16 *first, const Word16 *w,
                     const Word16 (&stage2)[32][10], int from, int to) {
  Word16 buf[kOrder];
  for (int j = from; j < to; ++j)
    buf[j] = Sub(target[j], first[j]);
  Word16 best = 0;
  Word32 bestDistance = kMax32;
  for (Word16 k = 0; k < 32; ++k) {
    // Non-negative terms again (the weights are positive).
    int64_t sum = 0;
    for (int j = from; j < to && sum < bestDistance; ++j) {
      const Word16 t = Sub(buf[j], stage2[k][j]);
      sum += 2 * int64_t{Mult(w[j], t)} * t;
    }
    const Word32 d = sum > kMax32 ? kMax32 : static_cast<Word32>(sum);
    if (LSub(d, bestDistance) < 0) {
      bestDistance = d;
      best = k;
    }
  }
  return best;
}

} // namespace

void QuantiseLsp(const Word16 *lsp, const SCodebooks &books,
                 SLsfPredictorMemory &memory, Word16 *lspQ, Word16 *index) {
  Word16 lsf[kOrder];
  LspToLsf(lsp, lsf);
  Word16 w[kOrder];
  LsfWeights(lsf, w);
  Word16 first[2];
  Word16 low[2];
  Word16 high[2];
  Word32 distance[2];
  for (int mode = 0; mode < 2; ++mode) {
    Word16 target[kOrder];
    LsfResidual(lsf, books.lsfPredictor[mode],
                books.lsfPredictorSumInverse[mode], memory, target);
    first[mode] = NearestStage1(target, books.lsfStage1);
    const Word16 *a = books.lsfStage1[first[mode]];
    low[mode] = NearestStage2(target, a, w, books.lsfStage2, 0, 5);
    Word16 buf[kOrder];
    for (int j = 0; j < 5; ++j)
      buf[j] = Add(a[j], books.lsfStage2[low[mode]][j]);
    ExpandRange(buf, kGap1, 1, 5);
    high[mode] = NearestStage2(target, a, w, books.lsfStage2, 5, kOrder);
    for (int j = 5; j < kOrder; ++j)
      buf[j] = Add(a[j], books.lsfStage2[high[mode]][j]);
    ExpandRange(buf, kGap1, 5, kOrder);
    ExpandRange(buf, kGap2, 1, kOrder);
    // Distance of the reconstruction after prediction.
    Word32 d = 0;
    for (int j = 0; j < kOrder; ++j) {
      Word16 t = Sub(buf[j], target[j]);
      t = Mult(t, books.lsfPredictorSum[mode][j]);
      const Word16 wt = ExtractH(LShl(LMult(w[j], t), 4));
      d = LMac(d, wt, t);
    }
    distance[mode] = d;
  }
  const int mode = distance[1] < distance[0] ? 1 : 0;
  index[0] = static_cast<Word16>((mode << 7) | first[mode]);
  index[1] = static_cast<Word16>((low[mode] << 5) | high[mode]);
  const Word16 stages[4] = {static_cast<Word16>(mode), first[mode], low[mode],
                            high[mode]};
  Word16 lsfQ[kOrder];
  DecodeLsf(stages, books.lsfStage1, books.lsfStage2, books.lsfPredictor[mode],
            books.lsfPredictorSum[mode], memory, lsfQ);
  LsfToLsp(lsfQ, lspQ);
}

namespace {

// Weights of the SID quantiser's first stage for each switch position.
constexpr Word16 kSidStage1Weight[2] = {8644, 16572};
constexpr int kSidCandidates = 4;

struct SSidCandidate {
  Word16 residual[kOrder]; // what the stages so far leave to quantise
  Word16 predictor;
  Word16 index;
  Word16 from; // the candidate of the previous stage it extends
};

// The `count` best of the distances (lowest first; the first of equals).
int BestOf(Word16 *distance, int n, int count, int *best) {
  for (int q = 0; q < count; ++q) {
    Word16 least = kMax16;
    best[q] = 0;
    for (int i = 0; i < n; ++i) {
      if (distance[i] < least) {
        least = distance[i];
        best[q] = i;
      }
    }
    distance[best[q]] = kMax16;
  }
  return count;
}

} // namespace

void QuantiseSidLsp(const Word16 *lsp, const SCodebooks &books,
                    SLsfPredictorMemory &memory, Word16 *lspQ, Word16 *index) {
  Word16 lsf[kOrder];
  LspToLsf(lsp, lsf);
  // Spacing of about 100 Hz before the search.
  constexpr Word16 kLowest = 40;
  constexpr Word16 kHighest = 25681;
  constexpr Word16 kGap3 = 321;
  if (lsf[0] < kLowest)
    lsf[0] = kLowest;
  for (int i = 0; i < kOrder - 1; ++i)
    if (Sub(lsf[i + 1], lsf[i]) < 2 * kGap3)
      lsf[i + 1] = Add(lsf[i], 2 * kGap3);
  if (lsf[kOrder - 1] > kHighest)
    lsf[kOrder - 1] = kHighest;
  if (lsf[kOrder - 1] < lsf[kOrder - 2])
    lsf[kOrder - 2] = Sub(lsf[kOrder - 1], kGap3);
  Word16 w[kOrder];
  LsfWeights(lsf, w);

  Word16 target[2][kOrder];
  for (int mode = 0; mode < 2; ++mode)
    LsfResidual(lsf, books.noisePredictor[mode],
                books.noisePredictorSumInverse[mode], memory, target[mode]);

  // First stage: the four best (switch, entry) pairs of the 32-entry
  // sub-codebook, by weighted squared error.
  Word16 d1[2 * 32];
  for (int p = 0; p < 2; ++p) {
    for (int m = 0; m < 32; ++m) {
      const Word16 *cb = books.lsfStage1[books.noiseStage1Map[m]];
      Word32 acc = 0;
      for (int l = 0; l < kOrder; ++l) {
        const Word16 t = Sub(target[p][l], cb[l]);
        acc = LMac(acc, t, t);
      }
      d1[p * 32 + m] = Mult(ExtractH(acc), kSidStage1Weight[p]);
    }
  }
  int best1[kSidCandidates];
  BestOf(d1, 2 * 32, kSidCandidates, best1);
  SSidCandidate first[kSidCandidates];
  for (int q = 0; q < kSidCandidates; ++q) {
    first[q].predictor = static_cast<Word16>(best1[q] / 32);
    first[q].index = static_cast<Word16>(best1[q] % 32);
    const Word16 *cb = books.lsfStage1[books.noiseStage1Map[first[q].index]];
    for (int l = 0; l < kOrder; ++l)
      first[q].residual[l] = Sub(target[first[q].predictor][l], cb[l]);
  }

  // Second stage: the best (candidate, entry) pair of the 16-entry
  // sub-codebooks, weighted by the LSF weights and the predictor's gain.
  Word16 d2[kSidCandidates * 16];
  for (int p = 0; p < kSidCandidates; ++p) {
    const Word16 *sum = books.noisePredictorSum[first[p].predictor];
    for (int m = 0; m < 16; ++m) {
      Word32 acc = 0;
      for (int l = 0; l < kOrder; ++l) {
        const Word16 *cb =
            books.lsfStage2[books.noiseStage2Map[l < 5 ? 0 : 1][m]];
        Word16 t1 = ExtractH(LShl(LMult(sum[l], sum[l]), 2));
        t1 = Mult(t1, w[l]);
        const Word16 t2 = Sub(first[p].residual[l], cb[l]);
        t1 = ExtractH(LShl(LMult(t1, t2), 3));
        acc = LMac(acc, t1, t2);
      }
      d2[p * 16 + m] = ExtractH(acc);
    }
  }
  int best2;
  BestOf(d2, kSidCandidates * 16, 1, &best2);
  const SSidCandidate &chosen = first[best2 / 16];
  const Word16 second = static_cast<Word16>(best2 % 16);
  const int mode = chosen.predictor;
  index[0] = static_cast<Word16>(mode);
  index[1] = chosen.index;
  index[2] = second;

  // The quantised vector as the decoder rebuilds it.
  Word16 residual[kOrder];
  const Word16 *a = books.lsfStage1[books.noiseStage1Map[chosen.index]];
  for (int l = 0; l < kOrder; ++l)
    residual[l] = Add(
        a[l], books.lsfStage2[books.noiseStage2Map[l < 5 ? 0 : 1][second]][l]);
  ExpandRange(residual, kGap1, 1, kOrder);
  Word16 lsfQ[kOrder];
  PredictLsf(residual, books.noisePredictor[mode],
             books.noisePredictorSum[mode], memory, lsfQ);
  StabiliseLsf(lsfQ);
  LsfToLsp(lsfQ, lspQ);
}

} // namespace G729
