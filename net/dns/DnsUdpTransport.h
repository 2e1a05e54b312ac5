// The UDP transport of a framework DNS request: it asks the request's
// servers one after the other on port 53, each with 3 seconds to answer,
// through one framework UDP listener on a port of the system's choice, and
// hands the first answer to the request, or "Timeout" when none came.
//
// Only an answer to the query it sent counts: from a server it asked, from
// port 53, with the query's id and question (IsAnswerTo). Anything else is
// ignored, so a forged datagram can neither end nor mislead the request.
//
// Owned by its request until it hands over an outcome; then it destroys
// itself. Guarded by the framework lock (every callback arrives with it).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/timers/Timers.h"
#include "net/dns/DnsTransport.h"
#include "net/udp/Udp.h"

namespace Zorv::Ng::Dns::_Private {

class IDnsTransport;

inline constexpr const char* kTextTimeout = "Timeout";

class CDnsUdpTransport final : public Connections::Udp::IUdp, public Timers::ITimers {
 public:
  CDnsUdpTransport(const std::vector<std::string>& servers, const uint8_t* query, uint32_t queryLength,
                   IDnsTransport* requester);
  // Closes the listener and stops the timer; the request calls it when it
  // no longer wants an answer.
  ~CDnsUdpTransport();
  CDnsUdpTransport(const CDnsUdpTransport&) = delete;
  CDnsUdpTransport& operator=(const CDnsUdpTransport&) = delete;

  void IUdp_Up(uint32_t reference, uintptr_t context, const char* localAddress, uint16_t localPort) override;
  void IUdp_Down(uint32_t reference, uintptr_t context, const Connections::Udp::SUdpError& error) override;
  void IUdp_Data(uint32_t reference, uintptr_t context, const sockaddr_in& sender, const uint8_t* data,
                 uint32_t length) override;
  void ITimersExpiry(const void* key) override;

 private:
  // Sends to the next server, or hands over "Timeout" when all were asked.
  void AskNext();
  bool WasAsked(const sockaddr_in& sender) const;

  IDnsTransport* const requester_;
  const std::vector<std::string> servers_;
  uint32_t nextServer_ = 0;
  const std::vector<uint8_t> query_;
  uint32_t udpReference_ = 0;
  uint16_t localPort_ = 0;
  // The servers asked so far, as addresses in network order.
  std::vector<uint32_t> asked_;
};

}  // namespace Zorv::Ng::Dns::_Private
