/*
 * Converts between quantiser output, LSFs, LSPs and LP coefficients in fixed point, and runs the
 * resulting filters over blocks of samples. Decoding goes from codebook vectors through gap
 * expansion and moving-average prediction to a stabilised LSF vector; the predictor memory keeps
 * the quantiser outputs, not the LSFs. That memory and the filter memories belong to the caller,
 * and nothing else survives a call. The two filters use plain integer sums where a bound on
 * coefficients and samples rules out saturation, and saturating steps elsewhere.
 */
#include "voice/g729/Lpc.h"

#include <cstring>

#include "voice/g729/DerivedTables.h"

namespace G729 {

const Word16 kInitialLsf[kOrder] = {2339, 4679, 7018, 9358, 11698, 14037, 16377, 18717, 21056, 23396};
// These are not the cosines of kInitialLsf: its first entry, 2339, has a cosine near 31441 in Q15,
// not 30000.
const Word16 kInitialLsp[kOrder] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};

namespace {

// Gaps and limits are Q13 radians: 321 is about 0.039, and 25681 lies just under pi, which is
// about 25736.
constexpr Word16 kGap1 = 10;
constexpr Word16 kGap2 = 5;
constexpr Word16 kGap3 = 321;
constexpr Word16 kLowestLsf = 40;
constexpr Word16 kHighestLsf = 25681;

// Pulls neighbours apart until each pair is at least `gap` apart.
void Expand(Word16* buf, Word16 gap) {
  for (int j = 1; j < kOrder; ++j) {
    const Word16 diff = Sub(buf[j - 1], buf[j]);
    const Word16 half = Shr(Add(diff, gap), 1);
    // With a gap of 10, the pair 100 and 104 gives diff -4 and half 3, and becomes 97 and 107.
    // Lowering buf[j - 1] can narrow its distance to buf[j - 2], which this pass does not revisit.
    if (half > 0) {
      buf[j - 1] = Sub(buf[j - 1], half);
      buf[j] = Add(buf[j], half);
    }
  }
}

void PushMemory(const Word16* residual, SLsfPredictorMemory& memory) {
  // Oldest first, so that no frame is overwritten before it has been copied on.
  for (int k = 3; k > 0; --k) std::memcpy(memory.past[k], memory.past[k - 1], sizeof(memory.past[k]));
  std::memcpy(memory.past[0], residual, sizeof(memory.past[0]));
}

}  // namespace

void ResetLsfPredictor(SLsfPredictorMemory& memory) {
  for (auto& frame : memory.past) std::memcpy(frame, kInitialLsf, sizeof(frame));
}

void ComposeLsfStages(const Word16* a, const Word16* lo, const Word16* hi, Word16* residual) {
  for (int j = 0; j < 5; ++j) residual[j] = Add(a[j], lo[j]);
  for (int j = 5; j < kOrder; ++j) residual[j] = Add(a[j], hi[j]);
  Expand(residual, kGap1);
  Expand(residual, kGap2);
}

void PredictLsf(const Word16* residual, const Word16 (&predictor)[4][10], const Word16 (&sum)[10],
                SLsfPredictorMemory& memory, Word16* lsf) {
  for (int j = 0; j < kOrder; ++j) {
    Word32 acc = LMult(residual[j], sum[j]);
    for (int k = 0; k < 4; ++k) acc = LMac(acc, memory.past[k][j], predictor[k][j]);
    lsf[j] = ExtractH(acc);
  }
  // Must follow the loop, which predicts from the four older frames; pushed earlier, the vector
  // would be predicted from itself.
  PushMemory(residual, memory);
}

void DecodeLsf(const Word16 index[4], const Word16 (&stage1)[128][10], const Word16 (&stage2)[32][10],
               const Word16 (&predictor)[4][10], const Word16 (&sum)[10], SLsfPredictorMemory& memory,
               Word16* lsf) {
  Word16 residual[kOrder];
  // index[0] is not read here, so predictor and sum must already be the ones the switch selects.
  // Both halves share the second-stage table: one row gives entries 0 to 4, the other 5 to 9.
  ComposeLsfStages(stage1[index[1]], stage2[index[2]], stage2[index[3]], residual);
  PredictLsf(residual, predictor, sum, memory, lsf);
  StabiliseLsf(lsf);
}

