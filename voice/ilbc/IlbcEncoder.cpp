// The iLBC encoder: LPC analysis and LSF quantisation, the residual, the
// start state (scalar-coded with noise shaping) and the adaptive codebook
// search of the remaining samples, forwards and backwards in time.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "voice/ilbc/IlbcCore.h"

namespace Ilbc {
namespace {

using namespace Core;

constexpr int kLength = kOrder + 1;
constexpr float kMaximumGain = 1.3f;
constexpr double kPi = 3.14159265358979323846;

// ------------------------------------------------------------ LPC analysis

void Autocorrelation(const float* x, int length, double* r) {
  for (int lag = 0; lag <= kOrder; ++lag) {
    double sum = 0;
    for (int n = 0; n + lag < length; ++n) sum += static_cast<double>(x[n]) * x[n + lag];
    r[lag] = sum;
  }
}

// Levinson-Durbin recursion; a flat filter for a silent input.
void LevinsonDurbin(const double* r, float* a) {
  double coefficients[kLength] = {1.0};
  if (r[0] < 1e-10) {
    std::copy(coefficients, coefficients + kLength, a);
    for (int i = 0; i < kLength; ++i) a[i] = i == 0 ? 1.0f : 0.0f;
    return;
  }
  double error = r[0];
  for (int m = 1; m <= kOrder; ++m) {
    double sum = r[m];
    for (int i = 1; i < m; ++i) sum += coefficients[i] * r[m - i];
    const double reflection = -sum / error;
    double next[kLength];
    std::copy(coefficients, coefficients + kLength, next);
    for (int i = 1; i < m; ++i) next[i] = coefficients[i] + reflection * coefficients[m - i];
    next[m] = reflection;
    std::copy(next, next + kLength, coefficients);
    error *= 1.0 - reflection * reflection;
    if (error <= 0) break;
  }
  for (int i = 0; i < kLength; ++i) a[i] = static_cast<float>(coefficients[i]);
}

// Value of a symmetric polynomial of degree 10 (coefficients c[0..5] of
// its first half) on the unit circle at omega, without the linear phase.
double SymmetricValue(const double* c, double omega) {
  double value = c[5];
  for (int k = 0; k < 5; ++k) value += 2 * c[k] * std::cos((5 - k) * omega);
  return value;
}

// LPC polynomial to LSFs (radians): the roots of the sum and difference
// polynomials, found on a grid and refined by bisection. False when they
// do not interlace as a stable filter's do.
bool LpcToLsf(const float* a, float* lsf) {
  double p[6];
  double q[6];
  double previousP = 0;
  double previousQ = 0;
  for (int k = 0; k <= 5; ++k) {
    const double forward = a[k];
    const double backward = k == 0 ? 0.0 : a[kLength - k];
    // P(z) / (1 + 1/z) and Q(z) / (1 - 1/z).
    p[k] = forward + backward - previousP;
    q[k] = forward - backward + previousQ;
    previousP = p[k];
    previousQ = q[k];
  }
  constexpr int kGrid = 512;
  const double* polynomial[2] = {p, q};
  double roots[2][5];
  int counts[2] = {0, 0};
  for (int which = 0; which < 2; ++which) {
    double left = 0;
    double leftValue = SymmetricValue(polynomial[which], left);
    for (int g = 1; g <= kGrid && counts[which] < 5; ++g) {
      const double right = kPi * g / kGrid;
      const double rightValue = SymmetricValue(polynomial[which], right);
      if ((leftValue <= 0) != (rightValue <= 0)) {
        double low = left;
        double high = right;
        double lowValue = leftValue;
        for (int step = 0; step < 30; ++step) {
          const double middle = 0.5 * (low + high);
          const double middleValue = SymmetricValue(polynomial[which], middle);
          if ((middleValue <= 0) == (lowValue <= 0)) {
            low = middle;
            lowValue = middleValue;
          } else {
            high = middle;
          }
        }
        roots[which][counts[which]++] = 0.5 * (low + high);
      }
      left = right;
      leftValue = rightValue;
    }
  }
  if (counts[0] != 5 || counts[1] != 5) return false;
  for (int i = 0; i < 5; ++i) {
    lsf[2 * i] = static_cast<float>(roots[0][i]);
    lsf[2 * i + 1] = static_cast<float>(roots[1][i]);
  }
  for (int i = 1; i < kOrder; ++i) {
    if (lsf[i] <= lsf[i - 1]) return false;
  }
  return true;
}

// The frame's unquantised LSFs, one set per analysis window.
void AnalyseLsf(iLBC_Enc_Inst_t* e, const float* data, float* lsf) {
  const int keep = kLpcLookback + kBlockMax - e->blockl;
  std::copy(data, data + e->blockl, e->lpc_buffer + keep);
  for (int k = 0; k < e->lpc_n; ++k) {
    float windowed[kBlockMax];
    if (k < e->lpc_n - 1) {
      for (int n = 0; n < kBlockMax; ++n) windowed[n] = e->lpc_buffer[n] * Tables::kLpcWindow[n];
    } else {
      for (int n = 0; n < kBlockMax; ++n) windowed[n] = e->lpc_buffer[kLpcLookback + n] * Tables::kLpcAsymmetricWindow[n];
    }
    double r[kLength];
    Autocorrelation(windowed, kBlockMax, r);
    for (int i = 0; i < kLength; ++i) r[i] *= Tables::kLpcLagWindow[i];
    float a[kLength];
    LevinsonDurbin(r, a);
    float expanded[kLength];
    BandwidthExpand(a, kChirpSynthesis, expanded);
    if (!LpcToLsf(expanded, lsf + k * kOrder)) {
      // An analysis that gives no usable LSFs keeps the last frame's.
      std::copy(e->lsfold + (e->lpc_n - 1) * kOrder, e->lsfold + e->lpc_n * kOrder, lsf + k * kOrder);
    }
  }
  std::memmove(e->lpc_buffer, e->lpc_buffer + kLpcLookback + kBlockMax - keep, keep * sizeof(float));
}

void QuantizeLsf(const float* lsf, int sets, int* indices) {
  for (int s = 0; s < sets; ++s) {
    int position = s * kOrder;
    int codebook = 0;
    for (int split = 0; split < 3; ++split) {
      const int dimension = Tables::kLsfSplitDimension[split];
      int best = 0;
      float bestError = 0;
      for (int i = 0; i < Tables::kLsfSplitSize[split]; ++i) {
        const float* vector = &Tables::kLsfCodebook[codebook + i * dimension];
        float error = 0;
        for (int j = 0; j < dimension; ++j) error += (lsf[position + j] - vector[j]) * (lsf[position + j] - vector[j]);
        if (i == 0 || error < bestError) {
          bestError = error;
          best = i;
        }
      }
      indices[s * 3 + split] = best;
      position += dimension;
      codebook += Tables::kLsfSplitSize[split] * dimension;
    }
  }
}

// ---------------------------------------------------------------- filters

// e[n] = x[n] + sum a[k] x[n-k]; `memory` holds the last 10 inputs.
void AnalysisFilter(const float* in, int length, const float* a, float* memory, float* out) {
  float history[kOrder + kBlockMax];
  std::copy(memory, memory + kOrder, history);
  std::copy(in, in + length, history + kOrder);
  for (int n = 0; n < length; ++n) {
    float e = history[kOrder + n];
    for (int k = 1; k <= kOrder; ++k) e += a[k] * history[kOrder + n - k];
    out[n] = e;
  }
  std::copy(history + length, history + length + kOrder, memory);
}

// In place: x[n] -= sum a[k] x[n-k], the 10 samples before `x` as history.
void AllPole(float* x, int length, const float* a) {
  for (int n = 0; n < length; ++n) {
    for (int k = 1; k <= kOrder; ++k) x[n] -= a[k] * x[n - k];
  }
}

// ---------------------------------------------------------------- searches

// The pair of sub-blocks with the most (edge-weighted) energy holds the
// start state; gives its first sub-block, 1-based.
int ChooseStart(const SMode& mode, const float* residual) {
  static const float kPairWeight[5] = {0.8f, 0.9f, 1.0f, 0.9f, 0.8f};
  int best = 1;
  float bestEnergy = -1;
  for (int start = 1; start < mode.nsub; ++start) {
    float energy = 0;
    for (int n = 0; n < 2 * kSubLength; ++n) {
      const float x = residual[(start - 1) * kSubLength + n];
      float taper = 1.0f;
      if (n < 5) taper = (n + 1) / 6.0f;
      if (n >= 2 * kSubLength - 5) taper = (2 * kSubLength - n) / 6.0f;
      energy += taper * x * x;
    }
    energy *= kPairWeight[(mode.mode == 20 ? 1 : 0) + start - 1];
    if (energy > bestEnergy) {
      bestEnergy = energy;
      best = start;
    }
  }
  return best;
}

int Nearest(const float* levels, int count, float value) {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (std::fabs(value - levels[i]) < std::fabs(value - levels[best])) best = i;
  }
  return best;
}

// Quantises the start state's scalar part: the residual through the
// all-pass the decoder undoes, scaled by its quantised maximum, each
// sample coded against the weighted synthesis of the codes before it.
void SearchState(const SMode& mode, const float* residual, const float* synthesis, const float* weighting,
                 bool stateFirst, SFrameParameters& p) {
  const int length = mode.state_short_len;
  float in[kOrder + 2 * 58] = {};
  float filtered[kOrder + 2 * 58] = {};
  std::copy(residual, residual + length, in + kOrder);
  for (int n = 0; n < 2 * length; ++n) {
    float value = 0;
    for (int k = 0; k <= kOrder; ++k) value += synthesis[kOrder - k] * in[kOrder + n - k];
    for (int k = 1; k <= kOrder; ++k) value -= synthesis[k] * filtered[kOrder + n - k];
    filtered[kOrder + n] = value;
  }
  float x[kOrder + 58] = {};
  float* scaled = x + kOrder;
  float maximum = 0;
  for (int k = 0; k < length; ++k) {
    scaled[k] = filtered[kOrder + k] + filtered[kOrder + k + length];
    maximum = std::max(maximum, std::fabs(scaled[k]));
  }
  maximum = std::max(maximum, 10.0f);
  p.scale = Nearest(Tables::kStateMaximumLog, 64, std::log10(maximum));
  const float scale = 4.5f / std::pow(10.0f, Tables::kStateMaximumLog[p.scale]);
  for (int k = 0; k < length; ++k) scaled[k] *= scale;

  // Noise shaping: both the target and the codes go through the weighting
  // synthesis filter, which changes to the next sub-block's at its border.
  const int border = stateFirst ? kSubLength : length - kSubLength;
  const float* w = weighting;
  AllPole(scaled, border, w);
  float y[kOrder + 58] = {};
  float* shaped = y + kOrder;
  for (int n = 0; n < length; ++n) {
    if (n == border) {
      w += kLength;
      AllPole(scaled + n, length - n, w);
    }
    float prediction = 0;
    for (int k = 1; k <= kOrder; ++k) prediction -= w[k] * shaped[n - k];
    const int index = Nearest(Tables::kStateScalarLevels, 8, scaled[n] - prediction);
    p.state[n] = index;
    shaped[n] = Tables::kStateScalarLevels[index] + prediction;
  }
}

int QuantizeGain(float gain, float previous, int levels, float& quantized) {
  const float scale = std::max(std::fabs(previous), 0.1f);
  const float* table = levels == 32 ? Tables::kGainLevels5 : levels == 16 ? Tables::kGainLevels4 : Tables::kGainLevels3;
  int best = 0;
  for (int i = 1; i < levels; ++i) {
    if (std::fabs(gain - scale * table[i]) < std::fabs(gain - scale * table[best])) best = i;
  }
  quantized = scale * table[best];
  return best;
}

// Three stages of codebook search for one target (in the weighted domain):
// each takes the vector of best normalised correlation among those the
// block may use, then the target loses its quantised contribution.
void SearchCodebook(int* indices, int* gains, const float* target, const float* memory, int lMem, int length,
                    const float* weighting, int block) {
  float buffer[kOrder + kMemoryLength + kSubLength] = {};
  float* weighted = buffer + kOrder;
  std::copy(memory, memory + lMem, weighted);
  std::copy(target, target + length, weighted + lMem);
  AllPole(weighted, lMem + length, weighting);
  float residualTarget[kSubLength];
  std::copy(weighted + lMem, weighted + lMem + length, residualTarget);
  float filtered[kMemoryLength];
  FilterMemory(weighted, lMem, filtered);

  const int segments = lMem - length + 1;
  const int half = CodebookHalf(lMem, length);
  float previousGain = 1.0f;
  for (int stage = 0; stage < kStages; ++stage) {
    const int range = Tables::kSearchRange[std::min(block, 4)][stage];
    int best = -1;
    float bestMeasure = 0;
    float bestGain = 0;
    float vector[kSubLength];
    for (int index = 0; index < 2 * half; ++index) {
      const int inHalf = index % half;
      if (inHalf >= range && inHalf < segments) continue;  // beyond the block's search range
      CodebookVector(vector, weighted, filtered, index, lMem, length);
      float cross = 0;
      float energy = 0;
      for (int j = 0; j < length; ++j) {
        cross += residualTarget[j] * vector[j];
        energy += vector[j] * vector[j];
      }
      if (energy <= 0 || (stage == 0 && cross <= 0)) continue;
      const float gain = cross / energy;
      const float measure = cross * gain;
      if (std::fabs(gain) < kMaximumGain && (best < 0 || measure > bestMeasure)) {
        best = index;
        bestMeasure = measure;
        bestGain = gain;
      }
    }
    float quantized = 0;
    if (best < 0) {
      best = 0;
      gains[stage] = stage == 0 ? 0 : stage == 1 ? 7 : 3;  // the smallest first gain, then zero
      quantized = DequantizeGain(gains[stage], previousGain, 32 >> stage);
    } else {
      gains[stage] = QuantizeGain(bestGain, previousGain, 32 >> stage, quantized);
    }
    indices[stage] = best;
    CodebookVector(vector, weighted, filtered, best, lMem, length);
    for (int j = 0; j < length; ++j) residualTarget[j] -= quantized * vector[j];
    previousGain = quantized;
  }
}

}  // namespace

