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

// The `keep` positions first + step * k (k < count) with the largest dd.
void Strongest(const int32_t* dd, int first, int step, int count, int keep, int* out) {
  int candidates[16];
  for (int k = 0; k < count; ++k) candidates[k] = first + step * k;
  std::partial_sort(candidates, candidates + keep, candidates + count,
                    [dd](int a, int b) { return dd[a] > dd[b] || (dd[a] == dd[b] && a < b); });
  std::copy(candidates, candidates + keep, out);
}

// Ten of the sixteen positions of the last pulse (3, 4, 8, 9, ..., 39).
void StrongestOfLast(const int32_t* dd, int* out) {
  int candidates[16];
  for (int k = 0; k < 16; ++k) candidates[k] = 5 * (k >> 1) + 3 + (k & 1);
  std::partial_sort(candidates, candidates + 10, candidates + 16,
                    [dd](int a, int b) { return dd[a] > dd[b] || (dd[a] == dd[b] && a < b); });
  std::copy(candidates, candidates + 10, out);
}

}  // namespace

SPulseChoice SearchPulses(const Word16* x, const Word16* h, Word16 t, Word16 beta, Word16* code, Word16* y) {
  Word16 hs[kSubframe];
  std::memcpy(hs, h, sizeof(hs));
  if (t < kSubframe)
    for (int i = t; i < kSubframe; ++i) hs[i] = Add(hs[i], Mult(hs[i - t], beta));

  Word16 d[kSubframe];
  CorrelateTarget(hs, x, d);
  // Correlations of the impulse response, scaled so that the energy keeps
  // 24 bits: phi(i, j) = sum over m <= 39 - max(i, j) of h[m] h[m + |i - j|],
  // built along each diagonal from its last element.
  int64_t energy = 0;
  for (int i = 0; i < kSubframe; ++i) energy += int64_t{hs[i]} * hs[i];
  int shift = 0;
  while ((energy >> shift) >= (int64_t{1} << 24)) ++shift;
  // Pulse signs follow the correlation, so the search runs on |d| and on
  // the correlations with both signs folded in.
  int sign[kSubframe];
  int32_t dd[kSubframe];
  for (int n = 0; n < kSubframe; ++n) {
    sign[n] = d[n] >= 0 ? 1 : -1;
    dd[n] = sign[n] * d[n];
  }
  int32_t phi[kSubframe][kSubframe];
  for (int diag = 0; diag < kSubframe; ++diag) {
    int64_t acc = 0;
    for (int m = 0; m + diag < kSubframe; ++m) {
      acc += int64_t{hs[m]} * hs[m + diag];
      const int j = kSubframe - 1 - m;
      const int i = j - diag;
      if (i < 0) break;
      const auto v = static_cast<int32_t>(acc >> shift);
      phi[i][j] = phi[j][i] = sign[i] * sign[j] * v;
    }
  }

  // Over 6 x 6 x 6 x 10 positions; maximises c^2 / e with
  // c < 2^15 and e < 2^28, so the cross products fit 64 bits.
  int best[4] = {0, 1, 2, 3};
  int64_t bestC2 = -1;
  int64_t bestE = 1;
  int32_t diag3[16];
  int p3s[16];
  for (int k = 0; k < 16; ++k) {
    p3s[k] = 5 * (k >> 1) + 3 + (k & 1);
    diag3[k] = phi[p3s[k]][p3s[k]];
  }
  // The positions of each track with the largest correlations: six of the
  // eight of the first three tracks, ten of the sixteen of the last.
  int tracks[3][6];
  for (int t = 0; t < 3; ++t) Strongest(dd, t, 5, 8, 6, tracks[t]);
  int last[10];
  StrongestOfLast(dd, last);
  for (int k = 0; k < 10; ++k) {
    p3s[k] = last[k];
    diag3[k] = phi[p3s[k]][p3s[k]];
  }
  for (int p0 : tracks[0]) {
    for (int p1 : tracks[1]) {
      const int64_t c01 = dd[p0] + dd[p1];
      const int64_t e01 = int64_t{phi[p0][p0]} + phi[p1][p1] + 2 * int64_t{phi[p0][p1]};
      for (int p2 : tracks[2]) {
        const int64_t c012 = c01 + dd[p2];
        const int64_t e012 = e01 + phi[p2][p2] + 2 * (int64_t{phi[p0][p2]} + phi[p1][p2]);
        const int32_t* r0 = phi[p0];
        const int32_t* r1 = phi[p1];
        const int32_t* r2 = phi[p2];
        for (int k = 0; k < 10; ++k) {
          const int p3 = p3s[k];
          const int64_t c = c012 + dd[p3];
          int64_t e = e012 + diag3[k] + 2 * (int64_t{r0[p3]} + r1[p3] + r2[p3]);
          if (e <= 0) e = 1;
          const int64_t c2 = c * c;
          if (c2 * bestE > bestC2 * e) {
            bestC2 = c2;
            bestE = e;
            best[0] = p0;
            best[1] = p1;
            best[2] = p2;
            best[3] = p3;
          }
        }
      }
    }
  }
  SPulseChoice choice;
  choice.index = static_cast<Word16>((best[0] / 5) | ((best[1] / 5) << 3) | ((best[2] / 5) << 6) |
                                     (((best[3] - 3) % 5) << 9) | ((best[3] / 5) << 10));
  choice.signs = 0;
  for (int k = 0; k < 4; ++k)
    if (sign[best[k]] > 0) choice.signs = static_cast<Word16>(choice.signs | (1 << k));
  DecodePulses(choice.index, choice.signs, code);
  Word16 plain[kSubframe];
  std::memcpy(plain, code, sizeof(plain));
  Convolve(plain, hs, y);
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
    xy1 += int64_t{x[i]} * y1[i];
    xy2 += int64_t{x[i]} * y2[i];
    y1y1 += int64_t{y1[i]} * y1[i];
    y2y2 += int64_t{y2[i]} * y2[i];
    y1y2 += int64_t{y1[i]} * y2[i];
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
