// The connection-server link and the byte carrier of the peer-to-peer layer.
//
// CP2PConnection reaches the service's connection server in one of three
// ways, the connection type: 0 over UDP with segmentation and
// retransmission (the UDP layer CP2PUdp), 1 over a TCP link (direct, or
// through the system's web proxy with HTTP CONNECT after the first direct
// failure), 2 not at all (VTP carries the signalling; the facade uses the
// VTP connection-server session then). It also carries the calls' traffic:
// UDP datagrams to peers and gateways and, with type 1, one TCP link per
// call to the gateway or relay (port 443) with a segmentation layer of its
// own, every frame led by the 3-byte call prefix (relay path id big-endian,
// the remote call index). It starts and stops the NAT detection, turns
// socket, segmentation and proxy events into P2PResults for its owner (the
// facade) and hands every received datagram or link message to the owner's
// data callback with the sender's address and the kind of socket it came on.
//
//   CP2PConnection& link = CP2PConnection::GetInstance();
//   link.SetSlots(&facadeSlots);
//   link.Init("example.net", &facade, &OnData, &OnResult, CP2PConnection::kUdp);
//   link.SetConnectionType(CP2PConnection::kTcp);
//   link.SetConnectionServerAddress(server, "anna", nullptr, nullptr);
//   link.SendTo(CP2PConnection::kConnectionServerId, server, bytes, n, false, true, 64, &error);
//
// Threading: no thread of its own. The facade calls every operation with
// the framework lock held; the UDP layer's and the TCP engine's socket
// threads, the proxy detection's thread and the link's timer thread take
// that lock before they touch the object or call the owner, so both
// callbacks always run with the framework lock held.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/proxy/ProxyDetect.h"
#include "p2p/P2PResult.h"

class CP2PUdp;
class CP2PDetection;

namespace Zorv::Platform {
class IClock;
}
namespace Zorv::Ng::TimersV2 {
class Timers;
}
namespace Zorv::P2P {
class INetworkInfo;
}

// What the link reads and writes in one call slot of the facade. The
// facade's own slot record derives from it, so one record serves the NAT
// detection (IP2PCallSlots) and the link. Guarded by the framework lock.
struct SP2PLinkSlot : IP2PCallSlots::SCallSlot {
  bool isP2P = false;        // a call between users
  bool connected = false;    // remoteAddress is valid and traffic goes there
  sockaddr_in remoteAddress{};
  uint32_t transport = 0;    // how the peer was reached: 0 UDP, 1 TCP
  int32_t remoteCallIndex = -1;
  uint64_t pathLink = 0;     // the call's TCP link (0 none)
  bool pathConnected = false;
  uint8_t relayDescriptor[4] = {};  // bytes 2 and 3: the relay path id, host order
  bool sarReset = false;     // the TCP segmentation's connection-reset flag, sent with the next segment

  uint16_t RelayPathId() const;
  // Back to a free slot's values.
  void ResetLink() { *this = SP2PLinkSlot{}; }
};

// The facade's slots as the link sees them: call ids 0 to 63, nullptr for
// any other id. Called with the framework lock held.
class IP2PLinkSlots {
 public:
  virtual SP2PLinkSlot* LinkSlot(int callId) = 0;

 protected:
  ~IP2PLinkSlots() = default;
};

class CP2PConnection final : public IProxyDetect, public IP2PResultSink {
 public:
  enum EConnectionType : uint32_t { kUdp = 0, kTcp = 1, kVtp = 2 };
  // Where a received datagram or message came in.
  enum ESocketKind : uint32_t {
    kUdpMainSocket = 0,   // the UDP layer's main socket (connection server, peers, gateways)
    kUdpOtherSocket = 1,  // a call's own socket or one of the NAT detection's
    kTcpServerLink = 2,   // the TCP link to the connection server
    kTcpCallLink = 3,     // a call's TCP link (gateway or relay)
  };

  static constexpr int kConnectionServerId = 64;
  static constexpr int kCallIds = 64;
  // Port of a call's TCP path and of the connection server through a proxy;
  // also the link tag of the data of a call's TCP path.
  static constexpr uint16_t kPathPort = 443;
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  // The UDP layer's segmentation.
  static constexpr uint32_t kUdpDatagram = 534, kUdpRetransmitMs = 4000, kUdpRetries = 4, kUdpOutstanding = 100;
  // The calls' TCP segmentation: 3 bytes of call prefix in front.
  static constexpr uint32_t kTcpDatagram = 534, kTcpRetransmitMs = 5000, kTcpRetries = 5, kTcpOutstanding = 200;
  static constexpr uint32_t kTcpPrefix = 3;
  static constexpr uint32_t kTcpTimerMs = 1000;

