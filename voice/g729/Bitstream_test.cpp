// The frame layouts, delay codes, parity and the fixed-point toolkit,
// checked on the values the standard fixes.
#include "voice/g729/Bitstream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "voice/g729/DerivedTables.h"
#include "voice/g729/FixedPoint.h"

namespace G729 {
namespace {

TEST(G729Bitstream, EightKbitFrameRoundTripsItsElevenParameters) {
  SFrameParameters in;
  const Word16 values[] = {0xA5, 0x3C7, 0x81, 1, 0x1ABC, 0x9, 0x55, 0x13, 0x0F0F, 0x6, 0x2A};
  for (int i = 0; i < 11; ++i) in.value[i] = values[i];
  uint8_t bytes[10];
  ASSERT_EQ(Pack(in, kG729Frame8k, bytes), 10);
  // L0L1 is the first byte as it stands; L2L3 starts the second.
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[1], 0x3C7 >> 2);
  SFrameParameters out;
  Unpack(bytes, kG729Frame8k, out);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(out.value[i], values[i]) << "parameter " << i;
}

TEST(G729Bitstream, EveryLayoutFillsItsFrame) {
  struct Case {
    const char* name;
    SLayout layout;
    int bits;
  };
  const Case cases[] = {{"8 kbit/s", Layout8k(), 80},
                        {"6.4 kbit/s", Layout6k4(), 64},
                        {"SID", LayoutSid(), 15},
                        {"11.8 kbit/s forward, after two mode bits", Layout11k8Forward(), 116},
                        {"11.8 kbit/s backward, after two mode bits", Layout11k8Backward(), 116}};
  for (const Case& c : cases) {
    int bits = 0;
    for (int i = 0; i < c.layout.count; ++i) bits += c.layout.widths[i];
    EXPECT_EQ(bits, c.bits) << c.name;
  }
}

TEST(G729Bitstream, FrameSizesByType) {
  const int32_t types[] = {-1, 0, 1, 2, 3, 4, 5};
  const int sizes[] = {0, 0, 2, 8, 10, 15, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(FrameSize(types[i]), sizes[i]) << "type " << types[i];
}

TEST(G729Bitstream, SpareBitsAreZeroAndIgnored) {
  SFrameParameters sid;
  sid.value[0] = 1;
  sid.value[1] = 31;
  sid.value[2] = 15;
  sid.value[3] = 31;
  uint8_t bytes[2];
  ASSERT_EQ(Pack(sid, kG729FrameSid, bytes), 2);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);  // the sixteenth bit written as 0
  bytes[1] |= 1;              // and ignored when read
  SFrameParameters out;
  Unpack(bytes, kG729FrameSid, out);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.value[i], sid.value[i]);

  SFrameParameters all;
  all.value[0] = 1;
  for (int i = 1; i < kMaxParameters; ++i) all.value[i] = 0x7FFF;
  uint8_t frame[15];
  ASSERT_EQ(Pack(all, kG729Frame11k8, frame), 15);
  EXPECT_EQ(frame[0] >> 6, 3);     // both mode bits set
  EXPECT_EQ(frame[14] & 0x03, 0);  // the two last bits spare
}

TEST(G729Bitstream, ModeBitsZeroOneAndOneZeroMeanBackward) {
  const struct {
    uint8_t firstByte;
    Word16 backward;
  } cases[] = {{0x00, 0}, {0x40, 1}, {0x80, 1}, {0xC0, 1}};
  for (const auto& c : cases) {
    uint8_t frame[15] = {c.firstByte};
    SFrameParameters out;
    Unpack(frame, kG729Frame11k8, out);
    EXPECT_EQ(out.value[0], c.backward) << int(c.firstByte);
  }
}

TEST(G729Bitstream, ParityOfTheFirstDelay) {
  struct Case {
    const char* name;
    Word16 index;
    Word16 parity8k;
    Word16 parity11k8;
  };
  const Case cases[] = {
      {"no bit set: one", 0, 1, 1},
      {"bits 0 and 1 do not count at 8 kbit/s", 0x03, 1, 0},
      {"bit 2 counts", 0x04, 0, 0},
      {"six top bits set: even", 0xFC, 1, 1},
      {"all eight bits", 0xFF, 1, 0},
      {"bit 7 alone", 0x80, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DelayParity(c.index), c.parity8k) << c.name;
    EXPECT_EQ(DelayParity11k8(c.index), c.parity11k8) << c.name;
    EXPECT_EQ(ParityError(c.index, c.parity8k), 0) << c.name;
    EXPECT_EQ(ParityError(c.index, static_cast<Word16>(c.parity8k ^ 1)), 1) << c.name;
    EXPECT_EQ(ParityError11k8(c.index, static_cast<Word16>(c.parity11k8 ^ 1)), 1) << c.name;
  }
}