void LsfResidual(const Word16* lsf, const Word16 (&predictor)[4][10], const Word16 (&sumInverse)[10],
                 const SLsfPredictorMemory& memory, Word16* residual) {
  for (int j = 0; j < kOrder; ++j) {
    Word32 acc = DepositH(lsf[j]);
    for (int k = 0; k < 4; ++k) acc = LMsu(acc, memory.past[k][j], predictor[k][j]);
    const Word16 t = ExtractH(acc);
    // Undoes the scaling by sum in PredictLsf. The doubling, the shift by 3 and the high half
    // amount to t * sumInverse >> 12, so 4096 stands for 1.0: t = 1000 with 8192 gives 2000.
    residual[j] = ExtractH(LShl(LMult(t, sumInverse[j]), 3));
  }
}

void PushLsfResidual(const Word16* residual, SLsfPredictorMemory& memory) { PushMemory(residual, memory); }

void ExtractLsfResidual(const Word16* lsf, const Word16 (&predictor)[4][10], const Word16 (&sumInverse)[10],
                        SLsfPredictorMemory& memory) {
  Word16 residual[kOrder];
  LsfResidual(lsf, predictor, sumInverse, memory, residual);
  PushMemory(residual, memory);
}

void StabiliseLsf(Word16* lsf) {
  // A single pass of neighbour swaps, not a full sort; the gap sweep below then lifts whatever
  // still lies too low. The upper limit comes last and wins over the gap: 25600 followed by 25700
  // becomes 25921, then 25681.
  for (int j = 0; j < kOrder - 1; ++j) {
    if (LSub(lsf[j + 1], lsf[j]) < 0) {
      const Word16 t = lsf[j + 1];
      lsf[j + 1] = lsf[j];
      lsf[j] = t;
    }
  }
  if (lsf[0] < kLowestLsf) lsf[0] = kLowestLsf;
  for (int j = 0; j < kOrder - 1; ++j) {
    if (LSub(LSub(lsf[j + 1], lsf[j]), kGap3) < 0) lsf[j + 1] = Add(lsf[j], kGap3);
  }
  if (lsf[kOrder - 1] > kHighestLsf) lsf[kOrder - 1] = kHighestLsf;
}

void LsfToLsp(const Word16* lsf, Word16* lsp) {
  for (int i = 0; i < kOrder; ++i) {
    // 20861 is 1/(2 pi) in Q17: the frequency in turns, Q15.
    const Word16 freq = Mult(lsf[i], 20861);
    // The cosine is interpolated linearly in segments 256 wide. An LSF of 12868, pi/2, gives freq
    // 8192, hence segment 32 and offset 0. The highest stabilised LSF, 25681, gives 16349, still
    // in segment 63; the clamp serves inputs nearer pi.
    Word16 segment = Shr(freq, 8);
    const Word16 offset = static_cast<Word16>(freq & 0xFF);
    if (segment > 63) segment = 63;
    const Word32 t = LMult(Tables::kCos64Slope[segment], offset);
    lsp[i] = Add(Tables::kCos64[segment], ExtractL(LShr(t, 13)));
  }
}

namespace {

// Coefficients f[0..5] (Q24) of the symmetric polynomial with the roots of
// every second LSP from lsp[0].
void LspPolynomial(const Word16* lsp, Word32* f) {
  f[0] = LMult(4096, 2048);
  f[1] = LMsu(0, lsp[0], 512);
  for (int i = 2; i <= 5; ++i) {
    const Word16 c = lsp[2 * i - 2];
    // Multiplies the polynomial by 1 - 2c z^-1 + z^-2. By symmetry the old f[i] equals f[i - 2],
    // which supplies the missing term. The inner loop runs downwards so that f[j - 1] and f[j - 2]
    // are still the old values.
    f[i] = f[i - 2];
    for (int j = i; j >= 2; --j) {
      Word16 hi;
      Word16 lo;
      LExtract(f[j - 1], hi, lo);
      const Word32 t = LShl(Mpy32_16(hi, lo, c), 1);
      f[j] = LSub(LAdd(f[j], f[j - 2]), t);
    }
    f[1] = LMsu(f[1], c, 512);
  }
}

}  // namespace

