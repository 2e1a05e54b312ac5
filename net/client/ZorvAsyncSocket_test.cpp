#include "net/client/ZorvAsyncSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "framework/timers/SteppedClock.h"
#include "net/client/ZorvAsyncSocketTestSupport.h"
#include "net/dns/DnsServers.h"
#include "net/io/CompletionPort.h"
#include "net/tcp/LinkFraming.h"
#include "net/tcp/LinkProtocolTestSupport.h"
#include "platform/TestSupport.h"
#include "support/testpeers/LinkPeer.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::Net::Client::Test {
namespace {

using Engine = CZorvAsyncSocket;
using Zorv::Ng::Connections::ControlFrame;
using Zorv::Ng::Connections::mtWatchdog;
using Zorv::Ng::Connections::mtWatchdogResponse;

using Zorv::Ng::Connections::LinkTest::Hex;

// A started engine with its recording owner.
struct SEngine {
  explicit SEngine(Platform::IClock* clock = nullptr, uint32_t watchdogMs = Engine::kDefaultWatchdogIntervalMs,
                   int32_t maxSends = -1, bool reportWrites = false)
      : engine(clock) {
    uint32_t error = 0;
    int32_t system = 0;
    started = engine.InitEx(&CRecorder::Callback, &recorder, watchdogMs, 2, maxSends, reportWrites, &error, &system);
  }
  ~SEngine() { engine.Exit(); }

  TLink* Listen(uint32_t type, uint32_t* port, const void* data = nullptr, uint32_t length = 0) {
    TLink* link = nullptr;
    uint32_t error = 0;
    int32_t system = 0;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_TRUE(engine.AddListenSocket(0, data, length, &link, type, &loopback, port, &error, &system))
        << Engine::GetErrorText(error, system);
    return link;
  }
  TLink* Connect(const std::string& host, uint32_t port, uint32_t type, uintptr_t tag = 0) {
    TLink* link = nullptr;
    uint32_t error = 0;
    int32_t system = 0;
    EXPECT_TRUE(engine.StartConnection(host.c_str(), port, reinterpret_cast<const void*>(tag), 0, type, &link,
                                       nullptr, &error, &system))
        << Engine::GetErrorText(error, system);
    return link;
  }
  bool Write(TLink* link, const std::string& bytes, const uint32_t* reference = nullptr) {
    uint32_t error = 0;
    int32_t system = 0;
    return engine.Write(link, bytes.data(), static_cast<uint32_t>(bytes.size()), reference, &error, &system);
  }
  // The link accepted on this engine (the first one, or the one after `after`).
  TLink* Accepted(TLink* listener) {
    EXPECT_TRUE(recorder.WaitFor([&](const std::vector<SEvent>& events) {
      for (const SEvent& e : events) {
        if (e.event == Engine::eConnected && e.link != listener) return true;
      }
      return false;
    }));
    for (const SEvent& e : recorder.Events()) {
      if (e.event == Engine::eConnected && e.link != listener) return e.link;
    }
    return nullptr;
  }

  CRecorder recorder;
  Engine engine;
  bool started = false;
};

bool IsFinal(uint32_t event) {
  return event == Engine::eConnectError || event == Engine::eClosed || event == Engine::eListenStopped;
}

int FinalCount(CRecorder& recorder, TLink* link) {
  int count = 0;
  for (const SEvent& e : recorder.Of(link)) count += IsFinal(e.event);
  return count;
}

using TestPeers::CRawTcpPeer;

std::string Frame(uint32_t type, const std::string& payload) {
  std::vector<uint8_t> frame;
  Zorv::Ng::Connections::AppendFrame(
      type, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()), frame);
  return std::string(frame.begin(), frame.end());
}

std::string Control(Zorv::Ng::Connections::EMessageType type) {
  const auto frame = ControlFrame(type);
  return std::string(frame.begin(), frame.end());
}

// ---------------------------------------------------------------- engine

TEST(ZorvAsyncSocket, StartsOnceStopsOnceAndRestarts) {
  Engine engine;
  uint32_t error = 99;
  int32_t system = 0;
  EXPECT_FALSE(engine.StartConnection("127.0.0.1", 1, nullptr, 0, 1, nullptr, nullptr, &error, &system));
  EXPECT_EQ(error, Engine::eNotInitialized);
  EXPECT_TRUE(engine.Exit());  // not running: nothing to do
  EXPECT_FALSE(engine.IsInitialised());
  ASSERT_TRUE(engine.InitDefault(&error, &system));
  EXPECT_TRUE(engine.IsInitialised());
  EXPECT_FALSE(engine.InitDefault(&error, &system));
  EXPECT_EQ(error, Engine::eInitAlreadyInitialized);
  EXPECT_TRUE(engine.Exit());
  EXPECT_FALSE(engine.IsInitialised());
  EXPECT_TRUE(engine.InitDefault(&error, &system));
  EXPECT_TRUE(engine.Exit());
}

