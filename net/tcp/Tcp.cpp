/*
 * Creates the process-wide engine and its service on first use, and refuses to start the engine
 * while it is initialised.
 */
#include "net/tcp/Tcp.h"

#include "framework/lock/FrameworkLock.h"

namespace Zorv::Ng::Connections {

CTcp& CTcp::GetInstance() {
  static CTcp tcp;
  return tcp;
}

bool CTcp::Init() {
  if (IsInitialised()) return false;
  return CAsyncTcp64::Init(FrameworkLock(), kWatchdogIntervalMs, 0, false, false);
}

CTcpService& CTcpService::GetInstance() {
  static CTcpService service;
  return service;
}

}  // namespace Zorv::Ng::Connections
