// Fixed-point functions of the G.729 coder built on the basic operators:
// base-2 logarithm and power, inverse square root, square root, the 32-bit
// division of the double-precision format, the coder's pseudo-random
// generator and the two frame measures of the silence compression and the
// LP-mode switch. Pure functions; any thread.
#pragma once

#include "voice/g729/BasicOps.h"

namespace G729 {

// log2 of a positive value: integer part and Q15 fraction; 0 and 0 when the
// value is not positive.
void Log2(Word32 value, Word16& exponent, Word16& fraction);
// The same for a value already normalised (bit 30 set), with its shift count.
void Log2Normalised(Word32 value, Word16 shifts, Word16& exponent, Word16& fraction);
// 2^(exponent + fraction / 32768), rounded.
Word32 Pow2(Word16 exponent, Word16 fraction);
// 1 / sqrt(value) in Q30 (0x3FFFFFFF for a value that is not positive).
Word32 InvSqrt(Word32 value);
// Integer square root by trial squaring of bits 14 down to 1.
Word16 Sqrt(Word32 value);
// value / (hi, lo): 0 <= value < denominator, denominator normalised.
Word32 Div32(Word32 value, Word16 denominatorHi, Word16 denominatorLo);

// seed = seed * 31821 + 13849 modulo 2^16, returned as a signed word.
Word16 Random(Word16& seed);

constexpr Word16 kErasureSeed = 21845;
constexpr Word16 kNoiseSeed = 11111;

// Logarithmic frame energy that decides the LP-mode switching (80 samples).
Word16 FrameEnergy(const Word16* frame);
// Sign changes over the 80 samples of a frame and the sample after it.
Word16 ZeroCrossings(const Word16* frameAndNext);

}  // namespace G729

// The generator under its own name, for the coder's callers.
inline int16_t G729Random(int16_t& seed) { return G729::Random(seed); }
