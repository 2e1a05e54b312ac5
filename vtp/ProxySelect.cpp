/*
 * Hands out proxies from the stored list one at a time and slows down a search that runs deep into
 * it. A search moves freely up to one group past a saved start; going further needs a waiting time
 * to have passed, and then the start moves on by a group. Word that a proxy works moves the start
 * to that proxy's group and sends the next search back to the top. The start and its time are kept
 * in the configuration, and Init, which must come first, reads them back.
 */
#include "vtp/ProxySelect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "vtp/PASClientMessage.h"
#include "vtp/VtpTrace.h"

namespace Vtp {
namespace {

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

// Leading white space, an optional sign, the decimal digits up to the first
// other character; 0 without digits. Saturates instead of overflowing.
int32_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

uint32_t CProxySelect::Now() const { return utcTime_ ? utcTime_->IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970() : 0; }

void CProxySelect::StoreTimedStart(uint32_t time, int32_t position) {
  if (configuration_) configuration_->IOs_Configuration_SetTimedStartPosition(time, position);
}

// The fallback covers only a missing option. One that is present but holds no number, such as
// "abc", gives 0, which ReadAndCompare then has to judge.
int32_t CProxySelect::OptionNumber(const char* name, int32_t fallback) const {
  std::string value;
  if (!configuration_ || !configuration_->IOs_Configuration_GetOption(name, value)) return fallback;
  return LeadingNumber(value);
}

void CProxySelect::Init(IOs_Configuration* configuration, IOs_UtcTime* utcTime) {
  CVtpTraceOperation trace("Vtp::CProxySelect::Init");
  configuration_ = configuration;
  utcTime_ = utcTime;
  selector_ = 0;
  lastUsablePosition_ = 0;
  lastSelectTime_ = Now();
  uint32_t time = 0;
  int32_t position = 0;
  if (configuration_ && configuration_->IOs_Configuration_GetTimedStartPosition(time, position)) {
    timedStartTime_ = time;
    timedStartPos_ = position;
  } else {
    timedStartPos_ = 0;
    timedStartTime_ = Now();
    StoreTimedStart(timedStartTime_, timedStartPos_);
  }
  // No reset here: on the first load a non-empty list differs from the empty one held so far, and
  // a reset would wipe the start restored above.
  ReadAndCompare(false);
}

void CProxySelect::Start() {
  CVtpTraceOperation trace("Vtp::CProxySelect::Start");
  ReadAndCompare(false);
}

void CProxySelect::ProxyListUpdated() {
  CVtpTraceOperation trace("Vtp::CProxySelect::ProxyListUpdated");
  ReadAndCompare(true);
}

void CProxySelect::ProxySearchReset() {
  CVtpTraceOperation trace("Vtp::CProxySelect::ProxySearchReset");
  // Only the search goes back to the top. The saved start and its time stay, so a reset does not
  // open up positions still held back by the waiting time.
  selector_ = 0;
}

void CProxySelect::ReadAndCompare(bool resetOnChange) {
  CVtpTraceOperation trace("Vtp::CProxySelect::ReadAndCompare");
  std::vector<SProxyAddress> stored;
  if (configuration_) configuration_->IOs_Configuration_GetProxyList(stored);
  // An empty stored list does not count as a change either: the list in use is kept.
  const bool unchanged = !stored.empty() && stored == proxyList_;
  if (!unchanged && !stored.empty()) {
    if (resetOnChange) {
      selector_ = 0;
      timedStartPos_ = 0;
      StoreTimedStart(Now(), 0);
      Trace().Trace("Reset timed startpos to pos 0. NewTotalProxies=%u", static_cast<unsigned>(stored.size()));
    }
    proxyList_ = std::move(stored);
  }
  groupSize_ = OptionNumber("Proxy_GroupSize", kDefaultGroupSize);
  // The group walk needs a group of at least one; a service that sends
  // less gets the default rather than a search that cannot advance.
  if (groupSize_ < 1) {
    Trace().Trace("Group size %d is not usable, using %d", groupSize_, kDefaultGroupSize);
    groupSize_ = kDefaultGroupSize;
  }
  slowDownSeconds_ = OptionNumber("Proxy_SlowDownTimeSeconds", kDefaultSlowDownSeconds);
  resetSearchSeconds_ = OptionNumber("Proxy_ResetSearchPositionTimeoutSeconds", kDefaultResetSearchSeconds);
  if (resetSearchSeconds_ < kMinResetSearchSeconds) resetSearchSeconds_ = kMinResetSearchSeconds;
}

bool CProxySelect::GetProxy(std::string& address, std::string& serviceName, bool& wait) {
  CVtpTraceOperation trace("Vtp::CProxySelect::GetProxy");
  wait = false;
  const int32_t count = static_cast<int32_t>(proxyList_.size());
  if (count == 0) {
    Trace().Trace("The proxylist is empty:%d", 0);
    return false;
  }
  const uint32_t now = Now();
  // A longer pause than this since the last request ends the search, and the next begins at
  // position 0. Exactly at the limit the search still goes on.
  if (now > lastSelectTime_ + static_cast<uint32_t>(resetSearchSeconds_)) selector_ = 0;
  lastSelectTime_ = now;
  if (selector_ >= count) {
    Trace().Trace("No proxy selected because we are at the end of the list:%d,%u", selector_,
                  static_cast<unsigned>(count));
    return false;
  }
  address = proxyList_[selector_].address;
  serviceName = proxyList_[selector_].serviceName;
  Trace().Trace("Selected Proxy [%s] with servicename [%s]", address.c_str(), serviceName.c_str());
  // From here selector_ is the index of the next proxy; ProxyAppearsUsable subtracts 1 to get back
  // to the one handed out.
  ++selector_;
  // Both come from storage and the service: summed in 64 bits.
  const int64_t freeAreaEnd = int64_t{timedStartPos_} + groupSize_;
  // With start 0 and groups of 5, selector_ may reach 5, so positions 0 to 4 are free. The sixth
  // pick makes it 6 and meets the waiting time; once that has passed, the start becomes 5 and
  // picks run freely until selector_ is 10.
  if (selector_ <= freeAreaEnd) {
    Trace().Trace("Selector %d is lower or equal than TimedStartPos+groupsize %lld", selector_,
                  static_cast<long long>(freeAreaEnd));
    return true;
  }
  // The signed difference copes with a clock that was set back: with now at 1000 and a start time
  // of 1010 it is -10, so the wait still holds.
  const int32_t elapsed = static_cast<int32_t>(now - timedStartTime_);
  if (elapsed < slowDownSeconds_) {
    Trace().Trace("Reached TimedStartPos but we have to wait to enter this area [Elapsed:%d seconds Waittime:%d "
                  "seconds]",
                  elapsed, slowDownSeconds_);
    wait = true;
    selector_ = 0;
    return false;
  }
  timedStartTime_ = now;
  timedStartPos_ = static_cast<int32_t>(std::min<int64_t>(freeAreaEnd, count));
  StoreTimedStart(timedStartTime_, timedStartPos_);
  Trace().Trace("Wait time has elapsed, next wait time is as at position %d", timedStartPos_);
  if (selector_ >= count) {
    Trace().Trace("We are at the end of proxylist and none of them appears working:%d", selector_);
    return false;
  }
  return true;
}

void CProxySelect::ProxyAppearsUsable() {
  CVtpTraceOperation trace("Vtp::CProxySelect::ProxyAppearsUsable");
  // Relies on selector_ still standing just past the proxy in use. After a reset this gives -1,
  // which matches no group, so the start stays as it was.
  const int32_t used = selector_ - 1;
  lastUsablePosition_ = used;
  const int32_t count = static_cast<int32_t>(proxyList_.size());
  // With groups of 5, position 7 fails for start 0 (7 > 5) and matches start 5, so 5 is saved. A
  // step below 1 would keep the loop from ending; ReadAndCompare rules that out. The 64-bit start
  // leaves room for a very large group size.
  for (int64_t start = 0; start < count; start += groupSize_) {
    if (start <= used && used <= start + groupSize_) {
      timedStartPos_ = static_cast<int32_t>(start);
      timedStartTime_ = Now();
      Trace().Trace("Found timedstartpos to save is %d", timedStartPos_);
      break;
    }
  }
  selector_ = 0;
  StoreTimedStart(timedStartTime_, timedStartPos_);
}

void CProxySelect::AddFailedProxiesToMessageIfNeeded(Zorv::Ng::Connections::Vtp::CPASClientMessage& message) {
  CVtpTraceOperation trace("Vtp::CProxySelect::AddFailedProxiesToMessageIfNeeded");
  // Only a success beyond the first group is worth a report: with groups of 5 and a last usable
  // position of 7, entries 0 to 4 go into the message as failed; with position 3 nothing is added.
  if (lastUsablePosition_ < groupSize_) return;
  // The list may have been replaced by a shorter one since: never past its end.
  const int32_t count = std::min(groupSize_, static_cast<int32_t>(proxyList_.size()));
  for (int32_t i = 0; i < count; ++i) {
    auto& element = message.m_aProxyFailedInfo.GetElement(static_cast<uint32_t>(i));
    element.Address.Set(proxyList_[i].address);
    element.ServiceName.Set(proxyList_[i].serviceName);
  }
}

}  // namespace Vtp
