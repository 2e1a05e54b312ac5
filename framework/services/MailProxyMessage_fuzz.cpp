// Mail proxy answers arrive from another process: decoding outside bytes
// into a CMailProxyMessage (ClientServerFuzzSupport.h).
#include "framework/services/MailProxyMessage.h"
#include "messaging/ClientServerFuzzSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(MailProxyMessage) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<Zorv::Ng::Mail::_Private::CMailProxyMessage>(data, size);
  return 0;
}
