/*
 * Derives an order-30 LP filter from already synthesised samples in fixed point, and keeps the
 * small statistics used with it. BackwardAnalysis windows 145 samples, turns them into
 * autocorrelations, solves for the filter and falls back to the last good one held in SBackwardLp.
 * Part of the autocorrelation is carried between calls, so the analysis must run once per frame,
 * in order, with the history moved on by 80 samples. InterpolateBackward then blends a finished
 * filter with the previous one. CountMode and TrackDelay use separate state and depend on neither.
 */
#include "voice/g729/BackwardLp.h"

#include <array>
#include <cmath>
#include <cstring>

#include "voice/g729/FixedPoint.h"

namespace G729 {

namespace {

constexpr int kRecent = 35;  // samples of the window's rising part
constexpr int kRecursiveEnd = kBackwardOrder + kFrame;
// The window falls by 0.75^2 over 80 samples, and an autocorrelation term multiplies two windowed
// samples, which gives 0.75^4 = 0.316, or 10368 in Q15.
constexpr Word16 kDecay = 10368;    // 0.75^4 (Q15): the window's decay over a frame
constexpr Word16 kExpansion = 32113;  // 0.98
constexpr Word16 kUnitCircle = 32750;

// The hybrid window, newest sample first: a sine rising over 36 samples,
// then an exponential decay by 0.75 every 40 samples (Q15).
const std::array<Word16, kBackwardHistory>& HybridWindow() {
  static const std::array<Word16, kBackwardHistory> window = [] {
    std::array<Word16, kBackwardHistory> w{};
    constexpr double kStep = 0.047783;
    constexpr double kFall = 0.9928337491;
    double value = 0;
    for (int k = 0; k < kBackwardHistory; ++k) {
      // The fall is the 40th root of 0.75, so the tail shrinks by a constant factor per sample;
      // the recursive update relies on this.
      value = k <= kRecent ? std::sin((k + 1) * kStep) : value * kFall;
      w[k] = static_cast<Word16>(std::lround(std::min(value * 32768.0, 32767.0)));
    }
    return w;
  }();
  return window;
}

// Gaussian lag window of the backward analysis with its white-noise
// correction, lags 1 to 30.
constexpr double kLagWindow[kBackwardOrder] = {
    0.999892, 0.999869, 0.999831, 0.999777, 0.999707, 0.999622, 0.999522, 0.999407, 0.999276, 0.999129,
    0.998968, 0.998790, 0.998598, 0.998390, 0.998167, 0.997928, 0.997674, 0.997405, 0.997121, 0.996821,
    0.996506, 0.996175, 0.995830, 0.995469, 0.995093, 0.994702, 0.994295, 0.993874, 0.993437, 0.992985};

struct SLagWindow {
  Word16 hi[kBackwardOrder];
  Word16 lo[kBackwardOrder];
};
const SLagWindow& LagWindow() {
  static const SLagWindow window = [] {
    SLagWindow w{};
    for (int i = 0; i < kBackwardOrder; ++i) {
      const auto v = static_cast<Word32>(std::llround(kLagWindow[i] * 2147483648.0));
      LExtract(v, w.hi[i], w.lo[i]);
    }
    return w;
  }();
  return window;
}

// Autocorrelations of the windowed past synthesis: the part older than
// the newest 35 samples decays recursively frame by frame.
void HybridAutocorrelation(SBackwardLp& s, const Word16* past, Word32* r) {
  const auto& w = HybridWindow();
  Word16 ws[kBackwardHistory];
  for (int n = kBackwardHistory - 1, k = 0; n >= 0; --n, ++k) ws[n] = Mult(past[n], w[k]);
  for (int i = 0; i <= kBackwardOrder; ++i) {
    // Sums the 80 products that entered the decaying region this frame, ws[30] to ws[109]; lag 30
    // reaches back to ws[0], which is why the history has 30 extra samples. The sum is stored at
    // half scale for headroom.
    Word32 sum = MacChain(0, ws + kBackwardOrder, ws + kBackwardOrder - i, kRecursiveEnd - kBackwardOrder);
    sum = LShr(sum, 1);
    Word16 hi;
    Word16 lo;
    LExtract(s.recursive[i], hi, lo);
    s.recursive[i] = LAdd(Mpy32_16(hi, lo, kDecay), sum);
  }
  for (int i = 0; i <= kBackwardOrder; ++i) {
    // Doubling undoes the half scale of the stored part before the newest 35 samples are added.
    // These lie under the sine, which does not decay by a constant factor, so they are recomputed
    // each frame and never stored.
    Word32 sum = LShl(s.recursive[i], 1);
    sum = MacChain(sum, ws + kRecursiveEnd, ws + kRecursiveEnd - i, kBackwardHistory - kRecursiveEnd);
    r[i] = LShr(sum, 1);
  }
}

// Lag window, then normalisation into the double-precision format.
void WindowLags(Word32* r, Word16* hi, Word16* lo) {
  const SLagWindow& lag = LagWindow();
  for (int i = 1; i <= kBackwardOrder; ++i) {
    LExtract(r[i], hi[i], lo[i]);
    r[i] = Mpy32(hi[i], lo[i], lag.hi[i - 1], lag.lo[i - 1]);
  }
  // The added 1 keeps lag 0 above zero for a silent history: a sum of 1 is shifted by 30 to 2^30.
  // The other lags take the same shift, so their ratios to lag 0 survive.
  Word32 sum = LAdd(r[0], 1);
  const Word16 norm = NormL(sum);
  LExtract(LShl(sum, norm), hi[0], lo[0]);
  for (int i = 1; i <= kBackwardOrder; ++i) LExtract(LShl(LAdd(r[i], 1), norm), hi[i], lo[i]);
}

}  // namespace

void ResetBackwardLp(SBackwardLp& s) {
  std::memset(&s, 0, sizeof(s));
  // With 4096 (1.0 in Q12) and zeros behind it, a fallback before the first good analysis is a
  // filter that changes nothing.
  s.lastStable[0] = 4096;
  s.lastUnsaturated[0] = 4096;
}

bool LevinsonOrder(int order, const Word16* rHi, const Word16* rLo, Word16* a, Word16* rc) {
  Word16 ah[kBackwardSize];
  Word16 al[kBackwardSize];
  Word16 anh[kBackwardSize];
  Word16 anl[kBackwardSize];
  Word16 kh;
  Word16 kl;
  Word16 hi;
  Word16 lo;
  Word32 t1 = LComp(rHi[1], rLo[1]);
  Word32 t0 = Div32(LAbs(t1), rHi[0], rLo[0]);
  if (t1 > 0) t0 = LNegate(t0);
  LExtract(t0, kh, kl);
  rc[0] = kh;
  // Coefficients are held in Q27, four bits below the Q31 reflection coefficient, so that values
  // beyond 1 fit during the recursion.
  LExtract(LShr(t0, 4), ah[1], al[1]);
  t0 = LSub(kMax32, LAbs(Mpy32(kh, kl, kh, kl)));
  LExtract(t0, hi, lo);
  t0 = Mpy32(rHi[0], rLo[0], hi, lo);
  Word16 alphaExp = NormL(t0);
  Word16 alphaHi;
  Word16 alphaLo;
  LExtract(LShl(t0, alphaExp), alphaHi, alphaLo);
  for (int i = 2; i <= order; ++i) {
    t0 = 0;
    for (int j = 1; j < i; ++j) t0 = LAdd(t0, Mpy32(rHi[j], rLo[j], ah[i - j], al[i - j]));
    // The products with Q27 coefficients come out four bits low; this brings them to the scale of
    // the autocorrelation added next.
    t0 = LShl(t0, 4);
    t0 = LAdd(t0, LComp(rHi[i], rLo[i]));
    Word32 t2 = Div32(LAbs(t0), alphaHi, alphaLo);
    if (t0 > 0) t2 = LNegate(t2);
    // The prediction error was normalised for the division, so its accumulated shift is applied to
    // the quotient here.
    t2 = LShl(t2, alphaExp);
    LExtract(t2, kh, kl);
    if (i <= 2) rc[i - 1] = kh;
    if (Abs(kh) > kUnitCircle) return false;
    // The new coefficients go to separate arrays because each step reads both j and i - j of the
    // old set.
    for (int j = 1; j < i; ++j) {
      t0 = LAdd(Mpy32(kh, kl, ah[i - j], al[i - j]), LComp(ah[j], al[j]));
      LExtract(t0, anh[j], anl[j]);
    }
    LExtract(LShr(t2, 4), anh[i], anl[i]);
    t0 = LSub(kMax32, LAbs(Mpy32(kh, kl, kh, kl)));
    LExtract(t0, hi, lo);
    t0 = Mpy32(alphaHi, alphaLo, hi, lo);
    const Word16 shift = NormL(t0);
    LExtract(LShl(t0, shift), alphaHi, alphaLo);
    alphaExp = Add(alphaExp, shift);
    for (int m = 1; m <= i; ++m) {
      ah[m] = anh[m];
      al[m] = anl[m];
    }
  }
  a[0] = 4096;
  // From Q27, one shift left and rounding to the upper half give Q12.
  for (int i = 1; i <= order; ++i) a[i] = Round(LShl(LComp(ah[i], al[i]), 1));
  return true;
}

void BackwardAnalysis(SBackwardLp& s, const Word16* past, Word16* a) {
  Word32 r[kBackwardSize];
  HybridAutocorrelation(s, past, r);
  Word16 hi[kBackwardSize];
  Word16 lo[kBackwardSize];
  WindowLags(r, hi, lo);
  Word16 rc[2];
  if (LevinsonOrder(kBackwardOrder, hi, lo, a, rc)) {
    std::memcpy(s.lastStable, a, sizeof(s.lastStable));
    std::memcpy(s.lastStableRc, rc, sizeof(rc));
  } else {
    std::memcpy(a, s.lastStable, sizeof(s.lastStable));
  }
  // This runs after the stability fallback because lastStable may itself hold a saturated filter.
  // Both saved copies are taken before the bandwidth expansion, so a reused filter is expanded
  // only once.
  bool saturated = false;
  for (int i = 0; i < kBackwardSize; ++i) saturated = saturated || a[i] >= kMax16;
  if (saturated) {
    std::memcpy(a, s.lastUnsaturated, sizeof(s.lastUnsaturated));
  } else {
    std::memcpy(s.lastUnsaturated, a, sizeof(s.lastUnsaturated));
  }
  WeightLp(a, kExpansion, kBackwardOrder, a);
}

void InterpolateBackward(Word16* a, const Word16* previous, Word16& weight) {
  Word16* current = a + kBackwardSize;
  // Starting from 4506, the first call gives 4096, so the previous filter is used entirely; the
  // tenth gives 406 and the eleventh is clamped to 0, leaving the current filter alone.
  Word16 w = Sub(weight, 410);
  if (w < 0) w = 0;
  const Word16 keep = Sub(4096, w);
  for (int i = 0; i < kBackwardSize; ++i) {
    const Word16 mine = ExtractL(LShr(LMult(current[i], keep), 13));
    const Word16 theirs = ExtractL(LShr(LMult(previous[i], w), 13));
    current[i] = Add(mine, theirs);
  }
  // Uses the current filter as already blended above, so the loops cannot be swapped. Halving
  // before adding avoids overflow.
  for (int i = 0; i < kBackwardSize; ++i) a[i] = Add(Shr(current[i], 1), Shr(previous[i], 1));
  weight = w;
}

void CountMode(SBackwardDominance& c, bool backward) {
  if (backward) {
    ++c.backward;
  } else {
    ++c.forward;
  }
  Word16 all = Add(c.backward, c.forward);
  // One frame is added per call, so the total cannot skip 100. Halving makes older frames weigh
  // less: 97 backward and 3 forward become 48 and 1.
  if (all == 100) {
    all = Shr(all, 1);
    c.backward = Shr(c.backward, 1);
    c.forward = Shr(c.forward, 1);
  }
  c.dominant = all >= 10 && c.backward > Shl(c.forward, 2) ? 1 : 0;
}

void TrackDelay(SDelayTracker& k, Word16& t, Word16& fraction) {
  Word16 distance = Sub(t, k.previous);
  const bool shorter = distance < 0;
  distance = Abs(distance);
  if (distance < 5) {
    k.count = static_cast<Word16>(k.count < 7 ? k.count + 1 : 7);
    k.stable = t;
    k.stableFraction = fraction;
  } else {
    // Near a multiple of the shorter of the two delays?
    const Word16 small = shorter ? t : k.previous;
    const Word16 large = shorter ? k.previous : t;
    // Starting at the plain distance, which is at least 5 here, means only a multiple of 2, 3 or 4
    // can bring it under 5. For 46 after 90, twice 46 is 92, 2 away from 90.
    Word16 nearest = distance;
    Word16 multiple = Add(small, small);
    for (int j = 2; j < 5; ++j) {
      const Word16 d = Abs(Sub(multiple, large));
      if (d <= nearest) nearest = d;
      multiple = Add(small, multiple);
    }
    if (nearest < 5) {
      if (k.count > 0) {
        t = k.stable;
        fraction = k.stableFraction;
      }
      // Each replacement uses up one count, so a delay that persists is accepted once the count
      // reaches 0.
      k.count = static_cast<Word16>(k.count > 0 ? k.count - 1 : 0);
    } else {
      k.count = 0;
      k.stable = t;
      k.stableFraction = fraction;
    }
  }
  // Stores the delay after any replacement, so the next frame is compared with the corrected
  // value.
  k.previous = t;
}

}  // namespace G729
