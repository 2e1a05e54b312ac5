#include "voice/ilbc/IlbcCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Ilbc::Core {
namespace {

constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------ bit packing

class CBitWriter {
 public:
  explicit CBitWriter(unsigned char* bytes) : bytes_(bytes) {}
  void Put(int value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if ((value >> b) & 1) bytes_[position_ / 8] |= static_cast<unsigned char>(0x80 >> (position_ % 8));
      ++position_;
    }
  }

 private:
  unsigned char* bytes_;
  int position_ = 0;
};

class CBitReader {
 public:
  explicit CBitReader(const unsigned char* bytes) : bytes_(bytes) {}
  int Get(int bits) {
    int value = 0;
    for (int b = 0; b < bits; ++b) {
      value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
      ++position_;
    }
    return value;
  }

 private:
  const unsigned char* bytes_;
  int position_ = 0;
};

// Visits every parameter with its class allocation, in the payload's order.
template <typename Visit>
void ForEachParameter(const SMode& mode, SFrameParameters& p, Visit visit) {
  const Tables::SBitAllocation& bits = *mode.bits;
  for (int k = 0; k < 3 * mode.lpc_n; ++k) visit(p.lsf[k], bits.lsf[k]);
  visit(p.start, bits.start);
  visit(p.stateFirst, bits.stateFirst);
  visit(p.scale, bits.scale);
  for (int k = 0; k < mode.state_short_len; ++k) visit(p.state[k], bits.state);
  for (int k = 0; k < kStages; ++k) visit(p.extraIndex[k], bits.extraIndex[k]);
  for (int k = 0; k < kStages; ++k) visit(p.extraGain[k], bits.extraGain[k]);
  for (int i = 0; i < mode.nasub; ++i) {
    for (int k = 0; k < kStages; ++k) visit(p.index[i * kStages + k], bits.index[i][k]);
  }
  for (int i = 0; i < mode.nasub; ++i) {
    for (int k = 0; k < kStages; ++k) visit(p.gain[i * kStages + k], bits.gain[i][k]);
  }
}

// ------------------------------------------------------------------ LSF

// Coefficients of (1 + sign z^-1) times the product of the second-order
// sections with the given cosines.
void SectionProduct(const double* cosines, double sign, double* out /* 12 */) {
  double poly[12] = {1.0};
  int degree = 0;
  for (int i = 0; i < 5; ++i) {
    double next[12] = {};
    for (int k = 0; k <= degree; ++k) {
      next[k] += poly[k];
      next[k + 1] += -2.0 * cosines[i] * poly[k];
      next[k + 2] += poly[k];
    }
    degree += 2;
    std::copy(next, next + 12, poly);
  }
  out[0] = poly[0];
  for (int k = 1; k <= 11; ++k) out[k] = poly[k] + sign * poly[k - 1];
}

}  // namespace

void Pack(const SMode& mode, const SFrameParameters& parameters, unsigned char* bytes) {
  std::memset(bytes, 0, static_cast<size_t>(mode.no_of_bytes));
  SFrameParameters p = parameters;
  IndicesToWire(p.index);
  CBitWriter writer(bytes);
  for (int c = 0; c < 3; ++c) {
    ForEachParameter(mode, p, [&](int& value, const int (&classes)[3]) {
      int below = 0;  // bits of the value that later classes carry
      for (int later = c + 1; later < 3; ++later) below += classes[later];
      writer.Put((value >> below) & ((1 << classes[c]) - 1), classes[c]);
    });
  }
  writer.Put(0, 1);  // the empty-frame indicator
}

bool Unpack(const SMode& mode, const unsigned char* bytes, SFrameParameters& parameters) {
  SFrameParameters p;
  CBitReader reader(bytes);
  for (int c = 0; c < 3; ++c) {
    ForEachParameter(mode, p, [&](int& value, const int (&classes)[3]) {
      value = (value << classes[c]) | reader.Get(classes[c]);
    });
  }
  const bool empty = reader.Get(1) != 0;
  IndicesFromWire(p.index);
  parameters = p;
  return !empty && p.start >= 1 && p.start <= mode.nsub - 1;
}

void IndicesToWire(int* indices) {
  for (int k = 1; k < kStages; ++k) {
    if (indices[k] >= 108 && indices[k] < 172) {
      indices[k] -= 64;
    } else if (indices[k] >= 236) {
      indices[k] -= 128;
    }
  }
}

