// The networking layer's services in the framework start sequence: the
// program plugs them into the framework application's service slots
// (framework/FrameworkServices.h) before it starts the framework,
//
//   Net::InstallNetworkServices(CFrameworkApplication::GetInstance().Services());
//
// after which the connections facade initialises them with the framework
// and ends them at its exit. Called on the thread that starts the framework.
#pragma once

#include "framework/FrameworkServices.h"

namespace Zorv::Net {

// Fills the networking slots: the DNS worker, the framework TCP engine (whose
// host names the framework's DNS requests resolve), the TLS client's
// context, the UDP sockets, the web requests (ended at the exit) and the
// configured connections, which also plug the management-server sink into
// the output storage.
void InstallNetworkServices(Ng::SFrameworkServices& services);

}  // namespace Zorv::Net
