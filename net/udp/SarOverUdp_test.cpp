// Two segmentation layers over real UDP sockets on loopback, each sending
// while the other does, with a tenth of the datagrams dropped before they
// leave: every message arrives once and in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <vector>

#include "net/udp/AsyncUdp.h"
#include "net/udp/DatagramSocket.h"
#include "net/udp/SarLayer.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kRefId = 3;

// One side: a socket engine and a layer, the layer serialised by `mutex`
// (the framework lock in the product).
struct SSide {
  explicit SSide(Zorv::Platform::IClock* clock, uint32_t seed) : layer(clock), random(seed) {}

  CAsyncUdp udp;
  CSarLayer layer;
  std::mutex mutex;
  std::mt19937 random;  // guarded by mutex
  CAsyncUdp::Socket socket = CAsyncUdp::kNoSocket;
  sockaddr_in peer{};
  std::vector<Bytes> delivered;  // guarded by mutex
  std::vector<uint32_t> closed;  // guarded by mutex

  static int Send(void* user, uint64_t, uint8_t* packet, uint32_t length) {
    auto* self = static_cast<SSide*>(user);
    if (self->random() % 10 == 0) return 1;  // lost on the way
    return self->udp.SendTo(self->socket, self->peer, packet, length, nullptr, nullptr) ? 1 : 0;
  }
  static void Closed(void* user, uint64_t, uint32_t reason) { static_cast<SSide*>(user)->closed.push_back(reason); }
  static void Deliver(void* user, uint64_t, void*, const uint8_t* message, uint32_t length, int) {
    static_cast<SSide*>(user)->delivered.emplace_back(message, message + length);
  }
  static void OnData(void* user, CAsyncUdp*, CAsyncUdp::Socket, int, const sockaddr_in&, const uint8_t* data,
                     uint32_t length) {
    auto* self = static_cast<SSide*>(user);
    std::lock_guard lock(self->mutex);
    self->layer.ReceiveMessage(kRefId, nullptr, data, length);
  }
  size_t Delivered() {
    std::lock_guard lock(mutex);
    return delivered.size();
  }
};

TEST(SarOverUdpTest, MessagesCrossLoopbackOnceAndInOrder) {
  Zorv::Platform::CFakeClock clock;
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  in_addr local{};
  ::inet_pton(AF_INET, address.c_str(), &local);
  SSide a(&clock, 1);
  SSide b(&clock, 2);
  uint16_t ports[2] = {};
  SSide* sides[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    SSide& side = *sides[i];
    side.layer.Init(&side, &SSide::Send, &SSide::Closed, &SSide::Deliver, 534, 1000, 20, 100, 1);
    ASSERT_TRUE(side.udp.Init(CAsyncUdp::kModeSynchronous, &SSide::OnData, nullptr, &side, 2,
                              CAsyncUdp::kPriorityNormal, nullptr, nullptr));
    ASSERT_TRUE(side.udp.CreateSocket(0, &side.socket, 0, 1, Zorv::Net::Udp::kProtocolUdp, false, local.s_addr,
                                      nullptr, nullptr, &ports[i]));
  }
  for (int i = 0; i < 2; ++i) {
    sides[i]->peer.sin_family = AF_INET;
    sides[i]->peer.sin_addr = local;
    sides[i]->peer.sin_port = htons(ports[1 - i]);
  }

  constexpr int kMessages = 60;
  std::vector<Bytes> toB;
  std::vector<Bytes> toA;
  // Sizes whose last packet needs no version-2 padding (12 bytes or more).
  auto unpadded = [](size_t size) { return size % 528 != 0 && size % 528 < 12 ? size + 12 : size; };
  for (int i = 0; i < kMessages; ++i) {
    toB.emplace_back(unpadded(static_cast<size_t>(20 + i * 37)), static_cast<uint8_t>(i));
    toA.emplace_back(unpadded(static_cast<size_t>(2000 - i * 11)), static_cast<uint8_t>(i + 100));
  }
  for (int i = 0; i < kMessages; ++i) {
    {
      std::lock_guard lock(a.mutex);
      a.layer.TransmitMessage(kRefId, toB[i].data(), static_cast<uint32_t>(toB[i].size()), false);
    }
    std::lock_guard lock(b.mutex);
    b.layer.TransmitMessage(kRefId, toA[i].data(), static_cast<uint32_t>(toA[i].size()), false);
  }
  // Whatever was lost goes out again one interval (of the fake clock) later.
  for (int cycle = 0; cycle < 200; ++cycle) {
    const bool done = Zorv::Platform::Eventually(
        [&] { return a.Delivered() == kMessages && b.Delivered() == kMessages; }, std::chrono::milliseconds(100));
    if (done) break;
    clock.Advance(1000);
    for (SSide* side : sides) {
      std::lock_guard lock(side->mutex);
      side->layer.RetransmitCycle();
    }
  }
  for (SSide* side : sides) side->udp.Close();
  EXPECT_EQ(b.delivered, toB);
  EXPECT_EQ(a.delivered, toA);
  EXPECT_TRUE(a.closed.empty() && b.closed.empty());
}

}  // namespace
