// The framework application's handle on its connection layers: the TCP and
// UDP layers, the TLS client, the web requests and the configured
// connections of the
// networking subsystem (service slots, FrameworkServices.h, which the
// program fills from net/), and the machine's local address table.
//
// Init, Start and Exit run on the thread of the framework start and exit;
// GetLocalAddresses is safe from any thread (the table has its own lock).
#pragma once

#include <optional>
#include <vector>

#include "framework/FrameworkServices.h"
#include "platform/Mutex.h"
#include "platform/Process.h"

namespace Zorv::Ng {

class CConnectionsFacade {
 public:
  explicit CConnectionsFacade(SFrameworkServices& services) : services_(services) {}
  CConnectionsFacade(const CConnectionsFacade&) = delete;
  CConnectionsFacade& operator=(const CConnectionsFacade&) = delete;

  // Initialises the TCP, UDP and TLS layers (all three must succeed) and
  // builds the local address table.
  bool Init();
  // Starts the configured connections.
  void Start();
  // Ends the web requests still running (their threads are the pool's,
  // which the exit joins later), then exits the TCP, UDP and TLS layers.
  void Exit();

  // The machine's IPv4 addresses without 0.0.0.0 and 127.0.0.1, built on
  // the first use at which the system answers and kept from then on.
  std::vector<Platform::SIPv4Address> GetLocalAddresses();

 private:
  SFrameworkServices& services_;
  Platform::CMutex addressLock_;
  std::optional<std::vector<Platform::SIPv4Address>> addresses_;  // guarded by addressLock_
};

}  // namespace Zorv::Ng
