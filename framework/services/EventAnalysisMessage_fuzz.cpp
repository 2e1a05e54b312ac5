// Events arrive as datagrams from anyone who can reach the server port:
// decoding outside bytes into a CEventAnalysisMessage (ClientServerFuzzSupport.h).
#include "framework/services/EventAnalysisMessage.h"
#include "messaging/ClientServerFuzzSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(EventAnalysisMessage) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<Zorv::Ng::Messages::CEventAnalysisMessage>(data, size);
  return 0;
}
