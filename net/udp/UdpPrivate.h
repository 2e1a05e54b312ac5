// The inside of CUdp, shared by the facade (Udp.cpp) and its listeners
// (UdpListener.cpp).
#pragma once

#include "framework/tables/MemDbs.h"
#include "net/io/CompletionPort.h"
#include "net/udp/Udp.h"
#include "platform/Event.h"

namespace Zorv::Ng::Connections {

class CUdp::CPrivate {
 public:
  // Worker threads of the listeners' completion port.
  static constexpr uint32_t kWorkers = 2;

  CPrivate() : listeners_(kMemDbsUnique, "Fw/Connections/Udp/InstanceList") {}

  // Under the framework lock.
  void Register(CUdpListener* listener);
  void Unregister(CUdpListener* listener);

  Net::Io::CCompletionPort port;
  bool running = false;     // the port runs; guarded by the framework lock
  bool exitStarted = false;  // guarded by the framework lock
  CMemDbs<CMemDbsPtr, CUdpListener*> listeners_;  // guarded by the framework lock
  // Set while the list is empty. Not guarded.
  Platform::CEvent empty{Platform::CEvent::EReset::Manual, true};
  // Set while no exit thread runs. Not guarded.
  Platform::CEvent exitDone{Platform::CEvent::EReset::Manual, true};
};

}  // namespace Zorv::Ng::Connections
