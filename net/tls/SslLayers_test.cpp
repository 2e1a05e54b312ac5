// The client layer and the server layer talking to each other in one
// process; the test moves the bytes between them.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/SteppedClock.h"
#include "net/tls/SslClientLayer.h"
#include "net/tls/SslLayerInstance.h"
#include "net/tls/SslServerLayer.h"
#include "net/tls/TlsTestSupport.h"

namespace Zorv::Ng::Connections::_Private::Ssl {
namespace {

using Testing::STestTls;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

// One side's owner: records what its layer tells it and queues what it
// writes for the other side. Written under the framework lock (the
// handshake timer calls from its own thread).
class CSide final : public ISsl {
 public:
  void ISslData(uint32_t reference, uintptr_t, const uint8_t* data, uint32_t length) override {
    messages.emplace_back(data, data + length);
    if (destroyOnData) destroyOnData(reference);
  }
  bool ISslWrite(uint32_t, uintptr_t, SConnectionError*, const uint8_t* data, uint32_t length) override {
    outbox.insert(outbox.end(), data, data + length);
    return !refuseWrites;
  }
  void ISslClose(uint32_t, uintptr_t) override { ++closes; }
  void ISslConnect(uint32_t, uintptr_t) override { ++connects; }

  std::vector<uint8_t> outbox;
  std::vector<std::vector<uint8_t>> messages;
  int closes = 0;
  int connects = 0;
  bool refuseWrites = false;
  std::function<void(uint32_t)> destroyOnData;
};

class SslLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tls.ok) << tls.error;
    ASSERT_TRUE(timers.Init());
    Platform::STlsClientSettings settings;
    settings.caFile = tls.certs.caCert;
    settings.crlFile = tls.certs.crl;
    ASSERT_TRUE(clientLayer.Configure(settings));
    ASSERT_TRUE(serverLayer.Init(tls.certs.serverCert, false));
  }
  void TearDown() override {
    {
      CFrameworkLock lock;
      DestroyBoth();
      timers.Stop();
    }
    pool.JoinAll();
  }
  void DestroyBoth() {
    CFrameworkLock lock;
    if (clientRef) clientLayer.DestroyInstance(clientRef);
    if (serverRef) serverLayer.DestroyInstance(serverRef);
    clientRef = serverRef = 0;
    client = {};
    server = {};
  }

  bool Create(const std::string& name, const std::string& address = {}) {
    CFrameworkLock lock;
    return serverLayer.CreateInstance(2, &server, &serverRef, true) &&
           clientLayer.CreateInstance(1, &client, false, name, 2, true, &clientRef, true, address);
  }

  // Moves queued bytes both ways, `chunk` bytes per Receive, until nothing
  // is left to move.
  void Pump(size_t chunk = SIZE_MAX) {
    CFrameworkLock lock;
    for (int round = 0; round < 1000 && (!client.outbox.empty() || !server.outbox.empty()); ++round) {
      Deliver(client.outbox, [&](const uint8_t* d, uint32_t n) { serverLayer.Receive(serverRef, d, n); }, chunk);
      Deliver(server.outbox, [&](const uint8_t* d, uint32_t n) { clientLayer.Receive(clientRef, d, n); }, chunk);
    }
  }
  static void Deliver(std::vector<uint8_t>& outbox, const std::function<void(const uint8_t*, uint32_t)>& receive,
                      size_t chunk) {
    const std::vector<uint8_t> bytes = std::move(outbox);
    outbox.clear();
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      receive(bytes.data() + at, static_cast<uint32_t>(std::min(chunk, bytes.size() - at)));
    }
  }

  STestTls& tls = STestTls::Get();
  Ng::Testing::CSteppedClock clock;
  CFrameworkThreadPool pool;
  TimersV2::_Private::TimersImplementation timers{&clock, &pool};
  SslClientLayer clientLayer;
  SslServerLayer serverLayer{&timers};
  CSide client, server;
  uint32_t clientRef = 0, serverRef = 0;
};

