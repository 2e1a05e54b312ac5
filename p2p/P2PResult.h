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
};

const char* ResultCodeName(uint32_t code);
const char* ResultTypeName(uint32_t type);
// The NAT types 0 to 11.
const char* NatTypeName(uint32_t type);

// The owner of the NAT and heartbeat detection: every result arrives here,
// with the framework lock held.
class IP2PResultSink {
 public:
  virtual void P2PResult_Signal(const P2PResult& result) = 0;

 protected:
  ~IP2PResultSink() = default;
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
