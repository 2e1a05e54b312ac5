// The value record of the table of configured TCP servers and links, keyed
// by name, address and port (ConnectionDescription.h has the copy rules).
#pragma once

#include <cstdint>
#include <string>

#include "framework/tables/ConnectionDescription.h"

namespace Zorv::Ng::Connections {

class IConfigurationConnection;

struct TConfiguredConnection : TConnectionDescription {
  // The configuration key the definition was read from.
  std::string configurationPath;
  // The application part registered for the connection; nullptr: none.
  IConfigurationConnection* callback = nullptr;
  TClientTlsSettings clientTls;
  TServerTlsSettings serverTls;
  // The TCP engine's connection type of the connection's links (0 to 3).
  uint32_t framingMode = 0;
};

}  // namespace Zorv::Ng::Connections
