// Decoding outside bytes into a version-server message: never a crash or an
// out-of-bounds read; what decodes re-encodes to stable bytes.
#include "framework/management/VersionServerMessage.h"
#include "messaging/ClientServerFuzzSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(VersionServerMessage) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<Zorv::Ng::VersionServer::CVersionServerMessage>(data, size);
  return 0;
}
