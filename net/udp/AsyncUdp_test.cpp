/*
 * Checks the engine with real sockets on loopback addresses. SEngine wraps an engine with
 * callbacks that record or echo what arrives, and the tests poll its counts because delivery
 * happens on worker threads. The parameterised tests run once in each mode, while the others cover
 * burst order, error codes, raw sockets and a media packet as tshark decodes it.
 */
#include "net/udp/AsyncUdp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "net/udp/DatagramSocket.h"
#include "net/udp/RtpHeader.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Zorv::Platform::Eventually;

// Takes the port in host order and gives the network-order form that SendTo expects.
sockaddr_in Address(const std::string& dotted, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
  address.sin_port = htons(port);
  return address;
}

// CreateSocket wants its local address in this order.
uint32_t NetworkOrder(const std::string& dotted) { return Address(dotted, 0).sin_addr.s_addr; }

// An engine whose datagrams are recorded, or sent back when `echo`.
struct SEngine {
  CAsyncUdp udp;
  // Read by the workers without the lock, so it is set before Init starts them.
  bool echo = false;
  // Guards the vectors below: in asynchronous mode both workers may be in OnData at the same
  // moment.
  std::mutex mutex;
  std::vector<Bytes> received;
  std::vector<int> ports;
  std::vector<std::string> errors;

  size_t Received() {
    std::lock_guard lock(mutex);
    return received.size();
  }

  static void OnData(void* user, CAsyncUdp* udp, CAsyncUdp::Socket socket, int port, const sockaddr_in& from,
                     const uint8_t* data, uint32_t length) {
    auto* self = static_cast<SEngine*>(user);
    // Replies from the socket that got the datagram, before the mutex is taken. A failed echo is
    // not reported here; it shows as a count that the client never reaches.
    if (self->echo) udp->SendTo(socket, from, data, length, nullptr, nullptr);
    std::lock_guard lock(self->mutex);
    // Both vectors grow under one lock, so the same index in each belongs to the same datagram.
    self->received.emplace_back(data, data + length);
    self->ports.push_back(port);
  }
  static void OnError(void* user, CAsyncUdp*, CAsyncUdp::Socket, int, const char* text) {
    auto* self = static_cast<SEngine*>(user);
    std::lock_guard lock(self->mutex);
    self->errors.emplace_back(text);
  }

  bool Init(int mode) {
    uint32_t code = 0;
    uint32_t system = 0;
    // Two workers give callbacks the chance to overlap, which a single thread would hide.
    return udp.Init(mode, &OnData, &OnError, this, 2, CAsyncUdp::kPriorityNormal, &code, &system);
  }
  // Asks for port 0, so the engine draws one. On failure the expectation is recorded and kNoSocket
  // comes back, since CreateSocket writes the handle only on success. The number of receives
  // matters in asynchronous mode only.
  CAsyncUdp::Socket Open(const std::string& address, uint16_t* port, uint32_t receives = 2) {
    CAsyncUdp::Socket socket = CAsyncUdp::kNoSocket;
    uint32_t code = 0;
    uint32_t system = 0;
    EXPECT_TRUE(udp.CreateSocket(0, &socket, 0, receives, Zorv::Net::Udp::kProtocolUdp, false, NetworkOrder(address),
                                 &code, &system, port))
        << CAsyncUdp::ErrorText(code, system);
    return socket;
  }
};

// The parameter is the mode handed to Init.
class AsyncUdpModes : public ::testing::TestWithParam<int> {};