TEST(G729Bitstream, DelayCodes) {
  struct Case {
    const char* name;
    Word16 t;
    Word16 fraction;
    Word16 index;
  };
  const Case cases[] = {
      {"shortest delay 19 2/3", 19, 1, 0},
      {"20 exactly", 20, 0, 2},
      {"85 whole is the last fractional code", 85, 0, 197},
      {"86 has no fraction", 86, 0, 198},
      {"longest delay 143", 143, 0, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeFirstDelay(c.t, c.fraction), c.index) << c.name;
    Word16 t;
    Word16 fraction;
    DecodeFirstDelay(c.index, t, fraction);
    EXPECT_EQ(t, c.t) << c.name;
    EXPECT_EQ(fraction, c.fraction) << c.name;
  }
  // Every code of the first delay reads back to itself.
  for (Word16 index = 0; index < 256; ++index) {
    Word16 t;
    Word16 fraction;
    DecodeFirstDelay(index, t, fraction);
    EXPECT_EQ(EncodeFirstDelay(t, fraction), index);
  }
}

TEST(G729Bitstream, SecondDelayCodesAroundTheFirst) {
  struct Range {
    Word16 first;
    Word16 tMin;
  };
  const Range ranges[] = {{20, 20}, {25, 20}, {60, 55}, {139, 134}, {143, 134}};
  for (const Range& r : ranges) {
    Word16 tMin;
    Word16 tMax;
    SecondDelayRange(r.first, tMin, tMax);
    EXPECT_EQ(tMin, r.tMin) << r.first;
    EXPECT_EQ(tMax, r.tMin + 9) << r.first;
  }
  for (Word16 index = 0; index < 32; ++index) {
    Word16 t;
    Word16 fraction;
    DecodeSecondDelay(index, 55, t, fraction);
    EXPECT_EQ(EncodeSecondDelay(t, fraction, 55), index);
  }
  for (Word16 index = 0; index < 16; ++index) {
    Word16 t;
    Word16 fraction;
    DecodeSecondDelay6k4(index, 55, t, fraction);
    EXPECT_EQ(EncodeSecondDelay6k4(t, fraction, 55), index) << index;
    EXPECT_EQ(fraction != 0, index >= 4 && index < 12 && index != 6 && index != 9) << index;
  }
}

TEST(G729Toolkit, ValuesTheStandardFixes) {
  Word16 erasureSeed = kErasureSeed;
  Word16 noiseSeed = kNoiseSeed;
  EXPECT_EQ(Random(erasureSeed), 3242);
  EXPECT_EQ(G729Random(noiseSeed), 10260);
  // Three draws precede the first Gaussian comfort-noise vector.
  Word16 seed = kNoiseSeed;
  const Word16 first[3] = {G729Random(seed), G729Random(seed), G729Random(seed)};
  EXPECT_EQ(first[0], 10260);
  EXPECT_EQ(first[1], static_cast<Word16>(static_cast<uint16_t>(10260 * 31821u + 13849u)));
  EXPECT_EQ(Abs(-32768), 32767);
  EXPECT_EQ(LShl(0x40000000, 1), 0x7FFFFFFF);
  EXPECT_EQ(LShl(static_cast<Word32>(0xC0000000u), 2), kMin32);
  EXPECT_EQ(LMult(-32768, -32768), kMax32);
  EXPECT_EQ(Add(32000, 1000), 32767);
  EXPECT_EQ(Sub(-32000, 1000), -32768);
  EXPECT_EQ(Shl(0x4000, 1), 32767);
  EXPECT_EQ(Shr(-1, 20), -1);
  EXPECT_EQ(ShrR(3, 1), 2);
  EXPECT_EQ(ShrR(5, 0), 5);
  EXPECT_EQ(LShrR(-3, 1), -1);
  EXPECT_EQ(NormS(0), 0);
  EXPECT_EQ(NormS(-1), 15);
  EXPECT_EQ(NormS(1), 14);
  EXPECT_EQ(NormS(-16384), 1);
  EXPECT_EQ(NormL(0), 0);
  EXPECT_EQ(NormL(-1), 31);
  EXPECT_EQ(NormL(1), 30);
  EXPECT_EQ(NormL(0x40000000), 0);
  EXPECT_EQ(DivS(1, 2), 16384);
  EXPECT_EQ(DivS(7, 7), 32767);
  EXPECT_EQ(Round(0x00018000), 2);
}

TEST(G729Toolkit, NormalisationMatchesTheLeadingZeroCount) {
  std::mt19937 rng(7);
  for (int i = 0; i < 10000; ++i) {
    const auto v = static_cast<Word32>(rng());
    if (v == 0 || v == -1) continue;
    const Word16 n = NormL(v);
    const Word32 shifted = static_cast<Word32>(static_cast<uint32_t>(v) << n);
    // After the shift, bit 30 differs from the sign bit; before, one more
    // shift would have changed the sign.
    EXPECT_NE((shifted >> 30) & 1, (shifted >> 31) & 1) << v;
  }
}

