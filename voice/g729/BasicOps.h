// Saturating 16/32-bit fixed-point operators of the G.729 coder.
//
// Every arithmetic step of the coder goes through these: the codec is
// bit-exact with the standard's fixed-point description only with their
// exact semantics (saturation, truncating shifts, the Q15 product that
// doubles). Plain inline functions on int16_t/int32_t, no state, usable
// from any thread. Overflow is never an error: results clamp.
#pragma once

#include <cstdint>

namespace G729 {

using Word16 = int16_t;
using Word32 = int32_t;

constexpr Word16 kMax16 = 32767;
constexpr Word16 kMin16 = -32768;
constexpr Word32 kMax32 = 0x7FFFFFFF;
constexpr Word32 kMin32 = static_cast<Word32>(0x80000000u);

inline Word16 Saturate(Word32 a) {
  if (a > kMax16) return kMax16;
  if (a < kMin16) return kMin16;
  return static_cast<Word16>(a);
}

inline Word16 Add(Word16 a, Word16 b) { return Saturate(Word32{a} + b); }
inline Word16 Sub(Word16 a, Word16 b) { return Saturate(Word32{a} - b); }
inline Word16 Abs(Word16 a) { return a == kMin16 ? kMax16 : static_cast<Word16>(a < 0 ? -a : a); }
inline Word16 Negate(Word16 a) { return a == kMin16 ? kMax16 : static_cast<Word16>(-a); }

inline Word16 ExtractH(Word32 a) { return static_cast<Word16>(a >> 16); }
inline Word16 ExtractL(Word32 a) { return static_cast<Word16>(a & 0xFFFF); }
inline Word32 DepositH(Word16 a) { return static_cast<Word32>(static_cast<uint32_t>(static_cast<uint16_t>(a)) << 16); }
inline Word32 DepositL(Word16 a) { return Word32{a}; }

inline Word32 LAdd(Word32 a, Word32 b) {
  const int64_t s = int64_t{a} + b;
  if (s > kMax32) return kMax32;
  if (s < kMin32) return kMin32;
  return static_cast<Word32>(s);
}
inline Word32 LSub(Word32 a, Word32 b) {
  const int64_t s = int64_t{a} - b;
  if (s > kMax32) return kMax32;
  if (s < kMin32) return kMin32;
  return static_cast<Word32>(s);
}
inline Word32 LNegate(Word32 a) { return a == kMin32 ? kMax32 : -a; }
inline Word32 LAbs(Word32 a) { return a == kMin32 ? kMax32 : (a < 0 ? -a : a); }

// Q15 x Q15 -> Q31: the product doubled, 0x8000 x 0x8000 saturating.
inline Word32 LMult(Word16 a, Word16 b) {
  const Word32 p = Word32{a} * b;
  return p == 0x40000000 ? kMax32 : p * 2;
}
inline Word32 LMac(Word32 acc, Word16 a, Word16 b) { return LAdd(acc, LMult(a, b)); }
inline Word32 LMsu(Word32 acc, Word16 a, Word16 b) { return LSub(acc, LMult(a, b)); }

// Q15 product, truncated.
inline Word16 Mult(Word16 a, Word16 b) { return Saturate((Word32{a} * b) >> 15); }
// Q15 product, rounded.
inline Word16 MultR(Word16 a, Word16 b) { return Saturate((Word32{a} * b + 0x4000) >> 15); }

inline Word16 Shr(Word16 a, Word16 n);
inline Word16 Shl(Word16 a, Word16 n) {
  if (n < 0) return Shr(a, static_cast<Word16>(-n));
  if (n >= 15) return a == 0 ? 0 : (a > 0 ? kMax16 : kMin16);
  return Saturate(Word32{a} << n);
}
inline Word16 Shr(Word16 a, Word16 n) {
  if (n < 0) return Shl(a, static_cast<Word16>(-n));
  if (n >= 15) return a < 0 ? -1 : 0;
  return static_cast<Word16>(a >> n);
}

inline Word32 LShr(Word32 a, Word16 n);
inline Word32 LShl(Word32 a, Word16 n) {
  if (n <= 0) return LShr(a, static_cast<Word16>(-n));
  for (; n > 0; --n) {
    if (a > 0x3FFFFFFF) return kMax32;
    if (a < static_cast<Word32>(0xC0000000u)) return kMin32;
    a *= 2;
  }
  return a;
}
inline Word32 LShr(Word32 a, Word16 n) {
  if (n < 0) return LShl(a, static_cast<Word16>(-n));
  if (n >= 31) return a < 0 ? -1 : 0;
  return a >> n;
}

// Right shift that rounds: (a + 2^(n-1)) >> n.
inline Word16 ShrR(Word16 a, Word16 n) {
  if (n > 15) return 0;
  Word16 r = Shr(a, n);
  if (n > 0 && (a & (1 << (n - 1))) != 0) ++r;
  return r;
}
inline Word32 LShrR(Word32 a, Word16 n) {
  if (n > 31) return 0;
  Word32 r = LShr(a, n);
  if (n > 0 && (a & (Word32{1} << (n - 1))) != 0) ++r;
  return r;
}

// The high half of a 32-bit value, rounded.
inline Word16 Round(Word32 a) { return ExtractH(LAdd(a, 0x8000)); }

inline Word32 LMacR(Word32 acc, Word16 a, Word16 b) { return LMac(acc, a, b); }

// Shifts that bring the most significant bit of a non-zero value to bit 14.
inline Word16 NormS(Word16 a) {
  if (a == 0) return 0;
  if (a == -1) return 15;
  const uint32_t v = static_cast<uint16_t>(a < 0 ? ~a : a);
  return static_cast<Word16>(__builtin_clz(v) - 17);
}
// Shifts that bring the most significant bit of a non-zero value to bit 30.
inline Word16 NormL(Word32 a) {
  if (a == 0) return 0;
  if (a == -1) return 31;
  const uint32_t v = static_cast<uint32_t>(a < 0 ? ~a : a);
  return static_cast<Word16>(__builtin_clz(v) - 1);
}

// Q15 quotient of 0 <= a <= b, b > 0 (32767 when a == b).
inline Word16 DivS(Word16 a, Word16 b) {
  if (a == 0 || b <= 0 || a < 0) return 0;
  if (a >= b) return kMax16;
  Word32 num = a;
  const Word32 den = b;
  Word16 out = 0;
  for (int i = 0; i < 15; ++i) {
    out = static_cast<Word16>(out << 1);
    num <<= 1;
    if (num >= den) {
      num -= den;
      ++out;
    }
  }
  return out;
}

// Double-precision format: a 32-bit value as hi (value >> 16) and a 15-bit
// lo ((value - hi << 16) >> 1).
inline void LExtract(Word32 v, Word16& hi, Word16& lo) {
  hi = ExtractH(v);
  lo = ExtractL(LMsu(LShr(v, 1), hi, 16384));
}
inline Word32 LComp(Word16 hi, Word16 lo) { return LMac(DepositH(hi), lo, 1); }
inline Word32 Mpy32(Word16 hi1, Word16 lo1, Word16 hi2, Word16 lo2) {
  Word32 r = LMult(hi1, hi2);
  r = LMac(r, Mult(hi1, lo2), 1);
  return LMac(r, Mult(lo1, hi2), 1);
}
inline Word32 Mpy32_16(Word16 hi, Word16 lo, Word16 n) {
  return LMac(LMult(hi, n), Mult(lo, n), 1);
}

// sum + 2 a[i] b[i] over n terms with the saturation of a chain of LMac
// steps (each step clamps), in 64 bits.
inline Word32 MacChain(Word32 sum, const Word16* a, const Word16* b, int n) {
  // No partial sum can leave the 32-bit range while the magnitudes add up
  // to less than it: then the plain sum is the chain's result.
  int64_t plain = 0;
  int64_t magnitude = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t p = int32_t{a[i]} * b[i];  // at most 2^30 in magnitude
    plain += p;
    magnitude += p < 0 ? -p : p;
  }
  if (2 * magnitude + (sum < 0 ? -int64_t{sum} : sum) <= kMax32) return static_cast<Word32>(sum + 2 * plain);
  int64_t s = sum;
  for (int i = 0; i < n; ++i) {
    s += 2 * int64_t{a[i]} * b[i];
    if (s > kMax32) s = kMax32;
    if (s < kMin32) s = kMin32;
  }
  return static_cast<Word32>(s);
}

// The largest magnitude of n samples (32768 for -32768): the bound that
// lets a filter skip per-step saturation when no partial sum can reach it.
inline int32_t MaxAbs(const Word16* x, int n) {
  int32_t m = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t v = x[i] < 0 ? -int32_t{x[i]} : x[i];
    if (v > m) m = v;
  }
  return m;
}

}  // namespace G729
