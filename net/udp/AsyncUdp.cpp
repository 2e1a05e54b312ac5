/*
 * Runs UDP and raw IPv4 sockets on a completion port whose worker threads report finished sends
 * and receives to OnCompletion. A datagram goes from there through Hand to the owner's OnReceive
 * and on to the callback, after which Receive starts the next one; that chain keeps a socket
 * receiving. A send goes out directly from the caller's memory or, in asynchronous mode, in a copy
 * that comes back with the send's completion. One mutex covers the socket map, the counters and
 * the buffer pool. Init must come first, and Close waits for links and lent buffers before it
 * stops the threads.
 */
#include "net/udp/AsyncUdp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <map>
#include <memory>
#include <mutex>

#include "framework/trace/Trace.h"
#include "net/io/CompletionPort.h"
#include "net/udp/DatagramSocket.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

using Zorv::Net::Io::CCompletionPort;
using Zorv::Net::Io::EOperation;
using Zorv::Net::Io::LinkHandle;
using Zorv::Net::Io::SCompletion;
using Zorv::Net::Io::SEndpoint;
using Zorv::Platform::Format;

// A requested receive buffer up to and including this size leaves the system's default in place;
// CreateSocket sets the option only from 8193 bytes on.
constexpr uint32_t kLargeReceiveBuffer = 8192;
// Recycled send buffers kept at most; more go back to the heap.
constexpr size_t kFreeBuffersKept = 512;
// Pooled buffers have at least this size however short their datagram was, so TakeBuffer can lend
// out whichever one lies on top without checking it.
constexpr uint32_t kSendBufferSize = 4096;
// Further receive attempts after a reset report.
constexpr int kReceiveRetries = 4;
// A fixed entry for each row of the address table, not a value read from the interface.
constexpr uint32_t kReassemblySize = 65535;
constexpr uint16_t kPrimaryAddress = 1;
// Datagrams a synchronous socket takes after a receive's completion before
// it starts the next receive and lets the other sockets of its threads on.
constexpr uint32_t kTakenPerReceive = 32;

void Set(uint32_t* out, uint32_t value) {
  if (out) *out = value;
}

// Gives false so that a caller can fill both out-parameters and leave in one statement. A negative
// system code survives the cast: -2 is stored as 4294967294, and ErrorText casts it back and
// prints -2.
bool Fail(uint32_t* errorCode, uint32_t* systemError, uint32_t code, int system) {
  Set(errorCode, code);
  Set(systemError, static_cast<uint32_t>(system));
  return false;
}

// SEndpoint holds host order and sockaddr_in network order. Callbacks and the raw C API get the
// latter, so both fields are swapped here.
sockaddr_in ToSockAddr(SEndpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

// Receive errors that leave the socket usable: a closed port that an
// earlier send met, an oversized datagram.
bool IsHarmlessReceiveError(int error) {
  return error == ECONNREFUSED || error == ECONNRESET || error == ENETRESET || error == EMSGSIZE;
}

}  // namespace

// The port calls this handler on its worker threads. It keeps a reference to the engine so that
// received datagrams pass through the virtual OnReceive, where a derived class can take them over.
class CAsyncUdp::CPrivate final : public Zorv::Net::Io::IIoHandler {
 public:
  explicit CPrivate(CAsyncUdp& owner) : owner_(owner) {}

  struct SSocket {
    uint16_t port = 0;
  };

  void OnCompletion(const SCompletion& completion) override;
  void OnLinkClosed(LinkHandle link, uintptr_t context) override;
  // Hands one received datagram to the owner (or drops one too large);
  // returns its sender.
  sockaddr_in Hand(const SCompletion& datagram, uint16_t port);
  // Synchronous mode, from a receive's completion: hands over what else
  // waits on the socket already, up to kTakenPerReceive datagrams, before
  // the next receive starts. Only one receive is ever in flight, so the
  // order holds, and a burst costs one completion round, not one each.
  void TakeWaiting(LinkHandle link, uint16_t port, sockaddr_in& lastSender);
  // Posts the next receive; on failure reports the socket stopped.
  void Receive(LinkHandle link, uint16_t port, const sockaddr_in* lastSender);
  void ReportStopped(LinkHandle link, uint16_t port, const std::string& text);
  void RaisePriority(uint32_t workers);

  uint8_t* TakeBuffer(uint32_t length);
  void ReleaseBuffer(uint8_t* buffer, uint32_t length);