TEST(ZorvAsyncSocket, ErrorTexts) {
  struct SCase {
    uint32_t code;
    int32_t system;
    const char* name;
    const char* text;
  } cases[] = {
      {0, 5, "NoError", "No Error"},
      {1, 5, "InitAlreadyInitialized", "Object was already initialzied"},
      {16, 7, "UnknownConnectionType", "Unknown connection type 7"},
      {27, 3, "No more Accepts posted", "No more Accepts posted. Watermark dropped to 0: 3"},
      {28, 104, "End by watchdog", "Closed by watchdog: 104"},
      {29, 0, "Closed by local party", "Closed by local party: 0"},
      {30, 104, "Closed by local or remote party", "Closed by local party or remote party: 104"},
      {20, 111, "ConnextExFailed", "ConnectEx failed with error 111"},
      {31, 7, "64 bit pointer handle issue", "Unknown Error 31 with code 7"},
      {32, 0, "Tcp write queue overrun or too slow", "Tcp write queue overrun or too slow"},
      {33, 9, "UnknownError", "Unknown Error 33 with code 9"},
  };
  for (const SCase& c : cases) {
    EXPECT_STREQ(Engine::GetErrorName(c.code), c.name);
    EXPECT_EQ(Engine::GetErrorText(c.code, c.system), c.text);
  }
}

// ---------------------------------------------------------------- links

// Every connection type carries messages both ways between two engines; a
// listener of type 0 takes the type the other side's first frame shows.
TEST(ZorvAsyncSocket, EveryConnectionTypeEchoesBetweenTwoEngines) {
  struct SCase {
    uint32_t listenType, connectType, echoedType;
  } cases[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {0, 2, 2}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.connectType);
    SEngine server, client;
    ASSERT_TRUE(server.started && client.started);
    server.recorder.hook = [](CZorvAsyncSocket& engine, const SEvent& e) {
      if (e.event == Engine::eData) engine.Write(e.link, e.data.data(), e.length, nullptr, nullptr, nullptr);
    };
    uint32_t port = 0;
    TLink* listener = server.Listen(c.listenType, &port);
    ASSERT_NE(port, 0u);
    TLink* link = client.Connect("127.0.0.1", port, c.connectType);
    ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
    const std::string messages[] = {"first", std::string(5000, 'x'), "", "last"};
    std::string all;
    std::vector<std::string> sent;
    for (const auto& m : messages) {
      // Raw links have nothing to send; on type 2 a length of 0 is a control frame.
      if ((c.connectType == 3 || c.connectType == 2) && m.empty()) continue;
      sent.push_back(m);
      ASSERT_TRUE(client.Write(link, m));
      all += m;
    }
    ASSERT_TRUE(client.recorder.WaitForData(link, all)) << client.recorder.DataOf(link).size();
    if (c.connectType != 3) {
      std::vector<std::string> got;
      for (const SEvent& e : client.recorder.Of(link, Engine::eData)) got.push_back(e.data);
      EXPECT_EQ(got, sent);
    }
    TLink* accepted = server.Accepted(listener);
    EXPECT_EQ(server.recorder.Of(accepted, Engine::eConnected).at(0).port, port);
    // The echo goes out before the server's recorder notes the message.
    EXPECT_TRUE(server.recorder.WaitForData(accepted, all));
    char text[16];
    EXPECT_TRUE(server.engine.GetRemoteAddressText(accepted, text, sizeof text, nullptr, nullptr));
    EXPECT_STREQ(text, "127.0.0.1");
  }
}

TEST(ZorvAsyncSocket, RemoteAddressTextNeedsRoomForItsEnd) {
  SEngine server, client;
  uint32_t port = 0;
  server.Listen(1, &port);
  TLink* link = client.Connect("127.0.0.1", port, 1);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  char text[10];
  uint32_t error = 0;
  EXPECT_FALSE(client.engine.GetRemoteAddressText(link, text, 9, &error, nullptr));
  EXPECT_EQ(error, Engine::eBufferTooSmall);
  EXPECT_TRUE(client.engine.GetRemoteAddressText(link, text, 10, &error, nullptr));
  EXPECT_STREQ(text, "127.0.0.1");
}

TEST(ZorvAsyncSocket, OwnerEndingALinkWhileHearingOfItEndsItThere) {
  SEngine server, client;
  server.recorder.hook = [](CZorvAsyncSocket& engine, const SEvent& e) {
    if (e.event == Engine::eConnected) engine.EndConnection(e.link, nullptr, nullptr);
  };
  uint32_t port = 0;
  TLink* listener = server.Listen(1, &port);
  TLink* link = client.Connect("127.0.0.1", port, 1);
  ASSERT_TRUE(server.recorder.WaitForEvent(Engine::eClosed));
  const SEvent closed = server.recorder.First(Engine::eClosed);
  EXPECT_EQ(closed.data, "Closed by User application while handlig eConnected");
  EXPECT_EQ(closed.error, Engine::eClosedByLocalParty);
  EXPECT_TRUE(server.recorder.Of(closed.link, Engine::eData).empty());
  EXPECT_NE(closed.link, listener);
  // The other side sees its link end too.
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eClosed, link));
  EXPECT_EQ(FinalCount(client.recorder, link), 1);
}

