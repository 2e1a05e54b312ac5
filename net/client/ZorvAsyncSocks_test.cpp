/*
 * Drives the proxying client against real proxy programs and against a proxy scripted by the test,
 * all on loopback addresses. An owner fixture opens links and its recorder collects their events;
 * the tests wait on that recorder and then check payloads, error texts and event counts. With a
 * real proxy the bytes run through it to an echoing engine and back, while the scripted peer reads
 * the client's requests itself. The fixtures rely on member order: what reports to an object is
 * destroyed before that object.
 */
#include "net/client/ZorvAsyncSocks.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "net/client/ZorvAsyncSocketTestSupport.h"
#include "net/dns/DnsServers.h"
#include "net/tcp/LinkFraming.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::Net::Client::Test {
namespace {

using Platform::CTestTempFolder;
using Platform::Eventually;
using TestPeers::CPeerProcess;
using TestPeers::CRawTcpPeer;
using TestPeers::FreeTcpPort;
using TestPeers::PickLoopbackAddress;

constexpr uint16_t kTargetPort = 443;

// Port and address end up in network byte order: port 443 (0x01bb) is stored as the bytes 01 bb.
// The ip text must be a dotted IPv4 address, since inet_pton does not resolve names.
sockaddr_in Address(const std::string& ip, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  return address;
}

std::string Frame(const std::string& payload) {
  std::vector<uint8_t> frame;
  Ng::Connections::AppendFrame(
      Ng::Connections::eZorvAsyncSocket,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()), frame);
  return std::string(frame.begin(), frame.end());
}

// The target: an engine on its own address, port 443, that echoes every
// message of its type-1 links.
struct SEchoTarget {
  SEchoTarget() : address(PickLoopbackAddress()) {
    recorder.hook = [](CZorvAsyncSocket& engine, const SEvent& e) {
      if (e.event == CZorvAsyncSocket::eData) {
        engine.Write(e.link, e.data.data(), static_cast<uint32_t>(e.data.size()), nullptr, nullptr, nullptr);
      }
    };
    uint32_t error = 0;
    int32_t system = 0;
    const sockaddr_in bind = Address(address, 0);
    // The && keeps AddListenSocket from running on an engine that failed to start. A constructor
    // cannot return the outcome, so it stays in listening, which a test must assert before it
    // connects.
    listening = engine.InitEx(&CRecorder::Callback, &recorder, &error, &system) &&
                engine.AddListenSocket(kTargetPort, nullptr, 0, nullptr, Ng::Connections::eZorvAsyncSocket,
                                       &bind.sin_addr.s_addr, nullptr, &error, &system);
  }
  // Exit runs while the members still exist. The recorder is declared before the engine and so
  // outlives it, which matters because the engine was given its address as callback context.
  ~SEchoTarget() { engine.Exit(); }

  std::string address;
  CRecorder recorder;
  CZorvAsyncSocket engine;
  bool listening = false;
};

