#include "tools/vtpproxy/TunnelService.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "net/tcp/ConnectionError.h"
#include "tools/vtpproxy/VtpProxy.h"
#include "vtp/VtpTcpProxyMessage.h"

namespace Zorv::VtpProxy {

namespace {

using Vtp::CVtpTcpProxyMessage;
using EType = CVtpTcpProxyMessage::CMessageType::EMessageType;
namespace Errors = Zorv::Ng::Connections;

constexpr size_t kReadChunk = 16 * 1024;
constexpr int kConnectTimeoutMs = 10000;

}  // namespace

// One tunnel: its worker thread owns the target socket.
class CTunnelService::CTunnel {
 public:
  CTunnel(CVtpProxy& proxy, std::atomic<int>& connects, uint32_t link, uint8_t channel)
      : proxy_(proxy), connects_(connects), link_(link), channel_(channel), wake_(::eventfd(0, EFD_CLOEXEC)) {}

  ~CTunnel() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    Wake();
    if (worker_.joinable()) worker_.join();
    if (wake_ >= 0) ::close(wake_);
  }

  void Connect(const std::string& host, int32_t port) {
    if (worker_.joinable()) return;  // one target per tunnel
    worker_ = std::thread([this, host, port] { Run(host, port); });
  }

  void Write(const uint8_t* bytes, uint32_t length) {
    {
      std::lock_guard lock(mutex_);
      out_.emplace_back(bytes, bytes + length);
    }
    Wake();
  }

  // The client took one more frame: the window opens by one.
  void Acknowledged() {
    {
      std::lock_guard lock(mutex_);
      if (unacknowledged_ > 0) --unacknowledged_;
    }
    Wake();
  }

  void RequestClose() {
    {
      std::lock_guard lock(mutex_);
      closeRequested_ = true;
    }
    Wake();
  }

 private:
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
  }

  void Run(const std::string& host, int32_t port) {
    uint32_t code = 0;
    int32_t detail = 0;
    const int fd = ConnectTarget(host, port, code, detail);
    if (fd < 0) {
      Notify(EType::Notify_ConnectError, nullptr, 0, code, detail);
      return;
    }
    ++connects_;
    Notify(EType::Notify_Connected);
    Relay(fd);
    ::close(fd);
  }

  // Waits for the socket (and the wake-up) up to `timeoutMs`; false once the tunnel has ended.
  bool Wait(int fd, short events, int timeoutMs, short& revents) {
    pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t ignored = ::read(wake_, &count, sizeof count);
    }
    revents = ready > 0 ? fds[0].revents : 0;
    std::lock_guard lock(mutex_);
    return !ended_;
  }

  int ConnectTarget(const std::string& host, int32_t port, uint32_t& code, int32_t& detail) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
      code = Errors::eGetHostNameFailed;
      detail = failed;
      return -1;
    }
    code = Errors::eConnextExFailed;
    detail = ECONNREFUSED;
    int fd = -1;
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
      fd = ::socket(at->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) {
        detail = errno;
        ::close(fd);
        fd = -1;
        continue;
      }
      // A command from the client wakes the wait too (writes may come
      // before the connect is confirmed): wait on until the socket answers,
      // the tunnel ends or the time is up.
      short revents = 0;
      int error = ETIMEDOUT;
      socklen_t size = sizeof error;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Wait(fd, POLLOUT, static_cast<int>(left.count()), revents)) break;
        if (revents != 0) {
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
          break;
        }
      }
      if (error != 0) {
        detail = error;
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
  }

  // Until the target closes, a read or write fails, the client closes or the tunnel ends.
  void Relay(int fd) {
    std::vector<uint8_t> writing;
    size_t written = 0;
    uint32_t writeId = 0;
    std::vector<uint8_t> buffer(kReadChunk);
    for (;;) {
      bool closing = false;
      bool windowOpen = false;
      {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        windowOpen = unacknowledged_ < kWindowFrames;
        if (writing.empty() && !out_.empty()) {
          writing = std::move(out_.front());
          out_.pop_front();
          written = 0;
        }
        closing = closeRequested_ && writing.empty();
      }
      if (closing) {
        ::shutdown(fd, SHUT_RDWR);
        Notify(EType::Notify_Closed, nullptr, 0, Errors::eClosedByLocalHost, 0);
        return;
      }
      short revents = 0;
      const short events = short((windowOpen ? POLLIN : 0) | (writing.empty() ? 0 : POLLOUT));
      // With nothing to wait for on the socket only a command or an
      // acknowledgement wakes the tunnel (a socket in error would wake it at once).
      if (!Wait(events != 0 ? fd : -1, events, -1, revents)) return;
      if (revents & POLLOUT) {
        const ssize_t sent = ::send(fd, writing.data() + written, writing.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
          Notify(EType::Notify_Closed, nullptr, 0, Errors::eWSASendFailed, errno);
          return;
        }
        written += sent > 0 ? size_t(sent) : 0;
        if (written == writing.size()) {
          writing.clear();
          NotifyWritten(++writeId);
        }
      }
      if (windowOpen && (revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
          Notify(EType::Notify_ReceivedData, buffer.data(), uint32_t(got));
        } else if (got == 0) {
          Notify(EType::Notify_Closed, nullptr, 0, Errors::eClosedByRemoteHost, 0);
          return;
        } else if (errno != EAGAIN && errno != EINTR) {
          Notify(EType::Notify_Closed, nullptr, 0, Errors::eSocketReadError, errno);
          return;
        }
      }
    }
  }

  void NotifyWritten(uint32_t id) {
    message_.Clear();
    message_.m_cMessageType.SetPresent(true);
    message_.m_cMessageType.eMessageType.Set(EType::Notify_DataWritten);
    message_.m_cWriteId.SetPresent(true);
    message_.m_cWriteId.Id.Set(id);
    Send();
  }

  // Data, or for the ends the error record; the end is the tunnel's last word.
  void Notify(EType type, const uint8_t* bytes = nullptr, uint32_t length = 0, uint32_t code = 0,
              int32_t detail = 0) {
    message_.Clear();
    message_.m_cMessageType.SetPresent(true);
    message_.m_cMessageType.eMessageType.Set(type);
    if (bytes != nullptr) {
      message_.m_cData.SetPresent(true);
      message_.m_cData.binMessage.Set(bytes, length, false);
    }
    const bool end = type == EType::Notify_Closed || type == EType::Notify_ConnectError;
    if (end) {
      message_.m_cErrorInfo.SetPresent(true);
      message_.m_cErrorInfo.eError.Set(code);
      message_.m_cErrorInfo.iError.Set(detail);
    }
    Send();
    if (end) {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
  }

  // Queued to the stand-in's thread behind everything sent before, and only
  // while the tunnel lives: a late frame never reaches a later session on
  // the same channel.
  void Send() {
    const std::string frame = EncodedSessionData(message_);
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ++unacknowledged_;
    proxy_.SendSessionData(channel_, frame, link_);
  }

  CVtpProxy& proxy_;
  std::atomic<int>& connects_;
  const uint32_t link_;
  const uint8_t channel_;
  const int wake_;
  std::thread worker_;
  CVtpTcpProxyMessage message_;  // the worker's

  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> out_;  // guarded by mutex_
  bool closeRequested_ = false;           // guarded by mutex_
  bool ended_ = false;                    // guarded by mutex_
  uint32_t unacknowledged_ = 0;           // data frames sent, guarded by mutex_
};

