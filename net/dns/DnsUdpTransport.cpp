#include "net/dns/DnsUdpTransport.h"

#include <arpa/inet.h>

#include "framework/trace/Trace.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsRequest.h"
#include "net/dns/DnsTransport.h"

namespace Zorv::Ng::Dns::_Private {

CDnsUdpTransport::CDnsUdpTransport(const std::vector<std::string>& servers, const uint8_t* query,
                                   uint32_t queryLength, IDnsTransport* requester)
    : requester_(requester), servers_(servers), query_(query, query + queryLength) {
  // The listener may come up inside Open (the reference is ours by then);
  // the first server is asked when it does. A listener that cannot be
  // opened leaves every server its time, as one that never answers would.
  if (!Connections::Udp::Open(Connections::Udp::kProtocolUdp, 0, this, udpReference_, 0, 0, 0, false)) {
    ZORV_TRACE("CDnsUdpTransport - no UDP listener could be opened");
  }
  // Without servers the timer hands over "Timeout" at once (after the
  // request's creation has returned).
  DnsTimers().StartTimer(this, this, servers_.empty() ? 0 : kServerTimeoutMs, true);
}

CDnsUdpTransport::~CDnsUdpTransport() {
  Connections::Udp::Close(udpReference_);
  DnsTimers().StopTimer(this);
}

void CDnsUdpTransport::IUdp_Up(uint32_t, uintptr_t, const char*, uint16_t localPort) {
  localPort_ = localPort;
  // Up again after a failure: the timer asks the next server.
  if (nextServer_ == 0 && !servers_.empty()) AskNext();
}

void CDnsUdpTransport::IUdp_Down(uint32_t, uintptr_t, const Connections::Udp::SUdpError& error) {
  // The listener sets itself up again; the timer moves on meanwhile.
  ZORV_TRACE("CDnsUdpTransport::IUdp_Down - %s", error.text.c_str());
}

void CDnsUdpTransport::ITimersExpiry(const void*) {
  DnsTimers().StartTimer(this, this, kServerTimeoutMs, true);
  AskNext();
}

void CDnsUdpTransport::AskNext() {
  if (nextServer_ >= servers_.size()) {
    IDnsTransport* requester = requester_;
    delete this;
    requester->IDnsTransport_Failed(kTextTimeout);
    return;
  }
  const std::string& server = servers_[nextServer_++];
  in_addr address{};
  if (inet_pton(AF_INET, server.c_str(), &address) == 1) asked_.push_back(address.s_addr);
  // A server that cannot be sent to only uses up its time.
  Connections::Udp::SendTo(udpReference_, server.c_str(), kDnsPort, query_.data(), static_cast<uint32_t>(query_.size()),
                           nullptr);
}

bool CDnsUdpTransport::WasAsked(const sockaddr_in& sender) const {
  if (ntohs(sender.sin_port) != kDnsPort) return false;
  for (uint32_t address : asked_) {
    if (address == sender.sin_addr.s_addr) return true;
  }
  return false;
}

void CDnsUdpTransport::IUdp_Data(uint32_t, uintptr_t, const sockaddr_in& sender, const uint8_t* data,
                                 uint32_t length) {
  if (!WasAsked(sender) || !IsAnswerTo(query_.data(), query_.size(), data, length)) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    ZORV_TRACE("CDnsUdpTransport::IUdp_Data - ignored %u bytes from %s:%u that do not answer our query", length,
               text, ntohs(sender.sin_port));
    return;
  }
  IDnsTransport* requester = requester_;
  // The request reads the answer and ends; the transport ends after it.
  requester->IDnsTransport_Received(data, length);
  delete this;
}

}  // namespace Zorv::Ng::Dns::_Private