TEST(ZorvAsyncSocket, SecondGracefulCloseWhileTheFirstRunsFails) {
  SEngine server, client;
  uint32_t port = 0;
  server.Listen(1, &port);
  TLink* link = client.Connect("127.0.0.1", port, 1);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  uint32_t error = 0;
  ASSERT_TRUE(client.engine.CloseConnection(link, &error, nullptr));
  const bool second = client.engine.CloseConnection(link, &error, nullptr);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eClosed, link));
  // The disconnect may already have finished by the second call, or the
  // link be gone.
  EXPECT_FALSE(second);
  EXPECT_TRUE(error == Engine::eCloseAlreadyInProgress || error == Engine::eShutdownInProgress ||
              error == Engine::eInvalidHandle)
      << error;
  EXPECT_EQ(FinalCount(client.recorder, link), 1);
}

// A graceful close loses nothing when the other party talks while it reads:
// what it sends after our end is thrown away until its own end, and the
// link ends only then.
TEST(ZorvAsyncSocket, AGracefulCloseLosesNothingWhenThePeerTalks) {
  TestPeers::CTalkingTcpPeer peer;
  SEngine client;
  TLink* link = client.Connect(peer.Address(), peer.Port(), 3);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  const std::string message(64 * 1024, 'm');
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(client.Write(link, message));
  ASSERT_TRUE(client.engine.CloseConnection(link, nullptr, nullptr));
  peer.StartReading();
  size_t received = 0;
  EXPECT_TRUE(peer.WaitForEnd(received)) << "the peer's read was reset";
  EXPECT_EQ(received, 128 * message.size());
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eClosed, link));
  EXPECT_EQ(FinalCount(client.recorder, link), 1);
}

TEST(ZorvAsyncSocket, SendsInFlightAreLimitedWhenAsked) {
  SEngine client(nullptr, Engine::kDefaultWatchdogIntervalMs, /*maxSends=*/2, /*reportWrites=*/true);
  CRawTcpPeer peer;  // never reads
  TLink* link = client.Connect("127.0.0.1", peer.Port(), 3);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  // Far more than the socket buffers hold: these stay in flight.
  const std::string big(16 << 20, 'b');
  const uint32_t reference = 7;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Write(link, big, &reference)) << i;
  uint32_t error = 0;
  int32_t system = 0;
  EXPECT_FALSE(client.engine.Write(link, "x", 1, nullptr, &error, &system));
  EXPECT_EQ(error, Engine::eMaxOpenSendBuffer);
  EXPECT_EQ(system, 2);
  ASSERT_TRUE(client.engine.EndConnection(link, &error, nullptr));
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eClosed, link));
  EXPECT_EQ(FinalCount(client.recorder, link), 1);
}

TEST(ZorvAsyncSocket, WriteReportsCarryTheReference) {
  SEngine server, client(nullptr, Engine::kDefaultWatchdogIntervalMs, -1, /*reportWrites=*/true);
  uint32_t port = 0;
  server.Listen(2, &port);
  TLink* link = client.Connect("127.0.0.1", port, 2);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  const uint32_t reference = 7;
  ASSERT_TRUE(client.Write(link, "abc", &reference));
  ASSERT_TRUE(client.Write(link, "def"));
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eSendBufferNotification, link));
  ASSERT_TRUE(server.recorder.WaitFor([&](const std::vector<SEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](const SEvent& e) { return e.event == Engine::eData; }) == 2;
  }));
  const auto reports = client.recorder.Of(link, Engine::eSendBufferNotification);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].reference, 7u);
  EXPECT_EQ(reports[0].length, 7u);  // the frame: header and payload
}

TEST(ZorvAsyncSocket, ClosedListenerWithAcceptsInFlightStopsOnce) {
  SEngine server;
  uint32_t port = 0;
  TLink* listener = server.Listen(1, &port);
  uint32_t error = 0;
  ASSERT_TRUE(server.engine.DelListenSocket(listener, &error, nullptr));
  ASSERT_TRUE(server.recorder.WaitForEvent(Engine::eListenStopped, listener));
  const auto events = server.recorder.Of(listener);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].error, Engine::eNoMoreAcceptsPosted);
  EXPECT_EQ(events[0].data.rfind("Plek 1-WaterMark = 0 - [0,1,0,1,0,0], LastError = ", 0), 0u) << events[0].data;
  EXPECT_EQ(server.engine.LinkCount(), 0u);
}