TEST(G729Toolkit, DoublePrecisionProducts) {
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    const Word32 a = static_cast<Word32>(rng() >> 1);
    const auto b = static_cast<Word16>(rng() & 0x7FFF);
    Word16 hi;
    Word16 lo;
    LExtract(a, hi, lo);
    EXPECT_EQ(LComp(hi, lo) >> 1, a >> 1);
    // (a * b) / 32768 within the format's rounding.
    const double exact = double(a) * b / 32768.0;
    EXPECT_NEAR(Mpy32_16(hi, lo, b), exact, 4.0);
  }
}

TEST(G729Toolkit, LogarithmPowerAndRoots) {
  const struct {
    Word32 value;
  } cases[] = {{1}, {2}, {3}, {1000}, {123456}, {0x40000000}, {0x7FFFFFFF}};
  for (const auto& c : cases) {
    Word16 exponent;
    Word16 fraction;
    Log2(c.value, exponent, fraction);
    EXPECT_NEAR(exponent + fraction / 32768.0, std::log2(double(c.value)), 2e-4) << c.value;
    // 2^log2(v) comes back within the tables' interpolation error.
    EXPECT_NEAR(double(Pow2(exponent, fraction)), double(c.value), 2e-4 * c.value + 1) << c.value;
    // 1/sqrt in Q30.
    EXPECT_NEAR(InvSqrt(c.value) / double(1 << 30), 1.0 / std::sqrt(double(c.value)),
                3e-4 / std::sqrt(double(c.value)))
        << c.value;
  }
  Word16 exponent = 5;
  Word16 fraction = 5;
  Log2(0, exponent, fraction);
  EXPECT_EQ(exponent, 0);
  EXPECT_EQ(fraction, 0);
  Log2(-7, exponent, fraction);
  EXPECT_EQ(exponent, 0);
  // Square root by trial squaring: the doubled square of the root stays
  // below the value, bit 0 never set.
  for (Word32 v : {0, 2, 100, 5000, 1 << 20, 0x3FFFFFFF}) {
    const Word16 r = Sqrt(v);
    EXPECT_EQ(r & 1, 0);
    EXPECT_LE(LMult(r, r), v);
    EXPECT_GT(LMult(static_cast<Word16>(r + 2), static_cast<Word16>(r + 2)), v) << v;
  }
}

TEST(G729Toolkit, DivisionOfTheDoublePrecisionFormat) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const Word32 den = static_cast<Word32>((rng() >> 2) | 0x40000000u);
    const Word32 num = static_cast<Word32>(rng() % static_cast<uint32_t>(den));
    Word16 hi;
    Word16 lo;
    LExtract(den, hi, lo);
    const double exact = double(num) / double(den) * 2147483648.0;
    EXPECT_NEAR(double(Div32(num, hi, lo)), exact, 1e-6 * 2147483648.0);
  }
}

TEST(G729Toolkit, FrameMeasures) {
  Word16 frame[81] = {};
  EXPECT_EQ(FrameEnergy(frame), 1);
  EXPECT_EQ(ZeroCrossings(frame), 0);
  for (int n = 0; n < 81; ++n) frame[n] = static_cast<Word16>(n % 2 ? 1000 : -1000);
  EXPECT_EQ(ZeroCrossings(frame), 80);
  // 80 x 10^6: log10 is 7.903, 2048 times that 16186 within a table step.
  EXPECT_NEAR(FrameEnergy(frame), 2048 * std::log10(80e6), 40);
  frame[0] = 0;
  EXPECT_EQ(ZeroCrossings(frame), 79);
  for (int n = 0; n < 80; ++n) frame[n] = 32767;
  EXPECT_NEAR(FrameEnergy(frame), 2048 * std::log10(double(0x3FFFFFFF)), 40);
}

TEST(G729Tables, FormulaTablesEndWhereTheFormulasDo) {
  EXPECT_EQ(Tables::kLog2[0], 0);
  EXPECT_EQ(Tables::kLog2[32], 32767);
  EXPECT_EQ(Tables::kPow2[0], 16384);
  EXPECT_EQ(Tables::kPow2[32], 32767);
  EXPECT_EQ(Tables::kInvSqrt[48], 16384);
  EXPECT_EQ(Tables::kLog10x2048[0], 2466);
  EXPECT_EQ(Tables::kLog10x2048[16], 3083);
  EXPECT_EQ(Tables::kCos64[32], 0);
  EXPECT_EQ(Tables::kLpWindow[199] > 32000, true);
  for (int i = 1; i < 64; ++i) EXPECT_LT(Tables::kCos64[i + 1], Tables::kCos64[i]);
}

}  // namespace
}  // namespace G729
