// CGatewayMediaStandIn: a stand-in for a PSTN gateway or the service's relay
// as a client's media reaches it.
//
// It is told the framing a call uses (the slot's kind and the media
// encapsulation flags of the description it was given) and reads every
// media datagram with a parser of its own: the path id on a relay's TCP
// path, the channel byte, the vocoder byte, the stream id, the gateway
// address a proxy forwards by, the RTP header, the sequence number and the
// payload. It records what it read; the first datagram it can read (a keep-alive
// too) is answered with one media datagram in the framing the client reads.
//
//   CGatewayMediaStandIn gateway;
//   gateway.Start("127.4.5.6", SGatewayFraming{EGatewayPath::kPstn, EEncapsulation::kRtp});
//   ... the client sends media to gateway.Address() ...
//   std::vector<SMediaRecord> seen = gateway.Records();
//
// Frames of a relay's TCP path come from elsewhere (the connection-server
// stand-in's path links): Parse reads one of them the same way.
//
// Threads: one thread serves the UDP socket; every operation takes the
// stand-in's lock and is safe from any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::ConnServer {

enum class EGatewayPath {
  kPstn,            // a PSTN gateway
  kPstnViaProxy,    // a PSTN gateway behind a relay that forwards by the address in front
  kPeerDirect,      // the other client, directly
  kPeerRelayedUdp,  // the relay, over UDP
  kPeerRelayedTcp,  // the relay, on a call's TCP path
};

enum class EEncapsulation {
  kCustom2,  // the service's compact framing with a vocoder byte
  kRtp,      // RTP (between users: the channel byte in place of the first byte)
  kOther,    // the plain framing: sequence and payload behind a short prefix
};

struct SGatewayFraming {
  EGatewayPath path = EGatewayPath::kPstn;
  EEncapsulation encapsulation = EEncapsulation::kRtp;
};

// What the stand-in read from one datagram; -1 for a field its framing has not.
struct SMediaRecord {
  uint32_t length = 0;          // the whole datagram
  uint32_t headerLength = 0;
  int32_t pathId = -1;
  int32_t channel = -1;
  int32_t vocoder = -1;
  int32_t streamId = -1;
  int64_t forwardAddress = -1;  // in front of a frame to a gateway behind a proxy (host order)
  int32_t forwardPort = -1;
  int32_t payloadType = -1;
  int32_t sequence = -1;
  int64_t timestamp = -1;
  int64_t ssrc = -1;
  std::vector<uint8_t> payload;
  bool valid = false;           // long enough for its header
  sockaddr_in from{};
};

class CGatewayMediaStandIn {
 public:
  CGatewayMediaStandIn();
  ~CGatewayMediaStandIn();
  CGatewayMediaStandIn(const CGatewayMediaStandIn&) = delete;
  CGatewayMediaStandIn& operator=(const CGatewayMediaStandIn&) = delete;

  // A UDP socket on a free port of `address`.
  bool Start(const std::string& address, const SGatewayFraming& framing, std::string* error = nullptr);
  void Stop();
  sockaddr_in Address() const;
  void SetFraming(const SGatewayFraming& framing);

  static SMediaRecord Parse(const SGatewayFraming& framing, const uint8_t* bytes, uint32_t length);
  // The one datagram that answers: first byte (the client's channel byte),
  // then the framing the client reads for this encapsulation.
  static std::vector<uint8_t> Answer(EEncapsulation encapsulation, uint8_t firstByte, uint16_t sequence,
                                     const std::vector<uint8_t>& payload);

  // Which first byte the answer carries (default 0x40: media for call 0).
  void SetAnswerFirstByte(uint8_t byte);
  std::vector<SMediaRecord> Records() const;
  bool Answered() const;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::ConnServer
