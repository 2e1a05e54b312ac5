// Portal frames arrive from other processes over the network: decoding
// outside bytes into a CPortalMsg (ClientServerFuzzSupport.h).
#include "framework/services/PortalMsg.h"
#include "messaging/ClientServerFuzzSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(PortalMsg) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<Zorv::Ng::PortalV2::_Private::CPortalMsg>(data, size);
  return 0;
}
