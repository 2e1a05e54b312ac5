// The SNTP client: one query asks one time server for the current time
// with a single SNTP request over UDP and reports the server's time, or a
// failure text, to its requester.
//
//   class CClock : public Sntp::ISntp { ... };
//   CFrameworkLock lock;
//   Sntp::Start(&clock, context, handle_);
//   ...  void CClock::ISntpSuccess(Sntp::SntpHandle, uint32_t, int64_t unixTime) { handle_ = nullptr; ... }
//
// The server is picked at random from the setting "TimeServers" (key
// "Sntp"; names or dotted addresses, separated by blanks, commas or
// semicolons); without it, from a built-in list of public pool names. A
// name is resolved by a framework DNS request. The whole query has 60
// seconds. Only an answer of the server asked that carries our transmit
// time stamp counts (SntpPacket.h); anything else is ignored.
//
// Threading: Start and Cancel are called with the framework lock held; the
// outcome arrives on a framework thread holding it, never inside Start.
// After ISntpSuccess or ISntpFailed the query is gone: the requester
// forgets its handle there and never cancels it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::TimersV2 {
class Timers;
}

namespace Sntp {

namespace _Private {
class CSntp;
// The timer service of the queries; tests put in one on a fake clock
// (nullptr: the framework's). With the framework lock held.
void SetSntpTimers(Zorv::Ng::TimersV2::Timers* timers);
}
using SntpHandle = _Private::CSntp*;

class ISntp {
 public:
  // The server's time in seconds since 1970-01-01 UTC.
  virtual void ISntpSuccess(SntpHandle query, uint32_t context, int64_t unixTime) = 0;
  virtual void ISntpFailed(SntpHandle query, uint32_t context, const std::string& text) = 0;

 protected:
  ~ISntp() = default;
};

inline constexpr const char* kTimeServersKey = "Sntp";
inline constexpr const char* kTimeServersValue = "TimeServers";

// Creates the query, stores it in `handle`, then starts it.
void Start(ISntp* requester, uint32_t context, SntpHandle& handle);
// Abandons the query without a callback and sets `handle` to null.
void Cancel(SntpHandle& handle);

// The time servers a query picks from: the setting, or the built-in list.
std::vector<std::string> TimeServers();

}  // namespace Sntp
