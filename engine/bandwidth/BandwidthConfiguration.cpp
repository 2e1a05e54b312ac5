#include "engine/bandwidth/BandwidthConfiguration.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Bandwidth {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

int64_t ReadConfigurationNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

SBandwidthConfiguration ParseBandwidthConfiguration(std::string_view text) {
  SBandwidthConfiguration config;
  int64_t qUpload = -1, qDownload = -1, qDelay = -1, qLoss = -1;
  struct SKey {
    std::string_view key;
    int64_t* value;
  };
  const SKey keys[] = {
      {"VERSION=", &config.version},        {"CONNECTIONCOUNT=", &config.connectionCount},
      {"UPLOADCOUNT=", &config.uploadCount}, {"DOWNLOADCOUNT=", &config.downloadCount},
      {"MESSAGESIZE=", &config.messageSize}, {"BURSTCOUNT=", &config.burstCount},
      {"MINOUTSTANDING=", &config.minOutstanding}, {"Q UPLOAD=", &qUpload},
      {"Q DOWNLOAD=", &qDownload},          {"Q DELAY=", &qDelay},
      {"Q LOSS=", &qLoss},
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    for (const SKey& key : keys) {
      if (StartsWithNoCase(item, key.key)) *key.value = ReadConfigurationNumber(item.substr(key.key.size()));
    }
    start = end + 1;
  }
  config.qUpload = Clamp32(qUpload);
  config.qDownload = Clamp32(qDownload);
  config.qDelay = Clamp32(qDelay);
  config.qLoss = Clamp32(qLoss);
  return config;
}

bool SBandwidthConfiguration::IsValid() const {
  return version >= 2 && connectionCount <= kMaxConnectionCount && uploadCount >= 1 &&
         uploadCount <= kMaxMessageCount && downloadCount >= 1 && downloadCount <= kMaxMessageCount &&
         messageSize > 10 && messageSize <= kMaxMessageSize && burstCount > 2 && burstCount <= kMaxBurstCount &&
         minOutstanding > 2 && minOutstanding <= kMaxBurstCount;
}

}  // namespace Bandwidth
