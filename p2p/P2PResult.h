// The record the peer-to-peer classes hand to their owner, and the owner's
// interfaces. Results go out by value: the owner may keep them.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

enum EP2PResultCode : uint32_t {
  P2P_OK = 0,
  P2P_OK_SWITCH_SOCKET = 1,
  P2P_WAIT_FOR_RESULT = 2,
  P2P_ERROR = 3,
  P2P_INFO = 4,
  P2P_INFO_DONE = 5,
  P2P_HEARTBEAT_TIME = 6,
  P2P_HEARTBEAT_RESULT = 7,
  P2P_CLOSED = 8,
  P2P_NO_FREE_CALLID = 9,
  P2P_TIMEOUT = 10,
};

enum EP2PResultType : uint32_t {
  RT_CONNECTION = 0,
  RT_SAR = 1,
  RT_CALLSETUP = 2,
  RT_NAT = 3,
  RT_HEARTBEAT = 4,
};

// How the public port of a call's media socket is known.
enum EPublicPortInfoType : uint32_t {
  PublicPortKnown = 1,
  PublicPortUnknown = 2,
  PublicPortRange = 3,
};

namespace Zorv::P2P {

// One side's media endpoint, as call set-up exchanges it (68 bytes on the
// wire). Addresses and ports in host order. The legacy signalling has a
// record of the same name for its wire form; this one lives in a namespace
// of its own so that the two are different types to the linker, and the
// global name below serves the peer-to-peer code.
struct IEMediaInfoV2 {
  uint32_t eInternetConnectionType = 0;  // the NAT type
  uint32_t privateAddress = 0;
  uint32_t privatePort = 0;
  uint32_t publicAddress = 0;
  uint32_t publicPort = 0;
  uint32_t ePublicPortInfoType = 0;
  uint32_t uiNrOfPublicPorts = 0;
  int32_t iPublicPortStep = 0;
  uint32_t uiStreamId = 0;
  uint32_t validCodecs = 0;
  uint32_t codecs[5] = {};
  uint8_t encryption = 0;
  uint8_t bZorvCustom1 = 0;
  uint8_t bZorvCustom2 = 0;
  uint8_t bZorvCustom3 = 0;
  uint8_t bRtp = 0;
  uint8_t padding[3] = {};
  bool operator==(const IEMediaInfoV2&) const = default;
};
static_assert(sizeof(IEMediaInfoV2) == 68);

}  // namespace Zorv::P2P

using Zorv::P2P::IEMediaInfoV2;

struct P2PResult {
  uint32_t code = P2P_OK;
  uint32_t type = RT_NAT;
  // RT_NAT
  sockaddr_in publicAddress{};
  uint32_t natType = 0;
  int16_t prophecy = 0;
  std::string description;
  // RT_HEARTBEAT
  uint32_t heartbeatTime = 0;
  // RT_CALLSETUP
  uint32_t callId = 0;
  IEMediaInfoV2 mediaInfo;
  // RT_CONNECTION: the transport (0 UDP, 1 TCP) and the call id (64 the
  // connection server, -1 none); the description above.
  uint32_t connectionMethod = 0;
  int32_t sessionId = -1;
  // RT_SAR: the socket or link, the peer, the call id above, the reason.
  uint64_t socket = 0;
  sockaddr_in address{};
  uint32_t closeReason = 0;
};

const char* ResultCodeName(uint32_t code);
const char* ResultTypeName(uint32_t type);
// The NAT types 0 to 11.
const char* NatTypeName(uint32_t type);
const char* PublicPortInfoTypeName(uint32_t type);
// The transports 0 UDP, 1 TCP, 2 VTP.
const char* ConnectionMethodName(uint32_t method);
// A record for the trace: the code, the type and the body, one field a line.
std::string P2PResultToString(const P2PResult& result);

// The owner of the NAT and heartbeat detection: every result arrives here,
// with the framework lock held.
class IP2PResultSink {
 public:
  virtual void P2PResult_Signal(const P2PResult& result) = 0;

 protected:
  ~IP2PResultSink() = default;
};

// The call slots of the peer-to-peer facade, as the detection's per-call
// operations use them: a slot is claimed while a call owns it; the
// detection keeps the call's transaction id, media socket and its local port
// there. Called with the framework lock held.
class IP2PCallSlots {
 public:
  struct SCallSlot {
    bool claimed = false;
    bool inbound = false;  // the other side started the call
    uint32_t transactionId = 0;
    uint64_t listenLink = 0;  // the call's socket (the UDP layer's handle), 0 none
    uint16_t internalPort = 0;
    IEMediaInfoV2 mediaInfo;  // the other side's, for an inbound call
  };
  // Call ids 0 to 63; nullptr for others.
  virtual SCallSlot* CallSlot(int callId) = 0;

 protected:
  ~IP2PCallSlots() = default;
};

// The DNS service the detection finds its server with: `name` is completed
// with the domain given to Init ("%s.%s"); the answer, one of the addresses
// at random with the given port, comes later on another thread.
class IVStunDns {
 public:
  using Answer = void (*)(void* context, int error, const sockaddr_in& address);
  virtual bool Init(const std::string& domain, Answer answer, void* context) = 0;
  virtual bool GetRandomAddress(const std::string& name, uint16_t port) = 0;
  virtual void CancelAsyncSession() = 0;
  virtual void Exit() = 0;

 protected:
  ~IVStunDns() = default;
};
