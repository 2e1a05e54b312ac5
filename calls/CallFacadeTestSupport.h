// For tests: the real peer-to-peer facade, on a recording link and a fake
// clock, as a call's ICallP2P (the production adapter), and a look into its
// call slots. The facade's records clash with the signalling message's, so
// the facade lives in a file of its own (CallFacadeTestSupport_test.cpp) and
// this header names none.
#pragma once

#include <cstdint>
#include <memory>

#include "calls/CallP2P.h"

namespace Zorv::Calls::Test {

class CFacadeForCalls {
 public:
  // `natType`: the own NAT's type the facade was told of (1 open: a start
  // is ready at once).
  explicit CFacadeForCalls(uint32_t natType = 1);
  ~CFacadeForCalls();
  CFacadeForCalls(const CFacadeForCalls&) = delete;
  CFacadeForCalls& operator=(const CFacadeForCalls&) = delete;

  ICallP2P& P2P();

  struct SSlot {
    bool claimed = false;
    bool inbound = false;
    bool isP2P = false;
    bool relayed = false;
    bool connected = false;
    uint16_t relayPath = 0;
    uint32_t codec = 0;  // the first codec of the other side's description
    uint32_t peerPort = 0;
    bool cipher = false;
  };
  SSlot Slot(int id);
  // Datagrams the facade handed to its link.
  size_t Sent();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Calls::Test
