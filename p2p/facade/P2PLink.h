// IP2PLink: what the peer-to-peer facade needs of the connection object below
// it, which carries the bytes over UDP (with segmentation), TCP (directly or
// through a web proxy, one link per call to a gateway or relay) or not at
// all when VTP carries the signalling. IP2PLinkOwner is how the link hands
// every received byte and every result up.
//
// The production link wraps the process-wide connection object; tests give a
// recording fake or a link of their own.
//
// Threads: the owner's entries are called on socket and timer threads and
// take the framework lock themselves; the link's operations are called with
// that lock held.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "p2p/P2PResult.h"

class IP2PLinkSlots;

class CP2PDetection;

class IP2PLinkOwner {
 public:
  // A UDP datagram (transport 0), a TCP link message (transport 1) or a
  // message a segmentation layer completed (`reassembled` 1). `tag`: the
  // receiving socket's local port for UDP, 443 on a call's TCP link.
  virtual void P2PLink_Data(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length,
                            int reassembled, uint32_t transport) = 0;
  virtual void P2PLink_Result(const P2PResult& result) = 0;

 protected:
  ~IP2PLinkOwner() = default;
};

class IP2PLink {
 public:
  enum EConnectionType : uint32_t { kUdp = 0, kTcp = 1, kVtp = 2 };
  static constexpr int kConnectionServerId = 64;

  virtual ~IP2PLink() = default;

  // `slots`: the facade's call slots, which the link reads and writes.
  virtual bool Init(const std::string& domain, IP2PLinkOwner* owner, IP2PLinkSlots* slots,
                    uint32_t connectionType) = 0;
  virtual void Shutdown() = 0;
  virtual uint32_t GetConnectionType() = 0;
  virtual void SetConnectionType(uint32_t type) = 0;
  virtual bool SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName,
                                          const char* proxyUser, const char* proxyPassword) = 0;
  // To call `callId` 0 to 63 or the connection server (64); `receiver` is
  // the other side's call id, -1 or 64.
  virtual bool SendTo(int callId, const sockaddr_in& to, const uint8_t* bytes, uint32_t length, bool forcedUdp,
                      bool segmented, int receiver, std::string* error) = 0;
  // A segmented piece; the whole message comes back through P2PLink_Data.
  virtual void ReassembleData(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes,
                              uint32_t length, int callId, int receiver) = 0;
  virtual void CloseConnection(int callId, bool closeFlag) = 0;
  virtual bool DelListenSocket(uint64_t socket, bool closeFlag) = 0;
  virtual void ClaimPSTNCommunicationPath(int callId) = 0;
  virtual void ClearPSTNCommunicationPath(int callId) = 0;
  virtual void ClosePSTNCommunicationPath(int callId) = 0;
  // The TCP link to the connection server (0 none).
  virtual uint64_t GetTcpLinkHandle() = 0;
  // The UDP layer's main socket port; false when it has none.
  virtual bool GetLocalListeningPort(uint16_t& port) = 0;
  virtual void SetPreferredPort(int port) = 0;
  // Opens a fresh UDP socket for a call into `socket` (its port into `port`).
  virtual bool ClaimInternalSourcePort(uint64_t& socket, uint16_t& port, std::string& error) = 0;
  // The NAT and heartbeat detection; nullptr when there is none.
  virtual CP2PDetection* Detection() = 0;
};