  // Copies the port out so that no reference into the map outlives the lock. False means the
  // socket is closed or closing, and the caller then lets its receive chain end.
  bool Lookup(LinkHandle link, uint16_t& port) {
    std::lock_guard hold(lock_);
    auto it = sockets_.find(link);
    if (it == sockets_.end()) return false;
    port = it->second.port;
    return true;
  }

  CAsyncUdp& owner_;
  CCompletionPort port_;
  mutable std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  int mode_ = kModeAsynchronous;
  bool initialised_ = false;
  // True from the start of Close until the threads have stopped. It refuses new sockets and
  // buffers from calls that passed the initialised_ check just before Close began.
  bool closing_ = false;
  // Init sets the two callbacks and user_ before it starts the threads and refuses to run again
  // while initialised, so they stay fixed while datagrams are delivered.
  ReceiveCallback receive_ = nullptr;
  ErrorCallback error_ = nullptr;
  void* user_ = nullptr;
  int priority_ = kPriorityNormal;
  std::vector<SAddressRow> addresses_;
  // Holds the sockets still in use: an entry goes as soon as closing begins, while linksOpen_
  // falls only when the port reports the link closed. Close therefore waits on the counter and not
  // on the map.
  std::map<LinkHandle, SSocket> sockets_;
  uint32_t linksOpen_ = 0;
  // Send buffers lent out and not yet returned, whether pooled or from the heap.
  uint32_t buffersOut_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> freeBuffers_;
};

void CAsyncUdp::CPrivate::OnCompletion(const SCompletion& completion) {
  if (completion.operation == EOperation::kSendTo) {
    // The context is the buffer address that SendTo passed in. It is returned whether the send
    // succeeded or failed, since Close waits for each lent buffer.
    ReleaseBuffer(reinterpret_cast<uint8_t*>(completion.operationContext), static_cast<uint32_t>(completion.bytes));
    return;
  }
  // A cancelled receive is not renewed, which ends the socket's receive chain.
  if (completion.operation != EOperation::kReceiveFrom || completion.error == ECANCELED) return;
  uint16_t port = 0;
  if (!Lookup(completion.link, port)) return;  // closed meanwhile
  const bool sync = mode_ != kModeAsynchronous;
  if (completion.error == 0) {
    // The next receive starts only after the callback has returned. With a single receive in
    // flight, as in synchronous mode, two workers can therefore not deliver datagrams of one
    // socket at the same time or out of order.
    sockaddr_in from = Hand(completion, port);
    if (sync) TakeWaiting(completion.link, port, from);
    Receive(completion.link, port, &from);
    return;
  }
  if (IsHarmlessReceiveError(completion.error)) {
    Receive(completion.link, port, nullptr);
    return;
  }
  ReportStopped(completion.link, port,
                sync ? Format("Stopped due to WSA error %u", static_cast<unsigned>(completion.error))
                     : Format("Socket Closed(End Of Post) with error %d", completion.error));
}

sockaddr_in CAsyncUdp::CPrivate::Hand(const SCompletion& datagram, uint16_t port) {
  const sockaddr_in from = ToSockAddr(datagram.peer);
  // The limit itself still passes: 4096 bytes arrive in asynchronous mode and 4097 are dropped,
  // while synchronous mode takes up to 5120. An empty datagram is not handed over either, but its
  // sender is still returned.
  const uint32_t limit = mode_ != kModeAsynchronous ? kSyncReceiveSize : kAsyncReceiveSize;
  if (datagram.bytes > limit) {
    // Larger than a receive takes: dropped, and the socket goes on.
    ZORV_TRACE("CAsyncUdp::ReadSignal - a datagram of %zu bytes from port %u dropped (more than %u)", datagram.bytes,
               static_cast<unsigned>(datagram.peer.port), limit);
  } else if (datagram.bytes > 0) {
    owner_.OnReceive(datagram.link, port, from, datagram.data, static_cast<uint32_t>(datagram.bytes));
  }
  return from;
}

void CAsyncUdp::CPrivate::TakeWaiting(LinkHandle link, uint16_t port, sockaddr_in& lastSender) {
  SCompletion datagram;
  int error = 0;
  // The completion has already handed over one datagram, so a round delivers at most 33. With 70
  // waiting, three completions take 33, 33 and 4. A harmless error uses up one of the 32 attempts
  // too, so the loop stays bounded even if errors keep coming.
  for (uint32_t taken = 0; taken < kTakenPerReceive; ++taken) {
    if (port_.ReceiveFromNow(link, datagram, error)) {
      // Keeps the newest sender, which a failure of the next receive can then name in its report.
      lastSender = Hand(datagram, port);
    } else if (!IsHarmlessReceiveError(error)) {
      // Nothing waits (EAGAIN), the socket was closed from the callback
      // (EBADF), or a failure that the next receive meets and reports.
      return;
    }
  }
}

