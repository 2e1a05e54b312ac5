// Two peer-to-peer UDP layers in one process on loopback, as two clients.
#include "p2p/P2PUdp.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <mutex>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "p2p/NetworkInfo.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Platform::Eventually;
using Bytes = std::vector<uint8_t>;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One client's layer. Segmented datagrams go back into the layer under the
// call id their channel byte names, as the transport's router does; the
// other side's call id is `remoteCall` (-1: the same call id on both sides).
// With `cycling`, its timer service runs (on the fake clock), so the
// retransmission cycle comes as the test moves the clock on.
struct SClient {
  explicit SClient(int remote, bool cycling = false)
      : network({htonl(INADDR_LOOPBACK)}, htonl(INADDR_LOOPBACK)), udp(&timers, &clock, &network), remoteCall(remote) {
    if (cycling) {
      EXPECT_TRUE(timers.Init());
    }
    CFrameworkLock lock;
    EXPECT_TRUE(udp.Init(this, &OnData, nullptr, &OnSarClosed, 534, 4000, 4, 100));
    std::string error;
    EXPECT_TRUE(udp.ClaimInternalSourcePort(error)) << error;
  }

  static void OnData(void* self, CP2PUdp* udp, CP2PUdp::Socket socket, int tag, const sockaddr_in& from,
                     const uint8_t* data, uint32_t length, bool reassembled) {
    auto* client = static_cast<SClient*>(self);
    if (!reassembled) {
      const int call = data[0] & 0x3f;
      udp->ReassembleData(socket, tag, from, data, length, call, client->remoteCall < 0 ? call : client->remoteCall);
      return;
    }
    client->messages.emplace_back(data, data + length);
  }
  static void OnSarClosed(void* self, CP2PUdp*, CP2PUdp::Socket socket, const sockaddr_in&, uint64_t refId,
                          uint32_t reason) {
    static_cast<SClient*>(self)->closed.push_back({socket, refId, reason});
  }

  struct SClosed {
    CP2PUdp::Socket socket;
    uint64_t refId;
    uint32_t reason;
  };

  Zorv::Platform::CFakeClock clock;
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers{&clock};  // unless cycling, never started
  Zorv::P2P::CFixedNetworkInfo network;
  CP2PUdp udp;
  int remoteCall;
  std::vector<Bytes> messages;   // guarded by the framework lock
  std::vector<SClosed> closed;   // guarded by the framework lock
};

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(P2PUdp, SegmentedMessagesRoundTripBetweenTwoClients) {
  SClient alice(5), bob(3);  // alice's call 3 talks to bob's call 5
  const Bytes big = Pattern(3000), small = Pattern(40);
  {
    CFrameworkLock lock;
    uint32_t code = 0, system = 0;
    ASSERT_TRUE(alice.udp.SendTo(alice.udp.MainSocket(), Loopback(bob.udp.MainPort()), big.data(), 3000, &code,
                                 &system, true, 3, 5));
  }
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return bob.messages.size() == 1;
  }));
  {
    CFrameworkLock lock;
    EXPECT_EQ(bob.messages[0], big);
    uint32_t code = 0, system = 0;
    ASSERT_TRUE(bob.udp.SendTo(bob.udp.MainSocket(), Loopback(alice.udp.MainPort()), small.data(), 40, &code,
                               &system, true, 5, 3));
  }
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return alice.messages.size() == 1 && alice.udp.PeerLayer().OutstandingPackets(3) == 0;
  }));
  CFrameworkLock lock;
  EXPECT_EQ(alice.messages[0], small);
}

TEST(P2PUdp, RefusesItsOwnMainSocketAndBadReferences) {
  SClient client(0), other(0);
  CFrameworkLock lock;
  const uint8_t byte = 1;
  uint32_t code = 0, system = 0;
  const CP2PUdp::Socket main = client.udp.MainSocket();
  EXPECT_FALSE(client.udp.SendTo(main, Loopback(client.udp.MainPort()), &byte, 1, &code, &system, false, 0, 0));
  EXPECT_FALSE(client.udp.SendTo(main, Loopback(client.udp.MainPort()), &byte, 1, &code, &system, true, 1, 0));
  EXPECT_TRUE(client.udp.SendTo(main, Loopback(other.udp.MainPort()), &byte, 1, &code, &system, false, 0, 0));
  EXPECT_FALSE(client.udp.SendTo(main, Loopback(other.udp.MainPort()), &byte, 1, &code, &system, true, 65, 0));
  EXPECT_FALSE(client.udp.SendTo(main, Loopback(other.udp.MainPort()), &byte, 1, &code, &system, true, -1, 0));
  // A message longer than the peer can put together.
  const uint32_t largest = client.udp.PeerLayer().MaxMessageSize();
  const Bytes tooLong(largest + 1);
  EXPECT_FALSE(client.udp.SendTo(main, Loopback(other.udp.MainPort()), tooLong.data(), largest + 1, &code, &system,
                                 true, 1, 0));
  EXPECT_EQ(client.udp.PeerLayer().OutstandingPackets(1), 0u);
  EXPECT_TRUE(client.udp.SendTo(main, Loopback(other.udp.MainPort()), tooLong.data(), largest, &code, &system, true,
                                1, 0));
}

