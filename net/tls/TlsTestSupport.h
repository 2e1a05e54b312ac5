// For tests only: throw-away certificates shared by a test file, and a
// plain blocking TCP socket that moves a TLS layer's bytes to a real peer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Connections::Testing {

// Certificates for `address` and kTestHost, made once per test program.
struct STestTls {
  static constexpr const char* kTestHost = "peer.test";

  STestTls() : address(TestPeers::PickLoopbackAddress()) {
    ok = TestPeers::MakeTestCertificates(folder.Path(), address, kTestHost, certs, &error);
  }
  static STestTls& Get() {
    static STestTls* shared = new STestTls;  // kept for the program's life
    return *shared;
  }

  Platform::CTestTempFolder folder{Platform::CTestTempFolder::kRemoveAtExit};
  std::string address;
  TestPeers::STestCertificates certs;
  std::string error;
  bool ok = false;
};

class CTestSocket {
 public:
  CTestSocket() = default;
  explicit CTestSocket(int fd) : fd_(fd) {}
  ~CTestSocket() { Close(); }
  CTestSocket(const CTestSocket&) = delete;
  CTestSocket& operator=(const CTestSocket&) = delete;

  bool Connect(const std::string& address, uint16_t port) {
    sockaddr_in remote = Address(address, port);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  // Listens on address:0; answers the port (0 on failure).
  uint16_t Listen(const std::string& address) {
    sockaddr_in local = Address(address, 0);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t size = sizeof local;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
      return 0;
    }
    return ntohs(local.sin_port);
  }
  // The next connection, waiting at most `limit`; -1 when none came.
  int Accept(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  bool Write(const uint8_t* data, size_t length) {
    while (length > 0) {
      const ssize_t sent = ::send(fd_, data, length, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      length -= static_cast<size_t>(sent);
    }
    return true;
  }
  // Hands every chunk that arrives to `feed` until `done` holds (true), the
  // peer closes or `limit` passes (false).
  bool PumpUntil(const std::function<void(const uint8_t*, size_t)>& feed, const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    uint8_t buffer[65536];
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 20) != 1) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closed_ = true;
        return done();
      }
      feed(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  bool PeerClosed() const { return closed_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static sockaddr_in Address(const std::string& address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
  }

  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace Zorv::Ng::Connections::Testing
