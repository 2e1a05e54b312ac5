#include "voice/G711.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "voice/TestSignals.h"

namespace {

TEST(G711, EveryCodeExpandsToItsDecisionLevelAndBack) {
  // The ordinary use: a code decodes to a level that encodes to the same code
  // (except mu-law's negative zero, which has no level of its own).
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(G711::LinearToAlaw(G711::AlawToLinear(static_cast<uint8_t>(code))), code) << code;
    if (code != 0x7F) {
      EXPECT_EQ(G711::LinearToUlaw(G711::UlawToLinear(static_cast<uint8_t>(code))), code) << code;
    }
  }
}

// ITU-T G.191's G.711 compressors and expanders, written out as its
// software tools state them: 16-bit samples carry A-law's 13 and mu-law's 14
// significant bits at the top; a negative sample's magnitude is its one's
// complement.
uint8_t G191AlawCompress(int16_t sample) {
  int ix = sample < 0 ? (~sample) >> 4 : sample >> 4;
  if (ix > 15) {
    int exponent = 1;
    while (ix > 16 + 15) {
      ix >>= 1;
      ++exponent;
    }
    ix -= 16;
    ix += exponent << 4;
  }
  if (sample >= 0) ix |= 0x80;
  return static_cast<uint8_t>(ix ^ 0x55);
}

uint8_t G191UlawCompress(int16_t sample) {
  int magnitude = (sample < 0 ? (~sample) >> 2 : sample >> 2) + 33;
  magnitude = std::min(magnitude, 0x1FFF);
  int segment = 1;
  for (int i = magnitude >> 6; i != 0; i >>= 1) ++segment;
  const int high = 8 - segment;
  const int low = 0x0F - ((magnitude >> segment) & 0x0F);
  int code = (high << 4) | low;
  if (sample >= 0) code |= 0x80;
  return static_cast<uint8_t>(code);
}

int16_t G191AlawExpand(uint8_t code) {
  const int ix = (code ^ 0x55) & 0x7F;
  const int exponent = ix >> 4;
  int mantissa = ix & 0x0F;
  if (exponent > 0) mantissa += 16;
  mantissa = (mantissa << 4) + 0x08;
  if (exponent > 1) mantissa <<= exponent - 1;
  return static_cast<int16_t>(code > 127 ? mantissa : -mantissa);
}

int16_t G191UlawExpand(uint8_t code) {
  const int sign = code < 0x80 ? -1 : 1;
  const int complement = ~code;
  const int exponent = (complement >> 4) & 0x07;
  const int step = 4 << (exponent + 1);
  const int mantissa = complement & 0x0F;
  return static_cast<int16_t>(sign * ((0x80 << exponent) + step * mantissa + step / 2 - 4 * 33));
}

TEST(G711, MatchesG191OverEveryInputAndCode) {
  int alawDifferences = 0;
  int ulawDifferences = 0;
  for (int sample = -32768; sample <= 32767; ++sample) {
    const auto value = static_cast<int16_t>(sample);
    alawDifferences += G711::LinearToAlaw(value) != G191AlawCompress(value);
    ulawDifferences += G711::LinearToUlaw(value) != G191UlawCompress(value);
  }
  EXPECT_EQ(alawDifferences, 0);
  EXPECT_EQ(ulawDifferences, 0);
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(G711::AlawToLinear(static_cast<uint8_t>(code)), G191AlawExpand(static_cast<uint8_t>(code))) << code;
    EXPECT_EQ(G711::UlawToLinear(static_cast<uint8_t>(code)), G191UlawExpand(static_cast<uint8_t>(code))) << code;
  }
}

// spandsp decodes as G.191 does and encodes A-law alike; its mu-law encoder
// takes a negative sample's plain magnitude, so it puts each of the 127
// negative decision levels between two codes one above G.191's: there, and
// only there, its code is the one G.191 gives the next sample below.
TEST(G711, MatchesSpandspExceptItsNegativeMuLawDecisionLevels) {
  int alawDifferences = 0;
  int ulawDifferences = 0;
  for (int sample = -32768; sample <= 32767; ++sample) {
    const auto value = static_cast<int16_t>(sample);
    alawDifferences += G711::LinearToAlaw(value) != linear_to_alaw(value);
    const uint8_t ours = G711::LinearToUlaw(value);
    const uint8_t theirs = linear_to_ulaw(value);
    if (ours == theirs) continue;
    ++ulawDifferences;
    ASSERT_GT(sample, -32768);
    ASSERT_LT(sample, 0);
    EXPECT_EQ(G711::LinearToUlaw(static_cast<int16_t>(sample - 1)), theirs) << sample;
  }
  EXPECT_EQ(alawDifferences, 0);
  EXPECT_EQ(ulawDifferences, 127);
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(G711::AlawToLinear(static_cast<uint8_t>(code)), alaw_to_linear(static_cast<uint8_t>(code))) << code;
    EXPECT_EQ(G711::UlawToLinear(static_cast<uint8_t>(code)), ulaw_to_linear(static_cast<uint8_t>(code))) << code;
  }
}

TEST(G711, SoxReadsOurCodeFilesAsWeDo) {
  struct Case {
    const char* name;
    const char* encoding;
    int16_t (*decode)(uint8_t);
  };
  const Case cases[] = {{"A-law", "a-law", G711::AlawToLinear}, {"mu-law", "u-law", G711::UlawToLinear}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zorv::Platform::CTestTempFolder folder;
    std::vector<uint8_t> codes(256);
    std::vector<int16_t> expected(256);
    for (int code = 0; code < 256; ++code) {
      codes[code] = static_cast<uint8_t>(code);
      expected[code] = c.decode(static_cast<uint8_t>(code));
    }
    const std::string in = folder.Path() + "/codes.raw";
    const std::string out = folder.Path() + "/linear.raw";
    TestSignals::WriteFile(in, codes.data(), codes.size());
    std::string output;
    ASSERT_TRUE(TestSignals::Run({"sox", "-t", "raw", "-r", "8000", "-c", "1", "-e", c.encoding, "-b", "8", in,
                                  "-t", "raw", "-e", "signed-integer", "-b", "16", out},
                                 &output))
        << output;
    EXPECT_EQ(TestSignals::ReadSamples(out), expected);
  }
}

}  // namespace