CTunnelService::CTunnelService(CVtpProxy& proxy)
    : proxy_(proxy), message_(std::make_unique<CVtpTcpProxyMessage>()) {}

CTunnelService::~CTunnelService() = default;

bool CTunnelService::IVtpProxyService_Open(CVtpProxySession& session, int32_t&, std::string&) {
  tunnels_[{session.Connection(), session.Channel()}] =
      std::make_unique<CTunnel>(proxy_, connects_, session.Connection(), session.Channel());
  return true;
}

void CTunnelService::IVtpProxyService_Data(CVtpProxySession& session, const uint8_t* bytes, uint32_t length) {
  auto found = tunnels_.find({session.Connection(), session.Channel()});
  CVtpTcpProxyMessage& message = *message_;
  if (found == tunnels_.end() || !message.Decode(bytes, length) || !message.m_cMessageType.IsPresent()) return;
  CTunnel& tunnel = *found->second;
  switch (message.m_cMessageType.eMessageType.Get()) {
    case EType::Cmd_CreateConnection:
      if (message.m_cCreateConnection.IsPresent()) {
        tunnel.Connect(message.m_cCreateConnection.sHost.Get(), message.m_cCreateConnection.iPort.Get());
      }
      return;
    case EType::Cmd_WriteData:
      if (message.m_cData.IsPresent()) {
        tunnel.Write(message.m_cData.binMessage.GetData(), message.m_cData.binMessage.GetLength());
      }
      return;
    case EType::Cmd_CloseConnection:
      tunnel.RequestClose();
      return;
    default:
      return;
  }
}

void CTunnelService::IVtpProxyService_Acknowledged(CVtpProxySession& session, uint32_t) {
  auto found = tunnels_.find({session.Connection(), session.Channel()});
  if (found != tunnels_.end()) found->second->Acknowledged();
}

void CTunnelService::IVtpProxyService_Closed(CVtpProxySession& session) {
  tunnels_.erase({session.Connection(), session.Channel()});
}

}  // namespace Zorv::VtpProxy
