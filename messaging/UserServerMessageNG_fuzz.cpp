// Decoding outside bytes into a CUserServerMessageNG (ClientServerFuzzSupport.h).
#include "messaging/ClientServerFuzzSupport.h"
#include "messaging/UserServerMessageNG.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(UserServerMessageNG) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<CUserServerMessageNG>(data, size);
  return 0;
}
