// For tests: one client's peer-to-peer stack on real sockets for the
// engine's assembly (the facade, its connection and its NAT detection on a
// fake clock, on a loopback address of the test's choosing). The facade's
// records clash with the signalling message's, so the stack lives in a file
// of its own (KernelLoopbackTestSupport_test.cpp) and this header names none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/KernelAssembly.h"

namespace Zorv::Engine::Test {

class CEngineOnLoopback {
 public:
  explicit CEngineOnLoopback(const std::string& clientAddress);
  ~CEngineOnLoopback();
  CEngineOnLoopback(const CEngineOnLoopback&) = delete;
  CEngineOnLoopback& operator=(const CEngineOnLoopback&) = delete;

  // The assembly's options with this stack as its peer-to-peer layer.
  SKernelAssemblyOptions Options();
  // The V-Stun server the NAT detection asks (it is named, never looked up).
  bool NameVStun(const std::string& address, uint16_t port);
  bool DetectionRunning();
  // Moves the detection's clock and runs its timers that are due.
  void Advance(uint64_t ms);
  // Datagrams the stack's UDP layer sent, and received and handled.
  uint64_t Sent();
  uint64_t Handled();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

// A peer-to-peer stack of the production's own classes with their
// production settings (the system's addresses, real clocks and timer
// threads, the NAT detection looking its server up through the engine),
// in instances of its own rather than the process-wide ones: the tests
// leave nothing for the program's exit to tear down.
class CSystemP2PStack {
 public:
  CSystemP2PStack();
  ~CSystemP2PStack();
  CSystemP2PStack(const CSystemP2PStack&) = delete;
  CSystemP2PStack& operator=(const CSystemP2PStack&) = delete;
  SKernelAssemblyOptions Options();
  bool ConnectionInitialised();

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Engine::Test