// The engine under test with its recording owner.
struct SSocks {
  bool Init(uint32_t mode, const sockaddr_in* proxy, const char* user = nullptr, const char* password = nullptr) {
    uint32_t error = 0;
    int32_t system = 0;
    const bool done = socks.Init(mode, proxy, user, password, &CRecorder::Callback, &recorder, &error, &system);
    EXPECT_TRUE(done) << CZorvAsyncSocket::GetErrorText(error, system);
    return done;
  }
  // The tag travels as a pointer value that is only a number: 7 passed here comes back as
  // connectTag 7 in the eConnected event.
  TLink* Connect(const std::string& host, uint32_t port = kTargetPort, uintptr_t tag = 0) {
    TLink* link = nullptr;
    uint32_t error = 0;
    int32_t system = 0;
    EXPECT_TRUE(socks.Connect(host.c_str(), port, reinterpret_cast<const void*>(tag), 0, &link, &error, &system))
        << CZorvAsyncSocket::GetErrorText(error, system);
    return link;
  }
  bool Write(TLink* link, const std::string& bytes) {
    return socks.Write(link, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, nullptr, nullptr);
  }
  // Connects, then sends `message` and waits for the echo.
  bool Echo(TLink* link, const std::string& message) {
    // Writing waits for eConnected, so true means that both the handshake and the data path
    // worked. False can stand for a missing event, a refused write or a missing echo.
    if (!recorder.WaitForEvent(CZorvAsyncSocket::eConnected, link)) return false;
    return Write(link, message) && recorder.WaitForData(link, message);
  }
  // The link's only final event is an eConnectError with this text, and the
  // link and its tunnel are gone.
  void ExpectConnectError(TLink* link, const std::string& text) {
    // An ASSERT in a helper leaves only the helper, so the calling test runs on after a failure
    // here.
    ASSERT_TRUE(recorder.WaitForEvent(CZorvAsyncSocket::eConnectError, link)) << text;
    // The counts cover the whole owner, so this holds only while no other link is open in it.
    // Waiting for 0 before reading the events also gives a wrong second event time to be recorded.
    EXPECT_TRUE(Eventually([&] { return socks.LinkCount() == 0 && socks.TunnelCount() == 0; }));
    const std::vector<SEvent> events = recorder.Of(link);
    ASSERT_EQ(events.size(), 1u) << text;
    EXPECT_EQ(events[0].data, text);
  }

  CRecorder recorder;
  CZorvAsyncSocks socks;
};

// The target's name at the system's DNS server, a dnsmasq of the test's own.
struct SNames {
  explicit SNames(const std::string& targetAddress) {
    const std::string address = PickLoopbackAddress();
    started = TestPeers::StartDnsmasq(dns, folder.Path(), address, {"host-record=" + kName + "," + targetAddress});
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed on.
    std::ofstream(folder / "resolv.conf") << "nameserver " << address << "\n";
    Ng::Dns::SetResolvConfPath(folder / "resolv.conf");
  }
  // The destructor body runs before the members are destroyed, so the path no longer names this
  // folder's file when the folder goes.
  ~SNames() { Ng::Dns::SetResolvConfPath(""); }

  inline static const std::string kName = "target.zorv.test";
  CTestTempFolder folder;
  CPeerProcess dns;
  bool started = false;
};

// ---------------------------------------------------------------- real proxies

enum class EProxy { kTinyproxy, kDante, kMicrosocks };

struct SProxy {
  // Each kind uses only part of the arguments: Dante takes the blocked address and ignores the
  // credentials, the other two do the reverse. The tests can therefore pass the same arguments
  // whatever the kind.
  bool Start(EProxy kind, const std::string& user = {}, const std::string& password = {},
             const std::string& blocked = "127.255.255.254") {
    address = PickLoopbackAddress();
    port = FreeTcpPort(address);
    switch (kind) {
      case EProxy::kTinyproxy:
        return TestPeers::StartTinyproxy(peer, folder.Path(), address, port, user, password);
      case EProxy::kDante:
        return TestPeers::StartDante(peer, folder.Path(), address, port, blocked);
      case EProxy::kMicrosocks:
        return TestPeers::StartMicrosocks(peer, folder.Path(), address, port, user, password);
    }
    return false;
  }
  sockaddr_in Socket() const { return Address(address, port); }

  CTestTempFolder folder;
  CPeerProcess peer;
  std::string address;
  uint16_t port = 0;
};