void CAsyncUdp::CPrivate::Receive(LinkHandle link, uint16_t port, const sockaddr_in* lastSender) {
  int error = 0;
  // Makes up to five attempts, the first and four retries, and repeats only after ECONNRESET;
  // another error ends the loop at once.
  for (int attempt = 0; attempt <= kReceiveRetries; ++attempt) {
    if (port_.ReceiveFrom(link, 0, error)) return;
    if (error != ECONNRESET) break;
  }
  if (error == EBADF) return;  // the socket was closed meanwhile
  char sender[INET_ADDRSTRLEN] = "0.0.0.0";
  if (lastSender) ::inet_ntop(AF_INET, &lastSender->sin_addr, sender, sizeof sender);
  ReportStopped(link, port,
                mode_ != kModeAsynchronous
                    ? Format("Stopped due to WSA error %u", static_cast<unsigned>(error))
                    : Format("Socket Closed(ReadSignal) with error %d [addr=%s]", error, sender));
}

void CAsyncUdp::CPrivate::ReportStopped(LinkHandle link, uint16_t port, const std::string& text) {
  if (mode_ != kModeAsynchronous) {
    // The reader of a synchronous socket ends: it reports directly, without
    // a port, and the socket stays open until the owner closes it.
    if (error_) error_(user_, &owner_, link, -1, text.c_str());
    return;
  }
  // The callback runs while the link is still open and without the lock, because OnError takes the
  // same non-recursive mutex. The map entry goes before the link is closed, so completions that
  // still arrive fail in Lookup and start no new receive.
  owner_.OnError(link, port, text.c_str());
  {
    std::lock_guard hold(lock_);
    sockets_.erase(link);
  }
  port_.Close(link);
}

void CAsyncUdp::CPrivate::OnLinkClosed(LinkHandle, uintptr_t) {
  std::lock_guard hold(lock_);
  // Pairs with the increment in CreateSocket. The notification wakes Close, which waits for this
  // count to reach zero.
  --linksOpen_;
  changed_.notify_all();
}

uint8_t* CAsyncUdp::CPrivate::TakeBuffer(uint32_t length) {
  std::lock_guard hold(lock_);
  // Catches a Close that began after SendTo's own check. Because the flag and the counter share
  // the lock, no buffer is lent out while Close waits for the last one.
  if (closing_) return nullptr;
  ++buffersOut_;
  if (length > kSendBufferSize) return new uint8_t[length];
  if (freeBuffers_.empty()) return new uint8_t[kSendBufferSize];
  // The pool gives up ownership here; the bare pointer travels through the port as the operation's
  // context until ReleaseBuffer takes it back.
  uint8_t* buffer = freeBuffers_.back().release();
  freeBuffers_.pop_back();
  return buffer;
}

void CAsyncUdp::CPrivate::ReleaseBuffer(uint8_t* buffer, uint32_t length) {
  std::lock_guard hold(lock_);
  // A short length means a buffer of 4096 bytes, fit for the pool while that holds fewer than 512.
  // A buffer for a longer datagram, say 5121 bytes, is freed.
  if (length <= kSendBufferSize && freeBuffers_.size() < kFreeBuffersKept) {
    freeBuffers_.emplace_back(buffer);
  } else {
    delete[] buffer;
  }
  --buffersOut_;
  changed_.notify_all();
}

void CAsyncUdp::CPrivate::RaisePriority(uint32_t workers) {
  // One job on each worker, each raising its own thread's priority. The
  // jobs share the latch: a worker may still be inside its count-down when
  // this thread has already seen the count reach zero and returned.
  struct SShared {
    explicit SShared(uint32_t count) : arrived(count) {}
    std::latch arrived;
    std::atomic<uint32_t> refused{0};
  };
  auto shared = std::make_shared<SShared>(workers);
  if (!port_.PostToEveryWorker([shared] {
        if (!Zorv::Platform::SetCurrentThreadTimeCriticalPriority()) ++shared->refused;
        shared->arrived.count_down();
      })) {
    return;
  }
  // Init goes on only when each worker has made its attempt, so no socket can be created before
  // the priorities are settled. A refusal is traced and does not make Init fail.
  shared->arrived.wait();
  if (const uint32_t refused = shared->refused.load()) {
    ZORV_TRACE("CAsyncUdp::Init - the system refused real-time priority to %u of %u threads; they keep the "
               "normal priority",
               refused, workers);
  }
}

