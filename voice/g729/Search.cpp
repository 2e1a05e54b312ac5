#include "voice/g729/Search.h"

#include <algorithm>
#include <cstring>

#include "voice/g729/Lpc.h"
#include "voice/g729/Pitch.h"

namespace G729 {

void Convolve(const Word16* x, const Word16* h, Word16* y) {
  // The encoder's own filtering: a 64-bit sum saturated once.
  for (int n = 0; n < kSubframe; ++n) {
    int64_t s = 0;
    for (int i = 0; i <= n; ++i) s += int32_t{x[i]} * h[n - i];
    s *= 16;  // doubled product, then three left shifts
    if (s > kMax32) s = kMax32;
    if (s < kMin32) s = kMin32;
    y[n] = ExtractH(static_cast<Word32>(s));
  }
}

namespace {

constexpr Word16 kHalf = 16384;
constexpr Word16 kQuarter = 8192;
constexpr Word16 kEighth = 4096;
constexpr Word16 kSixteenth = 2048;

// The correlations of the impulse response that the pulse search needs,
// on 16 bits: the response is first scaled for precision, then
// rr(i, j) is the high half of the running sum along the diagonal |i - j|
// up to the sample 39 - max(i, j). Entries between two tracks carry the
// product of the two positions' pulse signs (a Q15 factor of +1 or -1,
// applied as the standard's multiplication does).
struct SCorrelations {
  Word16 rr[kSubframe][kSubframe];