// Handshake bytes cut into single bytes or small pieces complete the
// handshake as well as whole flights do; then framed messages of the sizes
// around the inline buffer and the record size go both ways.
TEST_F(SslLayersTest, HandshakeAndFramedMessagesBothWays) {
  for (size_t chunk : {size_t{1}, size_t{7}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    DestroyBoth();
    ASSERT_TRUE(Create(STestTls::kTestHost));
    Pump(chunk);
    ASSERT_EQ(client.connects, 1);
    ASSERT_EQ(server.connects, 1);
    EXPECT_EQ(client.closes + server.closes, 0);
  }
  const std::vector<uint32_t> sizes = {0, 1, 8187, 8188, 16380, 16381, 100000};
  for (uint32_t size : sizes) {
    const std::vector<uint8_t> up = Pattern(size, 1), down = Pattern(size, 2);
    std::string failure;
    ASSERT_TRUE(clientLayer.Send(clientRef, nullptr, up.data(), size, &failure)) << failure;
    ASSERT_TRUE(serverLayer.Send(serverRef, nullptr, down.data(), size, &failure)) << failure;
    Pump(size == 100000 ? 1000 : SIZE_MAX);
    ASSERT_EQ(server.messages.size(), 1u);
    ASSERT_EQ(client.messages.size(), 1u);
    EXPECT_EQ(server.messages[0], up) << size;
    EXPECT_EQ(client.messages[0], down) << size;
    server.messages.clear();
    client.messages.clear();
  }
}

TEST_F(SslLayersTest, SendBeforeTheHandshakeFailsAndSendsNothing) {
  ASSERT_TRUE(Create(STestTls::kTestHost));
  CFrameworkLock lock;
  const size_t hello = client.outbox.size();
  const uint8_t data[] = {1, 2, 3};
  std::string failure;
  EXPECT_FALSE(clientLayer.Send(clientRef, nullptr, data, sizeof data, &failure));
  EXPECT_NE(failure.find("not established"), std::string::npos) << failure;
  EXPECT_EQ(client.outbox.size(), hello);
  failure.clear();
  EXPECT_FALSE(serverLayer.Send(serverRef, nullptr, data, sizeof data, &failure));
  EXPECT_TRUE(server.outbox.empty());
  EXPECT_FALSE(clientLayer.Send(12345, nullptr, data, sizeof data, &failure));
}

// "Do not check the server" still checks: a certificate for another name
// fails the link. With no server name the link's address is checked.
TEST_F(SslLayersTest, TheServerIsCheckedByNameOrAddressWhateverTheCaller) {
  {
    CFrameworkLock lock;
    ASSERT_TRUE(serverLayer.CreateInstance(2, &server, &serverRef, true));
    ASSERT_TRUE(clientLayer.CreateInstance(1, &client, false, "other.invalid", 0, false, &clientRef, true));
  }
  Pump();
  EXPECT_EQ(client.connects, 0);
  EXPECT_EQ(client.closes, 1);
  DestroyBoth();

  ASSERT_TRUE(Create("", tls.address));
  Pump();
  EXPECT_EQ(client.connects, 1);
  DestroyBoth();

  CFrameworkLock lock;
  EXPECT_FALSE(clientLayer.CreateInstance(1, &client, false, "", 2, true, &clientRef, true));
  EXPECT_FALSE(clientLayer.CreateInstance(1, &client, true, STestTls::kTestHost, 2, true, &clientRef, true))
      << "no client certificate configured";
  EXPECT_EQ(clientLayer.InstanceCount(), 0);
}

// A record that does not decrypt, or an impossible record length, ends the
// link: the owner is told once.
TEST_F(SslLayersTest, BrokenRecordsEndTheLink) {
  for (const bool tooLong : {false, true}) {
    SCOPED_TRACE(tooLong);
    DestroyBoth();
    ASSERT_TRUE(Create(STestTls::kTestHost));
    Pump();
    ASSERT_EQ(server.connects, 1);
    const uint8_t data[] = "twelve bytes";
    ASSERT_TRUE(clientLayer.Send(clientRef, nullptr, data, sizeof data, nullptr));
    CFrameworkLock lock;
    std::vector<uint8_t> record = client.outbox;
    client.outbox.clear();
    if (tooLong) {
      record[3] = 0xFF;
    } else {
      record.back() ^= 0x01;
    }
    serverLayer.Receive(serverRef, record.data(), static_cast<uint32_t>(record.size()));
    serverLayer.Receive(serverRef, record.data(), static_cast<uint32_t>(record.size()));
    EXPECT_EQ(server.closes, 1);
    EXPECT_TRUE(server.messages.empty());
  }
}

// The owner ends the link from inside a data callback: the rest of the
// chunk is not delivered and nothing touches the destroyed instance.
TEST_F(SslLayersTest, AnOwnerMayDestroyTheInstanceFromItsCallback) {
  ASSERT_TRUE(Create(STestTls::kTestHost));
  Pump();
  const uint8_t first[] = "first", second[] = "second";
  ASSERT_TRUE(clientLayer.Send(clientRef, nullptr, first, sizeof first, nullptr));
  ASSERT_TRUE(clientLayer.Send(clientRef, nullptr, second, sizeof second, nullptr));
  server.destroyOnData = [&](uint32_t reference) {
    serverLayer.DestroyInstance(reference);
    serverRef = 0;
  };
  Pump();
  EXPECT_EQ(server.messages.size(), 1u);
  EXPECT_EQ(serverLayer.InstanceCount(), 0);
}

// A server instance whose peer never completes the handshake tells its
// owner after five minutes; one that completed it is left alone.
TEST_F(SslLayersTest, TheServerHandshakeTimerRunsFiveMinutes) {
  uint32_t silent = 0;
  CSide quiet;
  {
    CFrameworkLock lock;
    ASSERT_TRUE(serverLayer.CreateInstance(3, &quiet, &silent, true));
  }
  ASSERT_TRUE(Create(STestTls::kTestHost));
  Pump();
  ASSERT_EQ(server.connects, 1);
  ASSERT_TRUE(clock.Settle());
  clock.Advance(SslServerLayerInstance::kHandshakeTimeoutMs - 1);
  ASSERT_TRUE(clock.Settle());
  {
    CFrameworkLock lock;
    EXPECT_EQ(quiet.closes, 0);
  }
  clock.Advance(1);
  ASSERT_TRUE(clock.Settle());
  CFrameworkLock lock;
  EXPECT_EQ(quiet.closes, 1);
  EXPECT_EQ(server.closes, 0);
  EXPECT_EQ(timers.GetTimerCount(), 0u);
  serverLayer.DestroyInstance(silent);
}

}  // namespace
}  // namespace Zorv::Ng::Connections::_Private::Ssl
