// One framework UDP listener (Udp.h): its socket on the completion port, its
// states and its thread "Udp socket listener".
//
// States: 0 set-up, 1 operational (one receive in flight), 2 stopped. A
// set-up or read failure is reported (IUdp_Down and the status message) and
// the listener goes back to set-up 5 s later; a close request leads from
// any state to 2, after which the thread waits until the completion port has
// let go of every socket the listener had, removes it from CUdp's list and
// deletes it.
//
// Threading: every field is guarded by the framework lock, except those the
// comments name. Completions arrive on the port's workers, which take the
// framework lock before they look at anything.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/io/CompletionPort.h"
#include "net/udp/Udp.h"
#include "platform/Event.h"

namespace Zorv::Ng::Connections {

class CUdpListener final : public Net::Io::IIoHandler {
 public:
  enum EState : uint32_t { kStateSetUp = 0, kStateOperational = 1, kStateStopped = 2 };

  struct SParameters {
    int protocol = Udp::kProtocolUdp;
    Udp::IUdp* callback = nullptr;
    uintptr_t context = 0;
    uint32_t localAddress = 0;  // network order, 0 any
    uint16_t localPort = 0;     // 0: from the port allocator
    uint32_t bufferSize = 0;    // 0: the system's
    bool allowFragmentation = false;
  };

  // The waits between set-up attempts.
  static constexpr uint32_t kRetryDelayMs = 5000;
  // Ports tried for a listener opened with port 0.
  static constexpr uint32_t kBindAttempts = 101;

  CUdpListener(const SParameters& parameters, Net::Io::CCompletionPort& port);
  ~CUdpListener();

  // Registers the listener, runs the first set-up on the calling thread and
  // starts the listener's thread. False when the thread cannot start (the
  // listener is then gone and `reference` 0).
  static bool Open(const SParameters& parameters, Net::Io::CCompletionPort& port, uint32_t& reference);

  bool SendTo(uint32_t address, uint16_t port, const void* data, uint32_t length, Udp::SUdpError* error);
  // Sets the close request, ends the receive in flight and wakes the thread.
  void RequestClose();

  EState State() const { return state_; }
  uint32_t Reference() const { return reference_; }
  // The socket's link on the completion port (kNoLink between sockets).
  Net::Io::LinkHandle Link() const { return link_; }

  void OnCompletion(const Net::Io::SCompletion& completion) override;
  void OnLinkClosed(Net::Io::LinkHandle link, uintptr_t linkContext) override;

 private:
  static void ThreadBody(void* self);
  void Run();
  // One set-up attempt; false after a failure (reported already).
  bool SetUp();
  // Creates and binds the socket; -1 with the error filled.
  int CreateSocket(Udp::SUdpError& error, uint16_t& boundPort);
  void ReportFailure(const Udp::SUdpError& error);
  void ReadFailed(int error, int variant);
  bool PostReceive();
  void CloseLink();

  const SParameters parameters_;
  Net::Io::CCompletionPort& port_;
  uint32_t reference_ = 0;
  EState state_ = kStateSetUp;
  bool closeRequested_ = false;
  Net::Io::LinkHandle link_ = Net::Io::kNoLink;
  uint16_t boundPort_ = 0;
  // The first set-up failed: the thread waits before it tries again. Set
  // before the thread starts.
  bool retryFirst_ = false;
  // Links handed to the port and not yet reported closed by it.
  uint32_t linksOpen_ = 0;
  // Wakes the thread: a close request or a read failure. Not guarded.
  Platform::CEvent wake_{Platform::CEvent::EReset::Auto};
  // Set when the port has let go of the last link. Not guarded.
  Platform::CEvent linksClosed_{Platform::CEvent::EReset::Manual, true};
};

}  // namespace Zorv::Ng::Connections
