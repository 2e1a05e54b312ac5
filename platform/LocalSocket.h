// Packet sockets between the programs of one user on this machine: Unix
// domain sockets of the SOCK_SEQPACKET kind, where one send is one message
// that the other side reads whole, in order, on a connection.
//
// The control interface listens on one (a file in the user's runtime
// folder, mode 0600) and checks each connecting program's user id; other
// programs and the tests connect to it. Every operation but Connect never
// blocks: a listener's owner waits for its handles with WaitForHandles and
// wakes that wait from another thread with a CWakeHandle.
//
//   CLocalPacketSocket listener;
//   listener.Listen(path);
//   CLocalPacketSocket peer;
//   uint32_t uid = 0;
//   if (listener.Accept(peer, uid) == EPacketResult::kDone && uid == CurrentUserId()) ...
//
// A socket object is used by one thread at a time, except ShutDown, which
// any thread may call to make the socket's reader see its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Zorv::Platform {

// One message of several sent at once: `head` and then `body`.
struct SPacket {
  std::span<const uint8_t> head;
  std::string_view body;
};

enum class EPacketResult {
  kDone,
  kWouldBlock,  // nothing waiting (receive, accept) or no room (send)
  kTooLong,     // received: the message was longer than asked for, its rest is lost; sent: too long for the socket
  kClosed,      // the other side has gone
  kFailed,      // the last error tells why
};

class CLocalPacketSocket {
 public:
  CLocalPacketSocket() = default;
  ~CLocalPacketSocket();
  CLocalPacketSocket(CLocalPacketSocket&& other) noexcept;
  CLocalPacketSocket& operator=(CLocalPacketSocket&& other) noexcept;
  CLocalPacketSocket(const CLocalPacketSocket&) = delete;
  CLocalPacketSocket& operator=(const CLocalPacketSocket&) = delete;

  // Listens at `path`, a socket file only this user may use (mode 0600).
  // A file left there by a listener that has ended is replaced; one that a
  // live listener answers on is not (false, last error
  // ERROR_ALREADY_EXISTS), nor is anything that is not a socket. The file
  // is removed again by Close.
  bool Listen(const std::string& path, int backlog = 16);
  // Takes one waiting connection, with the connecting process's user id as
  // the kernel recorded it when it connected.
  EPacketResult Accept(CLocalPacketSocket& peer, uint32_t& peerUserId);
  // Connects to a listener at `path` (waiting while its backlog is full).
  bool Connect(const std::string& path);

  // One message: `head` and then `body`, read by the other side as one.
  EPacketResult Send(std::span<const uint8_t> head, std::string_view body);
  // Several messages in one call into the kernel, in order: the reader of
  // many sockets then takes each socket's several messages in one wake-up.
  // `sent` says how many went; the result is kDone when all did, else what
  // stopped the message at index `sent`.
  EPacketResult SendMany(std::span<const SPacket> packets, size_t& sent);
  // One message into `buffer`, its length into `length`; kTooLong when it
  // did not fit.
  EPacketResult Receive(std::span<char> buffer, size_t& length);
  // The bytes a send may have waiting in the kernel before it has to wait
  // (the kernel may give less); false when refused.
  bool SetSendBuffer(size_t bytes);

  // Ends both directions: this side's reader then reads the end, the other
  // side's too. The handle stays open until Close.
  void ShutDown();
  void Close();
  bool IsOpen() const { return handle_ >= 0; }
  int Handle() const { return handle_; }

 private:
  explicit CLocalPacketSocket(int handle) : handle_(handle) {}

  int handle_ = -1;
  std::string listenPath_;  // the socket file Listen made, removed by Close
};

// One handle WaitForHandles watches and what it found.
struct SHandleWait {
  int handle = -1;
  bool read = false;   // wait until readable (or the other side has gone)
  bool write = false;  // wait until a send has room
  bool readable = false;
  bool writable = false;
  bool ended = false;  // the other side has gone, or the handle failed
};

// Waits up to `timeoutMs` (-1 without limit) until one of the handles is
// ready; the number ready, 0 after the time-out, -1 on failure.
int WaitForHandles(std::span<SHandleWait> handles, int timeoutMs);

// A handle that Wake makes readable until Clear, for waking a thread that
// waits in WaitForHandles. Safe from any thread.
class CWakeHandle {
 public:
  CWakeHandle();
  ~CWakeHandle();
  CWakeHandle(const CWakeHandle&) = delete;
  CWakeHandle& operator=(const CWakeHandle&) = delete;

  bool IsValid() const { return handle_ >= 0; }
  void Wake();
  void Clear();
  int Handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// The user id this process runs as.
uint32_t CurrentUserId();

}  // namespace Zorv::Platform
