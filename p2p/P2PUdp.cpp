/*
 * Carries plain datagrams and segmented messages over the UDP engine and hands what arrives to the
 * owner's callbacks. The table entries_, indexed by reference id, remembers the socket, peer, tag
 * and receiver of a connection; the two segmentation layers know just the id and come back through
 * static handlers that look the entry up. Raw datagrams reach the owner first; segments given to
 * ReassembleData return through the same callback as whole messages, with the last argument true.
 * One timer drives retransmission for both layers. The handlers take the framework lock, and
 * Shutdown must be called with it held.
 */
#include "p2p/P2PUdp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "net/udp/DatagramSocket.h"
#include "p2p/NetworkInfo.h"

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::CFrameworkUnlock;
namespace TimersV2 = Zorv::Ng::TimersV2;

namespace {

// Line numbers of the original error texts, kept because the texts reach
// the server's reports.
constexpr int kPreferredPortError = 653;
constexpr int kMainPortError = 669;
constexpr int kFreshPortError = 716;

// Gives for example "P2PUdp(669) ERR(...)"; a longer text is cut at 511 characters.
std::string PortError(int number, uint32_t code, uint32_t system) {
  char text[512];
  std::snprintf(text, sizeof text, "P2PUdp(%d) ERR(%s)", number, CAsyncUdp::ErrorText(code, system).c_str());
  return text;
}

// The upper bound is inclusive, since the connection server has an entry of its own. Negative ids
// must be refused here, before the casts to unsigned and the table lookups.
bool ValidRef(int64_t refId) { return refId >= 0 && refId <= static_cast<int64_t>(CP2PUdp::kConnectionServerRef); }

// Sizes of test messages and common voice frames: no trace lines for them.
bool IsMediaSized(uint32_t length) {
  return length == 2 || length == 32 || length == 73 || length == 92 || length == 172;
}

}  // namespace

// A null timer service or network selects the shared default; the clock is passed on to both
// layers as given.
CP2PUdp::CP2PUdp(TimersV2::Timers* timers, Zorv::Platform::IClock* clock, Zorv::P2P::INetworkInfo* network)
    : timers_(timers ? timers : &TimersV2::_Private::TimersImplementation::GetInstance()),
      network_(network ? network : &Zorv::P2P::NetworkInfo()),
      csLayer_(clock),
      peerLayer_(clock) {}

CP2PUdp::~CP2PUdp() {
  // Shut down already (by its owner's Shutdown): nothing to end, and nothing
  // traced, for an instance destroyed at the process exit.
  if (!initialized_) return;
  // Shutdown releases the framework lock while it closes the engine, so it has to be held on
  // entry.
  CFrameworkLock lock;
  Shutdown();
}

bool CP2PUdp::Init(void* owner, DataCallback data, StopCallback stop, SarClosedCallback sarClosed,
                   uint32_t datagramSize, uint32_t retransmitMs, uint32_t retries, uint32_t outstanding) {
  ZORV_TRACE("CP2PUdp::Init");
  ZORV_TRACE_SCOPE();
  // A second call succeeds without taking over its arguments: the first owner, callbacks and
  // limits stay until Shutdown.
  if (initialized_) return true;
  owner_ = owner;
  data_ = data;
  stop_ = stop;
  sarClosed_ = sarClosed;
  uint32_t code = 0, system = 0;
  if (!udp_.Init(CAsyncUdp::kModeSynchronous, &AsyncUdpDataHandler, &AsyncUdpStopHandler, this, kReaderThreads,
                 CAsyncUdp::kPriorityTimeCritical, &code, &system)) {
    ZORV_TRACE("CP2PUdp::Init - the UDP engine did not start: %s", CAsyncUdp::ErrorText(code, system).c_str());
    return false;
  }
  // Both layers share the transmit and receive handlers and the limits. The closed handlers differ
  // because the server's socket ends with its connection, while a peer's may serve others too.
  csLayer_.Init(this, &TransmitHandler, &SarCSClosedHandler, &ReceiveHandler, datagramSize, retransmitMs, retries,
                outstanding, 0);
  peerLayer_.Init(this, &TransmitHandler, &SarP2PClosedHandler, &ReceiveHandler, datagramSize, retransmitMs,
                  retries, outstanding, 1);
  csLayer_.SetLossCallback(&SarLossHandler);
  peerLayer_.SetLossCallback(&SarLossHandler);
  for (SEntry& entry : entries_) entry = SEntry{};
  mainSocket_ = kNoSocket;
  mainPort_ = 0;
  preferredPortSet_ = false;
  initialized_ = true;
  return true;
}