TEST(ZorvAsyncSocks, DirectLinksReachTheTargetUnchanged) {
  SEchoTarget target;
  ASSERT_TRUE(target.listening);
  SNames names(target.address);
  ASSERT_TRUE(names.started) << names.dns.Output();
  SSocks owner;
  ASSERT_TRUE(owner.Init(CZorvAsyncSocks::eDirect, nullptr));
  TLink* link = owner.Connect(target.address, kTargetPort, 7);
  ASSERT_TRUE(owner.Echo(link, "hello"));
  EXPECT_EQ(owner.recorder.First(CZorvAsyncSocket::eConnected).connectTag, 7u);
  TLink* named = owner.Connect(SNames::kName, kTargetPort, 8);
  ASSERT_TRUE(owner.Echo(named, "by name"));
  // The test has closed neither link, so 0 shows that direct links hold no tunnel.
  EXPECT_EQ(owner.socks.TunnelCount(), 0u);
}

// A target's name is resolved by the DNS worker, through a proxy while the
// link to the proxy is made; one that does not resolve ends the link with
// eGetHostNameFailed and an empty text, and the proxy never hears of it.
TEST(ZorvAsyncSocks, TargetNamesResolveOffTheCallersThread) {
  SEchoTarget target;
  ASSERT_TRUE(target.listening);
  SNames names(target.address);
  ASSERT_TRUE(names.started) << names.dns.Output();
  for (const uint32_t mode : {CZorvAsyncSocks::eSocks4, CZorvAsyncSocks::eSocks5, CZorvAsyncSocks::eHttpConnect,
                              CZorvAsyncSocks::eDirect}) {
    SCOPED_TRACE(mode);
    SProxy proxy;
    ASSERT_TRUE(proxy.Start(mode == CZorvAsyncSocks::eHttpConnect ? EProxy::kTinyproxy : EProxy::kDante))
        << proxy.peer.Output();
    SSocks owner;
    const sockaddr_in address = proxy.Socket();
    ASSERT_TRUE(owner.Init(mode, &address));
    TLink* unknown = owner.Connect("nobody.zorv.test");
    // This link has to be gone before the next is opened, because the check waits until the owner
    // has no links at all.
    owner.ExpectConnectError(unknown, "");
    EXPECT_EQ(owner.recorder.Of(unknown)[0].error, CZorvAsyncSocket::eGetHostNameFailed);
    ASSERT_TRUE(owner.Echo(owner.Connect(SNames::kName), "by name")) << proxy.peer.Output();
  }
}

TEST(ZorvAsyncSocks, EchoesThroughEveryKindOfProxyOnSeveralLinksAtOnce) {
  struct SCase {
    const char* name;
    EProxy proxy;
    uint32_t mode;
    const char* user;
    const char* password;
  } cases[] = {
      {"HTTP CONNECT", EProxy::kTinyproxy, CZorvAsyncSocks::eHttpConnect, "", ""},
      {"HTTP CONNECT with Basic authorisation", EProxy::kTinyproxy, CZorvAsyncSocks::eHttpConnect, "ann",
       "s3cret"},
      {"SOCKS 4", EProxy::kDante, CZorvAsyncSocks::eSocks4, "", ""},
      {"SOCKS 5", EProxy::kDante, CZorvAsyncSocks::eSocks5, "", ""},
      {"SOCKS 5 with user name and password", EProxy::kMicrosocks, CZorvAsyncSocks::eSocks5, "ann", "s3cret"},
  };
  SEchoTarget target;
  ASSERT_TRUE(target.listening);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SProxy proxy;
    ASSERT_TRUE(proxy.Start(c.proxy, c.user, c.password)) << proxy.peer.Output();
    SSocks owner;
    const sockaddr_in address = proxy.Socket();
    ASSERT_TRUE(owner.Init(c.mode, &address, c.user, c.password));
    // Each link's handshake stands on its own.
    TLink* links[3] = {};
    // All three connects are issued before the first wait, so the handshakes can overlap. The tags
    // run from 1 to 3, which leaves 0 to show a lost tag below.
    for (uintptr_t i = 0; i < 3; ++i) links[i] = owner.Connect(target.address, kTargetPort, i + 1);
    for (uintptr_t i = 0; i < 3; ++i) {
      // The messages differ, from "through 0" to "through 2", so an echo delivered to the wrong
      // link would not match.
      ASSERT_TRUE(owner.Echo(links[i], "through " + std::to_string(i))) << proxy.peer.Output();
    }
    for (const SEvent& e : owner.recorder.Events()) {
      EXPECT_NE(e.event, CZorvAsyncSocket::eConnectError) << e.data;
      if (e.event == CZorvAsyncSocket::eConnected) {
        EXPECT_NE(e.connectTag, 0u);
      }
    }
  }
}