TEST(P2PUdp, APeerSocketClosesWithItsLastConnection) {
  SClient alice(-1), bob(-1);  // calls 3 and 4 on both sides
  CP2PUdp::Socket shared = CP2PUdp::kNoSocket;
  uint16_t port = 0;
  {
    CFrameworkLock lock;
    std::string error;
    ASSERT_TRUE(alice.udp.ClaimInternalSourcePort(shared, port, error)) << error;
    const Bytes message = Pattern(10);
    for (int call : {3, 4})
      ASSERT_TRUE(alice.udp.SendTo(shared, Loopback(bob.udp.MainPort()), message.data(), 10, nullptr, nullptr, true,
                                   call, call));
  }
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return alice.udp.PeerLayer().OutstandingPackets(3) == 0 && alice.udp.PeerLayer().OutstandingPackets(4) == 0;
  }));
  CFrameworkLock lock;
  const uint8_t byte = 1;
  alice.udp.CloseConnection(3, false);
  ASSERT_EQ(alice.closed.size(), 1u);
  EXPECT_EQ(alice.closed[0].socket, shared);  // call 4 still uses it
  EXPECT_EQ(alice.closed[0].reason, CSarLayer::NormalClose);
  EXPECT_TRUE(alice.udp.SendTo(shared, Loopback(bob.udp.MainPort()), &byte, 1, nullptr, nullptr, false, 0, 0));
  alice.udp.CloseConnection(4, false);
  ASSERT_EQ(alice.closed.size(), 2u);
  EXPECT_EQ(alice.closed[1].socket, CP2PUdp::kNoSocket);
  EXPECT_FALSE(alice.udp.SendTo(shared, Loopback(bob.udp.MainPort()), &byte, 1, nullptr, nullptr, false, 0, 0));
}

// A UDP socket on loopback that takes datagrams and never answers.
struct SSink {
  SSink() : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
  }
  ~SSink() { close(fd); }
  int fd;
  uint16_t port = 0;
};

// The retransmission timer is armed only while a packet waits for its
// answer or a connection waits out its quiet time; an idle transport keeps
// none. A packet nobody answers is sent again every interval until the
// connection gives up; one the peer answers lets the timer go.
TEST(P2PUdp, TheRetransmissionTimerRunsOnlyWhilePacketsWaitForAnAnswer) {
  SClient alice(5, true), bob(3);
  SSink nowhere;
  const Bytes message = Pattern(40);
  const auto armed = [&] {
    CFrameworkLock lock;
    return alice.timers.GetTimerCount();
  };
  // Moves the fake clock on a second at a time until `done`.
  const auto secondsPassUntil = [&](auto done) {
    return Eventually(
        [&] {
          {
            CFrameworkLock lock;
            if (done()) return true;
          }
          alice.clock.Advance(1000);
          return false;
        },
        std::chrono::seconds(30));
  };
  EXPECT_EQ(armed(), 0u) << "idle after Init";
  for (const uint16_t port : {nowhere.port, bob.udp.MainPort()}) {
    CFrameworkLock lock;
    ASSERT_TRUE(alice.udp.SendTo(alice.udp.MainSocket(), Loopback(port), message.data(), 40, nullptr, nullptr, true,
                                 port == nowhere.port ? 1 : 3, 5));
    EXPECT_EQ(alice.timers.GetTimerCount(), 1u) << "one timer for both connections";
  }
  ASSERT_TRUE(secondsPassUntil([&] { return bob.messages.size() == 1 && !alice.closed.empty(); }));
  size_t sendings = 0;
  uint8_t datagram[64];
  while (recv(nowhere.fd, datagram, sizeof datagram, MSG_DONTWAIT) > 0) ++sendings;
  EXPECT_EQ(sendings, 4u) << "the unanswered packet, sent the maximum number of times";
  {
    CFrameworkLock lock;
    ASSERT_EQ(alice.closed.size(), 1u);
    EXPECT_EQ(alice.closed[0].refId, 1u);
    EXPECT_EQ(alice.closed[0].reason, CSarLayer::TooManyRetransmissions);
  }
  // The quiet time after the connection that gave up passes; then nothing is left to wait for.
  ASSERT_TRUE(secondsPassUntil([&] { return alice.timers.GetTimerCount() == 0; }));
  CFrameworkLock lock;
  EXPECT_EQ(alice.udp.PeerLayer().OutstandingPackets(3), 0u);
}

