#include "voice/g729/Search.h"

#include <cstring>

#include "voice/g729/Lpc.h"
#include "voice/g729/Pitch.h"

namespace G729 {

void Convolve(const Word16* x, const Word16* h, Word16* y) {
  for (int n = 0; n < kSubframe; ++n) {
    Word32 s = 0;
    for (int i = 0; i <= n; ++i) s = LMac(s, x[i], h[n - i]);
    y[n] = ExtractH(LShl(s, 3));
  }
}

SPulseChoice SearchPulses(const Word16* x, const Word16* h, Word16 t, Word16 beta, Word16* code, Word16* y) {
  Word16 hs[kSubframe];
  std::memcpy(hs, h, sizeof(hs));
  if (t < kSubframe)
    for (int i = t; i < kSubframe; ++i) hs[i] = Add(hs[i], Mult(hs[i - t], beta));

  Word16 d[kSubframe];
  CorrelateTarget(hs, x, d);
  // Correlations of the impulse response, scaled so that the energy keeps
  // 24 bits.
  int64_t energy = 0;
  for (int i = 0; i < kSubframe; ++i) energy += int64_t{hs[i]} * hs[i];
  int shift = 0;
  while ((energy >> shift) >= (int64_t{1} << 24)) ++shift;
  static thread_local int32_t phi[kSubframe][kSubframe];
  for (int i = 0; i < kSubframe; ++i) {
    for (int j = i; j < kSubframe; ++j) {
      int64_t s = 0;
      for (int k = j; k < kSubframe; ++k) s += int64_t{hs[k - i]} * hs[k - j];
      phi[i][j] = phi[j][i] = static_cast<int32_t>(s >> shift);
    }
  }
  // Pulse signs follow the correlation; the rest is a search over positions.
  int sign[kSubframe];
  int32_t dd[kSubframe];
  for (int n = 0; n < kSubframe; ++n) {
    sign[n] = d[n] >= 0 ? 1 : -1;
    dd[n] = sign[n] * d[n];
  }
  auto cross = [&](int a, int b) { return sign[a] * sign[b] * phi[a][b]; };

  int best[4] = {0, 1, 2, 3};
  __int128 bestC2 = -1;
  __int128 bestE = 1;
  for (int p0 = 0; p0 < kSubframe; p0 += 5) {
    for (int p1 = 1; p1 < kSubframe; p1 += 5) {
      const int64_t c01 = dd[p0] + dd[p1];
      const int64_t e01 = int64_t{phi[p0][p0]} + phi[p1][p1] + 2 * int64_t{cross(p0, p1)};
      for (int p2 = 2; p2 < kSubframe; p2 += 5) {
        const int64_t c012 = c01 + dd[p2];
        const int64_t e012 = e01 + phi[p2][p2] + 2 * (int64_t{cross(p0, p2)} + cross(p1, p2));
        for (int k = 0; k < 16; ++k) {
          const int p3 = 5 * (k >> 1) + 3 + (k & 1);
          const int64_t c = c012 + dd[p3];
          int64_t e = e012 + phi[p3][p3] + 2 * (int64_t{cross(p0, p3)} + cross(p1, p3) + cross(p2, p3));
          if (e <= 0) e = 1;
          const __int128 c2 = static_cast<__int128>(c) * c;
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