// ---- CAsyncUdp ------------------------------------------------------------

CAsyncUdp::CAsyncUdp() : p_(std::make_unique<CPrivate>(*this)) {}

// Waits until the port's threads have stopped, since they use the handler that p_ owns.
CAsyncUdp::~CAsyncUdp() { Close(); }

bool CAsyncUdp::IsInitialized() const {
  std::lock_guard hold(p_->lock_);
  return p_->initialised_;
}

bool CAsyncUdp::Init(int mode, ReceiveCallback receive, ErrorCallback error, void* user, uint32_t workers,
                     int priority, uint32_t* errorCode, uint32_t* systemError) {
  {
    std::lock_guard hold(p_->lock_);
    if (p_->initialised_) return Fail(errorCode, systemError, kAlreadyInitialized, 0);
    p_->mode_ = mode;
    p_->priority_ = priority;
    p_->receive_ = receive;
    p_->error_ = error;
    p_->user_ = user;
    p_->addresses_.clear();
    for (const Zorv::Platform::SIPv4Address& row : Zorv::Platform::LocalIPv4Addresses()) {
      if (row.address == 0 || row.address == INADDR_LOOPBACK) continue;
      p_->addresses_.push_back({htonl(row.address), row.interfaceIndex, htonl(row.mask), htonl(row.broadcast),
                                kReassemblySize, kPrimaryAddress});
    }
  }
  // The synchronous mode's sockets share a few threads: each socket has one
  // receive in flight, so its datagrams still come one at a time.
  uint32_t threads = workers ? workers : 2 * Zorv::Platform::ProcessorCount();
  // With 0 workers given, 4 processors make 8 threads, and 12 processors make 24, cut to 16. The
  // cap also applies to a number the owner chose.
  if (threads > kMaxWorkers) threads = kMaxWorkers;
  int system = 0;
  const char* name = mode == kModeAsynchronous ? "CAsyncUdp(Worker)" : "CAsyncUdp(Reader)";
  if (!p_->port_.Start(threads, name, system)) {
    return Fail(errorCode, systemError, system == EALREADY ? kCompletionPortFailed : kWorkerThreadFailed, system);
  }
  // The value only decides whether to raise: 1 has the same effect as 15.
  if (priority > kPriorityNormal) p_->RaisePriority(threads);
  std::lock_guard hold(p_->lock_);
  // Set last, so CreateSocket and SendTo are refused until the threads run. A failed start leaves
  // it false, and Init may be called again.
  p_->initialised_ = true;
  p_->closing_ = false;
  Set(errorCode, kNoError);
  Set(systemError, 0);
  return true;
}

bool CAsyncUdp::Close() {
  std::vector<LinkHandle> links;
  {
    std::lock_guard hold(p_->lock_);
    if (!p_->initialised_) return true;
    p_->closing_ = true;
    p_->initialised_ = false;
    // The handles are copied so that the links can be closed without the lock, which OnLinkClosed
    // needs on the worker threads.
    for (const auto& entry : p_->sockets_) links.push_back(entry.first);
    p_->sockets_.clear();
  }
  for (LinkHandle link : links) p_->port_.Close(link);
  {
    std::unique_lock hold(p_->lock_);
    // This must come before Stop: the completions that lower both counters run on the port's
    // threads.
    p_->changed_.wait(hold, [&] { return p_->linksOpen_ == 0 && p_->buffersOut_ == 0; });
  }
  p_->port_.Stop();
  std::lock_guard hold(p_->lock_);
  p_->closing_ = false;
  return true;
}