void LspToLp(const Word16* lsp, Word16* a) {
  Word32 f1[6];
  Word32 f2[6];
  LspPolynomial(lsp, f1);
  LspPolynomial(lsp + 1, f2);
  for (int i = 5; i > 0; --i) {
    // Puts back the factors 1 + z^-1 and 1 - z^-1; going downwards keeps f[i - 1] unmodified until
    // it has been used.
    f1[i] = LAdd(f1[i], f1[i - 1]);
    f2[i] = LSub(f2[i], f2[i - 1]);
  }
  a[0] = 4096;
  for (int i = 1, j = 10; i <= 5; ++i, --j) {
    // The shift by 13 is 12 for Q24 to Q12 and one more to halve the sum. f1 is symmetric and f2
    // antisymmetric, so their difference gives the mirrored coefficient a[11 - i].
    a[i] = ExtractL(LShrR(LAdd(f1[i], f2[i]), 13));
    a[j] = ExtractL(LShrR(LSub(f1[i], f2[i]), 13));
  }
}

void InterpolateLp(const Word16* previousLsp, const Word16* lsp, Word16* a) {
  Word16 mid[kOrder];
  // Halved before adding, so that the sum cannot overflow 16 bits.
  for (int i = 0; i < kOrder; ++i) mid[i] = Add(Shr(lsp[i], 1), Shr(previousLsp[i], 1));
  LspToLp(mid, a);
  LspToLp(lsp, a + kOrder + 1);
}

namespace {

// Saturating steps that remember whether they saturated.
struct SOverflow {
  // Stays set once any step has clamped; Synthesis returns it for the whole block.
  bool hit = false;
  Word32 Msu(Word32 acc, Word16 a, Word16 b) { return Clamp(int64_t{acc} - Mult(a, b)); }
  Word32 Mult(Word16 a, Word16 b) { return Clamp(2 * int64_t{a} * b); }
  Word32 Shl(Word32 v, int n) { return Clamp(int64_t{v} << n); }
  Word16 Round(Word32 v) { return ExtractH(Clamp(int64_t{v} + 0x8000)); }
  Word32 Clamp(int64_t r) {
    if (r > kMax32) {
      hit = true;
      return kMax32;
    }
    if (r < kMin32) {
      hit = true;
      return kMin32;
    }
    return static_cast<Word32>(r);
  }
};

}  // namespace

// The buffer limits order to 30 and n to 160. Outputs are built there and copied to y at the end,
// so x and y may be the same array.
bool Synthesis(const Word16* a, int order, const Word16* x, Word16* y, int n, Word16* memory, bool update) {
  Word16 buffer[30 + 160];
  std::memcpy(buffer, memory, sizeof(Word16) * order);
  Word16* out = buffer + order;
  SOverflow ov;
  // With the coefficients' magnitudes A and the largest output so far Y,
  // a partial sum stays below 2 (|x a0| + A Y): below 2^31 plain sums give
  // the saturating chain's result.
  int64_t sumA = 0;
  for (int j = 1; j <= order; ++j) sumA += a[j] < 0 ? -a[j] : a[j];
  const int64_t a0 = a[0] < 0 ? -a[0] : a[0];
  int64_t largest = MaxAbs(memory, order);
  // Outputs are 16-bit: when even the largest possible ones cannot make a
  // partial sum saturate, no sample needs the check.
  const bool plainAlways = 2 * (MaxAbs(x, n) * a0 + sumA * 32768) < kMax32;
  for (int i = 0; i < n; ++i) {
    Word32 s;
    const int64_t xi = x[i] < 0 ? -int64_t{x[i]} : x[i];
    // With a[0] = 4096 and an input peak of 32767, plainAlways holds while the other coefficients'
    // magnitudes sum to at most 28672, or 7.0 in Q12.
    if (plainAlways || 2 * (xi * a0 + sumA * largest) < kMax32) {
      s = x[i] * a[0];
      if (order == kOrder) {
        // The usual order unrolled: the newest output enters last, so the
        // other nine products do not wait for it.
        const Word16* o = out + i;
        s -= a[10] * o[-10] + a[9] * o[-9] + a[8] * o[-8] + a[7] * o[-7] + a[6] * o[-6] + a[5] * o[-5] +
             a[4] * o[-4] + a[3] * o[-3] + a[2] * o[-2];
        s -= a[1] * o[-1];
      } else {
        for (int j = 1; j <= order; ++j) s -= a[j] * out[i - j];
      }
      s *= 2;
    } else {
      s = ov.Mult(x[i], a[0]);
      for (int j = 1; j <= order; ++j) s = ov.Msu(s, a[j], out[i - j]);
    }
    // The products carry 13 extra bits, 12 from the coefficients and one from the doubling; 3 more
    // put the sample in the high half.
    s = ov.Shl(s, 3);
    out[i] = ov.Round(s);
    const int64_t m = out[i] < 0 ? -int64_t{out[i]} : out[i];
    if (m > largest) largest = m;
  }
  std::memcpy(y, out, sizeof(Word16) * n);
  // Needs n to be at least order, since the whole memory is taken from this block's outputs.
  if (update) std::memcpy(memory, y + n - order, sizeof(Word16) * order);
  return ov.hit;
}

