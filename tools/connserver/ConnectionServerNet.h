// CConnectionServerNet: the connection-server stand-in on the network.
//
// It serves a CConnectionServerStandIn to clients that reach it the ways a
// client's connection-server link does:
//   - over UDP, every message segmented by our segmentation layer (no
//     prefix), on the server address and a UDP port;
//   - over TCP with the link framing (connection type 1), on the server
//     address and a TCP port, and on port 443 of the server address when
//     asked (the port a client's HTTP CONNECT names);
//   - on the per-call TCP path: port 443 of a gateway address, frames led by
//     the 2-byte relay path id and the receiver's call index, segmented with
//     our layer (3 bytes of prefix); the answers go out led by the channel
//     byte only, as a gateway or relay sends them.
// Every client that sends a message is registered under its transport (the
// UDP sender address or the TCP link) and the user name of the message's
// header. Session messages between users (legacy types 300 to 399) are
// relayed, unchanged, to the client that the message's destination names,
// or else to the other registered client; every other message goes to the
// stand-in and its answers go back to the sender. On a call's path, a
// message goes to the other link of the same relay path id, or back to its
// sender when that link is alone (an echo); raw frames (media, test
// messages) likewise, without the path id.
//
//   CConnectionServerStandIn server;
//   CConnectionServerNet net(server);
//   net.Start({.address = "127.3.4.5", .serverPort443 = true, .pathAddress = "127.3.4.6"}, &error);
//   ... net.UdpAddress(), net.TcpAddress() ...
//   net.Stop();
//
// Threads: the UDP engine's readers, the TCP engine's workers and a
// retransmission thread; one lock guards the clients and the segmentation
// layers. Every operation is safe from any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::ConnServer {

class CConnectionServerStandIn;

class CConnectionServerNet {
 public:
  struct SConfig {
    std::string address;        // the server's IPv4 address (dotted)
    uint16_t udpPort = 0;       // 0: a free port
    uint16_t tcpPort = 0;       // 0: a free port
    bool serverPort443 = false; // also serve the link on port 443 of the address
    std::string pathAddress;    // serve calls' TCP paths on port 443 here (empty: none)
  };
  // A session message relayed between clients.
  struct SRelayed {
    std::string from;
    std::string to;
    int32_t messageType = 0;
  };
  // A frame of a call's path that was not segmented.
  struct SPathFrame {
    uint16_t pathId = 0;
    std::vector<uint8_t> bytes;  // as received, path id included
  };

  explicit CConnectionServerNet(CConnectionServerStandIn& server);
  ~CConnectionServerNet();
  CConnectionServerNet(const CConnectionServerNet&) = delete;
  CConnectionServerNet& operator=(const CConnectionServerNet&) = delete;

  bool Start(const SConfig& config, std::string* error);
  void Stop();

  sockaddr_in UdpAddress() const;
  sockaddr_in TcpAddress() const;

  // User names of the registered clients, in order of registration ("" for
  // a client that sent no user name yet).
  std::vector<std::string> Clients() const;
  std::vector<SRelayed> Relayed() const;
  std::vector<SPathFrame> PathFrames() const;
  // Path messages delivered whole by the path's segmentation layer.
  std::vector<std::vector<uint8_t>> PathMessages() const;
  // For tests: an encoded legacy message (from its flags byte on) of `type`
  // from `user`, with a destination and a query id (with an envelope) when
  // given; and the type of an encoded one (-1 when it does not decode).
  static std::vector<uint8_t> LegacyMessage(int32_t type, const std::string& user,
                                            const std::string& destination = {}, uint32_t queryId = 0);
  static int32_t LegacyMessageType(const std::vector<uint8_t>& bytes);

  // Closes every TCP link of the server (not the listeners): the clients
  // see their link end.
  void CloseTcpLinks();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::ConnServer
