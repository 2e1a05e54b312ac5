// Item operators' answers arrive from other processes over the network:
// decoding outside bytes into a CItemOperatorMessage (ClientServerFuzzSupport.h).
#include "framework/services/ItemOperatorMessage.h"
#include "messaging/ClientServerFuzzSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(ItemOperatorMessage) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<Zorv::Ng::ItemOperations::CItemOperatorMessage>(data, size);
  return 0;
}