namespace {

// Round(LShl(s, 3)) of the basic operators without their loop: the shift
// saturates outside +-2^28, the rounding at the top of the range.
inline Word16 RoundShiftedBy3(Word32 s) {
  const int64_t c = s > 0x0FFFFFFF ? 0x0FFFFFFF : (s < -0x10000000 ? -0x10000000 : s);
  // The largest c gives 32768 after rounding, hence the upper clamp; the smallest gives exactly
  // -32768.
  const int64_t r = (c * 8 + 0x8000) >> 16;
  return static_cast<Word16>(r > kMax16 ? kMax16 : r);
}

}  // namespace

// y must not overlap x or its history: the sample-by-sample loop reads older inputs after writing
// outputs.
void Residual(const Word16* a, int order, const Word16* x, Word16* y, int n) {
  int64_t sumA = 0;
  for (int j = 0; j <= order; ++j) sumA += a[j] < 0 ? -a[j] : a[j];
  // No partial sum can saturate below this bound (see Synthesis).
  const bool plain = 2 * sumA * MaxAbs(x - order, n + order) < kMax32;
  if (plain && order == kOrder && n <= kFrame) {
    // Tap by tap over the whole block, which the compiler vectorises.
    int32_t s[kFrame];
    for (int i = 0; i < n; ++i) s[i] = x[i] * a[0];
    for (int j = 1; j <= kOrder; ++j) {
      const Word16 c = a[j];
      const Word16* v = x - j;
      for (int i = 0; i < n; ++i) s[i] += c * v[i];
    }
    for (int i = 0; i < n; ++i) y[i] = RoundShiftedBy3(2 * s[i]);
    return;
  }
  for (int i = 0; i < n; ++i) {
    Word32 s;
    if (plain) {
      s = x[i] * a[0];
      for (int j = 1; j <= order; ++j) s += a[j] * x[i - j];
      s *= 2;
    } else {
      s = LMult(x[i], a[0]);
      for (int j = 1; j <= order; ++j) s = LMac(s, a[j], x[i - j]);
    }
    s = LShl(s, 3);
    y[i] = Round(s);
  }
}

void WeightLp(const Word16* a, Word16 gamma, int order, Word16* out) {
  out[0] = a[0];
  Word16 factor = gamma;
  for (int i = 1; i < order; ++i) {
    out[i] = Round(LMult(a[i], factor));
    // The power is rounded at each step, so computing gamma^i directly could change the low bits.
    // A gamma of 19661 (0.6) gives 11797 (0.36) next.
    factor = Round(LMult(factor, gamma));
  }
  out[order] = Round(LMult(a[order], factor));
}

void WeightSubframe(const Word16* a, int order, Word16 gamma1, Word16 gamma2, const Word16* speech, Word16* ap1,
                    Word16* ap2, Word16* wsp, Word16* memory, bool update) {
  WeightLp(a, gamma1, order, ap1);
  WeightLp(a, gamma2, order, ap2);
  Word16 r[kSubframe];
  Residual(ap1, order, speech, r, kSubframe);
  Synthesis(ap2, order, r, wsp, kSubframe, memory, update);
}

}  // namespace G729