// The ordinary use, in both modes: one socket echoes what another sends.
TEST_P(AsyncUdpModes, LoopbackEcho) {
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  SEngine client;
  SEngine server;
  server.echo = true;
  ASSERT_TRUE(client.Init(GetParam()));
  ASSERT_TRUE(server.Init(GetParam()));
  uint16_t serverPort = 0;
  uint16_t clientPort = 0;
  server.Open(address, &serverPort);
  const CAsyncUdp::Socket socket = client.Open(address, &clientPort);
  EXPECT_GE(serverPort, 10000);
  EXPECT_LE(serverPort, 65534);

  // 4096 bytes is the most that asynchronous mode accepts and lies within the synchronous limit,
  // so it must pass in both. It also just fits a pooled send buffer.
  const Bytes big(CAsyncUdp::kAsyncReceiveSize, 0x33);
  for (uint8_t i = 0; i < 20; ++i) {
    // The lengths run from 10 to 29 bytes, except for message 7, which is the large one.
    const Bytes message(i == 7 ? big : Bytes(10 + i, i));
    uint32_t code = 0;
    uint32_t system = 0;
    ASSERT_TRUE(client.udp.SendTo(socket, Address(address, serverPort), message.data(),
                                  static_cast<uint32_t>(message.size()), &code, &system))
        << CAsyncUdp::ErrorText(code, system);
  }
  // Only the number is checked, not the order: with two receives in flight, asynchronous mode may
  // deliver two datagrams the other way round.
  ASSERT_TRUE(Eventually([&] { return client.Received() == 20; }));
  EXPECT_EQ(client.ports.front(), clientPort);
  EXPECT_TRUE(server.errors.empty() && client.errors.empty());
  EXPECT_TRUE(client.udp.Close());
  EXPECT_TRUE(server.udp.Close());
}

// A datagram larger than a receive takes is dropped; the socket goes on. A
// send to a closed port is no error, and the sender goes on receiving.
TEST_P(AsyncUdpModes, OversizedDatagramsAndClosedPortsLeaveTheSocketWorking) {
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  SEngine engine;
  ASSERT_TRUE(engine.Init(GetParam()));
  uint16_t port = 0;
  const CAsyncUdp::Socket socket = engine.Open(address, &port);
  // At 5121 bytes it exceeds both the 4096 and the 5120 limit, so one size serves both modes. In
  // asynchronous mode it also needs a send buffer from the heap instead of the pool.
  const Bytes oversized(CAsyncUdp::kSyncReceiveSize + 1, 1);
  const Bytes small{1, 2, 3};
  uint32_t code = 0;
  uint32_t system = 0;
  const uint16_t closedPort = Zorv::TestPeers::FreeUdpPort(address);
  EXPECT_TRUE(engine.udp.SendTo(socket, Address(address, closedPort), small.data(), 3, &code, &system));
  EXPECT_TRUE(engine.udp.SendTo(socket, Address(address, port), oversized.data(),
                                static_cast<uint32_t>(oversized.size()), &code, &system));
  EXPECT_TRUE(engine.udp.SendTo(socket, Address(address, port), small.data(), 3, &code, &system));
  // The small datagram was sent last on the same socket, so its arrival shows that receiving went
  // on after the drop. A count of exactly one shows that the large one was not delivered.
  ASSERT_TRUE(Eventually([&] { return engine.Received() == 1; }));
  EXPECT_EQ(engine.received[0], small);
  EXPECT_TRUE(engine.errors.empty());

  // A closed socket: the sending mode's code.
  ASSERT_TRUE(engine.udp.CloseSocket(socket, &code, &system));
  EXPECT_FALSE(engine.udp.SendTo(socket, Address(address, port), small.data(), 3, &code, &system));
  EXPECT_EQ(code, GetParam() == CAsyncUdp::kModeAsynchronous ? CAsyncUdp::kSendFailed : CAsyncUdp::kWouldBlock);
  EXPECT_EQ(system, static_cast<uint32_t>(EBADF));
  // The first close removed the map entry, so the second finds nothing to close.
  EXPECT_FALSE(engine.udp.CloseSocket(socket, &code, &system));
}

INSTANTIATE_TEST_SUITE_P(BothModes, AsyncUdpModes,
                         ::testing::Values(CAsyncUdp::kModeAsynchronous, CAsyncUdp::kModeSynchronous),
                         [](const auto& info) { return info.param == 0 ? "Asynchronous" : "Synchronous"; });

