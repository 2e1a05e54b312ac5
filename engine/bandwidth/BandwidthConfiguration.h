// The test parameters the bandwidth-test server sends on the configuration
// link: one text of "KEY=value" items separated by ";", keys compared
// without regard to letter case, a later item overriding an earlier one,
// unknown items ignored. A value is read like atoi: blanks skipped, an
// optional sign, the digits up to the first other character (none: 0).
//
//   SBandwidthConfiguration config = ParseBandwidthConfiguration("VERSION=2;CONNECTIONCOUNT=2;...");
//   if (!config.IsValid()) ...
//
// The server chooses sizes and counts, so each is bounded here: a value
// beyond its bound makes the configuration invalid rather than letting a
// server make the client allocate or send without end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Bandwidth {

struct SBandwidthConfiguration {
  // Bounds of the values the server chooses.
  static constexpr int64_t kMaxConnectionCount = 32;
  static constexpr int64_t kMaxMessageCount = 1'000'000;
  static constexpr int64_t kMaxMessageSize = 1 << 20;
  static constexpr int64_t kMaxBurstCount = 10'000;

  int64_t version = -1;
  int64_t connectionCount = 1;
  int64_t uploadCount = -1;
  int64_t downloadCount = -1;
  int64_t messageSize = -1;
  int64_t burstCount = -1;
  int64_t minOutstanding = -1;
  // The quality thresholds, passed on to the owner as they came (clamped to
  // 32 bits); -1 when absent.
  int32_t qUpload = -1;
  int32_t qDownload = -1;
  int32_t qDelay = -1;
  int32_t qLoss = -1;

  // Version 2 or later, at least one upload and one download message,
  // messages of more than 10 bytes, bursts and the outstanding mark above 2,
  // and none beyond its bound.
  bool IsValid() const;
  // The number of links the test runs on: the configuration link counts,
  // so fewer than one means one.
  int64_t LinkCount() const { return connectionCount < 1 ? 1 : connectionCount; }
};

SBandwidthConfiguration ParseBandwidthConfiguration(std::string_view text);

// The value of an item: atoi's reading, saturated at the 64-bit range.
int64_t ReadConfigurationNumber(std::string_view text);

}  // namespace Bandwidth
