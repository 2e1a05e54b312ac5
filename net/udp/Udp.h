// The framework's UDP sockets for its services (SNTP, the DNS transport over
// UDP, the WAN quality test, event analysis).
//
// A service opens a listener bound to a local address and port and gets a
// system reference for it; the listener reports through IUdp when it is up,
// when it failed and when a datagram arrived, and sets itself up again 5 s
// after every failure for as long as it lives:
//
//   uint32_t reference = 0;
//   Udp::Open(Udp::kProtocolUdp, context, this, reference, 0, 0, 0, false);
//   ... IUdp_Up(reference, context, "0.0.0.0", port)
//   Udp::SendTo(reference, "127.0.0.1", 53, query, length, &error);
//   ... IUdp_Data(reference, context, from, answer, length)
//   Udp::Close(reference);          // no callback follows
//
// The sockets run on the completion layer (net/io): the facade CUdp owns
// one completion port for all listeners; each listener keeps one receive in
// flight and has a framework thread "Udp socket listener" of its own that
// sets the socket up and waits out the 5 s between attempts.
//
// Threading: every IUdp callback runs with the framework lock held (on a
// completion worker, the listener's thread or the caller of Open). Open,
// SendTo and Close may be called from any thread, with or without the
// framework lock.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/FrameworkServices.h"

namespace Zorv::Ng::Connections::Udp {

inline constexpr int kProtocolUdp = 17;
// A raw IPv4 socket that writes its own IP headers; other protocol numbers
// give a raw socket of that protocol. Raw sockets need the privilege.
inline constexpr int kProtocolRawIp = 256;

// The reason of a failed set-up, read or send: code (the system error, or
// -1) and text.
struct SUdpError {
  int32_t code = 0;
  std::string text;
};

// The listener's reports, each with the listener's reference and the
// owner's context; called with the framework lock held.
class IUdp {
 public:
  // Bound and receiving; the configured local address ("0.0.0.0": any).
  virtual void IUdp_Up(uint32_t reference, uintptr_t context, const char* localAddress, uint16_t localPort) = 0;
  // Set-up or reading failed; the listener tries again in 5 s unless closed.
  virtual void IUdp_Down(uint32_t reference, uintptr_t context, const SUdpError& error) = 0;
  // One datagram of one byte or more, valid during the call.
  virtual void IUdp_Data(uint32_t reference, uintptr_t context, const sockaddr_in& from, const uint8_t* data,
                         uint32_t length) = 0;

 protected:
  ~IUdp() = default;
};

// Opens a listener: `localAddress` in network order (0 any), `localPort` 0
// for one from the port allocator, `bufferSize` 0 for the system's buffers
// (8193 or more sets both buffers to exactly that size), fragmentation
// allowed or the don't-fragment option set. The reference is stored before
// the first set-up, which runs on the caller's thread, so IUdp_Up or
// IUdp_Down may come before Open returns. False (reference 0) when the
// facade does not run or the listener's thread cannot start.
bool Open(int protocol, uintptr_t context, IUdp* callback, uint32_t& reference, uint16_t localPort,
          uint32_t localAddress, uint32_t bufferSize, bool allowFragmentation);
// Sends one datagram to the dotted address at once. False, with the error
// filled when one is given: unknown reference, an address that is not four
// numbers, a listener not up, or the system's refusal.
bool SendTo(uint32_t reference, const char* address, uint16_t port, const void* data, uint32_t length,
            SUdpError* error);
// Requests the listener's close (it deletes itself on its own thread; no
// callback follows) and sets the reference to 0, known or not.
void Close(uint32_t& reference);

// The next port of the allocator for listeners opened with port 0: drawn
// from the system's secure random source, 10000 to 65534.
uint16_t AllocatePort();

// Where a listener's failure is reported besides IUdp_Down: the framework
// status message to the local agent (status 1193, type 3, text field 1043,
// 16-bit field 1046 with the local port). Called with the framework lock.
class IUdpStatus {
 public:
  virtual ~IUdpStatus() = default;
  virtual void SendUdpStatus(uint32_t statusNumber, uint32_t type, uint32_t textField, const std::string& text,
                             uint32_t portField, uint16_t port) = 0;
};

inline constexpr uint32_t kUdpStatusNumber = 1193;
inline constexpr uint32_t kUdpStatusType = 3;
inline constexpr uint32_t kUdpStatusTextField = 1043;
inline constexpr uint32_t kUdpStatusPortField = 1046;

}  // namespace Zorv::Ng::Connections::Udp

namespace Zorv::Ng::Connections {

class CUdpListener;

// The process's UDP facade: the list of live listeners and the completion
// port they run on. The framework start calls Init, its end Exit (through
// the service slot `udp`, FrameworkServices.h). Guarded by the framework
// lock, except where a method says otherwise.
class CUdp final : public IFrameworkService {
 public:
  static CUdp& GetInstance();

  // Starts the completion port; false when it cannot start.
  bool Init() override;
  bool Start() override { return true; }
  // Requests the close of every listener; the first call starts a thread
  // "CUdp::Exit" that waits until every listener is gone and then stops the
  // completion port.
  void Exit() override;

  // nullptr: failures are only reported to the listeners' owners.
  void SetStatusSink(Udp::IUdpStatus* sink) { statusSink_ = sink; }
  Udp::IUdpStatus* StatusSink() const { return statusSink_; }

  // Live listeners (for tests and diagnostics).
  int ListenerCount();
  // Waits (real time, at most `timeoutMs`) until no listener is left; true
  // when none is. Without the framework lock.
  bool WaitUntilEmpty(uint32_t timeoutMs);

  class CPrivate;
  CPrivate& Private() { return *p_; }

 private:
  CUdp();
  ~CUdp() override;

  std::unique_ptr<CPrivate> p_;
  Udp::IUdpStatus* statusSink_ = nullptr;
};

}  // namespace Zorv::Ng::Connections
