// How the TCP engine turns a host name into addresses: the framework's DNS
// requests live in a layer above the engine (net/dns), which plugs a
// resolver in with CAsyncTcp64::SetHostResolver when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Connections {

// The requester's side: called once per query, on a framework thread with
// the framework lock held.
class ITcpHostResolverResult {
 public:
  // The addresses as dotted IPv4 texts; empty when the name has none.
  virtual void IDns_Success(uintptr_t context, const std::vector<std::string>& addresses) = 0;
  virtual void IDns_Failed(uintptr_t context, const std::string& text, uint32_t code) = 0;

 protected:
  ~ITcpHostResolverResult() = default;
};

class ITcpHostResolver {
 public:
  // Starts resolving `host` (IPv4 addresses); the answer goes to
  // `requester` with `context` later, never from inside this call. False
  // when no query could be started (nothing is reported then).
  virtual bool StartQuery(const std::string& host, ITcpHostResolverResult* requester, uintptr_t context) = 0;

 protected:
  ~ITcpHostResolver() = default;
};

}  // namespace Zorv::Ng::Connections
