// The iLBC decoder: payload to excitation, concealment of lost frames,
// the optional enhancer, synthesis and the output high-pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "voice/ilbc/IlbcCore.h"
#include "voice/ilbc/IlbcEnhancer.h"

namespace Ilbc {
namespace {

using namespace Core;

constexpr int kLength = kOrder + 1;
constexpr int kMinimumLag = 20;
constexpr int kMaximumLag = 120;

// Correlation measures of the last `range` samples with those `lag` earlier.
struct SCorrelation {
  float squared = 0;      // cross² / energy of the lagged part
  float periodicity = 0;  // normalised correlation
};

SCorrelation Correlate(const float* buffer, int lag, int length, int range) {
  if (length - range - lag < 0) range = length - lag;
  float cross = 0;
  float lagged = 0;
  float recent = 0;
  for (int i = 0; i < range; ++i) {
    const float x = buffer[length - range + i];
    const float y = buffer[length - range + i - lag];
    cross += x * y;
    lagged += y * y;
    recent += x * x;
  }
  SCorrelation result;
  if (lagged > 0) {
    result.squared = cross * cross / lagged;
    result.periodicity = std::fabs(cross) / (std::sqrt(lagged) * std::sqrt(recent) + 1e-30f);
  }
  return result;
}

// Conceals a lost frame (lost = true) from the last good excitation, or
// keeps a good one; the excitation to synthesise lands in `residual` and
// the polynomial to synthesise it with in `lpc`.
void Conceal(bool lost, float* residual, float* lpc, const float* decoded, const float* decodedLpc, int lastLag,
             iLBC_Dec_Inst_t* d) {
  if (!lost) {
    std::copy(decoded, decoded + d->blockl, residual);
    std::copy(decodedLpc, decodedLpc + kLength, lpc);
    d->consPLICount = 0;
  } else {
    d->consPLICount += 1;
    // A pitch period of 2.5 to 15 ms; the repetition never reaches past the
    // last frame's excitation.
    lastLag = std::clamp(lastLag, kMinimumLag + 3, kMaximumLag - 3);
    int lag = lastLag;
    float periodicity = 0;
    if (d->prevPLI != 1) {
      // The pitch lag that best repeats the end of the last excitation.
      lag = lastLag - 3;
      SCorrelation best = Correlate(d->prevResidual, lag, d->blockl, 60);
      periodicity = best.periodicity;
      for (int candidate = lastLag - 2; candidate <= lastLag + 3; ++candidate) {
        const SCorrelation c = Correlate(d->prevResidual, candidate, d->blockl, 60);
        if (c.squared > best.squared) {
          best = c;
          lag = candidate;
          periodicity = c.periodicity;
        }
      }
    } else {
      lag = d->prevLag;
      periodicity = d->per;
    }
    // Fade with the length of the loss.
    const int lostSamples = d->consPLICount * d->blockl;
    float gain = 1.0f;
    if (lostSamples > 4 * 320) {
      gain = 0.0f;
    } else if (lostSamples > 3 * 320) {
      gain = 0.5f;
    } else if (lostSamples > 2 * 320) {
      gain = 0.7f;
    } else if (lostSamples > 320) {
      gain = 0.9f;
    }
    // Mix of pitch repetition and noise by the periodicity.
    const float root = std::sqrt(periodicity);
    float pitchShare = 0.0f;
    if (root > 0.7f) {
      pitchShare = 1.0f;
    } else if (root > 0.4f) {
      pitchShare = (root - 0.4f) / (0.7f - 0.4f);
    }
    const int useLag = lag < 80 ? 2 * lag : lag;  // avoids repeating one pitch cycle
    float noise[kBlockMax];
    float energy = 0;
    for (int i = 0; i < d->blockl; ++i) {
      d->seed = (d->seed * 69069u + 1) & 0x7FFFFFFFu;
      const int noiseLag = 50 + static_cast<int>(d->seed % 70);
      int pick = i - noiseLag;
      noise[i] = pick < 0 ? d->prevResidual[d->blockl + pick] : noise[pick];
      pick = i - useLag;
      residual[i] = pick < 0 ? d->prevResidual[d->blockl + pick] : residual[pick];
      float factor = gain;
      if (i >= 160) {
        factor *= 0.9f;
      } else if (i >= 80) {
        factor *= 0.95f;
      }
      residual[i] = factor * (pitchShare * residual[i] + (1.0f - pitchShare) * noise[i]);
      energy += residual[i] * residual[i];
    }
    // A weak repetition is replaced by noise, at the loss's gain: a long
    // loss fades to silence rather than to noise at the last frame's level.
    if (std::sqrt(energy / d->blockl) < 30.0f) {
      for (int i = 0; i < d->blockl; ++i) residual[i] = gain * noise[i];
    }
    std::copy(d->prevLpc, d->prevLpc + kLength, lpc);
    d->prevLag = lag;
    d->per = periodicity;
  }
  d->prevPLI = lost ? 1 : 0;
  std::copy(lpc, lpc + kLength, d->prevLpc);
  std::copy(residual, residual + d->blockl, d->prevResidual);
}

// The lag (20..119) whose past best predicts the last 80 samples of the
// excitation; `residual` has at least 199 samples.
int LastLag(const float* residual, int length) {
  const float* target = residual + length - 80;
  int best = 20;
  float bestMeasure = -1;
  for (int lag = 20; lag < 120; ++lag) {
    float cross = 0;
    float energy = 0;
    for (int i = 0; i < 80; ++i) {
      const float y = target[i - lag];
      cross += target[i] * y;
      energy += y * y;
    }
    const float measure = cross > 0 && energy > 0 ? cross * cross / energy : 0;
    if (measure > bestMeasure) {
      bestMeasure = measure;
      best = lag;
    }
  }
  return best;
}

}  // namespace

short initDecode(iLBC_Dec_Inst_t* d, int mode, int use_enhancer) {
  if (mode != 20 && mode != 30) return 0;
  std::memset(d, 0, sizeof(*d));
  if (mode == 20) {
    static_cast<SMode&>(*d) = SMode{20, 160, 4, 2, kBytes20ms, 1, 57, &Tables::kBits20ms};
  } else {
    static_cast<SMode&>(*d) = SMode{30, 240, 6, 4, kBytes30ms, 2, 58, &Tables::kBits30ms};
  }
  std::copy(Tables::kLsfMean, Tables::kLsfMean + kOrder, d->lsfdeqold);
  for (int sub = 0; sub < 6; ++sub) d->old_syntdenum[sub * kLength] = 1.0f;
  d->last_lag = 20;
  d->prevLag = 120;
  d->prevLpc[0] = 1.0f;
  d->seed = 777;
  d->use_enhancer = use_enhancer;
  for (float& period : d->enh_period) period = 40.0f;
  return static_cast<short>(d->blockl);
}

void iLBC_decode(float* decblock, const unsigned char* bytes, iLBC_Dec_Inst_t* d, int mode) {
  float synthesis[6 * kLength];
  float decoded[kBlockMax] = {};
  float residual[kBlockMax];
  float lpc[kLength];
  SFrameParameters parameters;
  // The last frame's excitation before this one's, for the lag search.
  float history[2 * kBlockMax];
  std::copy(d->prevResidual, d->prevResidual + d->blockl, history);
  bool lost = mode == 0 || bytes == nullptr || !Unpack(*d, bytes, parameters);

  if (!lost) {
    float lsf[2 * kOrder];
    DequantizeLsf(parameters.lsf, d->lpc_n, lsf);
    InterpolateFrameLpc(*d, lsf, d->lsfdeqold, synthesis, nullptr);
    DecodeResidual(*d, parameters, synthesis, decoded);
    Conceal(false, residual, lpc, decoded, synthesis + (d->nsub - 1) * kLength, d->last_lag, d);
  } else {
    const float one[kLength] = {1.0f};
    Conceal(true, residual, lpc, decoded, one, d->last_lag, d);
    for (int sub = 0; sub < d->nsub; ++sub) std::copy(lpc, lpc + kLength, synthesis + sub * kLength);
  }

  float out[kBlockMax];
  if (d->use_enhancer) {
    d->last_lag = Enhance(out, residual, d);
    // The enhancer delays by one (20 ms) or two (30 ms) sub-blocks: those
    // are synthesised with the last frame's polynomials.
    const int delayed = d->mode == 20 ? 1 : 2;
    for (int sub = 0; sub < d->nsub; ++sub) {
      const float* a = sub < delayed ? d->old_syntdenum + (sub + d->nsub - delayed) * kLength
                                     : synthesis + (sub - delayed) * kLength;
      SynthesisFilter(out + sub * kSubLength, kSubLength, a, d->syntMem);
    }
  } else {
    std::copy(residual, residual + d->blockl, history + d->blockl);
    d->last_lag = LastLag(history, 2 * d->blockl);
    std::copy(residual, residual + d->blockl, out);
    for (int sub = 0; sub < d->nsub; ++sub) {
      SynthesisFilter(out + sub * kSubLength, kSubLength, synthesis + sub * kLength, d->syntMem);
    }
  }
  HighPass(out, d->blockl, Tables::kHighPassOutZeros, Tables::kHighPassOutPoles, d->hpomem, decblock);
  std::copy(synthesis, synthesis + d->nsub * kLength, d->old_syntdenum);
  d->prev_enh_pl = lost ? 1 : 0;
}

}  // namespace Ilbc