// Synchronous mode: a burst that piles up while the callback is busy still
// reaches it once each and in the order sent, also across several rounds
// of taking what waits; an oversized datagram in it is dropped alone.
TEST(AsyncUdpTest, SynchronousModeKeepsTheOrderOfABurst) {
  // Holds the first callback at a gate so that the rest of the burst collects in the socket's
  // receive queue.
  struct SGated {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<uint32_t> numbers;
    static void OnData(void* user, CAsyncUdp*, CAsyncUdp::Socket, int, const sockaddr_in&, const uint8_t* data,
                       uint32_t length) {
      auto* self = static_cast<SGated*>(user);
      std::unique_lock lock(self->mutex);
      // The predicate also covers a gate opened before the callback gets here; without it that
      // notification would be missed and the wait would not end.
      self->opened.wait(lock, [&] { return self->open; });
      uint32_t number = 0;
      std::memcpy(&number, data, sizeof number);
      if (length == sizeof number) self->numbers.push_back(number);
    }
  } gated;
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  CAsyncUdp udp;
  uint32_t code = 0;
  uint32_t system = 0;
  // Two workers are used so that the order cannot come merely from having a single thread. The
  // null error callback is allowed, as the engine tests it before each call.
  ASSERT_TRUE(udp.Init(CAsyncUdp::kModeSynchronous, &SGated::OnData, nullptr, &gated, 2, CAsyncUdp::kPriorityNormal,
                       &code, &system));
  uint16_t port = 0;
  // No handle is asked for: Close finds the socket by itself.
  ASSERT_TRUE(udp.CreateSocket(0, nullptr, 0, 1, Zorv::Net::Udp::kProtocolUdp, false, NetworkOrder(address), &code,
                               &system, &port));

  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = Address(address, port);
  // Together with the oversized one, 101 datagrams arrive. One completion hands over at most 33,
  // so at least four rounds are needed: 33, 33, 33 and 2.
  constexpr uint32_t kBurst = 100;
  constexpr uint32_t kOversizedAfter = 50;
  const Bytes oversized(CAsyncUdp::kSyncReceiveSize + 1, 1);
  for (uint32_t number = 0; number < kBurst; ++number) {
    ASSERT_EQ(::sendto(sender, &number, sizeof number, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof number));
    // Places the oversized datagram between numbers 50 and 51, so a lost neighbour would show in
    // the comparison.
    if (number == kOversizedAfter) {
      ::sendto(sender, oversized.data(), oversized.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  {
    std::lock_guard lock(gated.mutex);
    gated.open = true;
  }
  gated.opened.notify_all();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(gated.mutex);
    // With "at least" instead of "equal", a duplicate does not run into the timeout but is caught
    // by the comparison of the full list.
    return gated.numbers.size() >= kBurst;
  }));
  std::vector<uint32_t> expected(kBurst);
  for (uint32_t number = 0; number < kBurst; ++number) expected[number] = number;
  // No callback runs after Close, so the numbers can be compared without the lock.
  EXPECT_TRUE(udp.Close());
  EXPECT_EQ(gated.numbers, expected);
  ::close(sender);
}

