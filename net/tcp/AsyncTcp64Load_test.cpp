// The engine under load and under faults: many links echoing framed
// messages with every byte checked, and links closed, cancelled, reset and
// refused at random, each ending exactly once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "net/tcp/AsyncTcp64TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Connections {
namespace {

using Platform::Eventually;

// Lets the process open `descriptors` files, as far as the hard limit allows.
bool AllowDescriptors(rlim_t descriptors) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= descriptors) return true;
  if (limit.rlim_max < descriptors) return false;
  limit.rlim_cur = descriptors;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The bytes of message `index` on link `link`: its size and content follow
// from both, so the receiver can check every byte.
std::string Message(uint32_t link, uint32_t index) {
  std::mt19937 random(link * 7919u + index);
  std::string message(1 + random() % 300, '\0');
  for (char& c : message) c = static_cast<char>(random());
  return message;
}

// A talking client's acknowledgement of an echo: longer than any message,
// as the type-2 frames have no room for a kind.
constexpr uint32_t kAckBytes = 301;

// What the server sends behind its last echo before it closes a link.
std::string Farewell() {
  std::string farewell(64 * 1024, '\0');
  for (size_t i = 0; i < farewell.size(); ++i) farewell[i] = static_cast<char>(i * 31 + i / 257);
  return farewell;
}

// Sends its messages a window at a time over each link and checks the echo.
// A talking client acknowledges every echo (kAckBytes long) and
// leaves the close to the server, which sends its farewell first: the
// acknowledgements keep coming while the server closes. Guarded by the
// framework lock, as every callback holds it.
class CEchoClient : public IAsyncTcp64ClientOutbound {
 public:
  CEchoClient(CAsyncTcp64& engine, uint32_t messages, uint32_t window, bool talking = false)
      : engine_(engine), messages_(messages), window_(window), talking_(talking) {}

  void IAsyncTcp64ClientConnect(void*, uint32_t link) override {
    for (uint32_t i = 0; i < window_ && i < messages_; ++i) Send(link);
  }
  void IAsyncTcp64ClientConnectError(void*, uint32_t, const char*, uint32_t, const SConnectionError* error) override {
    ++failures;
    lastError = error ? error->code : 0;
  }
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t, const SConnectionError*) override {
    if (!ended.insert(link).second) ++failures;
    if (received[link] != messages_ + (talking_ ? 1 : 0)) ++failures;
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    uint32_t& count = received[link];
    const std::string bytes(reinterpret_cast<const char*>(data), length);
    if (bytes != (count < messages_ ? Message(link, count) : Farewell())) ++corrupt;
    ++count;
    ++total;
    if (talking_) {
      if (!engine_.Client().Write(link, ack_.data(), kAckBytes)) ++failures;
    }
    if (sent[link] < messages_) Send(link);
    if (count == messages_ && !talking_) engine_.Client().Close(link);
  }

  uint32_t failures = 0;
  uint32_t lastError = 0;
  uint32_t corrupt = 0;
  uint64_t total = 0;
  std::set<uint32_t> ended;
  std::map<uint32_t, uint32_t> received;
  std::map<uint32_t, uint32_t> sent;

 private:
  void Send(uint32_t link) {
    const std::string message = Message(link, sent[link]++);
    if (!engine_.Client().Write(link, message.data(), static_cast<uint32_t>(message.size()))) ++failures;
  }

  CAsyncTcp64& engine_;
  const uint32_t messages_;
  const uint32_t window_;
  const bool talking_;
  const std::string ack_ = std::string(kAckBytes, 'k');
};

// Echoes every message but the client's acknowledgements; after the
// last one it sends its farewell and closes the link. Guarded by the
// framework lock.
class CClosingEchoServer : public IAsyncTcp64Server, public IAsyncTcp64Client {
 public:
  CClosingEchoServer(CAsyncTcp64& engine, uint32_t messages) : engine_(engine), messages_(messages) {}

  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t link) override {
    engine_.Client().AcceptConnection(link, this, nullptr);
  }
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    if (length == kAckBytes) return;
    if (!engine_.Client().Write(link, data, length)) ++failures;
    if (++echoed[link] != messages_) return;
    if (!engine_.Client().Write(link, farewell_.data(), static_cast<uint32_t>(farewell_.size()))) ++failures;
    if (!engine_.Client().Close(link)) ++failures;
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const SConnectionError*) override {}
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}

  uint32_t failures = 0;
  std::map<uint32_t, uint32_t> echoed;

 private:
  CAsyncTcp64& engine_;
  const uint32_t messages_;
  const std::string farewell_ = Farewell();
};