void CP2PUdp::Shutdown() {
  ZORV_TRACE("CP2PUdp::Shutdown");
  ZORV_TRACE_SCOPE();
  if (initialized_) {
    // Cleared first, so that ArmCycle starts no new timer and datagrams still waiting for the lock
    // are dropped. The closed handlers do not test it, so a close reported from CloseAll below
    // still reaches the owner.
    initialized_ = false;
    timers_->StopTimer(timer_);
    timer_ = TimersV2::kNoTimer;
    // The layers go before the engine and the table, because their handlers use both.
    peerLayer_.CloseAll();
    csLayer_.CloseAll();
    // The readers take the framework lock for each datagram: let them finish.
    CFrameworkUnlock unlock;
    udp_.Close();
  }
  // The unlock ended with the block above, so the table is cleared under the lock again.
  for (SEntry& entry : entries_) entry = SEntry{};
  mainSocket_ = kNoSocket;
  mainPort_ = 0;
}

// With port 0 the system picks a free port, which localPort reports. No entry is made here: a
// socket enters the table with the first segmented SendTo or ReassembleData.
bool CP2PUdp::AddListenSocket(uint16_t port, Socket* socket, uint32_t receiveBuffer, uint32_t* errorCode,
                              uint32_t* systemError, uint16_t* localPort) {
  ZORV_TRACE("CP2PUdp::AddListenSocket");
  return udp_.CreateSocket(port, socket, receiveBuffer, 1, Zorv::Net::Udp::kProtocolUdp, false, bindAddress_, errorCode,
                           systemError, localPort);
}

bool CP2PUdp::DelListenSocket(Socket socket, uint32_t* errorCode, uint32_t* systemError, bool closeFlag) {
  ZORV_TRACE("CP2PUdp::DelListenSocket");
  ZORV_TRACE_SCOPE();
  // The connection is closed while its socket is still open. The inclusive bound takes in the
  // entry after the peers' as well.
  for (int i = 0; i <= kPeerEntries; ++i) {
    if (entries_[i].socket == socket) {
      CloseConnection(i, closeFlag);
      break;
    }
  }
  return udp_.CloseSocket(socket, errorCode, systemError);
}

// A plain datagram goes straight to the engine, and true means the engine took it. A segmented
// message is handed to a layer: true then means queued, and the error outputs are not filled in
// here.
bool CP2PUdp::SendTo(Socket socket, const sockaddr_in& to, const void* data, uint32_t length, uint32_t* errorCode,
                     uint32_t* systemError, bool segmented, int64_t refId, int receiver) {
  if (!IsMediaSized(length)) ZORV_TRACE("CP2PUdp::SendTo");
  if (!initialized_) return false;
  if (IsAddressLocal(to)) {
    ZORV_TRACE("CP2PUdp::SendTo - refused: the destination is this host's main socket");
    return false;
  }
  if (!segmented) {
    if (!udp_.SendTo(socket, to, data, length, errorCode, systemError)) return false;
    ++datagramsSent_;
    return true;
  }
  if (!ValidRef(refId)) return false;
  // Filled in before TransmitMessage, because TransmitHandler reads the destination from the
  // entry.
  SEntry& entry = entries_[refId];
  entry.socket = socket;
  entry.peer = to;
  entry.receiver = receiver;
  // The mark serves one message: after a received message with reset set, the next segmented send
  // passes true and the one after it false. It is cleared before the call, so a mark set meanwhile
  // survives.
  const bool reset = entry.connectionReset;
  entry.connectionReset = false;
  // A message longer than the peer can put together is refused.
  const bool queued =
      LayerOf(static_cast<uint64_t>(refId)).TransmitMessage(static_cast<uint64_t>(refId), data, length, reset);
  ArmCycle();
  return queued;
}