TEST(AsyncUdpTest, InitialisationAndErrorCodes) {
  CAsyncUdp udp;
  // 99 is no code of the engine, so the checks below show that the calls really wrote their
  // results.
  uint32_t code = 99;
  uint32_t system = 99;
  EXPECT_TRUE(udp.Close()) << "closing an engine never initialised";
  // Port 0 is the answer of an engine that is not initialised.
  EXPECT_EQ(udp.PickLocalPort(), 0);
  EXPECT_FALSE(udp.CreateSocket(0, nullptr, 0, 1, 17, false, 0, &code, &system, nullptr));
  EXPECT_EQ(code, CAsyncUdp::kNotInitialized);
  ASSERT_TRUE(udp.Init(0, nullptr, nullptr, nullptr, 1, CAsyncUdp::kPriorityNormal, &code, &system));
  // The refused second call leaves the running engine as it was, and the sockets below are created
  // on it.
  EXPECT_FALSE(udp.Init(0, nullptr, nullptr, nullptr, 1, CAsyncUdp::kPriorityNormal, &code, &system));
  EXPECT_EQ(code, CAsyncUdp::kAlreadyInitialized);
  const uint16_t picked = udp.PickLocalPort();
  EXPECT_GE(picked, 10000);
  EXPECT_LE(picked, 65534);

  // A receive buffer the system will not grant exactly.
  EXPECT_FALSE(udp.CreateSocket(0, nullptr, 1u << 30, 1, 17, false, 0, &code, &system, nullptr));
  // The request of 1 GiB is above 8192 bytes, so it takes the path that demands the exact size.
  EXPECT_EQ(code, CAsyncUdp::kSocketOptionFailed);
  // A port in use.
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  uint16_t port = 0;
  CAsyncUdp::Socket socket = CAsyncUdp::kNoSocket;
  ASSERT_TRUE(udp.CreateSocket(0, &socket, 0, 1, 17, false, NetworkOrder(address), &code, &system, &port));
  // A given port gets a single bind attempt, and address reuse is off, so the system's error comes
  // through. With port 0 the engine would simply have drawn another.
  EXPECT_FALSE(udp.CreateSocket(port, nullptr, 0, 1, 17, false, NetworkOrder(address), &code, &system, nullptr));
  EXPECT_EQ(code, CAsyncUdp::kBindFailed);
  EXPECT_EQ(system, static_cast<uint32_t>(EADDRINUSE));
  EXPECT_TRUE(udp.Close());
  // Also changes from asynchronous to synchronous mode, which a closed engine allows.
  EXPECT_TRUE(udp.Init(1, nullptr, nullptr, nullptr, 1, CAsyncUdp::kPriorityNormal, &code, &system))
      << "initialised again after a close";

  // Names and addresses.
  sockaddr_in resolved{};
  // A dotted address takes the same path through the resolver but needs no name server.
  EXPECT_TRUE(ResolveHostToSockAddr("127.0.0.1", 5060, resolved, &code, &system));
  uint16_t resolvedPort = 0;
  std::string dotted;
  EXPECT_TRUE(SockAddrToAddressAndPort(resolved, resolvedPort, dotted));
  EXPECT_EQ(dotted, "127.0.0.1");
  EXPECT_EQ(resolvedPort, 5060);
  // The top-level name "invalid" is reserved for names that must not resolve.
  EXPECT_FALSE(ResolveHostToSockAddr("no-such-host.invalid", 1, resolved, &code, &system));
  EXPECT_EQ(code, CAsyncUdp::kHostNameFailed);

  struct SCase {
    uint32_t code;
    uint32_t system;
    const char* text;
  };
  // One entry for a fixed text, some with the system code filled in, and 15, the first number past
  // the last code, which falls through to the default text with both numbers.
  const SCase texts[] = {
      {0, 0, "No Error"},
      {3, 22, "WSASendTo failed with error 22"},
      {4, 11, "sendto would have blocked: 11"},
      {11, 0, "Socket failed, because in shutdown"},
      {14, 0, "This function is not supported in Sync Mode"},
      {15, 3, "Unknown error 15 with code 3"},
  };
  for (const SCase& c : texts) EXPECT_EQ(CAsyncUdp::ErrorText(c.code, c.system), c.text);
  for (const CAsyncUdp::SAddressRow& row : udp.GetLocalAddressTable()) {
    EXPECT_NE(row.address, htonl(INADDR_LOOPBACK));
    EXPECT_NE(row.address, 0u);
  }
}

// Raw sockets need the privilege: with it a raw socket carries datagrams of
// its protocol; without it the creation fails with code 8 (and a trace line).
TEST(AsyncUdpTest, RawSockets) {
  constexpr int kExperimentalProtocol = 253;
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  SEngine engine;
  // The priority above normal makes Init raise its worker's thread. Where the system refuses, that
  // is only traced, so Init must succeed without the privilege too.
  ASSERT_TRUE(engine.udp.Init(0, &SEngine::OnData, &SEngine::OnError, &engine, 1, CAsyncUdp::kPriorityTimeCritical,
                              nullptr, nullptr));
  CAsyncUdp::Socket socket = CAsyncUdp::kNoSocket;
  uint32_t code = 0;
  uint32_t system = 0;
  if (!engine.udp.CreateSocket(0, &socket, 0, 1, kExperimentalProtocol, false, NetworkOrder(address), &code, &system,
                               nullptr)) {
    EXPECT_EQ(code, CAsyncUdp::kSocketFailed);
    EXPECT_EQ(system, static_cast<uint32_t>(EPERM));
    GTEST_SKIP() << "no privilege for raw sockets here";
  }
  const Bytes payload{'r', 'a', 'w'};
  // Raw IP has no ports, so 0 is given.
  ASSERT_TRUE(engine.udp.SendTo(socket, Address(address, 0), payload.data(), 3, &code, &system));
  ASSERT_TRUE(Eventually([&] { return engine.Received() >= 1; }));
  // A raw socket receives the IP header too.
  const Bytes& packet = engine.received[0];
  // The shortest IPv4 header has 20 bytes, and 3 bytes of payload follow.
  ASSERT_GE(packet.size(), 23u);
  // Byte 9 of an IPv4 header holds the protocol number.
  EXPECT_EQ(packet[9], kExperimentalProtocol);
  // Compared from the end, so the check holds for a header with options too.
  EXPECT_EQ(Bytes(packet.end() - 3, packet.end()), payload);
}