// A host name goes to the client engines' DNS worker, at the system's DNS
// server (a dnsmasq of the test's own): a name it knows connects, one it
// does not know ends the link with eGetHostNameFailed.
TEST(ZorvAsyncSocket, HostNamesResolveThroughTheDnsWorker) {
  Platform::CTestTempFolder folder;
  const std::string dnsAddress = TestPeers::PickLoopbackAddress();
  TestPeers::CPeerProcess dns;
  ASSERT_TRUE(TestPeers::StartDnsmasq(dns, folder.Path(), dnsAddress, {"host-record=peer.zorv.test,127.0.0.1"}))
      << dns.Output();
  std::ofstream(folder / "resolv.conf") << "nameserver " << dnsAddress << "\n";
  Ng::Dns::SetResolvConfPath(folder / "resolv.conf");

  SEngine server, client;
  uint32_t port = 0;
  TLink* listener = server.Listen(2, &port);
  TLink* link = client.Connect("peer.zorv.test", port, 2);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  ASSERT_TRUE(server.Accepted(listener));
  char address[32] = {};
  ASSERT_TRUE(client.engine.GetRemoteAddressText(link, address, sizeof address, nullptr, nullptr));
  EXPECT_STREQ(address, "127.0.0.1");

  TLink* unknown = client.Connect("nobody.zorv.test", port, 2);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnectError, unknown));
  const SEvent failed = client.recorder.Of(unknown, Engine::eConnectError)[0];
  EXPECT_EQ(failed.error, Engine::eGetHostNameFailed);
  EXPECT_EQ(failed.data, "");
  EXPECT_EQ(FinalCount(client.recorder, unknown), 1);
  Ng::Dns::SetResolvConfPath("");
}

// Another resolver may take the engine's place. An answer counts only for
// the lookup it answers: once its link has ended it changes nothing.
TEST(ZorvAsyncSocket, AnotherResolverAndAnswersThatComeTooLate) {
  struct CResolver final : CZorvAsyncSocket::IResolver {
    std::mutex mutex;
    std::vector<std::pair<std::string, uint64_t>> asked;
    bool Resolve(CZorvAsyncSocket&, const std::string& host, uint64_t lookup) override {
      std::lock_guard<std::mutex> hold(mutex);
      asked.emplace_back(host, lookup);
      return true;
    }
    std::pair<std::string, uint64_t> Last() {
      std::lock_guard<std::mutex> hold(mutex);
      return asked.back();
    }
  } resolver;
  SEngine server, client;
  uint32_t port = 0;
  server.Listen(2, &port);
  client.engine.SetResolver(&resolver);

  TLink* link = client.Connect("0127.0.0.1", port, 2);  // not the exact dotted form: a name
  EXPECT_EQ(resolver.Last().first, "0127.0.0.1");
  client.engine.ResolveDone(resolver.Last().second, true, "127.0.0.1");
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));

  TLink* ended = client.Connect("peer.invalid", port, 2);
  const uint64_t late = resolver.Last().second;
  ASSERT_TRUE(client.engine.EndConnection(ended, nullptr, nullptr));
  ASSERT_TRUE(client.recorder.WaitFor([&](const std::vector<SEvent>& events) {
    return std::any_of(events.begin(), events.end(), [&](const SEvent& e) { return e.link == ended && IsFinal(e.event); });
  }));
  TLink* failed = client.Connect("peer.invalid", port, 2);
  client.engine.ResolveDone(late, true, "127.0.0.1");  // the ended link's answer
  client.engine.ResolveDone(resolver.Last().second, false, "");
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnectError, failed));
  EXPECT_EQ(client.recorder.Of(failed, Engine::eConnectError)[0].error, Engine::eGetHostNameFailed);
  EXPECT_EQ(FinalCount(client.recorder, failed), 1);
  EXPECT_EQ(FinalCount(client.recorder, ended), 1);
  EXPECT_TRUE(client.recorder.Of(failed, Engine::eConnected).empty());
  client.engine.SetResolver(nullptr);
}

// ---------------------------------------------------------------- the Python peer

// Each framed type against an independent implementation: messages both
// ways, then malformed frames and one over the limit, which ends the link.
TEST(ZorvAsyncSocket, TalksToAnIndependentPeerAndSurvivesItsMalformedFrames) {
  struct SCase {
    uint32_t type;
    std::string stream;                  // what the peer sends first
    std::vector<std::string> delivered;  // what the engine must hand on
  } cases[] = {
      {1,
       "0000000303414243" "0000000309" "00000001034a" "0640000101" "0000000003" "0640000103" "000000",
       {"ABC", "J", ""}},
      {2, "00000003414243" "0000000001" "00000001" "4a" "06400001" "41", {"ABC", "J"}},
      {4, "00000007414243" "00000004" "00000003", {"ABC", ""}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.type);
    Platform::CTestTempFolder folder;
    // Echo first: the engine writes, the peer echoes.
    {
      TestPeers::CLinkPeer peer;
      ASSERT_TRUE(peer.Listen(folder.Path(), c.type)) << peer.Output();
      SEngine client;
      TLink* link = client.Connect(peer.Address(), peer.Port(), c.type);
      ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
      ASSERT_TRUE(client.Write(link, "hello"));
      ASSERT_TRUE(client.Write(link, std::string(70000, 'z')));
      EXPECT_TRUE(peer.WaitFor("msg " + Hex("hello"))) << peer.Output();
      ASSERT_TRUE(client.recorder.WaitForData(link, "hello" + std::string(70000, 'z')));
      EXPECT_EQ(client.recorder.Of(link, Engine::eData).size(), 2u);
    }
    // Then the peer's malformed stream.
    TestPeers::CLinkPeer peer;
    ASSERT_TRUE(peer.Listen(folder.Path(), c.type, c.stream)) << peer.Output();
    SEngine client;
    TLink* link = client.Connect(peer.Address(), peer.Port(), c.type);
    ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eClosed, link)) << peer.Output();
    std::vector<std::string> got;
    for (const SEvent& e : client.recorder.Of(link, Engine::eData)) got.push_back(e.data);
    EXPECT_EQ(got, c.delivered);
    const SEvent closed = client.recorder.Of(link, Engine::eClosed).at(0);
    EXPECT_EQ(closed.error, Engine::eClosedByLocalOrRemoteParty) << closed.data;
    EXPECT_EQ(FinalCount(client.recorder, link), 1);
    // The engine closed with bytes unread: the peer sees the end or a reset.
    EXPECT_TRUE(peer.WaitFor("eof") || peer.Output().find("error") != std::string::npos) << peer.Output();
  }
}

