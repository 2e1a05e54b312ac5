/*
 * Starts an address lookup for the TCP engine: StartQuery wraps the requester and its context in a
 * heap object, which passes the outcome on and then deletes itself.
 */
#include "net/dns/DnsHostResolver.h"

#include "net/dns/Dns.h"

namespace Zorv::Ng::Dns {

namespace {

// One host name in flight: it hands the request's outcome on and goes.
class CHostQuery final : public IDns {
 public:
  CHostQuery(Connections::ITcpHostResolverResult* requester, uintptr_t context)
      : requester_(requester), context_(context) {}

  void IDns_Success(uint32_t, uint32_t, const std::vector<std::string>& results) override {
    requester_->IDns_Success(context_, results);
    // Comes last, because the call above still reads the members; nothing may touch the object
    // after it.
    delete this;
  }
  void IDns_Failed(uint32_t, uint32_t, const std::string& text, int32_t code) override {
    requester_->IDns_Failed(context_, text, static_cast<uint32_t>(code));
    delete this;
  }

 private:
  Connections::ITcpHostResolverResult* const requester_;
  const uintptr_t context_;
};

}  // namespace

CTcpHostResolver& CTcpHostResolver::GetInstance() {
  static CTcpHostResolver resolver;
  return resolver;
}

bool CTcpHostResolver::StartQuery(const std::string& host, Connections::ITcpHostResolverResult* requester,
                                  uintptr_t context) {
  if (!requester) return false;
  // Stays 0 unless the request is given a reference, and 0 is reported to the caller as not
  // started.
  uint32_t reference = 0;
  Dns::StartQuery(kTransportUdp, kTypeAddress, host, new CHostQuery(requester, context), 0, &reference);
  return reference != 0;
}

}  // namespace Zorv::Ng::Dns