// The fixed header of a media packet as a capture of the wire shows it.
TEST(AsyncUdpTest, RtpPacketSentIsDissectedByTshark) {
  const std::string tshark = Zorv::TestPeers::FindProgram("tshark");
  ASSERT_FALSE(tshark.empty()) << "tshark is installed by scripts/setup";
  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  // Nothing needs to listen on this port: the capture sees the packet on the loopback interface
  // whether or not a socket takes it.
  const uint16_t port = Zorv::TestPeers::FreeUdpPort(address);
  Zorv::Platform::CTestTempFolder folder;
  Zorv::TestPeers::CPeerProcess capture;
  const std::string portText = std::to_string(port);
  // The filter admits only this destination, and the capture ends after one packet or 120 seconds.
  // The port is arbitrary, so "-d" tells tshark to decode it as RTP. The order of the "-e" fields
  // fixes the order of the values compared at the end.
  ASSERT_TRUE(capture.Start({tshark, "-n", "-i", "lo", "-f", "udp and dst host " + address + " and dst port " + portText,
                             "-c", "1", "-a", "duration:120", "-d", "udp.port==" + portText + ",rtp", "-T", "fields",
                             "-E", "separator=,", "-e", "rtp.version", "-e", "rtp.p_type", "-e", "rtp.seq", "-e",
                             "rtp.timestamp", "-e", "rtp.ssrc", "-e", "rtp.marker"},
                            folder.Path(), {"HOME=" + folder.Path()}));
  // tshark loads every dissector before it captures: slow on a busy machine.
  ASSERT_TRUE(capture.WaitForOutput("Capturing on", std::chrono::seconds(90))) << capture.Output();

  SEngine engine;
  ASSERT_TRUE(engine.Init(CAsyncUdp::kModeSynchronous));
  const CAsyncUdp::Socket socket = engine.Open(address, nullptr);
  const Bytes frame(20, 0xD5);
  CRtpHeader header;
  // The conversion has to give 97, the second value in the expected output.
  header.m_PayloadType = static_cast<uint8_t>(VocoderTypeToRtpPayloadType(5));
  header.m_Marker = true;
  // The sequence number, timestamp and source below all differ, so a field written in the wrong
  // place changes the output.
  header.m_SequenceNumber = 4242;
  header.m_Timestamp = 160000;
  header.m_Ssrc = 0x1234ABCD;
  header.m_pPayload = frame.data();
  header.m_PayloadLength = 20;
  // The fixed RTP header takes 12 bytes and the frame 20, so the 32 bytes fit easily.
  uint8_t packet[64];
  uint32_t length = 0;
  ASSERT_TRUE(header.Encode(packet, sizeof packet, length));
  // The capture may start a moment after it says so, and ends once it has
  // printed one packet (slowly on a busy machine): send until it ends.
  bool captured = false;
  // Up to 900 rounds of 100 ms give the capture about 90 seconds. Failed sends are ignored because
  // another follows.
  for (int i = 0; i < 900 && !captured; ++i) {
    engine.udp.SendTo(socket, Address(address, port), packet, length, nullptr, nullptr);
    captured = Eventually([&] { return !capture.Running(); }, std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(captured) << capture.Output();
  // Reads as version 2, payload type 97, sequence 4242, timestamp 160000, source 0x1234abcd and
  // marker 1. It is searched for within the output, which also holds tshark's own messages.
  EXPECT_NE(capture.Output().find("2,97,4242,160000,0x1234abcd,1"), std::string::npos) << capture.Output();
}

}  // namespace
