#include "engine/bandwidth/BandwidthConfiguration.h"

#include <gtest/gtest.h>

namespace Bandwidth {
namespace {

constexpr const char* kGood =
    "VERSION=2;CONNECTIONCOUNT=2;UPLOADCOUNT=100;DOWNLOADCOUNT=100;MESSAGESIZE=1000;BURSTCOUNT=5;"
    "MINOUTSTANDING=3;Q UPLOAD=256;Q DOWNLOAD=512;Q DELAY=100;Q LOSS=2";

TEST(BandwidthConfiguration, ReadsEveryKeyAndJudgesValidity) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
    int64_t connections, uploads, messageSize;
    int32_t qUpload, qLoss;
  };
  const std::string good = kGood;
  const Case cases[] = {
      {"every key", good, true, 2, 100, 1000, 256, 2},
      {"keys in lower case", "version=2;connectioncount=2;uploadcount=100;downloadcount=100;messagesize=1000;"
                             "burstcount=5;minoutstanding=3;q upload=256;q download=512;q delay=100;q loss=2",
       true, 2, 100, 1000, 256, 2},
      {"no thresholds: -1", "VERSION=2;UPLOADCOUNT=100;DOWNLOADCOUNT=1;MESSAGESIZE=11;BURSTCOUNT=3;MINOUTSTANDING=3",
       true, 1, 100, 11, -1, -1},
      {"a later item overrides, unknown items and blanks", good + ";FOO=1;UPLOADCOUNT=  +7xyz;Q LOSS=-5", true, 2, 7,
       1000, 256, -5},
      {"a key without digits reads 0", good + ";Q UPLOAD=abc", true, 2, 100, 1000, 0, 2},
      {"version 1", good + ";VERSION=1", false, 2, 100, 1000, 256, 2},
      {"no version", "CONNECTIONCOUNT=2;UPLOADCOUNT=100;DOWNLOADCOUNT=100;MESSAGESIZE=1000;BURSTCOUNT=5;"
                     "MINOUTSTANDING=3", false, 2, 100, 1000, -1, -1},
      {"messages of 10 bytes", good + ";MESSAGESIZE=10", false, 2, 100, 10, 256, 2},
      {"messages beyond a mebibyte", good + ";MESSAGESIZE=1048577", false, 2, 100, 1048577, 256, 2},
      {"no upload", good + ";UPLOADCOUNT=0", false, 2, 0, 1000, 256, 2},
      {"a count beyond 32 bits", good + ";UPLOADCOUNT=5000000000", false, 2, 5000000000, 1000, 256, 2},
      {"a count beyond 64 bits saturates", good + ";DOWNLOADCOUNT=99999999999999999999999", false, 2, 100, 1000,
       256, 2},
      {"bursts of 2", good + ";BURSTCOUNT=2", false, 2, 100, 1000, 256, 2},
      {"outstanding mark of 2", good + ";MINOUTSTANDING=2", false, 2, 100, 1000, 256, 2},
      {"too many links", good + ";CONNECTIONCOUNT=33", false, 33, 100, 1000, 256, 2},
      {"no links at all still runs on one", good + ";CONNECTIONCOUNT=-4", true, -4, 100, 1000, 256, 2},
      {"a threshold beyond 32 bits is clamped", good + ";Q UPLOAD=9999999999", true, 2, 100, 1000, 2147483647, 2},
      {"an empty text", "", false, 1, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SBandwidthConfiguration config = ParseBandwidthConfiguration(c.text);
    EXPECT_EQ(config.IsValid(), c.valid);
    EXPECT_EQ(config.connectionCount, c.connections);
    EXPECT_EQ(config.uploadCount, c.uploads);
    EXPECT_EQ(config.messageSize, c.messageSize);
    EXPECT_EQ(config.qUpload, c.qUpload);
    EXPECT_EQ(config.qLoss, c.qLoss);
  }
  EXPECT_EQ(ParseBandwidthConfiguration("CONNECTIONCOUNT=0").LinkCount(), 1);
  EXPECT_EQ(ParseBandwidthConfiguration("CONNECTIONCOUNT=3").LinkCount(), 3);
}

}  // namespace
}  // namespace Bandwidth
