#include "voice/ilbc/IlbcEnhancer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "voice/ilbc/IlbcTables.h"

namespace Ilbc {
namespace {

constexpr int kBlock = 80;
constexpr int kHalfBlock = 40;
constexpr int kNeighbours = 2;       // segments on each side of the block
constexpr int kSlop = 2;             // search around an estimated segment start
constexpr int kOverhang = 2;
constexpr int kUpsampling = 4;
constexpr int kFilterHalf = 3;       // upsampling filters of 7 taps
constexpr int kVectorLength = kBlock + 2 * kFilterHalf;
constexpr int kBlocksExtra = 5;
constexpr float kAlpha = 0.05f;      // bound on the smoothing's change, relative to the block's energy
constexpr double kPi = 3.14159265358979323846;

// cross² / energy of the regressor when the correlation is positive, else 0.
float CorrelationMeasure(const float* target, const float* regressor, int length) {
  float cross = 0;
  float energy = 0;
  for (int i = 0; i < length; ++i) {
    cross += target[i] * regressor[i];
    energy += regressor[i] * regressor[i];
  }
  return cross > 0 && energy > 0 ? cross * cross / energy : 0;
}

// corr[i] = sum over j of a[i + j] b[j], for every full overlap.
void SlidingCorrelation(float* out, const float* a, int aLength, const float* b, int bLength) {
  for (int i = 0; i <= aLength - bLength; ++i) {
    float sum = 0;
    for (int j = 0; j < bLength; ++j) sum += a[i + j] * b[j];
    out[i] = sum;
  }
}

// Upsamples a short sequence by 4 with the polyphase filters, shortening
// the filters to the sequence when it is shorter than they are.
void Upsample(float* out, const float* in, int length) {
  int half = kFilterHalf;
  int offset = 0;
  if (2 * kFilterHalf + 1 > length) {
    half = length / 2;
    offset = kFilterHalf - half;
  }
  const int taps = 2 * half + 1;
  for (int n = 0; n < length; ++n) {
    for (int phase = 0; phase < kUpsampling; ++phase) {
      float sum = 0;
      for (int k = 0; k < taps; ++k) {
        const int at = n + half - k;
        if (at >= 0 && at < length) sum += in[at] * Tables::kEnhancerPolyphase[phase][offset + k];
      }
      out[kUpsampling * n + phase] = sum;
    }
  }
}

int NearestIndex(const float* values, float target, int count) {
  int best = 0;
  float bestDistance = (values[0] - target) * (values[0] - target);
  for (int i = 1; i < count; ++i) {
    const float distance = (values[i] - target) * (values[i] - target);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// Finds the segment near `estimate` (a fractional start) that best matches
// the block at `center`, at quarter-sample resolution; writes it to
// `segment` and its refined start to `start`.
void RefineSegment(float& start, float* segment, const float* data, int dataLength, int center, float estimate) {
  const int rounded = static_cast<int>(estimate - 0.5f);
  const int searchStart = std::max(rounded - kSlop, 0);
  int searchEnd = rounded + kSlop;
  if (searchEnd + kBlock >= dataLength) searchEnd = dataLength - kBlock - 1;
  const int candidates = searchEnd - searchStart + 1;
  float correlation[2 * kSlop + 1];
  float upsampled[kUpsampling * (2 * kSlop + 1)];
  SlidingCorrelation(correlation, data + searchStart, candidates + kBlock - 1, data + center, kBlock);
  Upsample(upsampled, correlation, candidates);
  int best = 0;
  for (int i = 1; i < kUpsampling * candidates; ++i) {
    if (upsampled[i] > upsampled[best]) best = i;
  }
  start = static_cast<float>(searchStart) + static_cast<float>(best) / kUpsampling + 1.0f;

  int whole = best / kUpsampling;
  if (best > whole * kUpsampling) ++whole;
  const int first = searchStart + whole - kFilterHalf;
  float vector[kVectorLength] = {};
  for (int i = 0; i < kVectorLength; ++i) {
    const int at = first + i;
    if (at >= 0 && at < dataLength) vector[i] = data[at];
  }
  const int fraction = whole * kUpsampling - best;
  SlidingCorrelation(segment, vector, kVectorLength, Tables::kEnhancerPolyphase[fraction], 2 * kFilterHalf + 1);
}

// The block at `center` and the pitch-synchronous segments around it.
void PitchSegments(float* segments, const float* data, int dataLength, int center, const float* period,
                   const float* locations, int count) {
  int lag[2 * kNeighbours + 1];
  float start[2 * kNeighbours + 1];
  lag[kNeighbours] = NearestIndex(locations, 0.5f * (center + center + kBlock - 1), count);
  start[kNeighbours] = static_cast<float>(center);
  std::copy(data + center, data + center + kBlock, segments + kNeighbours * kBlock);
  // Earlier periods.
  for (int q = kNeighbours - 1; q >= 0; --q) {
    start[q] = start[q + 1] - period[lag[q + 1]];
    lag[q] = NearestIndex(locations, start[q] + kHalfBlock - period[lag[q + 1]], count);
    if (start[q] - kOverhang >= 0) {
      RefineSegment(start[q], segments + q * kBlock, data, dataLength, center, start[q]);
    } else {
      std::fill(segments + q * kBlock, segments + (q + 1) * kBlock, 0.0f);
    }
  }
  // Later periods, located by where each period ends.
  float ends[kEnhancerBlocksTotal];
  for (int i = 0; i < count; ++i) ends[i] = locations[i] - period[i];
  for (int q = kNeighbours + 1; q <= 2 * kNeighbours; ++q) {
    lag[q] = NearestIndex(ends, start[q - 1] + kHalfBlock, count);
    start[q] = start[q - 1] + period[lag[q]];
    if (start[q] + kBlock + kOverhang < dataLength) {
      RefineSegment(start[q], segments + q * kBlock, data, dataLength, center, start[q]);
    } else {
      std::fill(segments + q * kBlock, segments + (q + 1) * kBlock, 0.0f);
    }
  }
}

// The smoothed block: the neighbours' weighted sum scaled to the block's
// energy, or, when that moves too far from the block, the mix of the two
// that stays just within the bound.
void Smooth(float* out, const float* segments) {
  float weight[2 * kNeighbours + 1];
  for (int i = 1; i <= 2 * kNeighbours + 1; ++i) {
    weight[i - 1] = 0.5f * (1 - static_cast<float>(std::cos(2 * kPi * i / (2 * kNeighbours + 2))));
  }
  float surround[kBlock] = {};
  for (int k = 0; k <= 2 * kNeighbours; ++k) {
    if (k == kNeighbours) continue;
    for (int i = 0; i < kBlock; ++i) surround[i] += segments[k * kBlock + i] * weight[k];
  }
  const float* current = segments + kNeighbours * kBlock;
  float w00 = 0, w10 = 0, w11 = 0;
  for (int i = 0; i < kBlock; ++i) {
    w00 += current[i] * current[i];
    w11 += surround[i] * surround[i];
    w10 += surround[i] * current[i];
  }
  if (std::fabs(w11) < 1.0f) w11 = 1.0f;
  const float scale = std::sqrt(w00 / w11);
  float error = 0;
  for (int i = 0; i < kBlock; ++i) {
    out[i] = scale * surround[i];
    const float e = current[i] - out[i];
    error += e * e;
  }
  if (error > kAlpha * w00) {
    if (w00 < 1) w00 = 1;
    const float denominator = (w11 * w00 - w10 * w10) / (w00 * w00);
    float a = 0.0f;
    float b = 1.0f;
    if (denominator > 0.0001f) {  // the segments differ enough to smooth
      a = std::sqrt((kAlpha - kAlpha * kAlpha / 4) / denominator);
      b = -kAlpha / 2 - a * w10 / w00 + 1;
    }
    for (int i = 0; i < kBlock; ++i) out[i] = a * surround[i] + b * current[i];
  }
}

}  // namespace

int Enhance(float* out, const float* excitation, iLBC_Dec_Inst_t* d) {
  float* buffer = d->enh_buf;
  float* period = d->enh_period;
  const int blockl = d->blockl;
  std::memmove(buffer, buffer + blockl, (kEnhancerBufferLength - blockl) * sizeof(float));
  std::copy(excitation, excitation + blockl, buffer + kEnhancerBufferLength - blockl);
  // The excitation padded to the longest frame: the lag search after a
  // concealed frame reads past a short one.
  float in[kBlockMax + 2 * kBlock] = {};
  std::copy(excitation, excitation + blockl, in);

  const int concealedLength = d->mode == 30 ? kBlock : 40;
  const int offset = d->mode == 20 ? 1 : 0;  // 20 ms frames hold one block less
  const int blocks = 3 - offset;
  std::memmove(period, period + blocks, (kEnhancerBlocksTotal - blocks) * sizeof(float));

  // Pitch of each new block, estimated at half the rate.
  const int base = (kBlocksExtra + offset) * kBlock - 120;
  const int inputLength = 3 * kBlock + 120 - offset * kBlock;
  float downsampled[(3 * kBlock + 120) / 2];
  const int outputs = inputLength / 2;
  for (int m = 0; m < outputs; ++m) {
    float sum = 0;
    for (int j = 0; j < 7; ++j) {
      const int at = 2 * m + 3 - j;
      if (at < inputLength) sum += Tables::kDownsampleFilter[j] * buffer[base + at];
    }
    downsampled[m] = sum;
  }
  int lag = 0;
  for (int block = 0; block < blocks; ++block) {
    const float* target = downsampled + 60 + block * kHalfBlock;
    lag = 10;
    float best = CorrelationMeasure(target, target - lag, kHalfBlock);
    for (int candidate = 11; candidate < 60; ++candidate) {
      const float measure = CorrelationMeasure(target, target - candidate, kHalfBlock);
      if (measure > best) {
        best = measure;
        lag = candidate;
      }
    }
    period[block + kBlocksExtra + offset] = static_cast<float>(lag * 2);
  }
  int reported = lag * 2;

  // After a concealed frame, the tail of that frame is redone from this
  // frame's start and cross-faded in, so the segments meet smoothly.
  if (d->prev_enh_pl == 1) {
    const int estimate = static_cast<int>(period[kBlocksExtra + offset]);
    lag = estimate - 1;
    float best = CorrelationMeasure(in, in + lag, concealedLength);
    for (int candidate = estimate; candidate <= estimate + 1; ++candidate) {
      const float measure = CorrelationMeasure(in, in + candidate, concealedLength);
      if (measure > best) {
        best = measure;
        lag = candidate;
      }
    }
    period[kBlocksExtra + offset - 1] = static_cast<float>(lag);
    reported = lag;  // found at the full rate

    float prediction[kBlock];
    const int fromThisFrame = std::min(lag, concealedLength);
    for (int i = 0; i < fromThisFrame; ++i) prediction[concealedLength - 1 - i] = in[lag - 1 - i];
    const int last = kEnhancerBufferLength - 1 - blockl;  // the concealed frame's last sample
    for (int i = 0; i <= concealedLength - 1 - lag; ++i) prediction[concealedLength - 1 - lag - i] = buffer[last - i];

    float previousEnergy = 0;
    float predictionEnergy = 0;
    for (int i = 0; i < concealedLength; ++i) {
      previousEnergy += buffer[last - i] * buffer[last - i];
      predictionEnergy += prediction[i] * prediction[i];
    }
    const float predictionLevel = std::sqrt(predictionEnergy / concealedLength);
    const float previousLevel = std::sqrt(previousEnergy / concealedLength);
    if (predictionLevel > 2.0f * previousLevel && predictionLevel > 0.0f) {
      const float limit = 2.0f * previousLevel / predictionLevel;
      for (int i = 0; i < concealedLength - 10; ++i) prediction[i] *= limit;
      for (int i = concealedLength - 10; i < concealedLength; ++i) {
        prediction[i] *= static_cast<float>(i - concealedLength + 10) * (1.0f - limit) / 10.0f + limit;
      }
    }
    for (int i = 0; i < concealedLength; ++i) {
      const float fade = static_cast<float>(i + 1) / static_cast<float>(concealedLength + 1);
      buffer[last - i] = buffer[last - i] * fade + (1.0f - fade) * prediction[concealedLength - 1 - i];
    }
  }

  float segments[(2 * kNeighbours + 1) * kBlock];
  const int outputBlocks = d->mode == 20 ? 2 : 3;
  for (int block = 0; block < outputBlocks; ++block) {
    const int center = d->mode == 20 ? (5 + block) * kBlock + 40 : (4 + block) * kBlock;
    PitchSegments(segments, buffer, kEnhancerBufferLength, center, period, Tables::kEnhancerPitchLocations,
                  kEnhancerBlocksTotal);
    Smooth(out + block * kBlock, segments);
  }
  return reported;
}

}  // namespace Ilbc