void IndicesFromWire(int* indices) {
  for (int k = 1; k < kStages; ++k) {
    if (indices[k] >= 44 && indices[k] < 108) {
      indices[k] += 64;
    } else if (indices[k] >= 108 && indices[k] < 128) {
      indices[k] += 128;
    }
  }
}

void DequantizeLsf(const int* indices, int sets, float* lsf) {
  for (int s = 0; s < sets; ++s) {
    int position = s * kOrder;
    int codebook = 0;
    for (int split = 0; split < 3; ++split) {
      const int dimension = Tables::kLsfSplitDimension[split];
      const float* vector = &Tables::kLsfCodebook[codebook + indices[s * 3 + split] * dimension];
      std::copy(vector, vector + dimension, lsf + position);
      position += dimension;
      codebook += Tables::kLsfSplitSize[split] * dimension;
    }
  }
  StabilizeLsf(lsf, sets);
}

bool StabilizeLsf(float* lsf, int sets) {
  constexpr float kMinimumDistance = 0.039f;  // about 50 Hz
  constexpr float kHalfDistance = 0.0195f;
  constexpr float kHighest = 3.14f;
  constexpr float kLowest = 0.01f;
  bool changed = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (int s = 0; s < sets; ++s) {
      for (int k = 0; k < kOrder - 1; ++k) {
        float* f = lsf + s * kOrder + k;
        if (f[1] - f[0] < kMinimumDistance) {
          if (f[1] < f[0]) {
            const float lower = f[1];
            f[1] = f[0] + kHalfDistance;
            f[0] = lower - kHalfDistance;
          } else {
            f[0] -= kHalfDistance;
            f[1] += kHalfDistance;
          }
          changed = true;
        }
        if (f[0] < kLowest) {
          f[0] = kLowest;
          changed = true;
        }
        if (f[0] > kHighest) {
          f[0] = kHighest;
          changed = true;
        }
      }
    }
  }
  return changed;
}

void LsfToLpc(const float* lsf, float* a) {
  // Frequencies as fractions of the sample rate; an ill-ordered set is
  // replaced by an evenly spread one between its ends.
  double f[kOrder];
  for (int i = 0; i < kOrder; ++i) f[i] = lsf[i] / (2 * kPi);
  if (f[0] <= 0.0 || f[kOrder - 1] >= 0.5) {
    if (f[0] <= 0.0) f[0] = 0.022;
    if (f[kOrder - 1] >= 0.5) f[kOrder - 1] = 0.499;
    const double step = (f[kOrder - 1] - f[0]) / (kOrder - 1);
    for (int i = 1; i < kOrder; ++i) f[i] = f[i - 1] + step;
  }
  // A(z) = (P(z) + Q(z)) / 2, P with the even-numbered frequencies and the
  // root at z = -1, Q with the odd-numbered ones and the root at z = 1.
  double even[5];
  double odd[5];
  for (int i = 0; i < 5; ++i) {
    even[i] = std::cos(2 * kPi * f[2 * i]);
    odd[i] = std::cos(2 * kPi * f[2 * i + 1]);
  }
  double p[12];
  double q[12];
  SectionProduct(even, 1.0, p);
  SectionProduct(odd, -1.0, q);
  a[0] = 1.0f;
  for (int k = 1; k <= kOrder; ++k) a[k] = static_cast<float>((p[k] + q[k]) / 2);
}

void InterpolateLsfToLpc(const float* lsf1, const float* lsf2, float weight, float* a) {
  float lsf[kOrder];
  for (int i = 0; i < kOrder; ++i) lsf[i] = weight * lsf1[i] + (1.0f - weight) * lsf2[i];
  LsfToLpc(lsf, a);
}

void BandwidthExpand(const float* in, float chirp, float* out) {
  float factor = 1.0f;
  for (int i = 0; i <= kOrder; ++i) {
    out[i] = in[i] * factor;
    factor *= chirp;
  }
}

void InterpolateFrameLpc(const SMode& mode, const float* lsf, float* previous, float* synthesis, float* weighting) {
  constexpr int kLength = kOrder + 1;
  for (int sub = 0; sub < mode.nsub; ++sub) {
    float* a = synthesis + sub * kLength;
    if (mode.mode == 30) {
      // The first sub-block lies between the last frame and the first
      // analysis, the others between the two analyses of this frame.
      if (sub == 0) {
        InterpolateLsfToLpc(previous, lsf, Tables::kLsfWeight30ms[0], a);
      } else {
        InterpolateLsfToLpc(lsf, lsf + kOrder, Tables::kLsfWeight30ms[sub], a);
      }
    } else {
      InterpolateLsfToLpc(previous, lsf, Tables::kLsfWeight20ms[sub], a);
    }
    if (weighting) BandwidthExpand(a, kChirpWeighting, weighting + sub * kLength);
  }
  std::copy(lsf + (mode.lpc_n - 1) * kOrder, lsf + mode.lpc_n * kOrder, previous);
}

