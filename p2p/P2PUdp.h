// The UDP layer of the peer-to-peer transport.
//
// CP2PUdp owns a UDP socket engine and two segmentation and retransmission
// layers: one for the connection server (reference id 64, no prefix) and one
// for the peers (reference ids 0 to 63 = call ids, one prefix byte for the
// channel byte, which carries the receiver's call id). It opens and closes
// the sockets of the transport (the main socket, per-call sockets and the NAT
// detection's), sends datagrams raw or segmented, reassembles segmented
// ones, never sends to its own main socket, and reports received data,
// stopped sockets and closed segmentation connections to its owner.
//
//   CP2PUdp udp;
//   udp.Init(owner, &OnData, &OnStop, &OnSarClosed, 534, 4000, 4, 100);
//   std::string error;
//   udp.ClaimInternalSourcePort(error);          // the main socket
//   udp.SendTo(udp.MainSocket(), peer, bytes, n, &code, &system, true, 3, 5);
//
// Threading: it has no thread of its own. The engine's reader threads and
// the framework timer "P2PUdp timer" call its handlers, each of which takes
// the framework lock; every other operation is called with that lock held.
// The timer runs the layers' retransmission cycle every second while one of
// them has packets waiting for their acknowledgement (or a connection that
// waits out its quiet time); an idle transport keeps no timer armed.
// The production program keeps one inside its connection object; tests may
// run several side by side.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/timers/TimersImplementation.h"
#include "net/udp/AsyncUdp.h"
#include "net/udp/SarLayer.h"

namespace Zorv::P2P {
class INetworkInfo;
}

class CP2PUdp : public Zorv::Ng::TimersV2::ITimers {
 public:
  using Socket = CAsyncUdp::Socket;
  static constexpr Socket kNoSocket = CAsyncUdp::kNoSocket;

  // Call ids 0 to 63 name peers; 64 the connection server.
  static constexpr int kPeerEntries = 64;
  static constexpr uint64_t kConnectionServerRef = 64;
  // Receive buffer of the main, per-call and port-prediction sockets.
  static constexpr uint32_t kLargeReceiveBuffer = 2097152;
  static constexpr uint32_t kTimerIntervalMs = 1000;
  // Reader threads of the engine: each socket has one receive in flight, so
  // its datagrams still come one after the other; a few threads serve the
  // handful of sockets the transport keeps.
  static constexpr uint32_t kReaderThreads = 2;

  using DataCallback = void (*)(void* owner, CP2PUdp* udp, Socket socket, int tag, const sockaddr_in& from,
                                const uint8_t* data, uint32_t length, bool reassembled);
  using StopCallback = void (*)(void* owner, CP2PUdp* udp, Socket socket, int tag, const char* text);
  using SarClosedCallback = void (*)(void* owner, CP2PUdp* udp, Socket socket, const sockaddr_in& peer,
                                     uint64_t refId, uint32_t reason);

  // `timers` runs "P2PUdp timer" (nullptr: the framework's service);
  // `clock` drives the retransmissions (nullptr: the process-wide clock);
  // `network` lists this machine's addresses (nullptr: the system's).
  explicit CP2PUdp(Zorv::Ng::TimersV2::Timers* timers = nullptr, Zorv::Platform::IClock* clock = nullptr,
                   Zorv::P2P::INetworkInfo* network = nullptr);
  ~CP2PUdp();
  CP2PUdp(const CP2PUdp&) = delete;
  CP2PUdp& operator=(const CP2PUdp&) = delete;

  bool Init(void* owner, DataCallback data, StopCallback stop, SarClosedCallback sarClosed, uint32_t datagramSize,
            uint32_t retransmitMs, uint32_t retries, uint32_t outstanding);
  // Stops the timer, both layers and the engine (closing every socket). The
  // engine's threads are waited for with the framework lock given up.
  void Shutdown();
  bool IsInitialized() const { return initialized_; }

