// Decoding outside bytes into a CVerificationServerV2Message (ClientServerFuzzSupport.h).
#include "messaging/ClientServerFuzzSupport.h"
#include "messaging/VerificationServerV2Message.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(VerificationServerV2Message) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<CVerificationServerV2Message>(data, size);
  return 0;
}
