/*
 * Carries whole messages over Unix SOCK_SEQPACKET sockets and waits on several handles at once
 * with poll. Listen or Connect opens a socket, and Accept fills a second object with the far end
 * of a connection; messages then pass through Send, SendMany and Receive, whose errno values
 * FromErrno turns into an EPacketResult. An object owns its descriptor, and a listener its socket
 * file too, until Close or the destructor gives them up. Another thread can end a wait through an
 * eventfd watched like a socket.
 */
#include "platform/LocalSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // Room must remain for the closing zero, which the memset has already put there: with a sun_path
  // of 108 bytes, as on Linux, 107 characters fit and 108 are refused.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    SetLastError(kErrorFilenameExcedRange);
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

int NewSocket(bool nonBlocking) {
  const int handle = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (handle < 0) SetLastErrorFromErrno();
  return handle;
}

// Whether a listener answers at the socket file `path` (a file left by one
// that ended refuses the connection).
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = NewSocket(true);
  // Without a probe the question stays open, so the answer is yes: Listen then leaves the file
  // alone instead of unlinking one that may be in use.
  if (probe < 0) return true;
  // A probe that connects also enters the listener's queue, so the listener may accept a peer that
  // is already closed.
  const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved at once, as close may change errno.
  const int error = errno;
  ::close(probe);
  // A full backlog (EAGAIN) still means someone listens.
  return result == 0 || error == EAGAIN || error == EINPROGRESS;
}

EPacketResult FromErrno(int error) {
  switch (error) {
    case EAGAIN:
      return EPacketResult::kWouldBlock;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
      return EPacketResult::kClosed;
    case EMSGSIZE:
      return EPacketResult::kTooLong;
    default:
      // The last error is set for this case only; the other results say enough by themselves.
      SetLastError(Win32ErrorFromErrno(error));
      return EPacketResult::kFailed;
  }
}

}  // namespace

CLocalPacketSocket::~CLocalPacketSocket() { Close(); }

CLocalPacketSocket::CLocalPacketSocket(CLocalPacketSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), listenPath_(std::move(other.listenPath_)) {
  // A moved-from string may still hold its text; left there, the other object's Close would unlink
  // the file this one now listens on.
  other.listenPath_.clear();
}

CLocalPacketSocket& CLocalPacketSocket::operator=(CLocalPacketSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
    listenPath_ = std::move(other.listenPath_);
    other.listenPath_.clear();
  }
  return *this;
}

bool CLocalPacketSocket::Listen(const std::string& path, int backlog) {
  Close();
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  struct stat status {};
  // lstat looks at the entry itself, so a symbolic link counts as something that is not a socket
  // and is left in place.
  if (::lstat(path.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode) || SomeoneListens(address)) {
      SetLastError(kErrorAlreadyExists);
      return false;
    }
    // ENOENT means the stale file went in the meantime, which serves as well.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      SetLastErrorFromErrno();
      return false;
    }
  }
  const int handle = NewSocket(true);
  if (handle < 0) return false;
  // The folder is the user's own; the file is closed to others at once
  // after it appears, and every connecting program's user id is checked
  // besides.
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    SetLastError(errno == EADDRINUSE ? kErrorAlreadyExists : Win32ErrorFromErrno(errno));
    ::close(handle);
    return false;
  }
  // listen comes last because the kernel refuses connections until then, so the mode is already
  // 0600 when the first one can be queued.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(handle, backlog) != 0) {
    SetLastErrorFromErrno();
    ::close(handle);
    ::unlink(path.c_str());
    return false;
  }
  // Set only now, so that after a failure Close has no path and cannot unlink a file this object
  // did not make.
  handle_ = handle;
  listenPath_ = path;
  return true;
}

EPacketResult CLocalPacketSocket::Accept(CLocalPacketSocket& peer, uint32_t& peerUserId) {
  const int handle = ::accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (handle < 0) {
    // A connection that went before it was taken is not this listener's failure.
    if (errno == ECONNABORTED || errno == EPROTO) return EPacketResult::kWouldBlock;
    return FromErrno(errno);
  }
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    SetLastErrorFromErrno();
    ::close(handle);
    return EPacketResult::kFailed;
  }
  // The assignment closes whatever `peer` held. The new object has no listenPath_, so closing it
  // leaves the listener's file in place.
  peer = CLocalPacketSocket(handle);
  peerUserId = credentials.uid;
  return EPacketResult::kDone;
}

bool CLocalPacketSocket::Connect(const std::string& path) {
  Close();
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  // A blocking socket, so that connect can wait for the backlog; Send, SendMany and Receive still
  // return at once because they pass MSG_DONTWAIT.
  const int handle = NewSocket(false);
  if (handle < 0) return false;
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    SetLastErrorFromErrno();
    ::close(handle);
    return false;
  }
  handle_ = handle;
  return true;
}

