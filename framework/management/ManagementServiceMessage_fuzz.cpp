// Decoding outside bytes into a management-service message: never a crash
// or an out-of-bounds read; what decodes re-encodes to stable bytes, also
// through a copy; every decoded state dumps.
#include "framework/management/ManagementServiceMessage.h"
#include "messaging/ClientServerFuzzSupport.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(ManagementServiceMessage) {
  Zorv::Ng::Messaging::Test::CheckClientServerRoundTrip<Zorv::Ng::Configuration::CManagementServiceMessage>(data,
                                                                                                             size);
  return 0;
}
