// The framework's TCP engine: the one CAsyncTcp64 of the process, started by
// the framework's connection start-up and shut down at its end.
//
// CTcpService is the engine's slot in the framework start sequence
// (FrameworkServices.h): the program plugs it in before the framework start,
//
//   CFrameworkApplication::GetInstance().Services().tcp = &Connections::CTcpService::GetInstance();
//
// and the connections facade then initialises the engine with the other
// connection layers and shuts it down at the exit.
#pragma once

#include "framework/FrameworkServices.h"
#include "net/tcp/AsyncTcp64.h"

namespace Zorv::Ng::Connections {

class CTcp : public CAsyncTcp64 {
 public:
  static CTcp& GetInstance();

  static constexpr uint32_t kWatchdogIntervalMs = 10000;

  // When not initialised yet: Init with the framework lock, a 10000 ms
  // watchdog interval, workers by the processors and both options off.
  // True only when that Init succeeded (false also when initialised already).
  bool Init();
  // Starts the shutdown (returns at once).
  void Exit() { Shutdown(); }
};

// The engine's framework service: Init starts CTcp, Exit shuts it down.
class CTcpService final : public IFrameworkService {
 public:
  static CTcpService& GetInstance();
  bool Init() override { return CTcp::GetInstance().Init(); }
  bool Start() override { return true; }
  void Exit() override { CTcp::GetInstance().Exit(); }
};

}  // namespace Zorv::Ng::Connections
