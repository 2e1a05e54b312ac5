/*
 * Tracks a flag per address and port: StartTest stores false, MarkCapable stores true.
 */
#include "net/tcp/CapablePeers.h"

namespace Zorv::Ng::Connections {

bool CCapablePeers::StartTest(uint32_t address, uint32_t port) {
  const auto key = Key(address, port);
  bool capable = false;
  // Only a stored false refuses; an unknown peer and one already capable both go on to be tested.
  if (table_.Find(key, capable) && !capable) return false;
  table_.InsertAtTail(key, false);
  return true;
}

void CCapablePeers::MarkCapable(uint32_t address, uint32_t port) { table_.InsertAtTail(Key(address, port), true); }

bool CCapablePeers::IsCapable(uint32_t address, uint32_t port) {
  bool capable = false;
  return table_.Find(Key(address, port), capable) && capable;
}

}  // namespace Zorv::Ng::Connections