// A listener of type 0 learns the type from the other party's first frame;
// a raw (type 3) listener accepts too.
TEST(ZorvAsyncSocket, ListenersDetectTheTypeAndRawListenersAccept) {
  struct SCase {
    uint32_t peerType;
    uint32_t listenType;
    std::string first;  // the peer's first frames
    std::string data;   // what the engine hands on first
  } cases[] = {
      {1, 0, "0000000001" "0000000303414243", "ABC"},
      {2, 0, "00000003414243", "ABC"},
      {3, 3, "414243", "ABC"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.peerType);
    Platform::CTestTempFolder folder;
    SEngine server;
    // Answers the peer's message once; the peer echoes the answer too.
    server.recorder.hook = [](CZorvAsyncSocket& engine, const SEvent& e) {
      if (e.event == Engine::eData && e.data == "ABC") engine.Write(e.link, "back", 4, nullptr, nullptr, nullptr);
    };
    uint32_t port = 0;
    TLink* listener = server.Listen(c.listenType, &port);
    TestPeers::CLinkPeer peer;
    ASSERT_TRUE(peer.Connect(folder.Path(), "127.0.0.1", static_cast<uint16_t>(port), c.peerType, c.first));
    TLink* accepted = server.Accepted(listener);
    EXPECT_TRUE(peer.WaitFor("msg " + Hex("back"))) << peer.Output();
    EXPECT_TRUE(server.recorder.WaitForData(accepted, c.data + "back")) << server.recorder.DataOf(accepted);
    if (c.peerType == 1) {
      // The engine answered the peer's request and runs its own watchdog.
      EXPECT_TRUE(peer.WaitFor("ctl 2")) << peer.Output();
      EXPECT_TRUE(peer.WaitFor("ctl 1")) << peer.Output();
    }
  }
}

// ---------------------------------------------------------------- watchdog

// The whole timeline on a clock the test moves: the first request at
// connect, a request at each tick, late after one interval, on time again,
// closed after two intervals of silence.
TEST(ZorvAsyncSocket, WatchdogTimelineOnTheTestClock) {
  Zorv::Ng::Testing::CSteppedClock clock(1'000'000);
  SEngine client(&clock, 10000);
  Zorv::Ng::Connections::LinkTest::CRecordingWatchdogStatus status;
  client.engine.SetWatchdogStatus(&status);
  auto types = [&] {
    std::vector<uint32_t> out;
    for (const auto& sent : status.Sent()) out.push_back(sent.type);
    return out;
  };
  CRawTcpPeer peer;
  TLink* link = client.Connect("127.0.0.1", peer.Port(), 1);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  // The timer starts once the owner has heard of the link.
  ASSERT_TRUE(Platform::Eventually([&] { return client.engine.WatchdogRunning(link); }));
  std::string got;
  ASSERT_TRUE(peer.Read(5, got));
  EXPECT_EQ(got, Control(mtWatchdog));  // at connect
  auto step = [&](uint64_t ms) {
    ASSERT_TRUE(clock.Settle());
    clock.Advance(ms);
    ASSERT_TRUE(clock.Settle());
  };

  // The timer thread wakes a little after each expiry; the steps land
  // 100 ms after the ticks at 10000, 20000, ...
  step(9000);
  // Answered, a little slowly; the data behind it shows it was read.
  peer.Send(Control(mtWatchdogResponse) + Frame(1, "a"));
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eData, link));
  step(1100);  // tick at 10100: a new request
  ASSERT_TRUE(peer.Read(5, got));
  EXPECT_EQ(got, Control(mtWatchdog));
  step(10001);  // tick at 20101: unanswered for more than an interval
  ASSERT_TRUE(Platform::Eventually([&] { return types().size() == 1; }));
  EXPECT_EQ(types()[0], Zorv::Ng::Connections::SWatchdogStatus::kTypeError);
  EXPECT_EQ(status.Sent()[0].ipAddress, "127.0.0.1");
  peer.Send(Control(mtWatchdogResponse));  // late, but here
  ASSERT_TRUE(Platform::Eventually([&] { return types().size() == 2; }));
  EXPECT_EQ(types()[1], Zorv::Ng::Connections::SWatchdogStatus::kTypeOk);

  step(9999);  // tick at 30100: a new request, never answered
  ASSERT_TRUE(peer.Read(5, got));
  step(10000);  // 40100: 19999 ms since the last answer
  EXPECT_TRUE(client.recorder.Of(link, Engine::eClosed).empty());
  step(10000);  // 50100: two intervals since the last answer: closed
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eClosed, link));
  const SEvent closed = client.recorder.Of(link, Engine::eClosed).at(0);
  EXPECT_EQ(closed.error, Engine::eEndByWatchdog);
  // The read's text or, when the last request's send completes after it, the write's.
  EXPECT_TRUE(closed.data.find("Closed by watchdog") != std::string::npos ||
              closed.data.find("Closed by Watchdog") != std::string::npos)
      << closed.data;
  EXPECT_EQ(FinalCount(client.recorder, link), 1);
}

