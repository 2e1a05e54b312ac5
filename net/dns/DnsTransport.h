// What a framework DNS request and its transport share: the request's side
// of the transport (IDnsTransport), the transports' constants, and the
// framework services both use, which tests replace with their own.
//
// Guarded by the framework lock.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng {
class CFrameworkThreadPool;
}
namespace Zorv::Ng::Timers {
class CTimers;
}
namespace Zorv::Ng::Connections {
class CAsyncTcp64;
}

namespace Zorv::Ng::Dns::_Private {

// The request's side of its transport. A transport hands over exactly one
// outcome (unless the request lets it go first) and destroys itself after
// the call.
class IDnsTransport {
 public:
  // One complete answer message to the query.
  virtual void IDnsTransport_Received(const uint8_t* data, uint32_t length) = 0;
  // The transport gave up; the text says why.
  virtual void IDnsTransport_Failed(const std::string& text) = 0;

 protected:
  ~IDnsTransport() = default;
};

inline constexpr uint16_t kDnsPort = 53;
// How long a server has to answer.
inline constexpr uint32_t kServerTimeoutMs = 3000;

// The framework services the requests and transports use. Tests put in
// their own (a timer service on a fake clock, a pool, a TCP engine) before
// they start requests; nullptr: the framework's own.
struct SDnsServices {
  Timers::CTimers* timers = nullptr;
  CFrameworkThreadPool* pool = nullptr;
  Connections::CAsyncTcp64* tcp = nullptr;
};
void SetDnsServices(const SDnsServices& services);
Timers::CTimers& DnsTimers();
CFrameworkThreadPool& DnsThreadPool();
Connections::CAsyncTcp64& DnsTcpEngine();

}  // namespace Zorv::Ng::Dns::_Private
