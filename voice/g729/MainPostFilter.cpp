/*
 * Post-filters a frame of decoded speech in place. Each of its two subframes is turned into a
 * residual, mixed with a pitch-delayed copy of itself where that copy predicts it well, passed
 * through the weighted synthesis filter, corrected for spectral tilt and scaled back towards the
 * energy of the unfiltered speech. Residual history, filter memories and gain carry over in the
 * caller's state, so it must be reset before the first frame and frames must come in order.
 */
#include "voice/g729/MainPostFilter.h"

#include <cstring>

#include "voice/g729/Excitation.h"
#include "voice/g729/PitchInterpolation.h"

namespace G729 {

namespace {

constexpr int kHistory = SMainPostFilterState::kHistory;
// Together with kMemory this bounds the caller's choices: order at most 30 and impulseLength at
// most 32.
constexpr int kLongestImpulse = 32;
constexpr int kMemory = 30;
constexpr Word16 kTiltNegative = 29491;  // 0.9, for a low-pass formant filter
constexpr Word16 kTiltPositive = 6554;   // 0.2
constexpr Word16 kAgcFactor = 29491;     // 0.9
constexpr Word16 kAgcComplement = 3277;
constexpr Word16 kLongestSearchDelay = kMaxDelay + 1;

using Wide = __int128;

Word16 SaturateWide(int64_t v) {
  if (v > kMax16) return kMax16;
  if (v < kMin16) return kMin16;
  return static_cast<Word16>(v);
}

// x delayed by `eighths`/8 samples over a subframe, with a row set of
// `length` taps.
template <int length>
void Delayed(const Word16* x, int eighths, const Word16 (&rows)[8][length], Word16* y) {
  // 397 eighths split into 49 whole samples and phase 5. The taps reach from half - 1 samples
  // after the delayed position to half before it, so x needs whole + half samples of history.
  const int whole = eighths >> 3;
  const int phase = eighths & 7;
  if (phase == 0) {
    std::memcpy(y, x - whole, sizeof(Word16) * kSubframe);
    return;
  }
  constexpr int half = length / 2;
  const Word16* row = rows[phase];
  for (int n = 0; n < kSubframe; ++n) {
    const Word16* m = x + n - whole;
    int64_t acc = 0;
    for (int j = 0; j < length; ++j) acc += int64_t{row[j]} * m[-(j - half + 1)];
    y[n] = SaturateWide((acc + 16384) >> 15);
  }
}

int64_t Dot(const Word16* a, const Word16* b) {
  int64_t acc = 0;
  for (int n = 0; n < kSubframe; ++n) acc += int32_t{a[n]} * b[n];
  return acc;
}

// Long-term filter of one subframe of the residual `res` (history before
// it): true when it was on.
bool LongTerm(const Word16* res, Word16 t0, Word16 gammaPitch, Word16* out) {
  // Integer delay with the largest correlation next to the decoded one.
  Word16 tMin = Sub(t0, 1);
  if (tMin < kMinDelay) tMin = kMinDelay;
  Word16 tMax = Add(t0, 1);
  if (tMax > kLongestSearchDelay) tMax = kLongestSearchDelay;
  int best = tMin;
  int64_t bestCor = INT64_MIN;
  for (int k = tMin; k <= tMax; ++k) {
    const int64_t cor = Dot(res, res - k);
    if (cor > bestCor) {
      bestCor = cor;
      best = k;
    }
  }
  // Eighth-sample delays within a sample of it, by normalised correlation.
  int bestEighths = -1;
  int64_t cor = 0;
  int64_t energy = 1;
  Word16 y[kSubframe];
  // A best delay of 50 tries 393 to 407 eighths, which is 49.125 to 50.875 samples.
  for (int e = best * 8 - 7; e <= best * 8 + 7; ++e) {
    if (e < kMinDelay * 8 - 7) continue;
    Delayed(res, e, Tables::kPitchInterpolationShort, y);
    const int64_t c = Dot(res, y);
    const int64_t en = Dot(y, y);
    // The squares below would hide the sign, so negative correlations must drop out here.
    if (c <= 0 || en <= 0) continue;
    // Compares c * c / en with cor * cor / energy by cross-multiplying; the products can exceed 64
    // bits.
    if (bestEighths < 0 || Wide(c) * c * energy > Wide(cor) * cor * en) {
      bestEighths = e;
      cor = c;
      energy = en;
    }
  }
  // The output is filled on this path too, because the caller goes on with it whatever the result.
  if (bestEighths < 0) {
    std::memcpy(out, res, sizeof(Word16) * kSubframe);
    return false;
  }
  // The short taps only pick the delay. The long ones make the signal that is mixed in, so
  // correlation and energy are taken again from it.
  Delayed(res, bestEighths, Tables::kPitchInterpolationLong, y);
  cor = Dot(res, y);
  energy = Dot(y, y);
  const int64_t energy0 = Dot(res, res);
  // Off below 3 dB of prediction gain.
  if (cor <= 0 || energy <= 0 || Wide(cor) * cor * 2 < Wide(energy) * energy0) {
    std::memcpy(out, res, sizeof(Word16) * kSubframe);
    return false;
  }
  const int64_t gain = cor >= energy ? 32767 : (cor << 15) / energy;  // Q15, at most 1
  const int64_t g = (gain * gammaPitch) >> 15;
  // The two weights sum to 32767, which keeps the level: g = 16384 (0.5) gives g1 = 10922 and g0 =
  // 21845.
  const int64_t g1 = (g << 15) / (32768 + g);
  const int64_t g0 = 32767 - g1;
  for (int n = 0; n < kSubframe; ++n) out[n] = SaturateWide((g0 * res[n] + g1 * y[n] + 16384) >> 15);
  return true;
}

// Smoothly scales the filtered subframe to the energy of its input.
void GainControl(const Word16* in, Word16* out, Word16& previousGain) {
  const int64_t energyOut = Dot(out, out);
  if (energyOut == 0) {
    // Without output energy there is no ratio to take; the next audible subframe rises from gain
    // zero.
    previousGain = 0;
    return;
  }
  const int64_t energyIn = Dot(in, in);
  // sqrt(in / out) in Q14, at most 2.
  const Wide ratio = (Wide(energyIn) << 28) / energyOut;
  int64_t root = 0;
  // Square root bit by bit from the top: equal energies give a ratio of 2^28 and a root of 16384,
  // which is 1.0.
  for (int64_t bit = int64_t{1} << 15; bit != 0; bit >>= 1)
    if (Wide(root + bit) * (root + bit) <= ratio) root += bit;
  const Word16 target = root > kMax16 ? kMax16 : static_cast<Word16>(root);
  Word16 gain = previousGain;
  for (int n = 0; n < kSubframe; ++n) {
    // Moves about a tenth of the way to the target per sample, avoiding a gain step between
    // subframes.
    gain = Add(Mult(gain, kAgcFactor), Mult(target, kAgcComplement));
    out[n] = SaturateWide((int64_t{out[n]} * gain) >> 14);
  }
  previousGain = gain;
}

}  // namespace

void ResetMainPostFilter(SMainPostFilterState& state) {
  std::memset(&state, 0, sizeof(state));
  // 1.0 in Q14, so the first subframe does not fade in from zero.
  state.previousGain = 16384;
}

// The caller provides order samples of unfiltered speech before synth and two sets of order + 1
// coefficients in a. Returns true if the long-term filter was on in either subframe.
bool MainPostFilterFrame(SMainPostFilterState& state, Word16* synth, const Word16* a, const Word16* delays,
                         bool speech, const SPostFilterFactors& factors, int order, int impulseLength) {
  Word16 filtered[kFrame];
  bool voiced = false;
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    const Word16* az = a + sub * (order + 1);
    Word16 numerator[kMemory + 1];
    Word16 denominator[kMemory + 1];
    WeightLp(az, factors.gammaNumerator, order, numerator);
    WeightLp(az, factors.gammaDenominator, order, denominator);
    Word16* res = state.residual + kHistory;
    Residual(numerator, order, synth + offset, res, kSubframe);
    Word16 x[kSubframe];
    // LongTerm fills x even when it returns false, so only non-speech frames need the copy below.
    if (speech && LongTerm(res, delays[sub], factors.gammaPitch, x)) {
      voiced = true;
    } else if (!speech) {
      std::memcpy(x, res, sizeof(x));
    }

    // Impulse response of the formant filter: its gain and its tilt.
    Word16 h[kLongestImpulse] = {};
    std::memcpy(h, numerator, sizeof(Word16) * (order + 1));
    Word16 zero[kMemory] = {};
    // Running the numerator through the synthesis filter from zero memory gives the impulse
    // response of the two combined, cut at impulseLength.
    Synthesis(denominator, order, h, h, impulseLength, zero, false);
    int64_t sumAbs = 0;
    int64_t r0 = 0;
    int64_t r1 = 0;
    for (int i = 0; i < impulseLength; ++i) {
      sumAbs += h[i] < 0 ? -int32_t{h[i]} : h[i];
      r0 += int32_t{h[i]} * h[i];
      if (i + 1 < impulseLength) r1 += int32_t{h[i]} * h[i + 1];
    }
    // Only attenuates: a sum of 8192 gives an inverse of 16384 and halves x.
    if (sumAbs > 4096) {
      const int64_t inverse = (int64_t{4096} << 15) / sumAbs;
      for (Word16& v : x) v = static_cast<Word16>((v * inverse) >> 15);
    }
    Word16 memory[kMemory];
    std::memcpy(memory, state.synthesisMemory, sizeof(memory));
    Synthesis(denominator, order, x, filtered + offset, kSubframe, memory + kMemory - order, false);
    // Must be saved before the tilt and gain steps change these samples, since the recursion
    // continues from its own output.
    std::memcpy(state.synthesisMemory, filtered + offset + kSubframe - kMemory, sizeof(memory));

    // Tilt compensation 1 - mu z^-1 with its gain 1 / (1 + |mu|).
    int64_t mu = 0;  // Q15
    if (r0 > 0) {
      mu = (r1 << 15) / r0;
      mu = (mu * (r1 > 0 ? kTiltNegative : kTiltPositive)) >> 15;
    }
    // With r1 / r0 = 0.5, mu is 14745 (0.45) and the scale about 0.69.
    const int64_t scale = (int64_t{1} << 30) / (32768 + (mu < 0 ? -mu : mu));  // Q15
    Word16* f = filtered + offset;
    const Word16 last = f[kSubframe - 1];
    // Runs backwards so that f[n - 1] is still uncompensated when it is read; the last sample is
    // saved first for the next subframe.
    for (int n = kSubframe - 1; n >= 0; --n) {
      const Word16 before = n > 0 ? f[n - 1] : state.tiltMemory;
      const int64_t v = ((int64_t{f[n]} << 15) - mu * before) >> 15;
      f[n] = SaturateWide((v * scale) >> 15);
    }
    state.tiltMemory = last;
    GainControl(synth + offset, f, state.previousGain);
    // Done for non-speech frames too, so the pitch search finds an unbroken history when speech
    // returns.
    std::memmove(state.residual, state.residual + kSubframe, sizeof(Word16) * kHistory);
  }
  // Keeps the unfiltered tail as the next frame's residual history, so it has to precede the
  // overwrite of synth.
  std::memcpy(synth - order, synth + kFrame - order, sizeof(Word16) * order);
  std::memcpy(synth, filtered, sizeof(filtered));
  return voiced;
}

}  // namespace G729
