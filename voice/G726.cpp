#include "voice/G726.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace G726 {
namespace {

// Per-rate tables of the quantiser: decision levels of the normalised
// log-magnitude, the inverse quantiser's outputs (log2 with 7 fractional
// bits) and the scale-factor multipliers W(I) (with 9 fractional bits) and
// speed-control values F(I) (with 9 fractional bits), indexed by code.
struct SRateTables {
  const int* decisionLevels;
  int levelCount;
  const int* dqln;
  const int* w;
  const int* f;
  int signBit;
};

constexpr int kLevels16[] = {261};
constexpr int kDqln16[] = {116, 365, 365, 116};
constexpr int kW16[] = {-704, 14048, 14048, -704};
constexpr int kF16[] = {0, 0xE00, 0xE00, 0};

constexpr int kLevels24[] = {8, 218, 331};
constexpr int kDqln24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int kW24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int kF24[] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr int kLevels32[] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int kDqln32[] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
constexpr int kW32[] = {-384, 576, 1312, 2048, 3584, 6336, 11360, 35904,
                        35904, 11360, 6336, 3584, 2048, 1312, 576, -384};
constexpr int kF32[] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00,
                        0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

constexpr int kLevels40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
constexpr int kDqln40[] = {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                           566, 539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28, -66, -2048};
constexpr int kW40[] = {448, 448, 768, 1248, 1280, 1312, 1856, 3200, 4512, 5728, 7008,
                        8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                        5728, 4512, 3200, 1856, 1312, 1280, 1248, 768, 448, 448};
constexpr int kF40[] = {0, 0, 0, 0, 0, 0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                        0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                        0x200, 0x200, 0x200, 0x200, 0x200, 0, 0, 0, 0, 0};

constexpr SRateTables k16{kLevels16, 1, kDqln16, kW16, kF16, 0x02};
constexpr SRateTables k24{kLevels24, 3, kDqln24, kW24, kF24, 0x04};
constexpr SRateTables k32{kLevels32, 7, kDqln32, kW32, kF32, 0x08};
constexpr SRateTables k40{kLevels40, 15, kDqln40, kW40, kF40, 0x10};

const SRateTables& Tables(ERate rate) {
  switch (rate) {
    case kRate16: return k16;
    case kRate24: return k24;
    case kRate40: return k40;
    case kRate32: break;
  }
  return k32;
}

// Number of the first level that `value` is below; `count` when none.
int LevelIndex(int value, const int* levels, int count) {
  int i = 0;
  while (i < count && value >= levels[i]) ++i;
  return i;
}

// Bits needed for a magnitude below 2^15: the exponent of the floating
// formats (0 for 0, 1 for 1, 2 for 2..3, ...).
int Exponent(int magnitude) {
  return std::min(static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude))), 15);
}

// FMULT: a predictor coefficient (16-bit two's complement) times a value in
// the floating format (sign, 4-bit exponent, 6-bit mantissa). Runs eight
// times a sample: kept inline and free of loops.
inline int FloatMultiply(int coefficient, int value) {
  const int magnitude = coefficient > 0 ? coefficient : ((-coefficient) & 0x1FFF);
  const int bits = static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude)));  // at most 13
  const int mantissa = magnitude == 0 ? 32 : bits >= 6 ? magnitude >> (bits - 6) : magnitude << (6 - bits);
  const int productExponent = bits + ((value >> 6) & 0xF) - 19;
  const int productMantissa = (mantissa * (value & 0x3F) + 0x30) >> 4;
  const int product = productExponent >= 0 ? (productMantissa << productExponent) & 0x7FFF
                                           : productMantissa >> -productExponent;
  return (coefficient ^ value) < 0 ? -product : product;
}

// The signal estimate of the zero section (sezi) and of both sections (sei).
void Predict(const SState& s, int& sezi, int& sei) {
  sezi = 0;
  for (int i = 0; i < 6; ++i) sezi += FloatMultiply(s.b[i] >> 2, s.dq[i]);
  sei = sezi + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]);
}