bool CAsyncUdp::CreateSocket(uint16_t localPort, Socket* socket, uint32_t receiveBufferSize, uint32_t receives,
                             int protocol, bool reuseAddress, uint32_t localAddress, uint32_t* errorCode,
                             uint32_t* systemError, uint16_t* boundPort) {
  if (!IsInitialized()) return Fail(errorCode, systemError, kNotInitialized, 0);
  int error = 0;
  const int fd = Zorv::Net::Udp::CreateDatagramSocket(protocol, error);
  if (fd < 0) return Fail(errorCode, systemError, kSocketFailed, error);
  // Linux reports no closed port to an unconnected socket: nothing to turn off.
  if (reuseAddress) Zorv::Net::Udp::SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, error);
  if (receiveBufferSize > kLargeReceiveBuffer) {
    uint32_t granted = 0;
    error = 0;
    if (!Zorv::Net::Udp::SetBufferSize(fd, SO_RCVBUF, receiveBufferSize, granted, error)) {
      ::close(fd);
      return Fail(errorCode, systemError, kSocketOptionFailed, error);
    }
  }
  int ignored = 0;
  // The result is ignored on purpose, so a system that refuses the option still gets a usable
  // socket.
  Zorv::Net::Udp::SetDontFragment(fd, ignored);

  auto pick = [] { return Zorv::Net::Udp::PickRandomPort(); };
  uint16_t bound = 0;
  // A given port is tried once, so the caller learns that it is taken. Port 0 draws random ports
  // for up to 101 attempts, and bound receives the one that worked.
  if (!Zorv::Net::Udp::BindWithRetries(fd, ntohl(localAddress), localPort, pick, localPort ? 1 : kBindAttempts,
                                       bound, error)) {
    ::close(fd);
    return Fail(errorCode, systemError, kBindFailed, error);
  }
  const LinkHandle link = p_->port_.AdoptDatagram(p_.get(), 0, fd, error);
  if (link == Zorv::Net::Io::kNoLink) return Fail(errorCode, systemError, kCompletionPortFailed, error);
  {
    std::lock_guard hold(p_->lock_);
    // Counted even when the engine is closing, because the port reports the closing of this link
    // too and OnLinkClosed will subtract it.
    ++p_->linksOpen_;
    if (p_->closing_) {
      p_->port_.Close(link);
      return Fail(errorCode, systemError, kShuttingDown, 0);
    }
    // The entry must exist before the first receive starts. OnCompletion ignores a link it cannot
    // find and posts no further receive, so an early datagram would leave the socket deaf.
    p_->sockets_[link] = {bound};
  }
  // Asynchronous mode keeps the requested number, with 0 raised to 1. Synchronous mode ignores the
  // request, as a second receive could overtake the first on another worker.
  const uint32_t inFlight = p_->mode_ == kModeAsynchronous && receives > 1 ? receives : 1;
  for (uint32_t i = 0; i < inFlight; ++i) {
    if (!p_->port_.ReceiveFrom(link, 0, error)) {
      // CloseSocket removes the map entry as well as closing the link; the error of the failed
      // receive is kept for the report below.
      CloseSocket(link, nullptr, nullptr);
      return Fail(errorCode, systemError, kReceiveFailed, error);
    }
  }
  // The receives are already running, so a callback may name this socket before the caller has its
  // handle.
  if (socket) *socket = link;
  if (boundPort) *boundPort = bound;
  Set(errorCode, kNoError);
  Set(systemError, 0);
  return true;
}

bool CAsyncUdp::CloseSocket(Socket socket, uint32_t* errorCode, uint32_t* systemError) {
  {
    std::lock_guard hold(p_->lock_);
    if (!p_->initialised_) return Fail(errorCode, systemError, kNotInitialized, 0);
    // Only the call that removes the entry goes on to close the link; a second close of the same
    // handle gets EBADF.
    if (p_->sockets_.erase(socket) == 0) return Fail(errorCode, systemError, kSocketFailed, EBADF);
  }
  p_->port_.Close(socket);
  Set(errorCode, kNoError);
  Set(systemError, 0);
  return true;
}

bool CAsyncUdp::SendTo(Socket socket, const sockaddr_in& to, const void* data, uint32_t length, uint32_t* errorCode,
                       uint32_t* systemError) {
  if (!IsInitialized()) return Fail(errorCode, systemError, kNotInitialized, 0);
  const SEndpoint endpoint{ntohl(to.sin_addr.s_addr), ntohs(to.sin_port)};
  int error = 0;
  if (p_->mode_ != kModeAsynchronous) {
    if (!p_->port_.SendToNow(socket, endpoint, data, length, error)) {
      // Not writable now (or no socket at all): nothing is queued.
      const bool notNow = error == EAGAIN || error == EWOULDBLOCK || error == EBADF;
      return Fail(errorCode, systemError, notNow ? kWouldBlock : kSendFailed, error);
    }
    Set(errorCode, kNoError);
    Set(systemError, 0);
    return true;
  }
  uint8_t* buffer = p_->TakeBuffer(length);
  if (!buffer) return Fail(errorCode, systemError, kShuttingDown, 0);
  // The copy lets the caller reuse its memory as soon as SendTo returns. The test keeps a null
  // pointer with length 0 away from memcpy, which does not allow one.
  if (length) std::memcpy(buffer, data, length);
  if (!p_->port_.SendTo(socket, endpoint, buffer, length, reinterpret_cast<uintptr_t>(buffer), error)) {
    // A send that was not accepted brings no completion, so the buffer has to go back here or
    // Close would wait for it forever.
    p_->ReleaseBuffer(buffer, length);
    return Fail(errorCode, systemError, kSendFailed, error);
  }
  Set(errorCode, kNoError);
  Set(systemError, 0);
  return true;
}