short initEncode(iLBC_Enc_Inst_t* e, int mode) {
  if (mode != 20 && mode != 30) return 0;
  std::memset(e, 0, sizeof(*e));
  if (mode == 20) {
    static_cast<SMode&>(*e) = SMode{20, 160, 4, 2, kBytes20ms, 1, 57, &Tables::kBits20ms};
  } else {
    static_cast<SMode&>(*e) = SMode{30, 240, 6, 4, kBytes30ms, 2, 58, &Tables::kBits30ms};
  }
  for (int s = 0; s < 2; ++s) {
    std::copy(Tables::kLsfMean, Tables::kLsfMean + kOrder, e->lsfold + s * kOrder);
    std::copy(Tables::kLsfMean, Tables::kLsfMean + kOrder, e->lsfdeqold + s * kOrder);
  }
  return static_cast<short>(e->blockl);
}

void iLBC_encode(unsigned char* bytes, const float* samples, iLBC_Enc_Inst_t* e) {
  const SMode& mode = *e;
  float data[kBlockMax];
  HighPass(samples, e->blockl, Tables::kHighPassInZeros, Tables::kHighPassInPoles, e->hpimem, data);

  SFrameParameters p;
  float lsf[2 * kOrder];
  float lsfQuantized[2 * kOrder];
  AnalyseLsf(e, data, lsf);
  QuantizeLsf(lsf, e->lpc_n, p.lsf);
  DequantizeLsf(p.lsf, e->lpc_n, lsfQuantized);
  float synthesis[6 * kLength];
  float unquantized[6 * kLength];
  float weighting[6 * kLength];
  InterpolateFrameLpc(mode, lsfQuantized, e->lsfdeqold, synthesis, nullptr);
  InterpolateFrameLpc(mode, lsf, e->lsfold, unquantized, weighting);

  float residual[kBlockMax];
  for (int sub = 0; sub < e->nsub; ++sub) {
    AnalysisFilter(data + sub * kSubLength, kSubLength, synthesis + sub * kLength, e->anaMem, residual + sub * kSubLength);
  }

  // The start state.
  const int shortLength = e->state_short_len;
  const int remainder = kStateLength - shortLength;
  p.start = ChooseStart(mode, residual);
  const int start = p.start;
  float firstEnergy = 0;
  float lastEnergy = 0;
  for (int i = 0; i < shortLength; ++i) {
    const float a = residual[(start - 1) * kSubLength + i];
    const float b = residual[(start - 1) * kSubLength + remainder + i];
    firstEnergy += a * a;
    lastEnergy += b * b;
  }
  p.stateFirst = firstEnergy > lastEnergy ? 1 : 0;
  const int statePosition = (start - 1) * kSubLength + (p.stateFirst ? 0 : remainder);
  SearchState(mode, residual + statePosition, synthesis + (start - 1) * kLength, weighting + (start - 1) * kLength,
              p.stateFirst != 0, p);
  float decoded[kBlockMax];
  ConstructState(p.scale, p.state, synthesis + (start - 1) * kLength, decoded + statePosition, shortLength);

  float memory[kMemoryLength];
  float reversedTarget[kBlockMax];
  float reversedDecoded[kBlockMax];
  std::fill(memory, memory + kMemoryLength, 0.0f);
  float* stateMemory = memory + kMemoryLength - kStateMemoryLength;
  if (p.stateFirst) {
    std::copy(decoded + statePosition, decoded + statePosition + shortLength, memory + kMemoryLength - shortLength);
    SearchCodebook(p.extraIndex, p.extraGain, residual + statePosition + shortLength, stateMemory, kStateMemoryLength,
                   remainder, weighting + start * kLength, 0);
    ConstructExcitation(decoded + statePosition + shortLength, p.extraIndex, p.extraGain, stateMemory,
                        kStateMemoryLength, remainder);
  } else {
    for (int k = 0; k < remainder; ++k) reversedTarget[k] = residual[statePosition - 1 - k];
    for (int k = 0; k < shortLength; ++k) memory[kMemoryLength - 1 - k] = decoded[statePosition + k];
    SearchCodebook(p.extraIndex, p.extraGain, reversedTarget, stateMemory, kStateMemoryLength, remainder,
                   weighting + (start - 1) * kLength, 0);
    ConstructExcitation(reversedDecoded, p.extraIndex, p.extraGain, stateMemory, kStateMemoryLength, remainder);
    for (int k = 0; k < remainder; ++k) decoded[statePosition - 1 - k] = reversedDecoded[k];
  }

  int block = 0;
  const int forward = e->nsub - start - 1;
  if (forward > 0) {
    std::fill(memory, memory + kMemoryLength, 0.0f);
    std::copy(decoded + (start - 1) * kSubLength, decoded + (start - 1) * kSubLength + kStateLength,
              memory + kMemoryLength - kStateLength);
    for (int sub = 0; sub < forward; ++sub, ++block) {
      const int at = (start + 1 + sub) * kSubLength;
      SearchCodebook(p.index + block * kStages, p.gain + block * kStages, residual + at, memory, kMemoryLength,
                     kSubLength, weighting + (start + 1 + sub) * kLength, block + 1);
      ConstructExcitation(decoded + at, p.index + block * kStages, p.gain + block * kStages, memory, kMemoryLength,
                          kSubLength);
      std::copy(memory + kSubLength, memory + kMemoryLength, memory);
      std::copy(decoded + at, decoded + at + kSubLength, memory + kMemoryLength - kSubLength);
    }
  }
  const int backward = start - 1;
  if (backward > 0) {
    for (int i = 0; i < backward * kSubLength; ++i) reversedTarget[i] = residual[backward * kSubLength - 1 - i];
    std::fill(memory, memory + kMemoryLength, 0.0f);
    const int available = std::min(kSubLength * (e->nsub + 1 - start), kMemoryLength);
    for (int k = 0; k < available; ++k) memory[kMemoryLength - 1 - k] = decoded[(start - 1) * kSubLength + k];
    for (int sub = 0; sub < backward; ++sub, ++block) {
      float* out = reversedDecoded + sub * kSubLength;
      SearchCodebook(p.index + block * kStages, p.gain + block * kStages, reversedTarget + sub * kSubLength, memory,
                     kMemoryLength, kSubLength, weighting + (start - 2 - sub) * kLength, block + 1);
      ConstructExcitation(out, p.index + block * kStages, p.gain + block * kStages, memory, kMemoryLength, kSubLength);
      std::copy(memory + kSubLength, memory + kMemoryLength, memory);
      std::copy(out, out + kSubLength, memory + kMemoryLength - kSubLength);
    }
  }
  Pack(mode, p, bytes);
}

}  // namespace Ilbc
