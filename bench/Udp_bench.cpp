// UDP echo over loopback: a client with a plain blocking socket keeps eight
// 64-byte datagrams in flight against an echo server and counts the echoes
// per second. The servers:
//  - Plain: the anchor, a thread in a blocking recvfrom/sendto loop;
//  - AsyncUdp/synchronous:S/workers:W: the socket engine of the
//    peer-to-peer transport on the completion layer in synchronous (S=1) or
//    asynchronous (S=0) mode with W worker threads, echoing from its
//    receive callback (one worker serves the socket as the plain loop's one
//    thread does; two are what the engine's users start).
// Target: the engine's echo rate at least 0.8 times the plain loop's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "net/udp/AsyncUdp.h"
#include "net/udp/DatagramSocket.h"

namespace {

constexpr int kInFlight = 8;
constexpr size_t kDatagram = 64;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

int BoundSocket(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// The client's part, the same for every server.
void RunClient(benchmark::State& state, uint16_t serverPort) {
  uint16_t port = 0;
  const int fd = BoundSocket(port);
  timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const sockaddr_in server = Loopback(serverPort);
  uint8_t datagram[kDatagram] = {};
  uint8_t answer[2048];
  int64_t echoes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInFlight; ++i) {
      ::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    }
    for (int i = 0; i < kInFlight; ++i) {
      if (::recv(fd, answer, sizeof answer, 0) <= 0) {
        state.SkipWithError("an echo did not come back");
        break;
      }
      ++echoes;
    }
  }
  state.SetItemsProcessed(echoes);
  ::close(fd);
}

void BM_UdpEcho_Plain(benchmark::State& state) {
  uint16_t port = 0;
  const int fd = BoundSocket(port);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    uint8_t buffer[2048];
    sockaddr_in from{};
    while (!stop) {
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) break;
      ::sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  });
  RunClient(state, port);
  stop = true;
  ::shutdown(fd, SHUT_RDWR);
  server.join();
  ::close(fd);
}

void Echo(void*, CAsyncUdp* udp, CAsyncUdp::Socket socket, int, const sockaddr_in& from, const uint8_t* data,
          uint32_t length) {
  udp->SendTo(socket, from, data, length, nullptr, nullptr);
}

void BM_UdpEcho_AsyncUdp(benchmark::State& state) {
  CAsyncUdp udp;
  uint32_t code = 0;
  uint32_t system = 0;
  if (!udp.Init(static_cast<int>(state.range(0)), &Echo, nullptr, nullptr, static_cast<uint32_t>(state.range(1)),
                CAsyncUdp::kPriorityNormal, &code, &system)) {
    state.SkipWithError("the engine did not start");
    return;
  }
  uint16_t port = 0;
  CAsyncUdp::Socket socket = CAsyncUdp::kNoSocket;
  if (!udp.CreateSocket(0, &socket, 0, 4, Zorv::Net::Udp::kProtocolUdp, false, htonl(INADDR_LOOPBACK), &code, &system,
                        &port)) {
    state.SkipWithError("no socket");
    return;
  }
  RunClient(state, port);
  udp.Close();
}

BENCHMARK(BM_UdpEcho_Plain)->UseRealTime();
BENCHMARK(BM_UdpEcho_AsyncUdp)
    ->ArgNames({"synchronous", "workers"})
    ->ArgsProduct({{CAsyncUdp::kModeSynchronous, CAsyncUdp::kModeAsynchronous}, {1, 2}})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
