// The completion layer: every socket of the networking layer (both TCP
// engines, the UDP sockets, the DNS transports) lives in a CCompletionPort,
// which runs its operations on standalone Asio and reports each one's end
// to the socket's owner, the way a completion port does.
//
// A socket is a link, named by a LinkHandle. The owner starts operations
// (connect, accept, read, write, disconnect; receive-from and send-to on
// UDP links) and gets one SCompletion per started operation on a worker
// thread. The layer keeps the contract the engines are built on:
//   - it counts the operations in flight per link;
//   - Close cancels what is in flight (each such operation still completes,
//     with ECANCELED) and frees the descriptor only once no operation
//     refers to it; then the owner gets exactly one OnLinkClosed, also when
//     nothing was in flight, and the handle is dead;
//   - a handle carries its slot's generation, so a handle kept past
//     OnLinkClosed never reaches a newer link in the same slot (every call
//     with it fails with EBADF);
//   - writes on one link go out one after the other, in the order they
//     were started, each whole.
// Reads hand over bytes from a buffer of the worker thread or of the link
// (valid during the OnCompletion call only). A link keeps a small buffer of
// its own for the first bytes of a read; only while it carries long
// messages does it hold a buffer for whole reads, which it gives back with
// its first short read. A read's bytes are handed over where they were
// received, without a copy, unless they came in two receives.
//
//   CCompletionPort port;
//   port.Start(4, "CEngine(Worker)", error);
//   LinkHandle link = port.OpenTcp(&owner, myContext, {}, error);
//   port.Connect(link, {0x7F000001, 8080}, /*operation=*/1, error);
//   ... owner.OnCompletion(kConnect) -> port.Read(link, 2, error); port.Write(...)
//   port.Close(link);  ... owner.OnLinkClosed(link, myContext)
//
// Threads: every call is safe from any thread, also from inside the owner's
// callbacks. Callbacks run on the port's worker threads and take no lock of
// the layer. Each link is served by one worker (links are dealt to the
// workers in turn), so a worker that blocks in a callback holds up the
// other links it serves; owners still serialise what they share, as no
// owner may count on which worker a link gets. A read or
// write started inside a callback on a link of the same port is made when
// the callback has returned, on the same worker: its system calls never run
// under a lock the owner holds in its callbacks. One started there on a
// link of another port is made as from any other thread, so that every
// completion of a link comes on its own port's workers. Stop (and the
// destructor) must not run on a worker; after it no callback comes.
//
// Completions handed over together: a completion is handed over at once,
// in a run of one, when its owner begins a run without waiting (see
// IIoHandler::OnCompletionsBegin). When it would have to wait, the worker
// gathers the completion instead (a read with its bytes), goes on with the
// rest of what its wait found, and then hands what it gathered to the
// owners one after the other, each owner's between one OnCompletionsBegin
// and OnCompletionsEnd. While the first owner's lock is still busy it puts
// that off a few times, gathering what its next waits find too, before it
// waits for the lock. The operations those callbacks start are made
// after the last of them has returned. Completions of one link keep their
// order, whatever their kinds: they are handed over in the order the
// worker found them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Zorv::Net::Io {

// A link: slot index in the low 32 bits, the slot's generation in the high
// 32. Never 0.
using LinkHandle = uint64_t;
inline constexpr LinkHandle kNoLink = 0;

// An IPv4 address and port, both in host byte order (127.0.0.1 is
// 0x7F000001).
struct SEndpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  bool operator==(const SEndpoint&) const = default;
};

// "a.b.c.d" only (four decimal parts 0..255, nothing else): true with the
// address.
bool ParseIPv4(const std::string& text, uint32_t& address);
std::string FormatIPv4(uint32_t address);

enum class EOperation : uint8_t {
  kConnect,
  kAccept,
  kRead,
  kWrite,
  kDisconnect,
  kReceiveFrom,
  kSendTo,
};
const char* OperationName(EOperation operation);

