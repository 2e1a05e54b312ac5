// Two peer-to-peer facades joined in memory, for tests of what runs on them.
//
// Each side has a facade over a link of its own. What a side sends to the
// connection server reaches the other side as the server's (the server
// relays between two registered clients); what it sends to the other
// side's public address reaches it from its own public address, as through
// two NATs that keep one mapping per client. Datagrams to any other address
// are lost, as private addresses are across NATs. Pump delivers.
//
// Threads: the facades' timer threads may send at any time; Pump takes the
// framework lock for each delivery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Clock.h"

class CP2PInterface;

class CInMemoryP2PNetwork {
 public:
  explicit CInMemoryP2PNetwork(Zorv::Platform::IClock* clock);
  ~CInMemoryP2PNetwork();
  CInMemoryP2PNetwork(const CInMemoryP2PNetwork&) = delete;
  CInMemoryP2PNetwork& operator=(const CInMemoryP2PNetwork&) = delete;

  CP2PInterface& Facade(int side);
  // After the facade's Init: the server's address and a NAT result of the
  // given type with the side's public address (198.51.100.<side + 1>:5000).
  void Configure(int side, uint32_t natType);
  // Delivers until nothing is queued; the number delivered.
  size_t Pump();
  // Datagrams lost so far (sent to no side's public address).
  size_t Lost() const;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};
