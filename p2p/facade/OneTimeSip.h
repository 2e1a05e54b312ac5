// The one-time SIP INVITE of a call between users.
//
// A client behind a SIP-aware symmetric NAT sends one INVITE from the
// call's socket to the peer's public address, port 5060, before it probes
// the peer with test messages: the NAT then keeps a mapping for the call's
// port that the peer's probes can reach. Nobody answers it; only its shape
// matters to the NAT, which reads it as an ordinary SIP request with SDP.
#pragma once

#include <cstdint>
#include <string>

struct SOneTimeSip {
  uint32_t localAddress = 0;   // host order
  uint32_t localPort = 0;      // the call's port
  uint32_t peerAddress = 0;    // host order
  uint32_t transactionId = 0;  // the Call-ID
  uint32_t callId = 0;         // the CSeq number
  std::string userAgent;       // product name and version
};

// The request text, lines ended by "\r\n", the body's length in Content-Length.
std::string BuildOneTimeSipInvite(const SOneTimeSip& sip);
