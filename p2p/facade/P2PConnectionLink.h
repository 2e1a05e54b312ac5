// CP2PConnectionLink: the facade's link on the process's connection object
// (CP2PConnection): every operation goes to it, and its data and results
// come back to the facade.
//
//   CP2PConnectionLink link(CP2PConnection::GetInstance());
//   CP2PInterface facade(&link);
//
// Threads: as the connection object's; no state of its own besides the owner.
#pragma once

#include "p2p/P2PConnection.h"
#include "p2p/facade/P2PLink.h"

// The connection is held by reference and not owned: it has to outlive the link, and a change made
// through the link shows to everyone else who uses that connection.
class CP2PConnectionLink final : public IP2PLink {
 public:
  explicit CP2PConnectionLink(CP2PConnection& connection) : connection_(connection) {}

  bool Init(const std::string& domain, IP2PLinkOwner* owner, IP2PLinkSlots* slots, uint32_t connectionType) override;
  // Only the connection is shut down. owner_ stays set, so a callback that still arrives goes to
  // the owner, which must therefore outlive the last one.
  void Shutdown() override { connection_.Shutdown(); }
  uint32_t GetConnectionType() override { return connection_.GetConnectionType(); }
  void SetConnectionType(uint32_t type) override { connection_.SetConnectionType(type); }
  bool SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName, const char* proxyUser,
                                  const char* proxyPassword) override {
    return connection_.SetConnectionServerAddress(address, userName, proxyUser, proxyPassword);
  }
  bool SendTo(int callId, const sockaddr_in& to, const uint8_t* bytes, uint32_t length, bool forcedUdp, bool segmented,
              int receiver, std::string* error) override {
    return connection_.SendTo(callId, to, bytes, length, forcedUdp, segmented, receiver, error);
  }
  void ReassembleData(uint64_t link, int tag, const sockaddr_in& from, const uint8_t* bytes, uint32_t length,
                      int callId, int receiver) override {
    connection_.ReassembleData(link, tag, from, bytes, length, callId, receiver);
  }
  void CloseConnection(int callId, bool closeFlag) override { connection_.CloseConnection(callId, closeFlag); }
  bool DelListenSocket(uint64_t socket, bool closeFlag) override {
    // The link interface has no counterpart for the two middle arguments, so both go out as null.
    return connection_.DelListenSocket(socket, nullptr, nullptr, closeFlag);
  }
  void ClaimPSTNCommunicationPath(int callId) override { connection_.ClaimPSTNCommunicationPath(callId); }
  void ClearPSTNCommunicationPath(int callId) override { connection_.ClearPSTNCommunicationPath(callId); }
  void ClosePSTNCommunicationPath(int callId) override { connection_.ClosePSTNCommunicationPath(callId); }
  uint64_t GetTcpLinkHandle() override { return connection_.GetTcpLinkHandle(); }
  bool GetLocalListeningPort(uint16_t& port) override;
  void SetPreferredPort(int port) override;
  bool ClaimInternalSourcePort(uint64_t& socket, uint16_t& port, std::string& error) override;
  // Points into the connection, so the caller must not delete it or keep it longer than the
  // connection. It is not null here, though the facade tests for null because the interface allows
  // a link without detection.
  CP2PDetection* Detection() override { return &connection_.Detection(); }

 private:
  // Static, because the connection takes a plain function and a context pointer; self is the link
  // that Init passed as this. The connection and socket kind are dropped, as the owner's call has
  // no place for them.
  static void OnData(void* self, CP2PConnection*, uint64_t link, int tag, const sockaddr_in& from,
                     const uint8_t* data, uint32_t length, int reassembled, uint32_t transport,
                     CP2PConnection::ESocketKind kind);
  static void OnResult(void* self, CP2PConnection*, P2PResult result);

  CP2PConnection& connection_;
  // Null until Init; while it is null, data and results are dropped without a trace.
  IP2PLinkOwner* owner_ = nullptr;
};