// ---------------------------------------------------------------- filters

void SynthesisFilter(float* inOut, int length, const float* a, float* memory) {
  float history[kOrder + kBlockMax];
  std::copy(memory, memory + kOrder, history);
  for (int n = 0; n < length; ++n) {
    float y = inOut[n];
    for (int k = 1; k <= kOrder; ++k) y -= a[k] * history[kOrder + n - k];
    history[kOrder + n] = y;
    inOut[n] = y;
  }
  std::copy(history + length, history + length + kOrder, memory);
}

void HighPass(const float* in, int length, const float* zeros, const float* poles, float* memory, float* out) {
  for (int n = 0; n < length; ++n) {
    const float x = in[n];
    float y = zeros[0] * x + zeros[1] * memory[0] + zeros[2] * memory[1];
    y -= poles[1] * memory[2] + poles[2] * memory[3];
    memory[1] = memory[0];
    memory[0] = x;
    memory[3] = memory[2];
    memory[2] = y;
    out[n] = y;
  }
}

void ConstructState(int scale, const int* indices, const float* synthesis, float* out, int length) {
  const float maximum = std::pow(10.0f, Tables::kStateMaximumLog[scale]) / 4.5f;
  // The dequantised samples in reverse time, then zeros: filtering them by
  // the all-pass with numerator z^-10 A(1/z) and denominator A(z), and
  // folding the tail back, is a circular convolution; reversing the result
  // undoes the all-pass the encoder applied.
  float x[kOrder + 2 * 58] = {};
  float y[kOrder + 2 * 58] = {};
  float* in = x + kOrder;
  float* filtered = y + kOrder;
  for (int k = 0; k < length; ++k) in[k] = maximum * Tables::kStateScalarLevels[indices[length - 1 - k]];
  for (int n = 0; n < 2 * length; ++n) {
    float value = 0;
    for (int k = 0; k <= kOrder; ++k) value += synthesis[kOrder - k] * in[n - k];
    for (int k = 1; k <= kOrder; ++k) value -= synthesis[k] * filtered[n - k];
    filtered[n] = value;
  }
  for (int k = 0; k < length; ++k) out[k] = filtered[length - 1 - k] + filtered[2 * length - 1 - k];
}

// ---------------------------------------------------------------- codebook

float DequantizeGain(int index, float previous, int levels) {
  const float scale = std::max(std::fabs(previous), 0.1f);
  switch (levels) {
    case 8: return scale * Tables::kGainLevels3[index & 7];
    case 16: return scale * Tables::kGainLevels4[index & 15];
    default: return scale * Tables::kGainLevels5[index & 31];
  }
}

namespace {

// A segment of `source` ending `lag` samples back, repeated to fill the
// vector, the five samples before the repetition blended with the samples
// one lag earlier.
void AugmentedVector(float* out, const float* source, int lMem, int k, int length) {
  const int high = k / 2;
  const int low = high - 5;
  for (int j = 0; j < low; ++j) out[j] = source[lMem - high + j];
  float alpha = 0.0f;
  for (int j = low; j < high; ++j) {
    out[j] = (1.0f - alpha) * source[lMem - high + j] + alpha * source[lMem - k + j];
    alpha += 0.2f;
  }
  for (int j = high; j < length; ++j) out[j] = source[lMem - k + j];
}

}  // namespace

void FilterMemory(const float* memory, int lMem, float* filtered) {
  // Centred on each sample: taps from 3 before to 4 after, zero outside.
  for (int m = 0; m < lMem; ++m) {
    float sum = 0;
    for (int j = 0; j < 8; ++j) {
      const int at = m + j - 3;
      if (at >= 0 && at < lMem) sum += memory[at] * Tables::kCodebookFilter[7 - j];
    }
    filtered[m] = sum;
  }
}

void CodebookVector(float* out, const float* memory, const float* filtered, int index, int lMem, int length) {
  const int segments = lMem - length + 1;
  const int half = CodebookHalf(lMem, length);
  const float* source = memory;
  if (index >= half) {
    source = filtered;
    index -= half;
  }
  // Indices past the segments are lags shorter than the vector (k / 2),
  // repeated; past the end of the codebook they continue that rule, as
  // damaged payloads may ask.
  const int k = index < segments ? index + length : 2 * (index - segments) + length;
  if (k > lMem) {
    std::fill(out, out + length, 0.0f);
    return;
  }
  if (index < segments) {
    std::copy(source + lMem - k, source + lMem - k + length, out);
  } else {
    AugmentedVector(out, source, lMem, k, length);
  }
}