// 1,000 links echoing, every byte checked: the client closes each link
// once its echoes are back, or the server closes it behind a farewell
// while the client still acknowledges every echo (what comes after the
// server's end is thrown away, and the farewell arrives whole). 50
// messages per link here, so that a test run on two processors stays well
// inside a minute; 1,000 with ZORV_LONG_TESTS=1.
TEST_F(EngineTest, EchoesEveryByteOnAThousandLinks) {
  constexpr uint32_t kLinks = 1000;
  const uint32_t messages = std::getenv("ZORV_LONG_TESTS") ? 1000 : 50;
  ASSERT_TRUE(AllowDescriptors(2 * kLinks + 200)) << "the test needs more open files than the limit allows";
  // A graceful close waits for the other party's end no longer than the
  // watchdog interval, else 10 s; a loaded machine may keep a thousand
  // clients from reading for longer. Past the limit the server's close is
  // over, a client's next acknowledgement is then answered with a reset,
  // and the failed write ends the client's link before its read took the
  // farewell. The interval watches only type-1 links: these are type 2.
  ASSERT_TRUE(engine_.Shutdown());
  ASSERT_TRUE(engine_.WaitUntilStopped(20000));
  ASSERT_TRUE(engine_.Init(FrameworkLock(), 300000, 3, true, false, &error_));
  for (const bool talking : {false, true}) {
    SCOPED_TRACE(talking ? "the server closes while the client talks" : "the client closes");
    CTestOwner& echo = Owner();
    echo.echo = true;
    CClosingEchoServer closing(engine_, messages);
    IAsyncTcp64Server* const server = talking ? static_cast<IAsyncTcp64Server*>(&closing) : &echo;
    uint32_t listener = 0;
    uint16_t port = 0;
    ASSERT_TRUE(engine_.Server().AddListenSocket(server, nullptr, 0, listener, kConnectionTypeSync, false, kLoopback,
                                                 &port, &error_, 1000, 500));
    CEchoClient client(engine_, messages, 8, talking);
    for (uint32_t i = 0; i < kLinks; ++i) {
      uint32_t link = 0;
      ASSERT_TRUE(engine_.Client().StartConnection(&client, nullptr, "127.0.0.1", port, link, kConnectionTypeSync,
                                                   false, std::nullopt, &error_))
          << error_.code << "/" << error_.detail;
    }
    ASSERT_TRUE(Eventually(
        [&] {
          CFrameworkLock lock;
          return client.ended.size() + client.failures >= kLinks;
        },
        std::chrono::minutes(5)));
    {
      CFrameworkLock lock;
      EXPECT_EQ(client.failures, 0u) << "last error " << client.lastError;
      EXPECT_EQ(client.corrupt, 0u);
      EXPECT_EQ(client.total, uint64_t{kLinks} * (messages + (talking ? 1 : 0)));
      EXPECT_EQ(echo.doubleEnds, 0);
      EXPECT_EQ(closing.failures, 0u);
    }
    ASSERT_TRUE(engine_.Server().CloseListenSocket(listener));
    // The server's side of every link is gone too before the next round.
    ASSERT_TRUE(Eventually([&] {
      CFrameworkLock lock;
      return Private().linkTable_.empty();
    }, std::chrono::minutes(1)));
  }
}

// Links opened, written, closed, cancelled, reset and refused at random:
// every link its owner did not cancel ends exactly once, nothing reaches an
// owner after a link's end, and every link leaves the engine.
TEST_F(EngineTest, EveryLinkEndsOnceUnderRandomFaults) {
  CTestOwner& server = Owner();
  CTestOwner& client = Owner();
  server.echo = true;
  std::mt19937 random(2024);
  std::mt19937 serverRandom(7);  // used under the framework lock, by the callbacks
  std::set<uint32_t> serverCancelled;
  server.onData = [&](uint32_t link, const uint8_t*, uint32_t) {
    if (serverRandom() % 8 == 0 && serverCancelled.insert(link).second) engine_.Client().Cancel(link);
  };
  uint32_t listener = 0;
  uint16_t port = 0;
  ASSERT_TRUE(engine_.Server().AddListenSocket(&server, nullptr, 0, listener, kConnectionTypeRaw, false, kLoopback,
                                               &port, &error_, 100, 50));
  const uint16_t refusing = TestPeers::FreeTcpPort("127.0.0.1");
  const std::string big(256 << 10, 'z');

  std::set<uint32_t> clientLinks, clientCancelled;
  std::vector<int> raws;
  for (int i = 0; i < 300; ++i) {
    const uint32_t kind = random() % 10;
    if (kind < 2) {  // a plain peer that resets
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(kLoopback);
      address.sin_port = htons(port);
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, "ping", 4, 0);
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      raws.push_back(fd);
      continue;
    }
    uint32_t link = 0;
    const bool refused = kind == 2;
    ASSERT_TRUE(engine_.Client().StartConnection(&client, nullptr, "127.0.0.1", refused ? refusing : port, link,
                                                 kConnectionTypeRaw, false, std::nullopt, &error_));
    clientLinks.insert(link);
    if (refused) continue;
    CFrameworkLock lock;  // writes and closes land while the connect or the writes are in flight
    for (uint32_t w = random() % 4; w > 0; --w) engine_.Client().Write(link, big.data(), big.size());
    switch (random() % 4) {
      case 0: engine_.Client().Close(link); break;
      case 1:
        engine_.Client().Cancel(link);
        clientCancelled.insert(link);
        break;
      default: break;  // the server's echo goes on until someone ends it
    }
  }
  for (int fd : raws) ::close(fd);
  // Close what is still open from the client's side.
  for (uint32_t link : clientLinks) {
    if (!clientCancelled.count(link)) engine_.Client().Close(link);
  }
  const size_t expected = clientLinks.size() - clientCancelled.size();
  ASSERT_TRUE(client.Wait([&] { return client.ended.size() == expected; }, std::chrono::seconds(60)))
      << client.Locked([&] { return client.ended.size(); }) << " of " << expected;
  ASSERT_TRUE(server.Wait([&] {
    return server.ended.size() + serverCancelled.size() == server.accepted.size();
  }, std::chrono::seconds(60)));
  client.Locked([&] {
    EXPECT_EQ(client.doubleEnds + server.doubleEnds, 0);
    EXPECT_EQ(client.lateCallbacks + server.lateCallbacks, 0);
    for (uint32_t link : clientCancelled) EXPECT_FALSE(client.ended.count(link)) << link;
    return 0;
  });
  ASSERT_TRUE(engine_.Server().CloseListenSocket(listener));
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    return Private().linkTable_.empty();
  }));
  EXPECT_TRUE(Eventually([&] { return Private().port_.LinkCount() == 0; }));
}

}  // namespace
}  // namespace Zorv::Ng::Connections
