// For tests: a NAT emulator that stands between client stacks and the
// public side on loopback, translating every datagram as the clients' NATs
// would.
//
// Each client machine has a private loopback address that its sockets bind
// to, and a NAT model (the V-Stun stand-in's, see tools/vstun/NatTable.h)
// whose public addresses are loopback addresses the emulator owns: for each
// mapping its NAT makes, the emulator binds a socket at the mapping's public
// address and port. Hosts on the public side (the V-Stun stand-in, the
// connection server) are reached through fronts: the clients send to a front
// address at the host's own ports, the emulator sends on from the mapping's
// public socket, and the host's answers to that socket come back to the
// client from the front, through the NAT's filter. A datagram from one
// client to a public endpoint of another client's NAT leaves through the
// sender's NAT and enters through the receiver's, so two clients reach each
// other directly only where their NATs let them.
//
// A SIP-aware model's helper sees an INVITE to port 5060: it opens a
// mapping for the media socket the INVITE announces, writes that mapping's
// public port into the INVITE's media line, and into the "rport" of the
// answer, as the V-Stun stand-in's model does.
//
//   CNatEmulator nat;
//   const int anna = nat.AddClient("127.4.0.1", annaModel);   // annaModel.publicAddress = "127.4.0.2"
//   nat.AddServer("127.4.0.9", vstunAddress, vstunPorts);
//   nat.Start(&error);
//   ... anna's sockets bind to 127.4.0.1 and send to 127.4.0.9 ...
//
// One thread serves every socket; the accessors are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/vstun/NatTable.h"

namespace Zorv::Platform {
class IClock;
}

namespace Zorv::Tools {

class CNatEmulator {
 public:
  // `clock` times the mappings' idle life (nullptr: the process-wide clock).
  explicit CNatEmulator(Platform::IClock* clock = nullptr);
  ~CNatEmulator();
  CNatEmulator(const CNatEmulator&) = delete;
  CNatEmulator& operator=(const CNatEmulator&) = delete;

  // Before Start. A client machine at `privateAddress` behind a NAT of
  // `model`; returns the client's index (0, 1, ...).
  int AddClient(const std::string& privateAddress, const SNatModel& model);
  // Before Start. A host on the public side at `address`, listening on
  // `ports`, that the clients reach at `frontAddress` on the same ports;
  // returns the host's index.
  int AddServer(const std::string& frontAddress, const std::string& address, const std::vector<uint16_t>& ports);
  bool Start(std::string* error = nullptr);
  void Stop();

  // Datagrams taken in (from anyone), fully handled (passed on or dropped),
  // dropped; per client, datagrams taken in from it and passed on to it;
  // per host, datagrams taken in from it and passed on to it: a test waits
  // until the network is quiet.
  uint64_t Received() const;
  uint64_t Handled() const;
  uint64_t Dropped() const;
  uint64_t FromClient(int client) const;
  uint64_t ToClient(int client) const;
  uint64_t FromServer(int server) const;
  uint64_t ToServer(int server) const;
  // True while the emulator waits with no datagram queued on any of its
  // sockets: everything sent to it before the call has been handled. The
  // counters above cannot tell a datagram still queued from none at all.
  bool Idle() const;
  // The public endpoints ("a.b.c.d:port") a client's NAT has mapped so far,
  // in the order it made them.
  std::vector<std::string> Mappings(int client) const;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Tools
