#include "voice/G711.h"

#include <gtest/gtest.h>
#include <spandsp.h>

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

TEST(G711, MatchesSpandspOverEveryInput) {
  int alawDifferences = 0;
  int ulawDifferences = 0;
  for (int sample = -32768; sample <= 32767; ++sample) {
    const auto value = static_cast<int16_t>(sample);
    alawDifferences += G711::LinearToAlaw(value) != linear_to_alaw(value);
    ulawDifferences += G711::LinearToUlaw(value) != linear_to_ulaw(value);
  }
  EXPECT_EQ(alawDifferences, 0);
  EXPECT_EQ(ulawDifferences, 0);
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
