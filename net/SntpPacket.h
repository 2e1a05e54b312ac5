// The SNTP request and the checks an answer must pass (RFC 4330).
//
// The request is 48 bytes: version 3, mode 3 (client), and our transmit
// time stamp: the current seconds, and a fraction from the system's secure
// random source, so that only the server we asked can echo it back.
//
// An answer is ours only when it comes from the server asked (port 123), is
// long enough to hold its time stamps, and carries our transmit time stamp
// as its originate time stamp: anything else is ignored, so a forged
// datagram cannot end the query. An answer that is ours but unusable (too
// long, not a server's answer, an unsynchronised server, a stratum outside
// 1-15) is refused, and the query fails.
//
// Free functions; no state shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/NtpTimestamp.h"

namespace Sntp::_Private {

inline constexpr size_t kPacketLength = 48;
// Room for a key identifier and an MD5 digest behind the packet.
inline constexpr size_t kMaxAnswerLength = 68;
inline constexpr uint16_t kNtpPort = 123;

struct SSntpRequest {
  uint8_t bytes[kPacketLength] = {};
};

// The request with `now` as transmit seconds and `fraction` below them.
SSntpRequest BuildRequest(const CNtpTimestamp& now, uint32_t fraction);

enum class EAnswer {
  Accepted,
  NotOurs,   // ignored: the query waits on
  Refused,   // ours but unusable: the query fails
};

struct SAnswerCheck {
  EAnswer verdict = EAnswer::NotOurs;
  const char* reason = "";   // for the trace
  CNtpTimestamp serverTime;  // the answer's transmit time, when accepted
};

// `serverAddress` and `senderAddress` are IPv4 addresses in network order,
// `senderPort` in host order.
SAnswerCheck CheckAnswer(const SSntpRequest& request, uint32_t serverAddress, uint32_t senderAddress,
                         uint16_t senderPort, const uint8_t* data, size_t length);

}  // namespace Sntp::_Private