// Feeds one received segment to its layer. The entry is updated first, since ReceiveHandler passes
// its socket, tag and peer to the owner. True means the segment was handed over, not that a
// message is complete.
bool CP2PUdp::ReassembleData(Socket socket, int tag, const sockaddr_in& from, const uint8_t* data, uint32_t length,
                             int64_t refId, int receiver) {
  ZORV_TRACE("CP2PUdp::ReassembleData");
  if (!initialized_ || !ValidRef(refId)) return false;
  SEntry& entry = entries_[refId];
  entry.socket = socket;
  entry.tag = tag;
  entry.peer = from;
  // Fills in a receiver that is still unset; one given by SendTo is kept.
  if (entry.receiver == -1 && receiver >= 0 && receiver < kPeerEntries) entry.receiver = receiver;
  LayerOf(static_cast<uint64_t>(refId)).ReceiveMessage(static_cast<uint64_t>(refId), nullptr, data, length);
  ArmCycle();  // an acknowledgement may let held messages go
  return true;
}

void CP2PUdp::CloseConnection(int64_t refId, bool closeFlag) {
  ZORV_TRACE("CP2PUdp::CloseConnection");
  // An entry without a socket counts as unused, so closing it does nothing.
  if (!ValidRef(refId) || entries_[refId].socket == kNoSocket) return;
  LayerOf(static_cast<uint64_t>(refId)).Close(static_cast<uint64_t>(refId), closeFlag);
  ArmCycle();  // the quiet time before the connection's next numbering
}

bool CP2PUdp::IsAddressLocal(const sockaddr_in& address) {
  // The port is compared in host order, the addresses below in network order. The socket test
  // matters because mainPort_ keeps its old number after a release. With main port 5000, a local
  // address with port 5001 is not refused.
  if (ntohs(address.sin_port) != mainPort_ || mainSocket_ == kNoSocket) return false;
  const std::vector<uint32_t> local = network_->LocalAddresses();
  return std::find(local.begin(), local.end(), address.sin_addr.s_addr) != local.end();
}

bool CP2PUdp::ClaimInternalSourcePort(std::string& error) {
  ZORV_TRACE("CP2PUdp::ClaimInternalSourcePort");
  ZORV_TRACE_SCOPE();
  // The socket open now is the one whose port was observed: a second one
  // would change the public port and leave this one open. Only a port the
  // user chose since it opened replaces it (the options' own port, applied
  // with a logoff and a logon).
  if (mainSocket_ != kNoSocket) {
    if (!preferredPortSet_ || mainPort_ == static_cast<uint16_t>(preferredPort_)) return true;
    ZORV_TRACE("CP2PUdp::ClaimInternalSourcePort - moving from port %u to the chosen %d", mainPort_, preferredPort_);
    ReleaseInternalSourcePort();
  }
  uint32_t code = 0, system = 0;
  // A chosen port that cannot be opened is an error; there is no falling back to a free one.
  if (preferredPortSet_) {
    mainPort_ = static_cast<uint16_t>(preferredPort_);
    if (!AddListenSocket(mainPort_, &mainSocket_, kLargeReceiveBuffer, &code, &system, nullptr)) {
      error = PortError(kPreferredPortError, code, system);
      return false;
    }
    return true;
  }
  uint16_t port = 0;
  if (!AddListenSocket(0, &mainSocket_, kLargeReceiveBuffer, &code, &system, &port)) {
    error = PortError(kMainPortError, code, system);
    return false;
  }
  mainPort_ = port;
  return true;
}

// Replaces the caller's own socket with a fresh one on a system-chosen port. The old one is closed
// first, and neither the main socket nor the preferred port plays a part.
bool CP2PUdp::ClaimInternalSourcePort(Socket& socket, uint16_t& port, std::string& error) {
  ZORV_TRACE("CP2PUdp::ClaimInternalSourcePort");
  ZORV_TRACE_SCOPE();
  if (socket != kNoSocket) {
    udp_.CloseSocket(socket, nullptr, nullptr);
    socket = kNoSocket;
  }
  uint32_t code = 0, system = 0;
  if (!AddListenSocket(0, &socket, kLargeReceiveBuffer, &code, &system, &port)) {
    error = PortError(kFreshPortError, code, system);
    return false;
  }
  return true;
}

