// The client's settings for the demo service: where the service is (the
// engine's settings of the connection server and the V-Stun server) and the
// demo account remembered for automatic logon (its password sealed as the
// logon views seal it). They go to the user's settings of this machine, as
// the client reads them ($XDG_CONFIG_HOME), replacing what named another
// service.
//
//   WriteDemoClientSettings(service.Info(), &error);
//
// Threads: any; the registry serialises its writers.
#pragma once

#include <string>

#include "tools/demoservice/DemoService.h"

namespace Zorv::Tools {

bool WriteDemoClientSettings(const CDemoService::SInfo& info, std::string* error);

}  // namespace Zorv::Tools