// ---------------------------------------------------------------- final events

// How a link ends decides its one final event, its text and its codes.
TEST(ZorvAsyncSocket, FinalEventsOfEachWayALinkEnds) {
  enum class EEnd { kRefused, kOtherPartyCloses, kOtherPartyResets, kEndConnection, kOverLimitFrame };
  struct SCase {
    const char* name;
    EEnd end;
    uint32_t event;
    std::string text;  // "%p" stands for the link
    uint32_t error;
    int32_t systemError;  // -1: any
  } cases[] = {
      {"nobody listens", EEnd::kRefused, Engine::eConnectError,
       "::StartConnection - ConnectEx failed with error : 111", Engine::eConnextExFailed, ECONNREFUSED},
      {"the other party closes", EEnd::kOtherPartyCloses, Engine::eClosed,
       "::Read - Closed by other party, or acknowledged for gracefull shutdown", Engine::eClosedByLocalOrRemoteParty,
       0},
      {"the other party resets", EEnd::kOtherPartyResets, Engine::eClosed,
       "::WorkerThread - Read - Closed by local shutdown, Handle = %p: SocketErrorCode = 104",
       Engine::eClosedByLocalParty, ECONNRESET},
      {"the owner ends it with a receive in flight", EEnd::kEndConnection, Engine::eClosed,
       "::WorkerThread - Read - Closed by local shutdown, Handle = %p: SocketErrorCode = ", Engine::eClosedByLocalParty,
       -1},
      {"a frame over the limit", EEnd::kOverLimitFrame, Engine::eClosed,
       "::Read - Closed by other party, or acknowledged for gracefull shutdown (Last error:",
       Engine::eClosedByLocalOrRemoteParty, -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SEngine client;
    CRawTcpPeer peer(/*listen=*/c.end != EEnd::kRefused);
    TLink* link = client.Connect("127.0.0.1", peer.Port(), 1);
    if (c.end != EEnd::kRefused) {
      ASSERT_TRUE(peer.Accept());
      ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
      // The watchdog starts once the engine is done connecting the link:
      // its first receive is in flight.
      ASSERT_TRUE(Platform::Eventually([&] { return client.engine.WatchdogRunning(link); }));
      // Its first watchdog request, read so that a close is an orderly one;
      // once its send has completed, only the receive is in flight.
      std::string request;
      ASSERT_TRUE(peer.Read(5, request));
      ASSERT_TRUE(Platform::Eventually([&] { return client.engine.OperationsInFlight(link) == 1; }));
    }
    switch (c.end) {
      case EEnd::kRefused: break;
      case EEnd::kOtherPartyCloses: peer.Close(); break;
      case EEnd::kOtherPartyResets: peer.Reset(); break;
      case EEnd::kEndConnection: ASSERT_TRUE(client.engine.EndConnection(link, nullptr, nullptr)); break;
      case EEnd::kOverLimitFrame: peer.Send(std::string("\x06\x40\x00\x01\x03", 5)); break;
    }
    ASSERT_TRUE(client.recorder.WaitForEvent(c.event, link));
    const SEvent final = client.recorder.Of(link, c.event).at(0);
    std::string text = c.text;
    if (const size_t at = text.find("%p"); at != std::string::npos) {
      char handle[32];
      std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(link));
      text.replace(at, 2, handle);
    }
    EXPECT_EQ(final.data.substr(0, text.size()), text) << final.data;
    EXPECT_EQ(final.error, c.error);
    if (c.systemError >= 0) {
      EXPECT_EQ(final.systemError, c.systemError);
    }
    EXPECT_TRUE(Platform::Eventually([&] { return client.engine.LinkCount() == 0; }));
    EXPECT_EQ(FinalCount(client.recorder, link), 1);
  }
}

// ---------------------------------------------------------------- last one out