  // A received datagram (transport 0) or link message (transport 1), or a
  // message a segmentation layer completed (reassembled 1). `link`: the UDP
  // socket or the TCP link; `tag`: the receiving UDP socket's local port,
  // 443 for a call's TCP link; `from`: the sender (for TCP the link's
  // remote address). Valid during the call only.
  using DataCallback = void (*)(void* owner, CP2PConnection* connection, uint64_t link, int tag,
                                const sockaddr_in& from, const uint8_t* data, uint32_t length, int reassembled,
                                uint32_t transport, ESocketKind kind);
  using ResultCallback = void (*)(void* owner, CP2PConnection* connection, P2PResult result);

  // Outside services, for tests; each nullptr means the production one.
  struct SEnvironment {
    Zorv::Platform::IClock* clock = nullptr;            // the segmentation layers and the timer thread
    Zorv::Ng::TimersV2::Timers* udpTimers = nullptr;    // the UDP layer's timer service
    Zorv::P2P::INetworkInfo* network = nullptr;         // this machine's addresses
    CP2PDetection* detection = nullptr;                 // the NAT detection (nullptr: the process-wide one)
  };

  static CP2PConnection& GetInstance();
  CP2PConnection();
  explicit CP2PConnection(const SEnvironment& environment);
  ~CP2PConnection();
  CP2PConnection(const CP2PConnection&) = delete;
  CP2PConnection& operator=(const CP2PConnection&) = delete;

  // The facade's slots; set before Init.
  void SetSlots(IP2PLinkSlots* slots);

  bool Init(const std::string& brandDomain, void* owner, DataCallback data, ResultCallback result,
            uint32_t connectionType);
  void Shutdown();
  bool IsInitialized() const;

  uint32_t GetConnectionType() const;
  void SetConnectionType(uint32_t connectionType);
  void IncreaseConnectSequenceNumber();
  uint32_t ConnectSequenceNumber() const;

  // Type 0: claims the main UDP socket and starts the NAT detection; type 1:
  // (re)connects the TCP link directly; type 2: nothing. Proxy user and
  // password: nullptr keeps the stored ones.
  bool SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName, const char* proxyUser,
                                  const char* proxyPassword);
  // True with the proxy's address when the link runs through a proxy.
  bool IsUsingProxy(sockaddr_in* proxy) const;
  // The TCP link to the connection server (0 none).
  uint64_t GetTcpLinkHandle() const;
  bool IsServerLinkConnected() const;
  void ReleaseSourcePort();
  bool DelListenSocket(uint64_t socket, uint32_t* errorCode, uint32_t* systemError, bool closeFlag);

  // Call id 0 to 63, or 64 for the connection server. `receiver`: the other
  // side's call id, -1 or 64. `error` (may be nullptr) gets the failure's text.
  bool SendTo(int callId, const sockaddr_in& to, const void* data, uint32_t length, bool forcedUdp,
              bool segmented, int receiver, std::string* error);
  // Hands a segmented datagram or link message back to the segmentation
  // layer of its transport; the completed message comes back through the
  // data callback with reassembled 1.
  void ReassembleData(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* data, uint32_t length,
                      int callId, int receiver);
  void CloseConnection(int callId, bool closeFlag);

  // A PSTN call's TCP path (type 1 only): to port 443 of the slot's remote
  // address.
  void ClaimPSTNCommunicationPath(int callId);
  void ClearPSTNCommunicationPath(int callId);
  void ClosePSTNCommunicationPath(int callId);

  CP2PUdp& Udp();
  CP2PDetection& Detection();

  // IProxyDetect: the results of the proxy detection.
  void IProxyDetectSuccess(_Private::CProxyDetectPriv* detector, uint32_t requesterData,
                           const sockaddr_in* address) override;
  void IProxyDetectFailed(_Private::CProxyDetectPriv* detector, uint32_t requesterData, const char* text) override;
  // IP2PResultSink: the NAT detection's results, forwarded unchanged.
  void P2PResult_Signal(const P2PResult& result) override;

  // For tests: whether a proxy detection runs, how many were started, and
  // runs the TCP retransmission cycle as the timer does.
  bool IsProxyDetectionRunning() const;
  uint32_t ProxyDetectionsStarted() const;
  void RunTcpRetransmitCycle();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};
