// CProxySelect: which proxy of the service's proxy list connection control
// tries next. The list (from the last valid proxy-information response,
// kept in storage) is in the service's order of preference. Only its front
// part, the free area, may be used at will: it reaches one group past the
// timed start position, and going further needs the slow-down time (by
// default four hours) to have passed since the free area last moved; then
// it grows by one group. The timed start follows the group of the last
// proxy that worked. After an idle pause (two minutes by default) the
// search starts again at the top.
//
//   selector.Init(&configuration, &utcTime);
//   selector.Start();
//   if (selector.GetProxy(address, serviceName, wait)) ... connect ...
//   selector.ProxyAppearsUsable();
//
// Threads: no lock of its own; connection control calls it under the
// framework lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vtp/OsAdaptors.h"

namespace Zorv::Ng::Connections::Vtp {
class CPASClientMessage;
}

namespace Vtp {

class CProxySelect {
 public:
  static constexpr int32_t kDefaultGroupSize = 2;
  static constexpr int32_t kDefaultSlowDownSeconds = 14400;
  static constexpr int32_t kDefaultResetSearchSeconds = 120;
  static constexpr int32_t kMinResetSearchSeconds = 10;

  void Init(IOs_Configuration* configuration, IOs_UtcTime* utcTime);
  // Re-reads the stored list and options.
  void Start();
  // True: the out texts name the proxy to try. False with `wait`: the free
  // area is used up and the slow-down time has not passed. False without:
  // nothing to offer (empty or exhausted list).
  bool GetProxy(std::string& address, std::string& serviceName, bool& wait);
  // A response stored a list, a server or an option: re-read, and restart
  // the search when the list changed.
  void ProxyListUpdated();
  // The proxy last handed out works: the timed start follows its group.
  void ProxyAppearsUsable();
  void ProxySearchReset();
  // When the proxy in use lies beyond the first group, the first group's
  // proxies go into the request as failed ones.
  void AddFailedProxiesToMessageIfNeeded(Zorv::Ng::Connections::Vtp::CPASClientMessage& message);
  void ReadAndCompare(bool resetOnChange);

  // For tests.
  int32_t Selector() const { return selector_; }
  int32_t TimedStartPos() const { return timedStartPos_; }
  uint32_t TimedStartTime() const { return timedStartTime_; }
  int32_t GroupSize() const { return groupSize_; }
  int32_t SlowDownSeconds() const { return slowDownSeconds_; }
  int32_t ResetSearchSeconds() const { return resetSearchSeconds_; }
  int32_t LastUsablePosition() const { return lastUsablePosition_; }
  const std::vector<SProxyAddress>& ProxyList() const { return proxyList_; }

 private:
  uint32_t Now() const;
  void StoreTimedStart(uint32_t time, int32_t position);
  // A stored option as a number (leading blanks, sign, digits); `fallback`
  // when it is not stored.
  int32_t OptionNumber(const char* name, int32_t fallback) const;

  int32_t selector_ = 0;
  int32_t lastUsablePosition_ = 0;
  int32_t timedStartPos_ = 0;
  uint32_t timedStartTime_ = 0;
  uint32_t lastSelectTime_ = 0;
  int32_t slowDownSeconds_ = kDefaultSlowDownSeconds;
  int32_t groupSize_ = kDefaultGroupSize;
  int32_t resetSearchSeconds_ = kDefaultResetSearchSeconds;
  IOs_Configuration* configuration_ = nullptr;
  IOs_UtcTime* utcTime_ = nullptr;
  std::vector<SProxyAddress> proxyList_;
};

}  // namespace Vtp
