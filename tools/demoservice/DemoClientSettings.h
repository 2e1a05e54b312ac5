// The client's settings for the demo service: where the service is (the
// engine's settings of the connection server's address and ports and of the
// V-Stun server's, the client web site that serves the live update and the
// authority of its certificate) and the demo account remembered for automatic logon (its
// password sealed as the logon views seal it). They go to the settings of this user and machine
// that the client reads ($XDG_CONFIG_HOME), replacing any other service's.
// Without `rememberAccount` only the service is written: the client then
// starts as at its first start, with no account to log on with.
//
//   if (ConfiguredService().empty()) WriteDemoClientSettings(service.Info(), &error);
//
// Threads: any; the registry serialises its writers.
#pragma once

#include <string>

#include "tools/demoservice/DemoService.h"

namespace Zorv::Tools {

bool WriteDemoClientSettings(const CDemoService::SInfo& info, std::string* error, bool rememberAccount = true);
// The connection server's address that the client's settings name (empty:
// none; the client then looks the service up through the brand's DNS).
std::string ConfiguredService();

}  // namespace Zorv::Tools