// The quantiser scale factor y, mixing the fast and slow factors by the
// speed control.
int ScaleFactor(const SState& s) {
  if (s.ap >= 256) return s.yu;
  int y = s.yl >> 6;
  const int difference = s.yu - y;
  const int weight = s.ap >> 2;
  if (difference > 0) {
    y += (difference * weight) >> 6;
  } else if (difference < 0) {
    y += (difference * weight + 0x3F) >> 6;
  }
  return y;
}

// The code of a difference signal d at scale factor y.
int Quantize(int d, int y, const SRateTables& tables) {
  const int magnitude = std::abs(d);
  const int exponent = Exponent(magnitude >> 1);
  const int mantissa = ((magnitude << 7) >> exponent) & 0x7F;
  const int logMagnitude = (exponent << 7) + mantissa;
  const int normalised = logMagnitude - (y >> 2);
  const int size = tables.levelCount;
  const int i = LevelIndex(normalised, tables.decisionLevels, size);
  if (d < 0) return (size << 1) + 1 - i;
  if (i == 0) return (size << 1) + 1;  // a positive difference below the lowest level codes as negative zero
  return i;
}

// The quantised difference in sign-magnitude form (bit 15 the sign).
int Reconstruct(bool negative, int dqln, int y) {
  const int dql = dqln + (y >> 2);
  if (dql < 0) return negative ? -0x8000 : 0;
  const int exponent = (dql >> 7) & 15;
  const int mantissa = 128 + (dql & 127);
  const int dq = (mantissa << 7) >> (14 - exponent);
  return negative ? dq - 0x8000 : dq;
}

// A value in the floating format of the predictor's delay lines, kept as a
// signed 16-bit quantity: the sign bit makes a negative value negative, so
// that FMULT and the zero predictor's update see its sign.
constexpr int kNegative = 0x400;
int ToFloat(int magnitude, bool negative) {
  if (magnitude == 0) return negative ? 0x20 - kNegative : 0x20;
  const int exponent = Exponent(magnitude);
  const int value = (exponent << 6) + ((magnitude << 6) >> exponent);
  return negative ? value - kNegative : value;
}

void Update(SState& s, ERate rate, int y, int w, int f, int dq, int sr, int dqsez) {
  const int pk0 = dqsez < 0 ? 1 : 0;
  const int magnitude = dq & 0x7FFF;

  // Transition detector: a large difference after a tone resets the predictor.
  const int ylInteger = s.yl >> 15;
  const int ylFraction = (s.yl >> 10) & 0x1F;
  const int threshold1 = (32 + ylFraction) << ylInteger;
  const int threshold2 = ylInteger > 9 ? 31 << 10 : threshold1;
  const int dqThreshold = (threshold2 + (threshold2 >> 1)) >> 1;
  const bool transition = s.td != 0 && magnitude > dqThreshold;

  // Scale factor adaptation.
  s.yu = y + ((w - y) >> 5);
  if (s.yu < 544) s.yu = 544;
  if (s.yu > 5120) s.yu = 5120;
  s.yl += s.yu + ((-s.yl) >> 6);

  int a2p = 0;
  if (transition) {
    s.a[0] = s.a[1] = 0;
    for (int& b : s.b) b = 0;
  } else {
    const int pks1 = pk0 ^ s.pk[0];
    a2p = s.a[1] - (s.a[1] >> 7);
    if (dqsez != 0) {
      const int fa1 = pks1 ? s.a[0] : -s.a[0];
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      if (pk0 ^ s.pk[1]) {
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p -= 0x80;
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s.a[1] = a2p;
    s.a[0] -= s.a[0] >> 8;
    if (dqsez != 0) s.a[0] += pks1 == 0 ? 192 : -192;
    const int a1Limit = 15360 - a2p;
    if (s.a[0] < -a1Limit) s.a[0] = -a1Limit;
    if (s.a[0] > a1Limit) s.a[0] = a1Limit;

    for (int i = 0; i < 6; ++i) {
      s.b[i] -= s.b[i] >> (rate == kRate40 ? 9 : 8);
      if (magnitude != 0) s.b[i] += (dq ^ s.dq[i]) >= 0 ? 128 : -128;
    }
  }

  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  s.dq[0] = ToFloat(magnitude, dq < 0);

  s.sr[1] = s.sr[0];
  if (sr == 0) {
    s.sr[0] = 0x20;
  } else if (sr > 0) {
    s.sr[0] = ToFloat(sr, false);
  } else if (sr > -32768) {
    s.sr[0] = ToFloat(-sr, true);
  } else {
    s.sr[0] = 0x20 - kNegative;
  }

  s.pk[1] = s.pk[0];
  s.pk[0] = pk0;

  // Tone detector: a strongly resonant pole section means a tone.
  s.td = !transition && a2p < -11776 ? 1 : 0;

  // Speed control.
  s.dms += (f - s.dms) >> 5;
  s.dml += ((f << 2) - s.dml) >> 7;
  if (transition) {
    s.ap = 256;
  } else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3)) {
    s.ap += (0x200 - s.ap) >> 4;
  } else {
    s.ap += (-s.ap) >> 4;
  }
}