// Bob's reply goes astray; when alice closes and starts afresh, bob (the
// server of the connection) drops the reply, tells its owner, and the
// connection goes on.
TEST(P2PUdp, MessagesDroppedWhenThePeerStartsAfreshAreReported) {
  SClient alice(5), bob(3);  // alice's call 3 talks to bob's call 5
  SSink nowhere;
  const Bytes message = Pattern(40);
  uint32_t code = 0, system = 0;
  {
    CFrameworkLock lock;
    ASSERT_TRUE(alice.udp.SendTo(alice.udp.MainSocket(), Loopback(bob.udp.MainPort()), message.data(), 40, &code,
                                 &system, true, 3, 5));
  }
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return bob.messages.size() == 1 && alice.udp.PeerLayer().OutstandingPackets(3) == 0;
  }));
  {
    CFrameworkLock lock;
    ASSERT_TRUE(bob.udp.SendTo(bob.udp.MainSocket(), Loopback(nowhere.port), message.data(), 40, &code, &system,
                               true, 5, 3));
    EXPECT_EQ(bob.udp.PeerLayer().OutstandingPackets(5), 1u);
    alice.udp.CloseConnection(3, true);
    alice.clock.Advance(4000);  // the quiet time after alice's last numbering
    ASSERT_TRUE(alice.udp.SendTo(alice.udp.MainSocket(), Loopback(bob.udp.MainPort()), message.data(), 40, &code,
                                 &system, true, 3, 5));
  }
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return bob.messages.size() == 2 && alice.udp.PeerLayer().OutstandingPackets(3) == 0;
  }));
  CFrameworkLock lock;
  ASSERT_EQ(bob.closed.size(), 1u);
  EXPECT_EQ(bob.closed[0].refId, 5u);
  EXPECT_EQ(bob.closed[0].reason, CSarLayer::EnforcedClose);
  EXPECT_EQ(bob.closed[0].socket, bob.udp.MainSocket());
  EXPECT_EQ(bob.udp.PeerLayer().OutstandingPackets(5), 0u);
  EXPECT_EQ(bob.udp.EntrySocket(5), bob.udp.MainSocket()) << "the connection goes on";
}

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A repeated claim for the main socket (each port-preservation result asks
// for one) keeps the socket and its port: no second socket, no new port.
TEST(P2PUdp, AClaimForTheMainSocketKeepsTheOpenOne) {
  SClient client(0), preferred(0);
  CFrameworkLock lock;
  std::string error;
  preferred.udp.SetPreferredPort(preferred.udp.MainPort());
  for (SClient* each : {&client, &preferred}) {
    const CP2PUdp::Socket socket = each->udp.MainSocket();
    const uint16_t port = each->udp.MainPort();
    const size_t before = OpenDescriptors();
    for (int again = 0; again < 3; ++again) EXPECT_TRUE(each->udp.ClaimInternalSourcePort(error)) << error;
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(each->udp.MainSocket(), socket);
    EXPECT_EQ(each->udp.MainPort(), port);
  }
}

TEST(P2PUdp, PreferredPortOfTheMainSocket) {
  SClient holder(0);
  Zorv::Platform::CFakeClock clock;
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers(&clock);
  CP2PUdp udp(&timers, &clock);
  CFrameworkLock lock;
  ASSERT_TRUE(udp.Init(nullptr, nullptr, nullptr, nullptr, 534, 4000, 4, 100));
  std::string error;
  udp.SetPreferredPort(holder.udp.MainPort());  // taken
  EXPECT_FALSE(udp.ClaimInternalSourcePort(error));
  EXPECT_EQ(error.rfind("P2PUdp(653) ERR(", 0), 0u) << error;
  EXPECT_EQ(udp.MainPort(), holder.udp.MainPort());
  for (int invalid : {-1, 70000}) {
    udp.SetPreferredPort(invalid);
    EXPECT_TRUE(udp.ClaimInternalSourcePort(error)) << error;
    EXPECT_NE(udp.MainPort(), holder.udp.MainPort());
    udp.ReleaseInternalSourcePort();
  }
}

TEST(NetworkInfo, DefaultRouteFromTheKernelTable) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  EXPECT_EQ(Zorv::P2P::CSystemNetworkInfo::DefaultRouteInterface(table), "eth0");
  EXPECT_EQ(Zorv::P2P::CSystemNetworkInfo::DefaultRouteInterface("Iface\n"), "");
  Zorv::P2P::CSystemNetworkInfo system;
  const std::vector<uint32_t> local = system.LocalAddresses();
  EXPECT_NE(std::find(local.begin(), local.end(), htonl(INADDR_LOOPBACK)), local.end());
}

}  // namespace
