/*
 * Builds the request and judges a datagram against it; both functions work on their arguments
 * alone and keep nothing between calls. The eight bytes BuildRequest writes at offset 40 are the
 * ones CheckAnswer looks for at offset 24, so the caller must keep the request for as long as it
 * waits. CheckAnswer first settles whether the datagram is ours, and only then whether it is
 * usable.
 */
#include "net/SntpPacket.h"

#include <cstring>

namespace Sntp::_Private {

namespace {

constexpr uint8_t kClientRequestByte = 0x1B;  // leap indicator 0, version 3, mode 3
constexpr uint8_t kModeServer = 4;
constexpr uint8_t kLeapUnsynchronised = 3;
constexpr uint8_t kMaxStratum = 15;
constexpr size_t kStratumOffset = 1;
constexpr size_t kOriginateOffset = 24;
constexpr size_t kTransmitOffset = 40;
constexpr size_t kTimestampLength = 8;

}  // namespace

SSntpRequest BuildRequest(const CNtpTimestamp& now, uint32_t fraction) {
  SSntpRequest request;
  request.bytes[0] = kClientRequestByte;
  now.ToWire(request.bytes + kTransmitOffset, fraction);
  return request;
}

SAnswerCheck CheckAnswer(const SSntpRequest& request, uint32_t serverAddress, uint32_t senderAddress,
                         uint16_t senderPort, const uint8_t* data, size_t length) {
  SAnswerCheck check;
  if (senderAddress != serverAddress || senderPort != kNtpPort) {
    check.reason = "not from the server asked";
    return check;
  }
  if (length < kPacketLength) {
    check.reason = "too short to be an answer";
    return check;
  }
  // Needs the length check above: this reads bytes 24 to 31, and an accepted answer is read from
  // byte 40 on.
  if (std::memcmp(data + kOriginateOffset, request.bytes + kTransmitOffset, kTimestampLength) != 0) {
    check.reason = "its originate time is not our transmit time";
    return check;
  }
  // From here the datagram is ours, so a failing check leaves Refused standing and only the last
  // branch raises it to Accepted.
  check.verdict = EAnswer::Refused;
  const uint8_t leap = data[0] >> 6;
  const uint8_t mode = data[0] & 0x07;
  const uint8_t stratum = data[kStratumOffset];
  if (length > kMaxAnswerLength) {
    check.reason = "longer than an answer";
  } else if (mode != kModeServer) {
    check.reason = "not a server's answer";
  } else if (leap == kLeapUnsynchronised) {
    check.reason = "the server is not synchronised";
  } else if (stratum == 0 || stratum > kMaxStratum) {
    check.reason = "the server's stratum is not 1 to 15";
  } else {
    check.verdict = EAnswer::Accepted;
    check.reason = "accepted";
    check.serverTime = CNtpTimestamp::FromWire(data + kTransmitOffset);
  }
  return check;
}

}  // namespace Sntp::_Private