// The end of one operation.
struct SCompletion {
  LinkHandle link = kNoLink;
  uintptr_t linkContext = 0;       // the owner's, as given at open or SetOwner
  EOperation operation = EOperation::kRead;
  uintptr_t operationContext = 0;  // as given when the operation started
  // 0, or the system error (errno value): ECANCELED after Close, ECONNRESET,
  // ECONNREFUSED, EPIPE, ...
  int error = 0;
  // Bytes moved. A read of 0 bytes with error 0: the other party closed.
  size_t bytes = 0;
  // Read and receive-from: the bytes, valid during the call only.
  const uint8_t* data = nullptr;
  // Receive-from: the sender. Accept: the remote end of the new link.
  SEndpoint peer;
  // Accept: the new link. It belongs to the listener's owner with context
  // 0 until SetOwner; nothing is in flight on it.
  LinkHandle accepted = kNoLink;
};

// The owner of links; called on a worker thread.
class IIoHandler {
 public:
  virtual void OnCompletion(const SCompletion& completion) = 0;
  // Once per link, after Close and after the last of its completions has
  // returned; the descriptor is already closed, the handle already dead.
  virtual void OnLinkClosed(LinkHandle link, uintptr_t linkContext) = 0;
  // Around a run of OnCompletion calls the worker makes one after the
  // other (see "Completions handed over together" above), for an owner that
  // takes a lock of its own in every callback: it can take it here once
  // for the run. With `mayWait` false it answers false instead of waiting
  // for that lock; the layer then hands the completion over later, in a run
  // begun with `mayWait` true, which must answer true. No system call of
  // the layer happens between Begin and End.
  virtual bool OnCompletionsBegin(bool /*mayWait*/) { return true; }
  virtual void OnCompletionsEnd() {}

 protected:
  ~IIoHandler() = default;
};

// Options of a TCP link, set when it is opened.
struct STcpOptions {
  SEndpoint bind;             // address 0: any; port 0: the system's choice
  bool noDelay = true;        // TCP_NODELAY (accepted links inherit it)
  bool reuseAddress = false;  // SO_REUSEADDR, for listeners (never SO_REUSEPORT)
};

class CCompletionPort {
 public:
  // Largest read handed over at once (also the largest datagram).
  static constexpr size_t kReadBufferSize = 65536;
  // How long a graceful end waits for the other party's end when its
  // caller gives no limit (see Disconnect).
  static constexpr uint32_t kDefaultLingerMs = 10000;

  CCompletionPort();
  // Stops the port when it runs.
  ~CCompletionPort();
  CCompletionPort(const CCompletionPort&) = delete;
  CCompletionPort& operator=(const CCompletionPort&) = delete;

  // Starts `workers` threads (at least 1) named `threadName`. False with
  // the system error when a thread cannot be started (none then runs) or
  // the port runs already (EALREADY).
  bool Start(uint32_t workers, const std::string& threadName, int& error);
  // Ends the workers and waits for them; then closes every link still open
  // without calling anybody. The port can be started again. Not on a
  // worker thread.
  void Stop();
  bool IsRunning() const;
  uint32_t WorkerCount() const;
  // True on one of this port's worker threads.
  bool IsWorkerThread() const;
  // Runs `work` on a worker thread; false when the port does not run.
  bool Post(std::function<void()> work);
  // Runs `work` once on each worker thread (for settings of the thread
  // itself, such as its priority); false when the port does not run.
  bool PostToEveryWorker(const std::function<void()>& work);

  // ---- links ----
  // Opening answers kNoLink with the system error on failure. The handle is
  // the owner's to close.

  // A TCP socket, bound (see STcpOptions); then Connect, or Listen and Accept.
  LinkHandle OpenTcp(IIoHandler* owner, uintptr_t context, const STcpOptions& options, int& error);
  bool Listen(LinkHandle link, int backlog, int& error);
  // A UDP socket bound to `bind`.
  LinkHandle OpenUdp(IIoHandler* owner, uintptr_t context, SEndpoint bind, int& error);
  // Takes over a datagram socket (UDP, or raw IPv4) that the caller created,
  // set up and bound itself: options that must come before the bind, raw
  // sockets. The descriptor is the port's from then on, also when this
  // fails (it is closed then).
  LinkHandle AdoptDatagram(IIoHandler* owner, uintptr_t context, int fd, int& error);

  // Every link ends here: see the contract above. False (EBADF) for a dead
  // handle or a link already closing.
  bool Close(LinkHandle link);
  // Gives the link (an accepted one) to another owner and context.
  bool SetOwner(LinkHandle link, IIoHandler* owner, uintptr_t context);