void ConstructExcitation(float* out, const int* indices, const int* gains, const float* memory, int lMem, int length) {
  float gain[kStages];
  gain[0] = DequantizeGain(gains[0], 1.0f, 32);
  gain[1] = DequantizeGain(gains[1], gain[0], 16);
  gain[2] = DequantizeGain(gains[2], gain[1], 8);
  float filtered[kMemoryLength];
  FilterMemory(memory, lMem, filtered);
  float vector[kSubLength];
  CodebookVector(vector, memory, filtered, indices[0], lMem, length);
  for (int j = 0; j < length; ++j) out[j] = gain[0] * vector[j];
  for (int stage = 1; stage < kStages; ++stage) {
    CodebookVector(vector, memory, filtered, indices[stage], lMem, length);
    for (int j = 0; j < length; ++j) out[j] += gain[stage] * vector[j];
  }
}

void DecodeResidual(const SMode& mode, const SFrameParameters& p, const float* synthesis, float* residual) {
  constexpr int kLength = kOrder + 1;
  const int shortLength = mode.state_short_len;
  const int remainder = kStateLength - shortLength;
  const int start = p.start;
  const int statePosition = (start - 1) * kSubLength + (p.stateFirst ? 0 : remainder);
  float memory[kMemoryLength];
  float reversed[kBlockMax];
  float reversedDecoded[kBlockMax];

  ConstructState(p.scale, p.state, synthesis + (start - 1) * kLength, residual + statePosition, shortLength);

  // The rest of the start state, coded from the scalar part forwards or
  // (reversed in time) backwards.
  std::fill(memory, memory + kMemoryLength, 0.0f);
  if (p.stateFirst) {
    std::copy(residual + statePosition, residual + statePosition + shortLength, memory + kMemoryLength - shortLength);
    ConstructExcitation(residual + statePosition + shortLength, p.extraIndex, p.extraGain,
                        memory + kMemoryLength - kStateMemoryLength, kStateMemoryLength, remainder);
  } else {
    for (int k = 0; k < shortLength; ++k) memory[kMemoryLength - 1 - k] = residual[statePosition + k];
    ConstructExcitation(reversed, p.extraIndex, p.extraGain, memory + kMemoryLength - kStateMemoryLength,
                        kStateMemoryLength, remainder);
    for (int k = 0; k < remainder; ++k) residual[statePosition - 1 - k] = reversed[k];
  }

  int block = 0;
  // Sub-blocks after the start state, forwards in time.
  const int forward = mode.nsub - start - 1;
  if (forward > 0) {
    std::fill(memory, memory + kMemoryLength, 0.0f);
    std::copy(residual + (start - 1) * kSubLength, residual + (start - 1) * kSubLength + kStateLength,
              memory + kMemoryLength - kStateLength);
    for (int sub = 0; sub < forward; ++sub, ++block) {
      float* out = residual + (start + 1 + sub) * kSubLength;
      ConstructExcitation(out, p.index + block * kStages, p.gain + block * kStages, memory, kMemoryLength, kSubLength);
      std::copy(memory + kSubLength, memory + kMemoryLength, memory);
      std::copy(out, out + kSubLength, memory + kMemoryLength - kSubLength);
    }
  }
  // Sub-blocks before the start state, backwards in time.
  const int backward = start - 1;
  if (backward > 0) {
    std::fill(memory, memory + kMemoryLength, 0.0f);
    const int available = std::min(kSubLength * (mode.nsub + 1 - start), kMemoryLength);
    for (int k = 0; k < available; ++k) memory[kMemoryLength - 1 - k] = residual[(start - 1) * kSubLength + k];
    for (int sub = 0; sub < backward; ++sub, ++block) {
      float* out = reversedDecoded + sub * kSubLength;
      ConstructExcitation(out, p.index + block * kStages, p.gain + block * kStages, memory, kMemoryLength, kSubLength);
      std::copy(memory + kSubLength, memory + kMemoryLength, memory);
      std::copy(out, out + kSubLength, memory + kMemoryLength - kSubLength);
    }
    for (int i = 0; i < kSubLength * backward; ++i) residual[kSubLength * backward - 1 - i] = reversedDecoded[i];
  }
}

}  // namespace Ilbc::Core
