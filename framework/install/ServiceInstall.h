// The configuration and framework services in the framework start sequence:
// a program plugs them into the framework application's service slots
// (framework/FrameworkServices.h) before it starts the framework, after the
// networking services,
//
//   Net::InstallNetworkServices(zorv.Application().Services());
//   Ng::InstallFrameworkServices(zorv.Application(), setup);
//
// after which the framework's start runs them as its options say:
//  - with connectManagementService, the configuration's start opens the
//    management network of this node (the configuration-server connection:
//    listeners on the loopback address, a link to the node above) and waits
//    up to initialConfigurationWaitMs for the initial configuration, so that
//    the values the start reads next ("Distribution", "Priority") and the
//    services started after it find their settings;
//  - unless skipVersionCheck, the version-server client asks its server
//    (and, with waitForVersionVerdict, the start waits for the verdict);
//  - item operations, the message-queue sender and event analysis start and
//    stop with the framework;
//  - the framework's exit waits for the portals' open sessions (none unless
//    a program made portals, PortalService.h) and stops the mail service.
//
// Threads: called on the thread that starts the framework, before the start.
#pragma once

#include <cstdint>
#include <string>

#include "framework/FrameworkApplication.h"

namespace Zorv::Ng {

namespace Connections::MQ {
class IMQRuntime;
}

struct SServiceSetup {
  // The node above in the management network: a dotted address, or a name
  // whose DNS TXT records name it for this machine's network (asked of
  // managementDnsServer, dotted; empty: the system's servers).
  std::string managementServerAddress;
  std::string managementServerName;
  std::string managementDnsServer;
  // The top of the management network: it has no node above.
  bool managementRoot = false;
  // Where the nine management listeners bind (a loopback address); empty:
  // this node takes no links from below.
  std::string managementListenAddress = "127.0.0.1";
  // How long the start waits for the initial configuration of the node
  // above (it goes on without it; the connection keeps trying).
  uint32_t initialConfigurationWaitMs = 30000;

  // The version server: its host name, port and the DNS server that
  // resolves the name (dotted; empty: the system's servers).
  std::string versionServerHost;
  uint16_t versionServerPort = 1084;
  std::string versionServerDnsServer;

  // The message-queue run time; null: none ("unavailable").
  Connections::MQ::IMQRuntime* queueRuntime = nullptr;
};

// Hands the configuration object the configuration-server connection and
// the registry store (configuration kind 2), and fills the slots of the
// version server, item operations, the message-queue sender, event
// analysis, the portal list and the mail service. A second call replaces the setup.
void InstallFrameworkServices(CFrameworkApplication& application, const SServiceSetup& setup = {});

}  // namespace Zorv::Ng
