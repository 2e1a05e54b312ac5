/*
 * Encodes 80-sample frames into G.729 parameters at 8 or 6.4 kbit/s, choosing pitch and pulses by
 * searching in wide integers. A frame is high-pass filtered, analysed into LSPs and perceptually
 * weighted; an inactive one leaves there, while an active one has its LSPs quantised and an
 * open-loop delay found. Each of its two subframes then goes through closed-loop delay, pulse
 * search, gain search and local synthesis, in that order, because each step uses the result of the
 * one before. The encoder state carries speech, weighted speech, excitation and filter memories
 * between calls, so it must be reset before the first frame and fed frames in sequence.
 */
#include "voice/g729/MainBodyEncoder.h"

#include <cstring>
#include <utility>

#include "voice/g729/Codebooks.h"
#include "voice/g729/Codebooks6k4.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/FixedPoint.h"
#include "voice/g729/Lpc.h"
#include "voice/g729/PitchInterpolation.h"

namespace G729 {

namespace {

constexpr int kFrameStart = 120;  // the frame being coded; 40 samples of look-ahead follow it
// 0.2 in Q14; the pulse searches receive it doubled, as Q15.
constexpr Word16 kSharpMin = 3277;
// Flat spectrum: fixed factors; otherwise gamma1 0.98 and gamma2 from the
// closest pair of LSFs, within 0.4 and 0.7.
constexpr Word16 kFlatGamma1 = 30802;
constexpr Word16 kFlatGamma2 = 19661;
constexpr Word16 kGamma1 = 32113;
constexpr Word16 kGamma2Min = 13107;
constexpr Word16 kGamma2Max = 22938;
// Innermost-loop entries of the code-vector search per subframe, and the
// most one subframe may carry to the next.
constexpr Word16 kSearchBudget = 75;
constexpr Word16 kThresholdFactor = 13107;  // 0.4

using Wide = __int128;

// Sums exactly in 64 bits, without the saturation of the 16-bit basic operators.
int64_t Dot(const Word16* a, const Word16* b, int n) {
  int64_t acc = 0;
  for (int i = 0; i < n; ++i) acc += int32_t{a[i]} * b[i];
  return acc;
}

// Rounds down, settling the root bit by bit from 2^31: for 10 it accepts 2, then 1, and returns 3.
// The argument must be non-negative and below 2^62, or the trial square could overflow.
int64_t IntegerSqrt(int64_t v) {
  int64_t root = 0;
  for (int64_t bit = int64_t{1} << 31; bit != 0; bit >>= 1)
    if ((root + bit) * (root + bit) <= v) root += bit;
  return root;
}

// Third-sample interpolation of correlations c[] at base + phase/3.
int64_t Interpolate(const int64_t* c, int base, int phase) {
  const Word16* w = Tables::kCorrelationInterpolation;
  int64_t acc = 0;
  // The weights are spaced in thirds of a sample: c[base - i] lies phase + 3i thirds away and
  // c[base + 1 + i] lies 3 - phase + 3i. The sum reads c from base - 3 to base + 4, which the
  // caller must have filled.
  for (int i = 0; i < 4; ++i) acc += c[base - i] * w[phase + 3 * i] + c[base + 1 + i] * w[3 - phase + 3 * i];
  return acc;
}

// Closed-loop delay and fraction in [tMin, tMax] by the normalised
// correlation of the target with the filtered past excitation.
// Whether the 4-bit second delay of 6.4 kbit/s can carry a fraction at
// this offset from the range's start.
bool Representable6k4(int offset, int fraction) {
  // Between offsets 3 and 6 the step is a third of a sample, and 3 2/3 is written as offset 4 with
  // fraction -1. These six fractional delays leave ten of the sixteen codes for whole offsets.
  if (fraction == 0) return true;
  if (offset == 3) return fraction > 0;
  if (offset == 6) return fraction < 0;
  return offset == 4 || offset == 5;
}

}  // namespace

// Picks the best whole delay by normalised correlation, then refines it in thirds by interpolating
// the correlations rather than the excitation. The delay meant by the result is t0 + fraction/3,
// with fraction -1, 0 or 1. `coarse` limits the choice to the delays the 6.4 kbit/s second
// subframe can code.
Word16 ClosedLoopPitchFull(const Word16* exc, const Word16* x, const Word16* h, Word16 tMin, Word16 tMax,
                           bool firstSubframe, Word16& fraction, bool coarse) {
  constexpr int kReach = 4;  // the interpolation's reach on either side
  int64_t corrStore[kMaxDelay + 2 * kReach + 2] = {};
  int64_t* corr = corrStore;  // indexed by delay
  // Four extra delays on either side feed the interpolation and are not candidates themselves. For
  // delays below 40 the convolution reads into the current subframe, so exc must already hold the
  // LP residual there.
  for (int k = tMin - kReach; k <= tMax + kReach; ++k) {
    Word16 y[kSubframe];
    Convolve(exc - k, h, y);
    const int64_t c = Dot(x, y, kSubframe);
    // The added 1 keeps the divisor below at 256 or more when the filtered excitation is all zero.
    const int64_t e = Dot(y, y, kSubframe) + 1;
    corr[k] = (c << 8) / IntegerSqrt(e << 16);  // Q8 of <x,y>/|y|
  }
  Word16 t0 = tMin;
  // On a tie the shorter delay stays.
  for (Word16 t = tMin + 1; t <= tMax; ++t)
    if (corr[t] > corr[t0]) t0 = t;
  fraction = 0;
  // Long first-subframe delays are returned as whole samples.
  if (firstSubframe && t0 > 84) return t0;
  // Thirds of a sample from -2/3 to 2/3 around the integer delay.
  int best = -2;
  // Starts from t0 - 2/3, which is one third above t0 - 1.
  int64_t max = Interpolate(corr, t0 - 1, 1);
  if (coarse) {
    best = 0;
    // The coarse search starts from the whole delay, leaving out -2/3. The shift by 15 brings the
    // bare correlation to the scale of the interpolated ones.
    max = corr[t0] << 15;
  }
  for (int f = -1; f <= 2; ++f) {
    const int64_t v = f < 0 ? Interpolate(corr, t0 - 1, f + 3) : Interpolate(corr, t0, f);
    const int t = f == 2 ? t0 + 1 : t0;
    const int ff = f == 2 ? -1 : f;
    // Tested on the delay and fraction as they would be returned: f = 2 counts as t0 + 1 with
    // fraction -1, which may pass tMax.
    if (coarse && (t > tMax || !Representable6k4(t - tMin, ff))) continue;
    if (v > max) {
      max = v;
      best = f;
    }
  }
  if (best == -2) {
    fraction = 1;
    return static_cast<Word16>(t0 - 1);
  }
  if (best == 2) {
    fraction = -1;
    return static_cast<Word16>(t0 + 1);
  }
  fraction = static_cast<Word16>(best);
  return t0;
}

namespace {

void ShiftBuffers(SMainBodyEncoder& s) {
  // Keeps the history that the next frame reads and frees the end of the speech buffer for its
  // samples. Both the inactive and the active path must do this once per frame; source and
  // destination may overlap, hence memmove.
  std::memmove(s.speech, s.speech + kFrame, sizeof(Word16) * (SMainBodyEncoder::kSpeechBuffer - kFrame));
  std::memmove(s.weighted, s.weighted + kFrame, sizeof(Word16) * kMaxDelay);
  std::memmove(s.excitation, s.excitation + kFrame, sizeof(Word16) * kExcitationHistory);
}

}  // namespace

// Returns ln((1 + rc) / (1 - rc)) in Q11 for rc in Q15. An rc of 16384 (0.5) gives a ratio of 3
// and about 2250. At the limit the result is near 10840, so it fits 16 bits.
Word16 LogAreaRatio(Word16 rc) {
  constexpr Word16 kLimit = 32440;  // 0.99: the ratio stays finite
  if (rc > kLimit) rc = kLimit;
  if (rc < -kLimit) rc = -kLimit;
  Word16 e1, f1, e2, f2;
  Log2(32768 + rc, e1, f1);
  Log2(32768 - rc, e2, f2);
  const int64_t log2Ratio = (int64_t{e1} - e2) * 32768 + f1 - f2;  // Q15
  const int64_t ln = (log2Ratio * 22713) >> 15;                      // times ln 2
  return static_cast<Word16>(ln >> 4);
}

void WeightingFactors(const Word16* lar, const Word16* lsf, Word16& flat, Word16& gamma1, Word16& gamma2) {
  // Two pairs of thresholds give hysteresis, in Q11: flat ends below -1.74 with the second ratio
  // above 0.65, and returns above -1.52 or below 0.43. In between, as with -3300 and 1000, the old
  // state stands. `flat` is therefore state, and subframes must be passed in time order.
  if (flat != 0 && lar[0] < -3562 && lar[1] > 1336) flat = 0;
  if (flat == 0 && (lar[0] > -3116 || lar[1] < 890)) flat = 1;
  if (flat != 0) {
    gamma1 = kFlatGamma1;
    gamma2 = kFlatGamma2;
    return;
  }
  gamma1 = kGamma1;
  Word16 dmin = kMax16;
  for (int i = 0; i + 1 < kOrder; ++i) {
    const Word16 d = Sub(lsf[i + 1], lsf[i]);
    if (d < dmin) dmin = d;
  }
  // The closer the nearest pair, the larger gamma2. A dmin of 400 gives 32 * (1024 - 471) = 17696,
  // about 0.54; 200 gives 25248, cut to 22938; 1000 goes negative and is raised to 13107. The
  // product is 32-bit because 32 * 1024 exceeds a Word16.
  const Word32 g = int32_t{32} * Sub(1024, Mult(Shl(dmin, 1), 19302));
  gamma2 = static_cast<Word16>(g < kGamma2Min ? kGamma2Min : g > kGamma2Max ? kGamma2Max : g);
}

// Finds one delay for the whole 80-sample frame. wsp must have 143 samples of history before it.
Word16 OpenLoopPitchFull(const Word16* wsp) {
  // Longest delays first; a shorter delay wins at 85% of the best
  // normalised correlation so far, which keeps multiples out.
  static constexpr Word16 kRanges[3][2] = {{80, 143}, {40, 79}, {20, 39}};
  constexpr int64_t kFavour = 23675;  // 0.85 squared, Q15
  Word16 top = 0;
  int64_t topCor = 0;
  int64_t topEnergy = 1;
  for (const auto& range : kRanges) {
    Word16 t = range[0];
    int64_t best = INT64_MIN;
    for (Word16 k = range[0]; k <= range[1]; ++k) {
      const int64_t c = Dot(wsp, wsp - k, kFrame);
      if (c > best) {
        best = c;
        t = k;
      }
    }
    // Only the winner of a range needs its energy; within a range the raw correlations are
    // compared. The added 1 avoids a zero energy.
    const int64_t energy = Dot(wsp - t, wsp - t, kFrame) + 1;
    bool take = top == 0;
    if (!take) {
      // best/sqrt(energy) >= 0.85 topCor/sqrt(topEnergy), signs included.
      if (best > 0 && topCor <= 0) {
        take = true;
      } else if (best > 0) {
        // Squared and cross-multiplied to avoid roots and divisions. Sums of 80 products stay
        // below 2^37, so each side stays below 2^126 and needs 128 bits.
        take = Wide(best) * best * topEnergy * 32768 >= Wide(topCor) * topCor * energy * kFavour;
      } else if (topCor <= 0) {
        take = Wide(best) * best * topEnergy * kFavour <= Wide(topCor) * topCor * energy * 32768;
      }
    }
    if (take) {
      top = t;
      topCor = best;
      topEnergy = energy;
    }
  }
  return top;
}

// Picks four signed pulses, one per track, maximising squared correlation with the target over
// filtered energy. It looks into the innermost loop only for promising triples and while `budget`
// lasts, and leaves the rest of the budget to the caller. `code` receives the sharpened vector, y
// its filtered form.
SPulseChoice SearchPulsesFull(const Word16* x, const Word16* h, Word16 t, Word16 beta, Word16& budget, Word16* code,
                              Word16* y) {
  Word16 hs[kSubframe];
  std::memcpy(hs, h, sizeof(hs));
  if (t < kSubframe)
    for (int i = t; i < kSubframe; ++i) hs[i] = Add(hs[i], Mult(hs[i - t], beta));
  Word16 d[kSubframe];
  CorrelateTarget(hs, x, d);
  int sign[kSubframe];
  int64_t dAbs[kSubframe];
  for (int i = 0; i < kSubframe; ++i) {
    // Each pulse takes the sign of d at its position, which makes its contribution non-negative
    // and leaves only positions to search.
    sign[i] = d[i] >= 0 ? 1 : -1;
    dAbs[i] = d[i] >= 0 ? d[i] : -int32_t{d[i]};
  }
  // Correlations of the filter at two positions, signs folded in; all of it
  // computed afresh for each call, so it lives on the caller's stack (kept per
  // thread, its 12.8 KB would be set up in every thread of the process).
  int64_t phi[kSubframe][kSubframe];
  for (int i = 0; i < kSubframe; ++i) {
    for (int j = i; j < kSubframe; ++j) {
      int64_t acc = 0;
      for (int n = j; n < kSubframe; ++n) acc += int32_t{hs[n - i]} * hs[n - j];
      // Shifted before the signs are applied, so truncation does not depend on the sign.
      acc = (acc >> 10) * sign[i] * sign[j];  // Q14
      phi[i][j] = acc;
      phi[j][i] = acc;
    }
  }
  // Threshold on the first three pulses' correlation.
  int64_t maxSum = 0;
  int64_t meanSum = 0;
  for (int track = 0; track < 3; ++track) {
    int64_t max = 0;
    int64_t sum = 0;
    for (int i = track; i < kSubframe; i += 5) {
      if (dAbs[i] > max) max = dAbs[i];
      sum += dAbs[i];
    }
    maxSum += max;
    meanSum += sum / 8;
  }
  // 40% of the way from the mean to the largest possible sum: a mean of 400 and a maximum of 1000
  // give 639.
  const int64_t threshold = meanSum + (((maxSum - meanSum) * kThresholdFactor) >> 15);

  int position[4] = {0, 1, 2, 3};
  int64_t bestCor = -1;
  int64_t bestEnergy = 1;
  auto consider = [&](int m0, int m1, int m2, int m3) {
    const int64_t c = dAbs[m0] + dAbs[m1] + dAbs[m2] + dAbs[m3];
    const int64_t e = phi[m0][m0] + phi[m1][m1] + phi[m2][m2] + phi[m3][m3] +
                      2 * (phi[m0][m1] + phi[m0][m2] + phi[m0][m3] + phi[m1][m2] + phi[m1][m3] + phi[m2][m3]);
    if (e <= 0) return;
    // Compares c * c / e by cross-multiplication. A negative bestCor means no candidate yet, so
    // the first with positive energy is accepted even at zero correlation; later ties keep the
    // earlier one.
    if (bestCor < 0 || Wide(c) * c * bestEnergy > Wide(bestCor) * bestCor * e) {
      bestCor = c;
      bestEnergy = e;
      position[0] = m0;
      position[1] = m1;
      position[2] = m2;
      position[3] = m3;
    }
  };
  // The strongest position of each track is the fallback when the budget
  // or the threshold leaves the innermost loop unentered.
  int strongest[4] = {0, 1, 2, 3};
  for (int i = 0; i < kSubframe; ++i) {
    // The fourth track covers both remaining residues, 3 and 4, and so has 16 positions against 8
    // in the others.
    const int track = i % 5 == 4 ? 3 : i % 5;
    if (dAbs[i] > dAbs[strongest[track]]) strongest[track] = i;
  }
  consider(strongest[0], strongest[1], strongest[2], strongest[3]);
  for (int m0 = 0; m0 < kSubframe; m0 += 5) {
    for (int m1 = 1; m1 < kSubframe; m1 += 5) {
      for (int m2 = 2; m2 < kSubframe; m2 += 5) {
        if (dAbs[m0] + dAbs[m1] + dAbs[m2] <= threshold || budget <= 0) continue;
        // One unit pays for the 16 positions of the fourth pulse. With the carry-over capped at 75
        // by EncodeMainBodyFrame, a subframe can spend at most 150 of the 512 triples.
        --budget;
        for (int m3 = 3; m3 < kSubframe; m3 += 5) {
          consider(m0, m1, m2, m3);
          consider(m0, m1, m2, m3 + 1);
        }
      }
    }
  }

  SPulseChoice choice{};
  const int jx = (position[3] - 3) % 5;
  // Three bits for each of the first three pulses, then jx, then three bits for the fourth.
  // Positions 5, 11, 22 and 34 give 1 + 16 + 256 + 512 + 6144 = 6929.
  choice.index = static_cast<Word16>(position[0] / 5 | (position[1] / 5) << 3 | (position[2] / 5) << 6 | jx << 9 |
                                     ((position[3] - 3 - jx) / 5) << 10);
  std::memset(code, 0, sizeof(Word16) * kSubframe);
  std::memset(y, 0, sizeof(Word16) * kSubframe);
  for (int k = 0; k < 4; ++k) {
    const int p = position[k];
    const bool positive = sign[p] > 0;
    if (positive) choice.signs = static_cast<Word16>(choice.signs | (1 << k));
    code[p] = positive ? 8191 : -8192;
    // hs already contains the sharpening, so y matches `code` only after the SharpenPitch call
    // below.
    for (int i = p, j = 0; i < kSubframe; ++i, ++j) y[i] = positive ? Add(y[i], hs[j]) : Sub(y[i], hs[j]);
  }
  if (t < kSubframe) SharpenPitch(code, t, beta);
  return choice;
}

void ResetMainBodyEncoder(SMainBodyEncoder& s) {
  // Clears everything first; the calls and assignments after it set the parts whose start value is
  // not zero, so they must follow.
  std::memset(&s, 0, sizeof(s));
  ResetLevinson(s.levinson);
  std::memcpy(s.previousLsp, kInitialLsp, sizeof(s.previousLsp));
  std::memcpy(s.previousLspQ, kInitialLsp, sizeof(s.previousLspQ));
  ResetLsfPredictor(s.lsfMemory);
  ResetGainPredictor(s.gainPredictor);
  s.sharpening = kSharpMin;
  ResetTaming(s.taming);
  ResetPreProcessing(s.highPass);
  s.flat = 1;
  ResetMainBodySilence(s.silence);
}

// The 6.4 kbit/s counterpart of SearchPulsesFull: two pulses at positions read from tables. With
// only 16 * 32 = 512 pairs it tries them all, with no threshold or budget.
SPulseChoice SearchTwoPulses(const Word16* x, const Word16* h, Word16 t, Word16 beta, const SCodebooks6k4& books,
                             Word16* code, Word16* y) {
  Word16 hs[kSubframe];
  std::memcpy(hs, h, sizeof(hs));
  if (t < kSubframe)
    for (int i = t; i < kSubframe; ++i) hs[i] = Add(hs[i], Mult(hs[i - t], beta));
  Word16 d[kSubframe];
  CorrelateTarget(hs, x, d);
  // Computed on demand, as only the pairs the tables name are needed; the diagonal is kept in
  // `energy`.
  auto phi = [&](int i, int j) {
    if (i > j) std::swap(i, j);
    int64_t acc = 0;
    for (int n = j; n < kSubframe; ++n) acc += int32_t{hs[n - i]} * hs[n - j];
    return acc >> 10;
  };
  int64_t energy[kSubframe];
  for (int i = 0; i < kSubframe; ++i) energy[i] = phi(i, i);
  int best0 = 0;
  int best1 = 0;
  int64_t bestCor = -1;
  int64_t bestEnergy = 1;
  for (int i0 = 0; i0 < 16; ++i0) {
    const int m0 = books.track0[i0];
    const int s0 = d[m0] >= 0 ? 1 : -1;
    for (int i1 = 0; i1 < 32; ++i1) {
      const int m1 = books.track1[i1];
      const int s1 = d[m1] >= 0 ? 1 : -1;
      const int64_t c = s0 * int64_t{d[m0]} + s1 * int64_t{d[m1]};
      const int64_t e = energy[m0] + energy[m1] + 2 * s0 * s1 * phi(m0, m1);
      if (e <= 0) continue;
      if (bestCor < 0 || Wide(c) * c * bestEnergy > Wide(bestCor) * bestCor * e) {
        bestCor = c;
        bestEnergy = e;
        best0 = i0;
        best1 = i1;
      }
    }
  }
  SPulseChoice choice{};
  // The first position takes the low four bits and the second the bits above, both through the
  // Gray mapping.
  choice.index = static_cast<Word16>(books.grayEncode[best0] | books.grayEncode[best1] << 4);
  std::memset(code, 0, sizeof(Word16) * kSubframe);
  std::memset(y, 0, sizeof(Word16) * kSubframe);
  const int position[2] = {books.track0[best0], books.track1[best1]};
  for (int k = 0; k < 2; ++k) {
    const int p = position[k];
    const bool positive = d[p] >= 0;
    if (positive) choice.signs = static_cast<Word16>(choice.signs | (1 << k));
    // Added rather than assigned, so two pulses at the same position would sum instead of one
    // replacing the other.
    code[p] = Add(code[p], positive ? Word16{8191} : Word16{-8192});
    for (int i = p, j = 0; i < kSubframe; ++i, ++j) y[i] = positive ? Add(y[i], hs[j]) : Sub(y[i], hs[j]);
  }
  if (t < kSubframe) SharpenPitch(code, t, beta);
  return choice;
}

// Tries all 64 pairs of the two gain stages and keeps the one with the least squared error over
// the subframe. Both gains are judged jointly against the full target x, not the pulse search's
// x2.
SGainChoice SearchGains6k4(const Word16* x, const Word16* y1, const Word16* y2, const Word16* code, bool tame,
                           const SCodebooks6k4& books, SGainPredictor& predictor) {
  constexpr Word16 kTamedLimit = 16383;  // below 1 (Q14)
  Word16 gcode0;
  Word16 expGcode0;
  PredictCodeGain(predictor, code, gcode0, expGcode0);
  // The error of each pair in Q27: x - gp y1 - gc y2 with gp in Q14 and the
  // code gain in Q1 exactly as the decoder computes it.
  Wide bestError = -1;
  int best1 = 0;
  int best2 = 0;
  Word16 bestPitch = 0;
  Word16 bestCode = 0;
  for (int i1 = 0; i1 < 8; ++i1) {
    for (int i2 = 0; i2 < 8; ++i2) {
      const Word16 gp = Add(books.gainStage1[i1][0], books.gainStage2[i2][0]);
      // When taming is asked for, pitch gains from 16383 up are passed over, which keeps the gain
      // below 1.0 (16384 in Q14).
      if (tame && gp >= kTamedLimit) continue;
      const Word16 correction = static_cast<Word16>((books.gainStage1[i1][1] + books.gainStage2[i2][1]) >> 1);  // Q13
      const Word16 gc = CodeGain6k4(correction, gcode0, expGcode0);
      Wide error = 0;
      for (int n = 0; n < kSubframe; ++n) {
        // y1 with a Q14 gain needs 13 more bits to reach Q27; y2 is in Q12 and its gain in Q1, so
        // it needs 14. A full-scale x reaches 2^42 here and its square 2^84, hence the wide sum.
        const int64_t e = (int64_t{x[n]} << 27) - (int64_t{y1[n]} * gp << 13) - (int64_t{y2[n]} * gc << 14);
        error += Wide(e) * e;
      }
      if (bestError < 0 || error < bestError) {
        bestError = error;
        best1 = i1;
        best2 = i2;
        bestPitch = gp;
        bestCode = gc;
      }
    }
  }
  // Runs once, after the search, with the chosen correction; updating inside the loop would change
  // the prediction for later frames with rejected pairs.
  UpdateGainPredictor(predictor, (books.gainStage1[best1][1] + books.gainStage2[best2][1]) >> 1);
  return {static_cast<Word16>(books.gainMap1[best1] << 3 | books.gainMap2[best2]), bestPitch, bestCode};
}

// A non-null books6k4 selects 6.4 kbit/s; `detect` turns on the activity decision, without which
// every frame is coded as active. Returns the frame type and leaves the parameters in p.
int32_t EncodeMainBodyFrame(SMainBodyEncoder& s, const SCodebooks& books, const int16_t* samples, SFrameParameters& p,
                            const SCodebooks6k4* books6k4, bool detect) {
  // New samples go to the end of the buffer, while the coded frame is samples 120 to 199 and the
  // look-ahead 200 to 239. The coder therefore runs 40 samples behind its input.
  Word16* incoming = s.speech + SMainBodyEncoder::kSpeechBuffer - kFrame;
  std::memcpy(incoming, samples, sizeof(Word16) * kFrame);
  PreProcess(s.highPass, incoming, kFrame);

  // LP analysis and LSPs; the activity detector needs two more
  // autocorrelations than the filter.
  const int order = detect ? kVadOrder : kOrder;
  Word16 rHi[kVadOrder + 1];
  Word16 rLo[kVadOrder + 1];
  Word16 exponent;
  Autocorrelation(s.speech, order, rHi, rLo, exponent);
  Word16 rawHi[kOrder + 1];
  // Saved before ApplyLagWindow changes rHi in place; the activity detector takes both forms.
  std::memcpy(rawHi, rHi, sizeof(rawHi));
  ApplyLagWindow(order, rHi, rLo);
  Word16 a[kOrder + 1];
  Word16 rc[kOrder];
  Levinson(rHi, rLo, a, rc, s.levinson);
  Word16 lsp[kOrder];
  LpToLspFull(a, lsp, s.previousLsp);
  Word16 active = 1;
  if (detect) {
    // Neither rate forces activity on music; the detector still counts
    // frames after one the 11.8 kbit/s coder coded with backward LP.
    const bool rate6k4 = books6k4 != nullptr;
    const SActivityInput in{rHi, rLo, rawHi, exponent, rc, lsp, s.speech, rate6k4, false, s.previousBackward != 0};
    active = DecideActivity(s.silence, in);
  }
  Word16 au[2 * (kOrder + 1)];
  // Interpolates with the last frame's LSPs, so it must come before previousLsp is replaced; the
  // averages of LSPs and area ratios below depend on the same order.
  InterpolateLp(s.previousLsp, lsp, au);

  // Adaptive weighting: the first subframe between the last frame's
  // spectrum and this one's, the second this frame's.
  Word16 lsf[2][kOrder];
  Word16 middle[kOrder];
  for (int i = 0; i < kOrder; ++i) middle[i] = Add(Shr(s.previousLsp[i], 1), Shr(lsp[i], 1));
  LspToNormalisedLsf(middle, lsf[0]);
  LspToNormalisedLsf(lsp, lsf[1]);
  const Word16 lar[2] = {LogAreaRatio(rc[0]), LogAreaRatio(rc[1])};
  const Word16 larFirst[2] = {Add(Shr(lar[0], 1), Shr(s.previousLar[0], 1)),
                              Add(Shr(lar[1], 1), Shr(s.previousLar[1], 1))};
  s.previousLar[0] = lar[0];
  s.previousLar[1] = lar[1];
  std::memcpy(s.previousLsp, lsp, sizeof(lsp));

  const Word16* speech = s.speech + kFrameStart;
  Word16* wsp = s.weighted + kMaxDelay;
  Word16* exc = s.excitation + kExcitationHistory;
  Word16 ap1[2][kOrder + 1];
  Word16 ap2[2][kOrder + 1];
  for (int sub = 0; sub < 2; ++sub) {
    Word16 gamma1;
    Word16 gamma2;
    WeightingFactors(sub == 0 ? larFirst : lar, lsf[sub], s.flat, gamma1, gamma2);
    // Done before the activity decision takes effect, so the weighting filter's memory runs on
    // through inactive frames.
    WeightSubframe(au + sub * (kOrder + 1), kOrder, gamma1, gamma2, speech + sub * kSubframe, ap1[sub], ap2[sub],
                   wsp + sub * kSubframe, s.weightedMemory, true);
  }
  if (active == 0) {
    const int32_t type = EncodeInactiveFrame(s, books, ap1[0], ap2[0], p);
    ShiftBuffers(s);
    s.previousBackward = 0;
    return type;
  }
  if (detect) {
    s.silence.beforePreviousActive = s.silence.previousActive;
    s.silence.previousActive = 1;
  }

  Word16 lspQ[kOrder];
  QuantiseLsp(lsp, books, s.lsfMemory, lspQ, p.value);
  Word16 aq[2 * (kOrder + 1)];
  if (s.previousBackward != 0) {
    // The decoder does not interpolate from the stale LSPs of a frame
    // coded with backward LP.
    LspToLp(lspQ, aq);
    std::memcpy(aq + kOrder + 1, aq, sizeof(Word16) * (kOrder + 1));
  } else {
    // previousLspQ must still be the last frame's here; it is replaced just after.
    InterpolateLp(s.previousLspQ, lspQ, aq);
  }
  s.previousBackward = 0;
  std::memcpy(s.previousLspQ, lspQ, sizeof(lspQ));
  // The residual stands in for the excitation the search has not built yet.
  for (int sub = 0; sub < 2; ++sub)
    Residual(aq + sub * (kOrder + 1), kOrder, speech + sub * kSubframe, exc + sub * kSubframe, kSubframe);
  const Word16 openLoop = OpenLoopPitchFull(wsp);
  KeepOpenLoopDelay(s.silence.music, openLoop);
  Word16 tMin = Sub(openLoop, 3);
  if (tMin < kMinDelay) tMin = kMinDelay;
  // Seven delays around the open-loop one: 100 gives 97 to 103. At either end of the allowed range
  // the window slides inwards instead of shrinking.
  Word16 tMax = Add(tMin, 6);
  if (tMax > kMaxDelay) {
    tMax = kMaxDelay;
    tMin = Sub(tMax, 6);
  }

  // The first two values hold the LSP indices.
  int q = 2;
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    const Word16* aqs = aq + sub * (kOrder + 1);
    Word16* e = exc + offset;
    // Impulse response of A(z/g1) / (Aq(z) A(z/g2)).
    Word16 zero[kOrder] = {};
    Word16 h[kSubframe] = {};
    // The impulse response of A(z/g1) is its own coefficients followed by zeros. The two synthesis
    // filters then run over it in place, and since neither updates `zero`, both start from rest.
    std::memcpy(h, ap1[sub], sizeof(ap1[sub]));
    Synthesis(aqs, kOrder, h, h, kSubframe, zero, false);
    Synthesis(ap2[sub], kOrder, h, h, kSubframe, zero, false);
    // Target: the weighted speech less the weighted filters' ringing.
    Word16 error[kOrder + kSubframe];
    std::memcpy(error, s.errorMemory, sizeof(s.errorMemory));
    // Starting from the last speech-minus-synthesis error removes the ringing of earlier
    // subframes. The memories are not updated here because the excitation is not final; the loop
    // at the end of the subframe sets them.
    Synthesis(aqs, kOrder, e, error + kOrder, kSubframe, s.errorMemory, false);
    Word16 x[kSubframe];
    Residual(ap1[sub], kOrder, error + kOrder, x, kSubframe);
    Synthesis(ap2[sub], kOrder, x, x, kSubframe, s.targetMemory, false);

    Word16 fraction;
    const bool low = books6k4 != nullptr;
    const Word16 t0 = ClosedLoopPitchFull(e, x, h, tMin, tMax, sub == 0, fraction, low && sub == 1);
    if (sub == 0) {
      p.value[q++] = EncodeFirstDelay(t0, fraction);
      if (!low) {
        // Only 8 kbit/s sends the parity, so the later values sit one place lower at 6.4 kbit/s.
        p.value[q] = DelayParity(p.value[q - 1]);
        ++q;
      }
      // Replaces the search range with the one for the second subframe. The second delay is coded
      // relative to this tMin, so it must not change before then.
      SecondDelayRange(t0, tMin, tMax);
    } else {
      p.value[q++] = low ? EncodeSecondDelay6k4(t0, fraction, tMin) : EncodeSecondDelay(t0, fraction, tMin);
    }
    // Overwrites the residual that stood in for the excitation, so the target and the delay search
    // must be finished with it.
    AdaptiveVector(e, t0, fraction, kSubframe, books.interpolation31);
    Word16 y1[kSubframe];
    Convolve(e, h, y1);
    Word16 coeff[4];
    Word16 x2[kSubframe];
    const auto [gp, risk] = TamedPitchGain(x, y1, s.taming, t0, fraction, coeff, x2);

    Word16 code[kSubframe];
    Word16 y2[kSubframe];
    SPulseChoice pulses;
    SGainChoice gains;
    if (low) {
      // Uses the sharpening left by the previous subframe's pitch gain, doubled from Q14 to Q15;
      // the new value is set only after the gains are known.
      pulses = SearchTwoPulses(x2, h, t0, Shl(s.sharpening, 1), *books6k4, code, y2);
      gains = SearchGains6k4(x, y1, y2, code, risk, *books6k4, s.gainPredictor);
    } else {
      s.searchBudget = static_cast<Word16>(s.searchBudget + kSearchBudget);
      pulses = SearchPulsesFull(x2, h, t0, Shl(s.sharpening, 1), s.searchBudget, code, y2);
      // Unused entries may help the next subframe, but no more than 75 of them.
      if (s.searchBudget > kSearchBudget) s.searchBudget = kSearchBudget;
      gains = SearchGains(x, y1, y2, code, coeff, risk, books, s.gainPredictor);
    }
    p.value[q++] = pulses.index;
    p.value[q++] = pulses.signs;
    p.value[q++] = gains.index;
    KeepPitchGain(s.silence.music, gains.pitchGain);

    UpdateTaming(s.taming, gains.pitchGain, t0);
    s.sharpening = PitchSharpening(gains.pitchGain);
    // Built from the quantised gains, so that later subframes predict from the excitation the
    // parameters describe.
    CombineExcitation(e, code, gains.pitchGain, gains.codeGain);
    Word16 synth[kSubframe];
    Synthesis(aqs, kOrder, e, synth, kSubframe, s.synthesisMemory, true);
    std::memcpy(s.lastSynthesis + offset, synth, sizeof(synth));
    for (int i = kSubframe - kOrder, j = 0; i < kSubframe; ++i, ++j) {
      // The last ten samples give both filter memories for the next target: speech less synthesis,
      // and target less the two scaled contributions. This replaces running the error through the
      // filters again.
      s.errorMemory[j] = Sub(speech[offset + i], synth[i]);
      const Word16 adaptive = ExtractH(LShl(LMult(y1[i], gains.pitchGain), 1));
      // y2 in Q12 times a Q1 gain needs a net shift of 13: 4096 with a gain of 2, or 1.0, gives 1.
      // The Q14 pitch gain above needs 14.
      const Word16 fixed = ExtractH(LShl(LMult(y2[i], gains.codeGain), 2));
      s.targetMemory[j] = Sub(x[i], Add(adaptive, fixed));
    }
  }
  ShiftBuffers(s);
  return books6k4 != nullptr ? kG729Frame6k4 : kG729Frame8k;
}

}  // namespace G729