  // ---- operations ----
  // Each answers true when the operation is under way: its completion
  // follows. False with the system error (EBADF: dead handle or closing
  // link; EINVAL: the link is of another kind) when it could not start:
  // then no completion follows.

  bool Connect(LinkHandle link, SEndpoint remote, uintptr_t operation, int& error);
  // One accept; several may be in flight on one listener.
  bool Accept(LinkHandle listener, uintptr_t operation, int& error);
  // Completes when bytes arrived (or the other party closed, or an error).
  bool Read(LinkHandle link, uintptr_t operation, int& error);
  // Sends all `size` bytes; the bytes stay the caller's and must stay valid
  // until the completion.
  bool Write(LinkHandle link, const void* data, size_t size, uintptr_t operation, int& error);
  // A write whose owner hears only of its failure (a completion as
  // Write's); on success `release(operation)` is called once the bytes are
  // no longer needed: inside this call when the system took them at once,
  // else on a worker. For owners that only free their buffer when a write
  // is done (the call then costs no completion and no worker's turn).
  using ReleaseFunction = void (*)(uintptr_t operation);
  bool WriteQuiet(LinkHandle link, const void* data, size_t size, ReleaseFunction release, uintptr_t operation,
                  int& error);
  // Graceful end of a connected link. Writes already started go out first,
  // then the stream's end; then the link lingers until the other party has
  // ended its side too: what it still sends is read and thrown away (left
  // unread, the close that follows would reset the link, and the other
  // party would lose what it had not read yet). The completion follows
  // once the other party's end has come (error 0; its reset: ECONNRESET),
  // or the limit has passed (0 when the other party has acknowledged every
  // byte, else ETIMEDOUT), or the link was closed (ECANCELED). Meanwhile
  // reads wait, and end with 0 bytes (the end of the stream) right after
  // the completion, as every read started after it does; the descriptor
  // stays until Close.
  // `drainLimitMs` bounds each of the two waits, for the writes to go out
  // and for the other party's end: when the writes are not out in time the
  // stream ends at once, the writes not yet out fail and the completion
  // says ETIMEDOUT. Without a limit the writes may wait for ever and the
  // other party's end for kDefaultLingerMs. Writes started after it fail
  // with EPIPE; a second Disconnect fails with EALREADY.
  bool Disconnect(LinkHandle link, uintptr_t operation, int& error, uint32_t drainLimitMs = 0);
  bool ReceiveFrom(LinkHandle link, uintptr_t operation, int& error);
  // The next datagram already waiting on a UDP link, read now in the
  // caller's thread without waiting; no completion, nothing counted in
  // flight. False with EAGAIN when none waits. It fills `datagram` as a
  // receive-from completion would (link, its context, bytes, data, peer);
  // the bytes lie in the calling thread's read buffer, the one a completion
  // on that thread hands over, and stay valid until the thread's next read.
  // Meant for an owner that keeps one receive in flight: from that
  // receive's completion it takes what else is waiting before it starts the
  // next receive, so a burst costs one completion and keeps its order.
  bool ReceiveFromNow(LinkHandle link, SCompletion& datagram, int& error);
  // One datagram; the bytes must stay valid until the completion.
  bool SendTo(LinkHandle link, SEndpoint to, const void* data, size_t size, uintptr_t operation, int& error);
  // One datagram now, in the caller's thread, without waiting; no
  // completion. False with EAGAIN when the socket's buffer is full.
  bool SendToNow(LinkHandle link, SEndpoint to, const void* data, size_t size, int& error);

  // ---- queries and options ----
  bool GetLocalEndpoint(LinkHandle link, SEndpoint& endpoint, int& error);
  // False (ENOTCONN) while the link is not connected.
  bool GetRemoteEndpoint(LinkHandle link, SEndpoint& endpoint, int& error);
  // setsockopt with an int value (SO_RCVBUF, SO_BROADCAST, IP_TOS, ...).
  bool SetOption(LinkHandle link, int level, int name, int value, int& error);
  bool GetOption(LinkHandle link, int level, int name, int& value, int& error);
  // Operations of the link in flight; 0 for a dead handle.
  uint32_t InFlight(LinkHandle link);
  // Links not yet closed-and-reported.
  size_t LinkCount() const;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Net::Io