// Reconstructs from a code and updates the state; gives the 14-bit signal.
int Synthesize(SState& s, ERate rate, int code, int sezi, int sei, int y) {
  const SRateTables& tables = Tables(rate);
  const int sez = sezi >> 1;
  const int se = sei >> 1;
  const int dq = Reconstruct((code & tables.signBit) != 0, tables.dqln[code], y);
  const int sr = dq < 0 ? se - (dq & 0x3FFF) : se + dq;
  const int dqsez = sr + sez - se;
  Update(s, rate, y, tables.w[code], tables.f[code], dq, sr, dqsez);
  return sr;
}

}  // namespace

void Reset(SState& s) {
  s.yl = 34816;
  s.yu = 544;
  s.dms = s.dml = s.ap = 0;
  s.a[0] = s.a[1] = 0;
  s.pk[0] = s.pk[1] = 0;
  for (int& b : s.b) b = 0;
  for (int& dq : s.dq) dq = 0x20;
  s.sr[0] = s.sr[1] = 0x20;
  s.td = 0;
}

int EncodeSample(SState& s, ERate rate, int sample) {
  int sezi = 0;
  int sei = 0;
  Predict(s, sezi, sei);
  const int se = sei >> 1;
  const int d = sample - se;
  const int y = ScaleFactor(s);
  int code = Quantize(d, y, Tables(rate));
  // Two-bit codes have no zero level: a small positive difference stays positive.
  if (rate == kRate16 && code == 3 && (d & 0x8000) == 0) code = 0;
  Synthesize(s, rate, code, sezi, sei, y);
  return code;
}

int DecodeCode(SState& s, ERate rate, int code) {
  code &= (1 << rate) - 1;
  int sezi = 0;
  int sei = 0;
  Predict(s, sezi, sei);
  const int y = ScaleFactor(s);
  return Synthesize(s, rate, code, sezi, sei, y);
}

void EncodeSamples(SState& state, ERate rate, const int16_t* samples, int count, uint8_t* codes) {
  SState s = state;  // a local copy the compiler can keep in registers
  for (int i = 0; i < count; ++i) codes[i] = static_cast<uint8_t>(EncodeSample(s, rate, samples[i] >> 2));
  state = s;
}

void DecodeCodes(SState& state, ERate rate, const uint8_t* codes, int count, int16_t* samples) {
  SState s = state;
  for (int i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(DecodeCode(s, rate, codes[i]) * 4);
  state = s;
}

}  // namespace G726
