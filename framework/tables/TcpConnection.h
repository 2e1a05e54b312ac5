// The value record of the tables of live links of the configured
// connections, keyed by the link's reference (ConnectionDescription.h has
// the copy rules).
#pragma once

#include <cstdint>
#include <string>

#include "framework/tables/ConfiguredConnection.h"

namespace Zorv::Ng::Connections {

struct TTcpConnection : TConnectionDescription {
  // A server's own record and the links it accepted.
  uint8_t inbound = 0;
  // Connected: an accepted link from the start, an outbound link once it
  // has connected; never a server's own record.
  uint8_t open = 0;
  TClientTlsSettings clientTls;
  TServerTlsSettings serverTls;
  IConfigurationConnection* callback = nullptr;
  // Of an accepted link: the server's listening link.
  uint32_t listeningLink = 0;
  // Of an accepted link: the server's record in the configured table.
  TConfiguredConnection* configuredConnection = nullptr;
  // What the callback gave when the link opened; handed back to it later.
  uintptr_t context = 0;
  // The TLS layer instance's reference; 0 without TLS.
  uint32_t tlsSession = 0;
  uint8_t tlsStarted = 0;
  uint8_t tlsReady = 0;
};

}  // namespace Zorv::Ng::Connections