// Links end by every path at once, in random orders, from several threads:
// each link still gets exactly one final event, and nothing is left.
TEST(ZorvAsyncSocket, EveryLinkGetsExactlyOneFinalEvent) {
  constexpr int kLinks = 24;
  SEngine server, client;
  std::atomic<int> accepted{0};
  server.recorder.hook = [&](CZorvAsyncSocket&, const SEvent& e) {
    if (e.event == Engine::eConnected) ++accepted;
  };
  uint32_t port = 0;
  TLink* listener = server.Listen(1, &port);
  std::vector<TLink*> links;
  for (int i = 0; i < kLinks; ++i) links.push_back(client.Connect("127.0.0.1", port, i % 2 ? 1 : 2, i + 1));
  ASSERT_TRUE(Platform::Eventually([&] { return accepted == kLinks; }));
  ASSERT_TRUE(client.recorder.WaitFor([&](const std::vector<SEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](const SEvent& e) { return e.event == Engine::eConnected; }) ==
           kLinks;
  }));
  std::vector<TLink*> serverLinks;
  for (const SEvent& e : server.recorder.Events()) {
    if (e.event == Engine::eConnected) serverLinks.push_back(e.link);
  }

  std::random_device seeds;
  const unsigned seed = seeds();
  SCOPED_TRACE(seed);
  auto act = [&](unsigned threadSeed) {
    std::mt19937 random(threadSeed);
    for (int i = 0; i < kLinks * 3; ++i) {
      const bool onServer = random() % 2;
      SEngine& side = onServer ? server : client;
      TLink* link = onServer ? serverLinks[random() % kLinks] : links[random() % kLinks];
      // Calls on a link that is already gone fail; that is part of the test.
      switch (random() % 4) {
        case 0: side.engine.CloseConnection(link, nullptr, nullptr); break;
        case 1: side.engine.EndConnection(link, nullptr, nullptr); break;
        default: side.Write(link, std::string(random() % 20000, 'w')); break;
      }
    }
  };
  std::thread a(act, seed), b(act, seed + 1);
  act(seed + 2);
  a.join();
  b.join();
  for (TLink* link : links) client.engine.EndConnection(link, nullptr, nullptr);
  for (TLink* link : serverLinks) server.engine.EndConnection(link, nullptr, nullptr);
  ASSERT_TRUE(Platform::Eventually([&] { return client.engine.LinkCount() == 0 && server.engine.LinkCount() == 1; }));
  // A link leaves the table just before its final event is reported.
  auto allReported = [](CRecorder& recorder, const std::vector<TLink*>& of) {
    return std::all_of(of.begin(), of.end(), [&](TLink* link) { return FinalCount(recorder, link) > 0; });
  };
  EXPECT_TRUE(Platform::Eventually(
      [&] { return allReported(client.recorder, links) && allReported(server.recorder, serverLinks); }));
  for (TLink* link : links) EXPECT_EQ(FinalCount(client.recorder, link), 1);
  for (TLink* link : serverLinks) EXPECT_EQ(FinalCount(server.recorder, link), 1);
  EXPECT_EQ(FinalCount(server.recorder, listener), 0);
}

// ---------------------------------------------------------------- exit

TEST(ZorvAsyncSocket, ExitEndsEveryLinkAndThenCallsNobody) {
  SEngine server, client;
  uint32_t port = 0;
  TLink* listener = server.Listen(2, &port);
  TLink* link = client.Connect("127.0.0.1", port, 2);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  ASSERT_TRUE(server.recorder.WaitForEvent(Engine::eConnected));
  EXPECT_TRUE(server.engine.Exit());
  EXPECT_EQ(FinalCount(server.recorder, listener), 1);
  EXPECT_EQ(server.engine.LinkCount(), 0u);
  const size_t seen = server.recorder.Events().size();
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eClosed, link));
  EXPECT_EQ(server.recorder.Events().size(), seen);
  uint32_t error = 0;
  EXPECT_FALSE(server.engine.AddListenSocket(0, nullptr, 0, nullptr, 1, nullptr, nullptr, &error, nullptr));
  EXPECT_EQ(error, Engine::eNotInitialized);
}

// An owner stuck in a callback keeps its link from ending: Exit waits only
// so long, then says what still runs.
TEST(ZorvAsyncSocket, ExitWaitsBoundedAndReportsWhatStillRuns) {
  SEngine server, client;
  std::mutex gate;
  std::unique_lock<std::mutex> closed(gate);
  std::atomic<bool> inside{false};
  server.recorder.hook = [&](CZorvAsyncSocket&, const SEvent& e) {
    if (e.event != Engine::eData) return;
    inside = true;
    std::lock_guard<std::mutex> wait(gate);
  };
  uint32_t port = 0;
  server.Listen(2, &port);
  TLink* link = client.Connect("127.0.0.1", port, 2);
  ASSERT_TRUE(client.recorder.WaitForEvent(Engine::eConnected, link));
  ASSERT_TRUE(client.Write(link, "stuck"));
  ASSERT_TRUE(Platform::Eventually([&] { return inside.load(); }));
  server.engine.SetExitWait(100);
  bool exited = true;
  std::thread exiting([&] { exited = server.engine.Exit(); });
  ASSERT_TRUE(Platform::Eventually([&] { return !server.engine.ExitReport().empty(); }));
  EXPECT_NE(server.engine.ExitReport().find("1 links still running"), std::string::npos) << server.engine.ExitReport();
  EXPECT_NE(server.engine.ExitReport().find("receives 1"), std::string::npos) << server.engine.ExitReport();
  closed.unlock();
  exiting.join();
  EXPECT_FALSE(exited);
  EXPECT_EQ(server.engine.LinkCount(), 0u);
}