  SCorrelations(const Word16* response, const Word16* sign) {
    Word32 energy = 0;
    for (int i = 0; i < kSubframe; ++i) energy = LMac(energy, response[i], response[i]);
    Word16 h[kSubframe];
    if (ExtractH(energy) > 32000) {
      for (int i = 0; i < kSubframe; ++i) h[i] = Shr(response[i], 1);
    } else {
      const Word16 k = Shr(NormL(energy), 1);
      for (int i = 0; i < kSubframe; ++i) h[i] = Shl(response[i], k);
    }
    // Doubled, the scaled response's energy bounds every partial sum along
    // a diagonal; below 2^31 no step can saturate and plain sums serve.
    int64_t scaledEnergy = 0;
    for (int i = 0; i < kSubframe; ++i) scaledEnergy += 2 * int64_t{h[i]} * h[i];
    const bool plain = scaledEnergy < kMax32;
    // Positions on one track (a diagonal that is a multiple of 5 apart)
    // are never paired: those diagonals are skipped.
    for (int diag = 0; diag < kSubframe; diag += (diag % 5 == 4 ? 2 : 1)) {
      Word16 sums[kSubframe];
      const int n = kSubframe - diag;
      Word32 acc = 0;
      if (plain) {
        for (int m = 0; m < n; ++m) {
          acc += 2 * h[m] * h[m + diag];
          sums[m] = ExtractH(acc);
        }
      } else {
        for (int m = 0; m < n; ++m) {
          acc = LMac(acc, h[m], h[m + diag]);
          sums[m] = ExtractH(acc);
        }
      }
      for (int m = 0; m < n; ++m) {
        const int j = kSubframe - 1 - m;
        const int i = j - diag;
        if (diag == 0) {
          rr[j][j] = sums[m];
        } else {
          // The standard's product by +1 (32767 in Q15) takes one unit
          // off a positive value; by -1 it negates.
          const Word16 v = sums[m];
          rr[i][j] = rr[j][i] = sign[i] == sign[j] ? Mult(v, kMax16) : Negate(v);
        }
      }
    }
  }
};

// The best-scoring pair so far: maximises sq / alp, compared by cross
// products as the standard does (a strictly better pair replaces it).
struct SBest {
  Word16 sq = -1;
  Word16 alp = 1;
  bool Improves(Word16 sq2, Word16 alp2) const { return LMsu(LMult(alp, sq2), sq, alp2) > 0; }
};

// The two positions of a track with the largest |d|, the first found of
// equals first.
void TwoStrongest(const Word16* dn, int track, int* out) {
  int previous = -1;
  for (int k = 0; k < 2; ++k) {
    Word16 max = -1;
    int at = track;
    for (int j = track; j < kSubframe; j += 5) {
      if (dn[j] > max && j != previous) {
        max = dn[j];
        at = j;
      }
    }
    out[k] = previous = at;
  }
}

struct SQuad {
  int p[4];  // positions on tracks 0, 1, 2 and 3/4
  Word16 sq;
  Word16 alp;
};

// One depth-first pass: the first pulse among the two strongest positions
// of track `a`, the second over track `b`; with that pair fixed, the third
// over track `c` and the fourth over track `d`.
SQuad DepthFirst(const Word16* dn, const SCorrelations& c, int a, int b, int trackC, int trackD) {
  const auto& rr = c.rr;
  SBest best;
  Word16 ps = 0;
  int ix = a;
  int iy = b;
  int candidates[2];
  TwoStrongest(dn, a, candidates);
  for (int i0 : candidates) {
    const Word16 ps1 = dn[i0];
    const Word32 alp1 = LMult(rr[i0][i0], kQuarter);
    for (int i1 = b; i1 < kSubframe; i1 += 5) {
      const Word16 ps2 = Add(ps1, dn[i1]);
      Word32 alp2 = LMac(alp1, rr[i0][i1], kHalf);
      alp2 = LMac(alp2, rr[i1][i1], kQuarter);
      const Word16 sq2 = Mult(ps2, ps2);
      const Word16 alp16 = Round(alp2);
      if (best.Improves(sq2, alp16)) {
        best.sq = sq2;
        best.alp = alp16;
        ps = ps2;
        ix = i0;
        iy = i1;
      }
    }
  }
  const int i0 = ix;
  const int i1 = iy;
  const Word16 ps0 = ps;
  const Word32 alp0 = LMult(best.alp, kQuarter);
  best = SBest();
  // The fourth pulse's own terms do not depend on the third.
  Word16 partial[8];
  for (int i3 = trackD, k = 0; i3 < kSubframe; i3 += 5, ++k) {
    Word32 s = LMult(rr[i3][i0], kQuarter);
    s = LMac(s, rr[i3][i1], kQuarter);
    s = LMac(s, rr[i3][i3], kEighth);
    partial[k] = Round(s);
  }
  int iz = trackC;
  int iw = trackD;
  for (int i2 = trackC; i2 < kSubframe; i2 += 5) {
    const Word16 ps1 = Add(ps0, dn[i2]);
    Word32 alp1 = LMac(alp0, rr[i2][i0], kEighth);
    alp1 = LMac(alp1, rr[i2][i1], kEighth);
    alp1 = LMac(alp1, rr[i2][i2], kSixteenth);
    for (int i3 = trackD, k = 0; i3 < kSubframe; i3 += 5, ++k) {
      const Word16 ps2 = Add(ps1, dn[i3]);
      Word32 alp2 = LMac(alp1, rr[i2][i3], kEighth);
      alp2 = LMac(alp2, partial[k], kHalf);
      const Word16 sq2 = Mult(ps2, ps2);
      const Word16 alp16 = Round(alp2);
      if (best.Improves(sq2, alp16)) {
        best.sq = sq2;
        best.alp = alp16;
        iz = i2;
        iw = i3;
      }
    }
  }
  SQuad q;
  q.sq = best.sq;
  q.alp = best.alp;
  // Place each position by its track.
  const int found[4] = {i0, i1, iz, iw};
  for (int p : found) q.p[p % 5 >= 3 ? 3 : p % 5] = p;
  return q;
}

}  // namespace

SPulseChoice SearchPulses(const Word16* x, const Word16* h, Word16 t, Word16 beta, Word16* code, Word16* y) {
  // The fixed pitch contribution is part of the filter the search sees.
  Word16 hs[kSubframe];
  std::memcpy(hs, h, sizeof(hs));
  if (t < kSubframe)
    for (int i = t; i < kSubframe; ++i) hs[i] = Add(hs[i], Mult(hs[i - t], beta));

  Word16 dn[kSubframe];
  CorrelateTarget(hs, x, dn);
  // Each position's pulse takes the sign of its correlation; the search
  // then runs on |d| with the signs folded into the correlations.
  Word16 sign[kSubframe];
  for (int i = 0; i < kSubframe; ++i) {
    if (dn[i] >= 0) {
      sign[i] = kMax16;
    } else {
      sign[i] = kMin16;
      dn[i] = Negate(dn[i]);
    }
  }
  const SCorrelations correlations(hs, sign);

  // Focused search: for the last pulse on track 3 and then on track 4,
  // two depth-first passes (tracks 2, last, 0, 1 and last, 0, 1, 2); the
  // first strictly better quadruple wins.
  SBest best;
  best.sq = -1;
  best.alp = 1;
  int chosen[4] = {0, 1, 2, 3};
  for (int last = 3; last <= 4; ++last) {
    const SQuad passes[2] = {DepthFirst(dn, correlations, 2, last, 0, 1),
                             DepthFirst(dn, correlations, last, 0, 1, 2)};
    for (const SQuad& q : passes) {
      if (best.Improves(q.sq, q.alp)) {
        best.sq = q.sq;
        best.alp = q.alp;
        std::copy(q.p, q.p + 4, chosen);
      }
    }
  }

  std::memset(code, 0, sizeof(Word16) * kSubframe);
  std::memset(y, 0, sizeof(Word16) * kSubframe);
  SPulseChoice choice;
  choice.signs = 0;
  for (int k = 0; k < 4; ++k) {
    const int p = chosen[k];
    const bool positive = sign[p] > 0;
    code[p] = Shr(sign[p], 2);
    for (int i = p, j = 0; i < kSubframe; ++i, ++j) y[i] = positive ? Add(y[i], hs[j]) : Sub(y[i], hs[j]);
    if (positive) choice.signs = static_cast<Word16>(choice.signs | (1 << k));
  }
  const int last = chosen[3];
  choice.index = static_cast<Word16>((chosen[0] / 5) | ((chosen[1] / 5) << 3) | ((chosen[2] / 5) << 6) |
                                     ((2 * (last / 5) + last % 5 - 3) << 9));
  if (t < kSubframe) SharpenPitch(code, t, beta);
  return choice;
}

SGainChoice SearchGains(const Word16* x, const Word16* y1, const Word16* y2, const Word16* code, bool limitPitch,
                        const SCodebooks& books, SGainPredictor& predictor) {
  int64_t xy1 = 0;
  int64_t xy2 = 0;
  int64_t y1y1 = 0;
  int64_t y2y2 = 0;
  int64_t y1y2 = 0;
  for (int i = 0; i < kSubframe; ++i) {
    // y2 is the response to unit pulses in Q12, y1 the plain filtered
    // excitation: doubled, y2 comes to y1's scale for a Q1 code gain.
    const int64_t code2 = 2 * int64_t{y2[i]};
    xy1 += int64_t{x[i]} * y1[i];
    xy2 += x[i] * code2;
    y1y1 += int64_t{y1[i]} * y1[i];
    y2y2 += code2 * code2;
    y1y2 += y1[i] * code2;
  }
  Word16 predicted;
  Word16 exponent;
  PredictCodeGain(predictor, code, predicted, exponent);
  SGainChoice best{0, 0, 0};
  Word16 bestI1 = 0;
  Word16 bestI2 = 0;
  __int128 bestError = 0;
  bool any = false;
  for (Word16 i1 = 0; i1 < 8; ++i1) {
    for (Word16 i2 = 0; i2 < 16; ++i2) {
      const Word16 gp = Add(books.gainStage1[i1][0], books.gainStage2[i2][0]);
      if (limitPitch && gp > 15564) continue;
      const Word32 correction = Word32{books.gainStage1[i1][1]} + books.gainStage2[i2][1];
      Word32 acc = LMult(ExtractL(LShr(correction, 1)), predicted);
      acc = LShl(acc, Add(Negate(exponent), 4));
      const Word16 gc = ExtractH(acc);
      // Error of (x - (gp y1 + gc y2) / 2^14) times 2^28, less what does
      // not depend on the gains.
      const __int128 e = static_cast<__int128>(gp) * gp * y1y1 + static_cast<__int128>(gc) * gc * y2y2 +
                         2 * static_cast<__int128>(gp) * gc * y1y2 -
                         (static_cast<__int128>(1) << 15) * (static_cast<__int128>(gp) * xy1 + static_cast<__int128>(gc) * xy2);
      if (!any || e < bestError) {
        any = true;
        bestError = e;
        bestI1 = i1;
        bestI2 = i2;
        best.pitchGain = gp;
        best.codeGain = gc;
      }
    }
  }
  best.index = static_cast<Word16>((books.gainMap1[bestI1] << 4) | books.gainMap2[bestI2]);
  UpdateGainPredictor(predictor, Word32{books.gainStage1[bestI1][1]} + books.gainStage2[bestI2][1]);
  return best;
}

}  // namespace G729