  bool AddListenSocket(uint16_t port, Socket* socket, uint32_t receiveBuffer, uint32_t* errorCode,
                       uint32_t* systemError, uint16_t* localPort);
  bool DelListenSocket(Socket socket, uint32_t* errorCode, uint32_t* systemError, bool closeFlag);
  // Raw, or segmented (`segmented`) on connection `refId` 0 to 64 for call id
  // `receiver`. Never to the main socket of this host.
  bool SendTo(Socket socket, const sockaddr_in& to, const void* data, uint32_t length, uint32_t* errorCode,
              uint32_t* systemError, bool segmented, int64_t refId, int receiver);
  // A segmented datagram the owner received for connection `refId`.
  bool ReassembleData(Socket socket, int tag, const sockaddr_in& from, const uint8_t* data, uint32_t length,
                      int64_t refId, int receiver);
  void CloseConnection(int64_t refId, bool closeFlag);
  bool IsAddressLocal(const sockaddr_in& address);

  // Opens the main socket (on the preferred port when one is set).
  bool ClaimInternalSourcePort(std::string& error);
  // Opens a fresh socket into `socket`, closing the one it held.
  bool ClaimInternalSourcePort(Socket& socket, uint16_t& port, std::string& error);
  void ReleaseInternalSourcePort();
  void SetPreferredPort(int port);
  // The address every socket opened from now on binds to (network order;
  // 0, the default: every address of the machine). A test puts a client
  // behind the NAT emulator by giving it an address of its own.
  void SetBindAddress(uint32_t address) { bindAddress_ = address; }

  Socket MainSocket() const { return mainSocket_; }
  uint16_t MainPort() const { return mainPort_; }
  // Makes `socket` the main socket (the detection's claimed socket).
  void SetMainSocket(Socket socket, uint16_t port);
  static std::string ErrorText(uint32_t code, uint32_t systemError);
  // The address of the default route's interface, else the first local one.
  std::string LocalAddressText();
  std::vector<uint32_t> LocalAddresses();

  // For tests and diagnostics: datagrams sent, and datagrams received and
  // handed to the owner (counted once the owner's callback returned).
  uint64_t DatagramsSent() const { return datagramsSent_.load(); }
  uint64_t DatagramsHandled() const { return datagramsHandled_.load(); }
  Socket EntrySocket(int refId) const;
  CSarLayer& PeerLayer() { return peerLayer_; }

 private:
  struct SEntry {
    Socket socket = kNoSocket;
    int tag = 0;
    sockaddr_in peer{};
    int receiver = -1;
    bool connectionReset = false;
  };

  static void AsyncUdpDataHandler(void* self, CAsyncUdp*, Socket socket, int tag, const sockaddr_in& from,
                                  const uint8_t* data, uint32_t length);
  static void AsyncUdpStopHandler(void* self, CAsyncUdp*, Socket socket, int tag, const char* text);
  static int TransmitHandler(void* self, uint64_t refId, uint8_t* datagram, uint32_t length);
  static void ReceiveHandler(void* self, uint64_t refId, void* context, const uint8_t* data, uint32_t length,
                             int reset);
  static void SarCSClosedHandler(void* self, uint64_t refId, uint32_t reason);
  static void SarP2PClosedHandler(void* self, uint64_t refId, uint32_t reason);
  static void SarLossHandler(void* self, uint64_t refId, uint32_t messages);
  void ITimersTimerExpired(Zorv::Ng::TimersV2::TimerHandle handle, void* context) override;
  // Arms the one-shot cycle timer when a layer needs it and none is armed.
  void ArmCycle();

  CSarLayer& LayerOf(uint64_t refId) { return refId == kConnectionServerRef ? csLayer_ : peerLayer_; }
  void ResetEntry(uint64_t refId) { entries_[refId] = SEntry{}; }

  Zorv::Ng::TimersV2::Timers* timers_;
  Zorv::P2P::INetworkInfo* network_;
  bool initialized_ = false;
  uint32_t bindAddress_ = 0;
  void* owner_ = nullptr;
  DataCallback data_ = nullptr;
  StopCallback stop_ = nullptr;
  SarClosedCallback sarClosed_ = nullptr;
  SEntry entries_[kPeerEntries + 1];
  CAsyncUdp udp_;
  Zorv::Ng::TimersV2::TimerHandle timer_ = Zorv::Ng::TimersV2::kNoTimer;
  CSarLayer csLayer_;
  CSarLayer peerLayer_;
  Socket mainSocket_ = kNoSocket;
  uint16_t mainPort_ = 0;
  bool preferredPortSet_ = false;
  int preferredPort_ = 0;
  std::atomic<uint64_t> datagramsSent_{0};
  std::atomic<uint64_t> datagramsHandled_{0};
};
