// CCapablePeers: which remote addresses and ports answered the framework
// engine's capability test, so that a peer that never answers is tested
// only once while the engine lives.
//
// The side that opens a type-1 link asks StartTest before it sends
// mtOtherPartyCapableTest: an unknown peer, or one known as capable, is
// (again) marked "not capable" and tested; a peer marked "not capable" (a
// test went out and was never answered) is not tested again. The answer,
// mtOtherPartyCapableTestResponse, marks it capable. The table only grows.
//
// Threading: guarded by the engine's lock.
#pragma once

#include <cstdint>

#include "framework/tables/MemDbs.h"
#include "framework/tables/MemDbsMW.h"

namespace Zorv::Ng::Connections {

class CCapablePeers {
 public:
  // Address and port as the link's socket address stores them (network
  // byte order); the port widened to 32 bits.
  bool StartTest(uint32_t address, uint32_t port);
  void MarkCapable(uint32_t address, uint32_t port);
  // False also for an unknown peer.
  bool IsCapable(uint32_t address, uint32_t port);
  int Count() const { return table_.GetCount(); }

 private:
  static CMemDbsMWData<2> Key(uint32_t address, uint32_t port) { return {{address, port}}; }

  CMemDbs<CMemDbsMW<2>, bool> table_;
};

}  // namespace Zorv::Ng::Connections