std::string CAsyncUdp::ErrorText(uint32_t code, uint32_t systemError) {
  const int system = static_cast<int>(systemError);
  switch (code) {
    case kNoError: return "No Error";
    case kAlreadyInitialized: return "Object was already initialized";
    case kStartupFailed: return Format("WSAStartup failed with error %d", system);
    case kSendFailed: return Format("WSASendTo failed with error %d", system);
    case kWouldBlock: return Format("sendto would have blocked: %d", system);
    case kCompletionPortFailed: return Format("Creation of CompletionPort failed with error %d", system);
    case kWorkerThreadFailed: return Format("Creation of WorkerThread failed with error %d", system);
    case kNotInitialized: return "Object is not initialized";
    case kSocketFailed: return Format("Creation of socket failed with error %d", system);
    case kBindFailed: return Format("Binding of socket failed with error %d", system);
    case kReceiveFailed: return Format("WSARecvFrom failed with error %d", system);
    case kShuttingDown: return "Socket failed, because in shutdown";
    case kHostNameFailed: return Format("Get hostname failed with error %d", system);
    case kSocketOptionFailed: return Format("SetSocketOption failed with error %d", system);
    case kNotInSyncMode: return "This function is not supported in Sync Mode";
    default: return Format("Unknown error %d with code %d", static_cast<int>(code), system);
  }
}

std::vector<CAsyncUdp::SAddressRow> CAsyncUdp::GetLocalAddressTable() const {
  // The copy is made under the lock, so a later Init that rebuilds the table does not touch the
  // caller's rows.
  std::lock_guard hold(p_->lock_);
  return p_->addresses_;
}

uint16_t CAsyncUdp::PickLocalPort() {
  if (!IsInitialized()) return 0;
  return Zorv::Net::Udp::PickRandomPort();
}

void CAsyncUdp::OnReceive(Socket socket, int localPort, const sockaddr_in& from, const uint8_t* data,
                          uint32_t length) {
  // Called without the lock, so the callback may itself call SendTo or CloseSocket.
  if (p_->receive_) p_->receive_(p_->user_, this, socket, localPort, from, data, length);
}

void CAsyncUdp::OnError(Socket socket, int localPort, const char* text) {
  {
    // The lock covers only the check and is released before the callback, which may call back into
    // the engine.
    std::lock_guard hold(p_->lock_);
    if (p_->closing_ || !p_->initialised_) return;
  }
  if (p_->error_) p_->error_(p_->user_, this, socket, localPort, text);
}

bool ResolveHostToSockAddr(const char* host, uint16_t port, sockaddr_in& address, uint32_t* errorCode,
                           uint32_t* systemError) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing each address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host, service.c_str(), &hints, &results);
  if (rc != 0 || !results) {
    if (results) ::freeaddrinfo(results);
    // Passes on the resolver's own code, not an errno value; on Linux these are negative.
    return Fail(errorCode, systemError, CAsyncUdp::kHostNameFailed, rc);
  }
  for (const addrinfo* each = results; each; each = each->ai_next) {
    if (each->ai_family != AF_INET) continue;
    // The list owns the memory behind ai_addr, so the address is copied out before the list is
    // freed.
    address = *reinterpret_cast<const sockaddr_in*>(each->ai_addr);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::freeaddrinfo(results);
    Set(errorCode, CAsyncUdp::kNoError);
    Set(systemError, 0);
    return true;
  }
  ::freeaddrinfo(results);
  return Fail(errorCode, systemError, CAsyncUdp::kHostNameFailed, EAI_NONAME);
}

bool SockAddrToAddressAndPort(const sockaddr_in& address, uint16_t& port, std::string& dotted) {
  port = ntohs(address.sin_port);
  dotted = Zorv::Net::Udp::DottedIPv4(ntohl(address.sin_addr.s_addr));
  return true;
}