void CP2PUdp::ReleaseInternalSourcePort() {
  ZORV_TRACE("CP2PUdp::ReleaseInternalSourcePort");
  if (mainSocket_ == kNoSocket) return;
  // Passed by value, so a closed handler that clears mainSocket_ on the way does not change which
  // socket is closed.
  DelListenSocket(mainSocket_, nullptr, nullptr, false);
  mainSocket_ = kNoSocket;
}

void CP2PUdp::SetPreferredPort(int port) {
  ZORV_TRACE("CP2PUdp::SetPreferredPort");
  // A number outside the range, such as -1, withdraws the choice. An open socket is not touched:
  // the next claim applies the change.
  preferredPortSet_ = port >= 0 && port <= 65535;
  preferredPort_ = port;
}

// Records the socket without closing the one held before; claims, releases and IsAddressLocal then
// work on the new one.
void CP2PUdp::SetMainSocket(Socket socket, uint16_t port) {
  mainSocket_ = socket;
  mainPort_ = port;
}

std::string CP2PUdp::ErrorText(uint32_t code, uint32_t systemError) { return CAsyncUdp::ErrorText(code, systemError); }

std::vector<uint32_t> CP2PUdp::LocalAddresses() { return network_->LocalAddresses(); }

std::string CP2PUdp::LocalAddressText() {
  uint32_t address = 0;
  if (network_->DefaultRouteAddress(address)) return Zorv::P2P::DottedAddress(address);
  const std::vector<uint32_t> local = network_->LocalAddresses();
  return local.empty() ? std::string("0.0.0.0") : Zorv::P2P::DottedAddress(local.front());
}

CP2PUdp::Socket CP2PUdp::EntrySocket(int refId) const {
  return refId >= 0 && refId <= kPeerEntries ? entries_[refId].socket : kNoSocket;
}

void CP2PUdp::AsyncUdpDataHandler(void* self, CAsyncUdp*, Socket socket, int tag, const sockaddr_in& from,
                                  const uint8_t* data, uint32_t length) {
  CFrameworkLock lock;
  Zorv::Ng::LogTrace::CTraceOutputPause pause(IsMediaSized(length));
  ZORV_TRACE("CP2PUdp::AsyncUdpDataHandler");
  auto* udp = static_cast<CP2PUdp*>(self);
  // Tested under the lock, so a datagram that waited while Shutdown ran goes no further. The final
  // false marks a raw datagram.
  if (udp->initialized_ && udp->data_) udp->data_(udp->owner_, udp, socket, tag, from, data, length, false);
  ++udp->datagramsHandled_;
}

void CP2PUdp::AsyncUdpStopHandler(void* self, CAsyncUdp*, Socket socket, int, const char* text) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PUdp::AsyncUdpStopHandler");
  auto* udp = static_cast<CP2PUdp*>(self);
  if (udp->initialized_ && udp->stop_) udp->stop_(udp->owner_, udp, socket, -1, text);
}

int CP2PUdp::TransmitHandler(void* self, uint64_t refId, uint8_t* datagram, uint32_t length) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PUdp::TransmitHandler");
  auto* udp = static_cast<CP2PUdp*>(self);
  if (refId > kConnectionServerRef) return 0;
  // Looked up at each transmission, so a repeated segment goes to the entry's latest socket and
  // peer.
  const SEntry& entry = udp->entries_[refId];
  // For peers the first byte is overwritten with the low six bits of the receiver, 0 to 63; the
  // server's datagrams go out unchanged.
  if (refId != kConnectionServerRef) datagram[0] = static_cast<uint8_t>(entry.receiver & 0x3f);
  if (!udp->udp_.SendTo(entry.socket, entry.peer, datagram, length, nullptr, nullptr)) return 0;
  ++udp->datagramsSent_;
  return 1;
}

void CP2PUdp::ReceiveHandler(void* self, uint64_t refId, void*, const uint8_t* data, uint32_t length, int reset) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PUdp::ReceiveHandler");
  auto* udp = static_cast<CP2PUdp*>(self);
  if (refId > kConnectionServerRef) return;
  SEntry& entry = udp->entries_[refId];
  entry.connectionReset = reset != 0;
  if (udp->data_) udp->data_(udp->owner_, udp, entry.socket, entry.tag, entry.peer, data, length, true);
}

