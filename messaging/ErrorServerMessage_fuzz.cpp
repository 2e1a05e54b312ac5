// Decoding outside bytes into a CErrorServerMessage (ClientServerFuzzSupport.h).
#include "messaging/ClientServerFuzzSupport.h"
#include "messaging/ErrorServerMessage.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(ErrorServerMessage) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<CErrorServerMessage>(data, size);
  return 0;
}