TEST(ZorvAsyncSocks, RefusalsReachTheOwnerAsOneConnectErrorWithTheProxysReason) {
  // proxyPassword is the one the proxy accepts; the owner sends s3cret in each case, so "other"
  // forces a mismatch. The Dante rows need no password, since there the blocked address causes the
  // refusal.
  struct SCase {
    const char* name;
    EProxy proxy;
    uint32_t mode;
    const char* proxyPassword;
    const char* text;
  } cases[] = {
      // (this proxy answers CONNECT with 401; the scripted proxy below sends 407)
      {"wrong Basic password", EProxy::kTinyproxy, CZorvAsyncSocks::eHttpConnect, "other", "401 Unauthorized"},
      {"wrong SOCKS 5 password", EProxy::kMicrosocks, CZorvAsyncSocks::eSocks5, "other",
       "Socks5 server replies User authentication failed"},
      {"SOCKS 4 target not allowed", EProxy::kDante, CZorvAsyncSocks::eSocks4, "",
       "Socks4 request rejected or failed"},
      {"SOCKS 5 target not allowed", EProxy::kDante, CZorvAsyncSocks::eSocks5, "",
       "Socks5 - connection not allowed by ruleset"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SProxy proxy;
    // No echo target runs in this test, so the expected text has to come from the proxy's own
    // refusal.
    const std::string blocked = PickLoopbackAddress();
    ASSERT_TRUE(proxy.Start(c.proxy, "ann", c.proxyPassword, blocked)) << proxy.peer.Output();
    SSocks owner;
    const sockaddr_in address = proxy.Socket();
    ASSERT_TRUE(owner.Init(c.mode, &address, "ann", "s3cret"));
    owner.ExpectConnectError(owner.Connect(blocked), c.text);
  }
}

// ---------------------------------------------------------------- scripted proxy

// A proxy played by the test: it checks each request, answers as told, and
// then plays the target itself.
TEST(ZorvAsyncSocks, RepliesCutAnyWayAndDataRightBehindThem) {
  const std::string http200 = "HTTP/1.1 200 Connection established\r\nProxy-agent: test\r\n\r\n";
  // The lengths beside the byte strings below are needed because the data holds zero bytes: the
  // SOCKS 4 answer starts with one and would become an empty string without its length of 8.
  struct SExchange {
    std::string request;
    std::string answer;
  };
  struct SCase {
    const char* name;
    uint32_t mode;
    std::vector<SExchange> exchanges;
  } cases[] = {
      {"SOCKS 4", CZorvAsyncSocks::eSocks4,
       {{std::string("\x04\x01\x01\xbb\x7f\x00\x00\x01\x00", 9), std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)}}},
      {"SOCKS 5", CZorvAsyncSocks::eSocks5,
       {{std::string("\x05\x02\x00\x02", 4), std::string("\x05\x00", 2)},
        {std::string("\x05\x01\x00\x01\x7f\x00\x00\x01\x01\xbb", 10),
         std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x10\x00", 10)}}},
      {"HTTP CONNECT", CZorvAsyncSocks::eHttpConnect, {{"CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n", http200}}},
  };
  const std::string watchdogRequest = [] {
    const auto frame = Ng::Connections::ControlFrame(Ng::Connections::mtWatchdog);
    return std::string(frame.begin(), frame.end());
  }();
  for (const SCase& c : cases) {
    for (const bool byteByByte : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (byteByByte ? ", byte by byte" : ", with data behind"));
      CRawTcpPeer proxy;
      SSocks owner;
      const sockaddr_in address = Address("127.0.0.1", proxy.Port());
      ASSERT_TRUE(owner.Init(c.mode, &address));
      TLink* link = owner.Connect("127.0.0.1");
      ASSERT_TRUE(proxy.Accept());
      std::string early;
      for (size_t i = 0; i < c.exchanges.size(); ++i) {
        std::string request;
        // Each request is read before its answer is sent, as SOCKS 5 sends its second request only
        // after the first answer. Reading the exact size leaves a surplus byte for the next read,
        // where it would spoil the comparison.
        ASSERT_TRUE(proxy.Read(c.exchanges[i].request.size(), request));
        EXPECT_EQ(request, c.exchanges[i].request);
        std::string answer = c.exchanges[i].answer;
        // Only the last answer can have link data behind it, which for SOCKS 5 is the one at i =
        // 1. Both go out in the same Send, so the client may receive them in one read and must
        // split them.
        if (i + 1 == c.exchanges.size() && !byteByByte) answer += Frame("early");
        if (byteByByte) {
          // One Send for each byte makes short reads likely, though TCP may still join neighbours.
          for (const char byte : answer) proxy.Send(std::string(1, byte));
        } else {
          proxy.Send(answer);
        }
      }
      ASSERT_TRUE(owner.recorder.WaitForEvent(CZorvAsyncSocket::eConnected, link));
      // The event carries the last answer alone, so the early frame must have been cut off it.
      EXPECT_EQ(owner.recorder.First(CZorvAsyncSocket::eConnected).data, c.exchanges.back().answer);
      if (!byteByByte) {
        ASSERT_TRUE(owner.recorder.WaitForData(link, "early"));
      }
      // The link now speaks type 1: its watchdog request, then the message.
      ASSERT_TRUE(owner.Write(link, "ping"));
      std::string sent;
      ASSERT_TRUE(proxy.Read(watchdogRequest.size() + Frame("ping").size(), sent));
      EXPECT_EQ(sent, watchdogRequest + Frame("ping"));
      EXPECT_EQ(owner.recorder.Of(link, CZorvAsyncSocket::eConnected).size(), 1u);
    }
  }
}

// A refusal ends the link to the proxy if the proxy does not; a proxy that
// ends the handshake is reported with where the handshake stood.
TEST(ZorvAsyncSocks, ScriptedRefusalsAndEndsAreReportedOnce) {
  const size_t httpRequest = std::string("CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n").size();
  struct SCase {
    const char* name;
    uint32_t mode;
    // Only the first request is read, so for SOCKS 5 this is the 4-byte greeting and not the
    // request for the target.
    size_t requestSize;
    std::string answer;
    bool proxyCloses;
    const char* text;
  } cases[] = {
      {"HTTP 407, proxy keeps the link", CZorvAsyncSocks::eHttpConnect, httpRequest,
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\nbody", false,
       "407 Proxy Authentication Required"},
      {"SOCKS 4 refusal, proxy keeps the link", CZorvAsyncSocks::eSocks4, 9, std::string("\x00\x5b\0\0\0\0\0\0", 8),
       false, "Socks4 request rejected or failed"},
      {"HTTP proxy closes", CZorvAsyncSocks::eHttpConnect, httpRequest, "HTTP/1.1 200", true,
       "Proxy closed the connection during the handshake"},
      {"SOCKS 4 proxy closes", CZorvAsyncSocks::eSocks4, 9, "", true,
       "Proxy closed the connection during the handshake"},
      {"SOCKS 5 proxy offers no method", CZorvAsyncSocks::eSocks5, 4, std::string("\x05\xff", 2), false,
       "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 User/Password "
       "authorisation"},
      {"SOCKS 5 proxy asks for a password", CZorvAsyncSocks::eSocks5, 4, std::string("\x05\x02", 2), true,
       "Socks5 server replies User authentication failed"},
      {"SOCKS 5 proxy closes in the middle of its choice", CZorvAsyncSocks::eSocks5, 4, std::string("\x05", 1), true,
       "Proxy closed the connection during the handshake"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRawTcpPeer proxy;
    SSocks owner;
    const sockaddr_in address = Address("127.0.0.1", proxy.Port());
    ASSERT_TRUE(owner.Init(c.mode, &address));
    TLink* link = owner.Connect("127.0.0.1");
    ASSERT_TRUE(proxy.Accept());
    std::string request;
    ASSERT_TRUE(proxy.Read(c.requestSize, request));
    proxy.Send(c.answer);
    // A refusing proxy that stays open must see the client end the link, so the test reads before
    // it closes its own side. Closing first would hide a client that leaves the link open.
    if (!c.proxyCloses) {
      // The proxy ends its side once ours has ended.
      std::string more;
      EXPECT_FALSE(proxy.Read(1, more));
    }
    proxy.Close();
    // In the rows where the proxy keeps the link, its close follows the refusal and must not add a
    // second event.
    owner.ExpectConnectError(link, c.text);
  }
}

TEST(ZorvAsyncSocks, ConnectFailuresAndSettings) {
  // This peer holds a port without listening, so a connect to it is refused.
  CRawTcpPeer refusing(/*listening=*/false);
  SSocks owner;
  const sockaddr_in address = Address("127.0.0.1", refusing.Port());
  ASSERT_TRUE(owner.Init(CZorvAsyncSocks::eSocks5, &address));
  // The proxy cannot be reached: the engine's own report.
  TLink* link = owner.Connect("127.0.0.1");
  ASSERT_TRUE(owner.recorder.WaitForEvent(CZorvAsyncSocket::eConnectError, link));
  EXPECT_EQ(owner.recorder.First(CZorvAsyncSocket::eConnectError).error, CZorvAsyncSocket::eConnextExFailed);
  EXPECT_TRUE(Eventually([&] { return owner.socks.TunnelCount() == 0; }));

  uint32_t error = 0;
  int32_t system = 0;
  // An empty host fails in the call itself and not through a later event. The link variable still
  // held the earlier pointer, so finding null in it shows that the failed Connect wrote to it.
  EXPECT_FALSE(owner.socks.Connect("", kTargetPort, nullptr, 0, &link, &error, &system));
  EXPECT_EQ(error, CZorvAsyncSocket::eGetHostNameFailed);
  EXPECT_EQ(link, nullptr);

  owner.socks.SetDirect();
  EXPECT_EQ(owner.socks.Mode(), CZorvAsyncSocks::eDirect);
  owner.socks.SetHttpProxy(address, "u", "p");
  EXPECT_EQ(owner.socks.Mode(), CZorvAsyncSocks::eHttpConnect);

  CZorvAsyncSocks other;
  // RFC 1929 gives the length of a user name one byte, and 256 is one more than that byte can
  // hold.
  const std::string tooLong(256, 'u');
  const struct {
    uint32_t mode;
    const sockaddr_in* proxy;
    const char* user;
    uint32_t error;
  } refused[] = {
      {4, &address, nullptr, CZorvAsyncSocket::eUnknownConnectionType},
      {CZorvAsyncSocks::eSocks4, nullptr, nullptr, CZorvAsyncSocket::eInvalidNullHandle},
      {CZorvAsyncSocks::eSocks5, &address, tooLong.c_str(), CZorvAsyncSocket::eBufferTooSmall},
  };
  // Each row breaks one rule, and the same object is tried again after every refusal. The callback
  // context can be null because no link is opened.
  for (const auto& r : refused) {
    EXPECT_FALSE(other.Init(r.mode, r.proxy, r.user, nullptr, &CRecorder::Callback, nullptr, &error, &system));
    EXPECT_EQ(error, r.error);
  }
}

}  // namespace
}  // namespace Zorv::Net::Client::Test