void CP2PUdp::SarCSClosedHandler(void* self, uint64_t refId, uint32_t reason) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PUdp::SarCSClosedHandler");
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("parameter:ui64RefId   {%llu}", static_cast<unsigned long long>(refId));
  ZORV_TRACE("parameter:eCloseReason{%s}", CSarLayer::CloseReasonName(reason));
  auto* udp = static_cast<CP2PUdp*>(self);
  if (refId > kConnectionServerRef) return;
  // A copy, so that the socket and peer reported below stay the same whatever happens to the table
  // meanwhile.
  const SEntry entry = udp->entries_[refId];
  if (udp->sarClosed_) {
    // The connection server's traffic uses the main socket: it goes with the
    // connection, and the next claim opens a new one.
    udp->udp_.CloseSocket(entry.socket, nullptr, nullptr);
    // Cleared before the callback: an owner that claims a port from there would otherwise get true
    // at once for the closed socket.
    if (entry.socket == udp->mainSocket_) udp->mainSocket_ = kNoSocket;
    udp->sarClosed_(udp->owner_, udp, entry.socket, entry.peer, refId, reason);
  }
  udp->ResetEntry(refId);
}

void CP2PUdp::SarP2PClosedHandler(void* self, uint64_t refId, uint32_t reason) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PUdp::SarP2PClosedHandler");
  auto* udp = static_cast<CP2PUdp*>(self);
  if (refId >= kConnectionServerRef) return;
  SEntry& entry = udp->entries_[refId];
  if (udp->sarClosed_) {
    bool shared = false;
    // Several peers can share a socket. If entries 3 and 7 do, closing 3 finds 7 and leaves the
    // socket open; the main socket is never closed here.
    for (int i = 0; i < kPeerEntries; ++i)
      shared = shared || (static_cast<uint64_t>(i) != refId && udp->entries_[i].socket == entry.socket);
    if (entry.socket != udp->mainSocket_ && !shared) {
      udp->udp_.CloseSocket(entry.socket, nullptr, nullptr);
      // The owner therefore hears kNoSocket when the socket was closed here, and the handle when
      // it is still open.
      entry.socket = kNoSocket;
    }
    udp->sarClosed_(udp->owner_, udp, entry.socket, entry.peer, refId, reason);
  }
  udp->ResetEntry(refId);
}

// Messages the segmentation dropped while its connection stays up (the peer
// started its numbering afresh): the owner hears of them as of a close that
// left messages undelivered, but the entry and its socket stay, since the
// connection carries on.
void CP2PUdp::SarLossHandler(void* self, uint64_t refId, uint32_t messages) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PUdp::SarLossHandler - %u messages to %llu dropped", messages,
             static_cast<unsigned long long>(refId));
  auto* udp = static_cast<CP2PUdp*>(self);
  if (refId > kConnectionServerRef || !udp->sarClosed_) return;
  const SEntry& entry = udp->entries_[refId];
  // The owner gets the same reason as for an enforced close; the number of messages goes just to
  // the trace.
  udp->sarClosed_(udp->owner_, udp, entry.socket, entry.peer, refId, CSarLayer::EnforcedClose);
}

void CP2PUdp::ITimersTimerExpired(TimersV2::TimerHandle, void*) {
  CFrameworkLock lock;
  timer_ = TimersV2::kNoTimer;  // a one-shot timer: the service frees it on return
  // An expiry that was waiting for the lock while Shutdown ran ends here.
  if (!initialized_) return;
  csLayer_.RetransmitCycle();
  peerLayer_.RetransmitCycle();
  ArmCycle();
}

// Keeps at most one timer running, and none while both layers are idle. Call it after anything
// that may give a layer work, with the framework lock held, since the expiry changes timer_ too.
void CP2PUdp::ArmCycle() {
  if (!initialized_ || timer_ != TimersV2::kNoTimer) return;
  if (!csLayer_.NeedsCycle() && !peerLayer_.NeedsCycle()) return;
  // One-shot: StartTimer stores the handle in timer_, which blocks a second start until the expiry
  // clears it.
  timers_->StartTimer(kTimerIntervalMs, false, this, nullptr, &timer_, "P2PUdp timer");
}