// ---------------------------------------------------------------- holding the reading

// A browser-like sender on a plain socket, connected to a raw listener of
// the engine; the accepted link is `link`.
struct SHeldLink {
  SHeldLink() {
    listener = server.Listen(3, &port);
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 64 * 1024;  // the sender's own buffer stays small
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    link = server.Accepted(listener);
  }
  ~SHeldLink() {
    if (fd >= 0) ::close(fd);
  }
  // Sends from `bytes` at `offset` until all went or the socket has taken
  // nothing for `quietMs` (the engine reads no more); the new offset.
  size_t SendUntilStalled(const std::string& bytes, size_t offset, int quietMs = 1000) {
    while (offset < bytes.size()) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, quietMs) != 1) break;
      const ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) offset += static_cast<size_t>(sent);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return offset;
  }
  // The bytes the engine delivered on the link so far.
  size_t Delivered(const std::vector<SEvent>& events) const {
    size_t bytes = 0;
    for (const SEvent& e : events) {
      if (e.link == link && e.event == Engine::eData) bytes += e.data.size();
    }
    return bytes;
  }
  std::string DeliveredData() { return CRecorder::DataOf(server.recorder.Events(), link); }

  SEngine server;
  uint32_t port = 0;
  TLink* listener = nullptr;
  TLink* link = nullptr;
  int fd = -1;
  bool connected = false;
};

// A held link takes at most the one read in flight; the sender then stalls
// on full buffers. Released, the link delivers every byte in order, and the
// sender's close still ends it with one final event.
TEST(ZorvAsyncSocket, AHeldLinkStopsReadingUntilReleased) {
  SHeldLink held;
  ASSERT_TRUE(held.connected);
  ASSERT_NE(held.link, nullptr);
  ASSERT_TRUE(held.server.engine.HoldReading(held.link, true));
  std::string stream(8 << 20, '\0');
  std::mt19937 random(3);
  for (char& c : stream) c = static_cast<char>(random());
  const size_t stalledAt = held.SendUntilStalled(stream, 0);
  EXPECT_LT(stalledAt, size_t{4} << 20) << "the engine went on reading a held link";
  ASSERT_TRUE(held.server.recorder.WaitFor([&](const auto& events) { return held.Delivered(events) > 0; }));
  EXPECT_LE(held.Delivered(held.server.recorder.Events()), Io::CCompletionPort::kReadBufferSize);

  ASSERT_TRUE(held.server.engine.HoldReading(held.link, false));
  std::thread rest([&] {
    size_t offset = stalledAt;
    while (offset < stream.size()) {
      const size_t before = offset;
      offset = held.SendUntilStalled(stream, offset, 30000);
      if (offset == before) break;
    }
    ::shutdown(held.fd, SHUT_WR);
  });
  const bool all = held.server.recorder.WaitFor(
      [&](const auto& events) { return held.Delivered(events) == stream.size(); });
  rest.join();
  ASSERT_TRUE(all) << held.Delivered(held.server.recorder.Events());
  EXPECT_TRUE(held.DeliveredData() == stream);
  ASSERT_TRUE(held.server.recorder.WaitForEvent(Engine::eClosed, held.link));
  EXPECT_EQ(FinalCount(held.server.recorder, held.link), 1);
}

// A link whose reading is parked still ends, with one final event, however
// it is closed; and a release after the close changes nothing.
TEST(ZorvAsyncSocket, AParkedLinkEndsOnceWhicheverWayItCloses) {
  enum class EClose { kEnd, kGraceful, kExit };
  for (const EClose how : {EClose::kEnd, EClose::kGraceful, EClose::kExit}) {
    SCOPED_TRACE(static_cast<int>(how));
    SHeldLink held;
    ASSERT_TRUE(held.connected);
    ASSERT_NE(held.link, nullptr);
    ASSERT_TRUE(held.server.engine.HoldReading(held.link, true));
    ASSERT_EQ(::send(held.fd, "parked", 6, MSG_NOSIGNAL), 6);
    // Delivered: the read that took these bytes has parked.
    ASSERT_TRUE(held.server.recorder.WaitFor([&](const auto& events) { return held.Delivered(events) == 6; }));
    switch (how) {
      case EClose::kEnd:
        ASSERT_TRUE(held.server.engine.EndConnection(held.link, nullptr, nullptr));
        break;
      case EClose::kGraceful:
        ASSERT_TRUE(held.server.engine.CloseConnection(held.link, nullptr, nullptr));
        ::shutdown(held.fd, SHUT_WR);  // the other party's end, which the graceful close waits for
        break;
      case EClose::kExit:
        held.server.engine.Exit();
        break;
    }
    ASSERT_TRUE(held.server.recorder.WaitForEvent(Engine::eClosed, held.link));
    EXPECT_EQ(FinalCount(held.server.recorder, held.link), 1);
    uint32_t error = 0;
    EXPECT_FALSE(held.server.engine.HoldReading(held.link, false, &error, nullptr));
    EXPECT_EQ(error, Engine::eInvalidHandle);
  }
}

}  // namespace
}  // namespace Zorv::Net::Client::Test