EPacketResult CLocalPacketSocket::Send(std::span<const uint8_t> head, std::string_view body) {
  iovec parts[2] = {{const_cast<uint8_t*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  // MSG_NOSIGNAL turns a vanished reader into EPIPE, thus kClosed, where SIGPIPE would by default
  // end the process. A packet goes whole or not at all, so the byte count needs no check.
  const ssize_t sent = ::sendmsg(handle_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) return FromErrno(errno);
  return EPacketResult::kDone;
}

EPacketResult CLocalPacketSocket::SendMany(std::span<const SPacket> packets, size_t& sent) {
  // In slices, so the kernel's headers fit on the stack.
  constexpr size_t kSlice = 32;
  mmsghdr messages[kSlice];
  iovec parts[2 * kSlice];
  sent = 0;
  while (sent < packets.size()) {
    // A slice starts at the first unsent message: with 40 packets of which the first call takes
    // 10, the next slice is the 30 from index 10 on.
    const size_t count = std::min(kSlice, packets.size() - sent);
    for (size_t i = 0; i < count; ++i) {
      const SPacket& packet = packets[sent + i];
      parts[2 * i] = {const_cast<uint8_t*>(packet.head.data()), packet.head.size()};
      parts[2 * i + 1] = {const_cast<char*>(packet.body.data()), packet.body.size()};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &parts[2 * i];
      messages[i].msg_hdr.msg_iovlen = 2;
    }
    const int done = ::sendmmsg(handle_, messages, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    // The kernel reports a failure only when nothing went: after some went,
    // the next call meets it first.
    if (done < 0) return FromErrno(errno);
    // Without this, a call that took nothing would be repeated for ever.
    if (done == 0) return EPacketResult::kWouldBlock;
    sent += static_cast<size_t>(done);
  }
  return EPacketResult::kDone;
}

EPacketResult CLocalPacketSocket::Receive(std::span<char> buffer, size_t& length) {
  length = 0;
  iovec part = {buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  const ssize_t received = ::recvmsg(handle_, &header, MSG_DONTWAIT);
  if (received < 0) return FromErrno(errno);
  // A 100-byte message read into 64 bytes sets MSG_TRUNC: `length` stays 0, and the next call
  // reads the following message.
  if (header.msg_flags & MSG_TRUNC) return EPacketResult::kTooLong;
  length = static_cast<size_t>(received);
  if (received == 0) {
    // An empty message reads like the end: the end is when the other side
    // has shut down.
    pollfd check = {handle_, POLLRDHUP, 0};
    if (::poll(&check, 1, 0) > 0 && (check.revents & (POLLRDHUP | POLLHUP))) return EPacketResult::kClosed;
  }
  return EPacketResult::kDone;
}

bool CLocalPacketSocket::SetSendBuffer(size_t bytes) {
  const int value = static_cast<int>(bytes);
  if (::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, &value, sizeof value) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

void CLocalPacketSocket::ShutDown() {
  // Leaves handle_ open and unchanged, so its number cannot be reused under a thread still reading
  // from it.
  if (handle_ >= 0) ::shutdown(handle_, SHUT_RDWR);
}

// Resetting both fields makes a second Close, such as the destructor's, do nothing.
void CLocalPacketSocket::Close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  if (!listenPath_.empty()) ::unlink(listenPath_.c_str());
  listenPath_.clear();
}

int WaitForHandles(std::span<SHandleWait> handles, int timeoutMs) {
  std::vector<pollfd> polls(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    polls[i].fd = handles[i].handle;
    // poll reports POLLHUP, POLLERR and POLLNVAL unasked, so `ended` is found even when neither
    // flag is set.
    polls[i].events = static_cast<short>((handles[i].read ? POLLIN : 0) | (handles[i].write ? POLLOUT : 0));
  }
  int ready;
  do {
    ready = ::poll(polls.data(), polls.size(), timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    const short events = polls[i].revents;
    handles[i].readable = (events & POLLIN) != 0;
    handles[i].writable = (events & POLLOUT) != 0;
    // Can be set together with `readable`: messages sent before the other side went may still be
    // waiting.
    handles[i].ended = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  return ready;
}

CWakeHandle::CWakeHandle() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (handle_ < 0) SetLastErrorFromErrno();
}

CWakeHandle::~CWakeHandle() {
  if (handle_ >= 0) ::close(handle_);
}

void CWakeHandle::Wake() {
  const uint64_t one = 1;
  (void)!::write(handle_, &one, sizeof one);
}

void CWakeHandle::Clear() {
  // One read takes the whole counter, so it undoes several Wakes; with none pending it fails at
  // once, the handle being non-blocking.
  uint64_t count = 0;
  (void)!::read(handle_, &count, sizeof count);
}

uint32_t CurrentUserId() { return static_cast<uint32_t>(::getuid()); }

}  // namespace Zorv::Platform
