// Decoding outside bytes into a CCalvanetAndConnectionServerMessage (ClientServerFuzzSupport.h).
#include "messaging/CalvanetAndConnectionServerMessage.h"
#include "messaging/ClientServerFuzzSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(CalvanetAndConnectionServerMessage) {
  // Rejected input passes as long as the message gives an error text; the round-trip checks need a
  // successful decode.
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<CCalvanetAndConnectionServerMessage>(data, size);
  return 0;
}
