#include "net/tcp/AsyncTcp64.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "framework/timers/TimersImplementation.h"
#include "framework/config/ConfigurationStore.h"
#include "net/tcp/AsyncTcp64TestSupport.h"
#include "net/tcp/HostResolver.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Connections {
namespace {

using Platform::Eventually;

// A plain socket at the other end, for a peer that misbehaves.
int RawConnect(uint16_t port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(kLoopback);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void ResetAndClose(int fd) {
  const linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

TEST_F(EngineTest, EchoesOverLoopbackAndClosesGracefully) {
  CTestOwner& client = Owner();
  CTestOwner& server = Owner();
  server.echo = true;
  uint16_t port = 0;
  const uint32_t listener = Listen(server, kConnectionTypeRaw, port);
  EXPECT_EQ(listener, 3u);  // the engine's own first link took 2
  EXPECT_NE(port, 0);
  EXPECT_EQ(engine_.GetLocalPort(listener), port);

  const uint32_t link = Connect(client, port, kConnectionTypeRaw);
  ASSERT_TRUE(client.Wait([&] { return client.connects.size() == 1; }));
  EXPECT_EQ(engine_.GetRemoteAddress(link), "127.0.0.1");
  EXPECT_EQ(engine_.GetRemotePort(link), port);
  EXPECT_EQ(engine_.GetAddressClass(link), 3u);
  ASSERT_TRUE(engine_.Client().Write(link, "hello", 5, std::nullopt, &error_));
  ASSERT_TRUE(client.Wait([&] { return client.data[link] == "hello"; }));
  uint64_t received = 0, written = 0;
  ASSERT_TRUE(engine_.Client().GetMessageCounters(link, received, written));
  EXPECT_EQ(written, 1u);
  EXPECT_GE(received, 1u);

  const uint32_t accepted = server.Locked([&] { return server.accepted.at(0); });
  EXPECT_EQ(server.Locked([&] { return server.acceptedOn[accepted]; }), listener);
  ASSERT_TRUE(engine_.Client().Close(link, &error_));
  ASSERT_TRUE(client.Wait([&] { return client.HasEnded(link); }));
  const SLinkEnd end = client.EndOf(link);
  EXPECT_FALSE(end.connectError);
  EXPECT_EQ(end.code, eClosedByLocalHost);
  EXPECT_EQ(end.text, "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::DisconnectSignal - Closed by local party");
  ASSERT_TRUE(server.Wait([&] { return server.HasEnded(accepted); }));
  EXPECT_EQ(server.EndOf(accepted).code, eClosedByLocalOrRemoteHost);
  EXPECT_EQ(engine_.GetRemoteAddress(link, &error_), "?");
  EXPECT_EQ(error_.code, eInvalidHandle);
}

// Types 1 and 2 carry messages: each write arrives as one payload however
// the stream cuts it, several in one receive arrive one by one.
TEST_F(EngineTest, FramedLinksDeliverWholeMessages) {
  for (uint32_t type : {kConnectionTypeZorvAsync, kConnectionTypeSync}) {
    SCOPED_TRACE(type);
    CTestOwner& client = Owner();
    CTestOwner& server = Owner();
    server.echo = true;
    uint16_t port = 0;
    Listen(server, type, port);
    const uint32_t link = Connect(client, port, type);
    ASSERT_TRUE(client.Wait([&] { return client.connects.size() == 1; }));
    // (An empty payload is a message on type 1 only: on type 2 a length of
    // 0 announces a control frame.)
    std::vector<std::string> sent = {"a", std::string(70000, 'b'), "ccc", std::string(5000, 'd')};
    if (type == kConnectionTypeZorvAsync) sent.insert(sent.begin() + 2, "");
    for (const std::string& message : sent) ASSERT_TRUE(engine_.Client().Write(link, message.data(), message.size()));
    ASSERT_TRUE(client.Wait([&] { return client.messages[link].size() == sent.size(); }));
    EXPECT_EQ(client.Locked([&] { return client.messages[link]; }), sent);
  }
}

TEST_F(EngineTest, RefusesWhatItCannotDo) {
  CAsyncTcp64 idle;
  CTestOwner& owner = Owner();
  uint32_t link = 0;
  EXPECT_FALSE(idle.Client().StartConnection(&owner, nullptr, "127.0.0.1", 1, link, 3, false, std::nullopt, &error_));
  EXPECT_EQ(error_.code, eNotInitialized);

  EXPECT_FALSE(engine_.Init(FrameworkLock(), 0, 1, false, false, &error_));
  EXPECT_EQ(error_.code, eInitAlreadyInitialized);

  EXPECT_FALSE(engine_.Client().Write(12345, "x", 1, std::nullopt, &error_));
  EXPECT_EQ(error_.code, eInvalidHandle);
  for (uint32_t type : {0u, 4u}) {
    EXPECT_FALSE(engine_.Client().StartConnection(&owner, nullptr, "127.0.0.1", 1, link, type, false, std::nullopt,
                                                  &error_));
    EXPECT_EQ(error_.code, eUnknownConnectionType);
    EXPECT_EQ(error_.detail, type);
  }
  EXPECT_FALSE(engine_.Client().SetConnectionType(3, 0, &error_));
  EXPECT_EQ(error_.code, eUnknownConnectionType);
  EXPECT_TRUE(engine_.Client().SetConnectionType(99999, 2, &error_));  // unknown link: nothing to change

  // A type-0 link cannot be written until its type is known.
  CTestOwner& server = Owner();
  uint16_t port = 0;
  Listen(server, kConnectionTypeDetect, port);
  const int raw = RawConnect(port);
  ASSERT_TRUE(server.Wait([&] { return server.accepted.size() == 1; }));
  const uint32_t accepted = server.Locked([&] { return server.accepted[0]; });
  EXPECT_FALSE(engine_.Client().Write(accepted, "x", 1, std::nullopt, &error_));
  EXPECT_EQ(error_.code, eUnknownConnectionType);
  ::close(raw);

  // A link being closed takes no more writes.
  CTestOwner& client = Owner();
  const uint32_t other = Connect(client, port, kConnectionTypeRaw);
  ASSERT_TRUE(engine_.Client().Cancel(other));
  EXPECT_FALSE(engine_.Client().Write(other, "x", 1, std::nullopt, &error_));
  EXPECT_TRUE(error_.code == eShutdownInProgress || error_.code == eInvalidHandle) << error_.code;
}

TEST_F(EngineTest, NotifiesSendsThatCarryAUserValue) {
  CTestOwner& client = Owner();
  CTestOwner& server = Owner();
  uint32_t accepted = 0;
  const uint32_t link = ConnectedPair(client, server, kConnectionTypeZorvAsync, accepted);
  ASSERT_TRUE(engine_.Client().Write(link, "abc", 3, 7u));
  ASSERT_TRUE(engine_.Client().Write(link, "de", 2));
  ASSERT_TRUE(server.Wait([&] { return server.data[accepted] == "abcde"; }));
  ASSERT_TRUE(client.Wait([&] { return client.notifications.size() == 1; }));
  client.Locked([&] {
    EXPECT_EQ(client.notifications[0].link, link);
    EXPECT_EQ(client.notifications[0].bytes, 3u + 5u);  // the frame that went out
    EXPECT_EQ(client.notifications[0].value, 7u);
    return 0;
  });
}

// A link ends with one report whatever is in flight when the other party
// resets it.
TEST_F(EngineTest, EndsOnceWhenTheOtherPartyResets) {
  CTestOwner& server = Owner();
  uint16_t port = 0;
  Listen(server, kConnectionTypeRaw, port);
  const int raw = RawConnect(port, 4096);
  ASSERT_GE(raw, 0);
  ASSERT_TRUE(server.Wait([&] { return server.accepted.size() == 1; }));
  const uint32_t accepted = server.Locked([&] { return server.accepted[0]; });
  const std::string big(4 << 20, 'x');  // stays in flight: nobody reads it
  ASSERT_TRUE(engine_.Client().Write(accepted, big.data(), big.size()));
  ResetAndClose(raw);
  ASSERT_TRUE(server.Wait([&] { return server.HasEnded(accepted); }));
  // The reason is the last operation's: the write's failure (34) or the
  // read's end of stream (33), whichever the system reported last.
  const SLinkEnd end = server.EndOf(accepted);
  EXPECT_TRUE(end.code == eClosedByRemoteHost || end.code == eClosedByLocalOrRemoteHost) << end.code;
  EXPECT_EQ(server.Locked([&] { return server.doubleEnds; }), 0);
}

TEST_F(EngineTest, ReportsConnectsThatFail) {
  CTestOwner& client = Owner();
  // An address of this test's own: a free port on 127.0.0.1 can be taken by
  // a test running beside it before the connect goes out.
  const std::string address = TestPeers::PickLoopbackAddress();
  const uint16_t closed = TestPeers::FreeTcpPort(address);
  const uint32_t link = Connect(client, closed, kConnectionTypeRaw, address);
  ASSERT_TRUE(client.Wait([&] { return client.HasEnded(link); }));
  const SLinkEnd end = client.EndOf(link);
  EXPECT_TRUE(end.connectError);
  EXPECT_EQ(end.code, eConnextExFailed);
  EXPECT_EQ(end.detail, static_cast<uint32_t>(ECONNREFUSED));
  EXPECT_EQ(end.text, "Zorv::Ng::Connections::CAsyncTcp64::CPrivate::WorkerThreadHandleEvent - ConnectEx failed "
                      "with error : " + std::to_string(ECONNREFUSED));
  EXPECT_FALSE(engine_.Client().Write(link, "x", 1, std::nullopt, &error_));
  EXPECT_EQ(error_.code, eInvalidHandle);
}

// Answers host-name queries when the test says so, on the test's thread
// with the framework lock held (as the framework's DNS requests do).
class CFakeResolver : public ITcpHostResolver {
 public:
  bool StartQuery(const std::string& host, ITcpHostResolverResult* requester, uintptr_t context) override {
    queries.push_back({host, requester, context});
    return true;
  }
  void Succeed(size_t query, const std::vector<std::string>& addresses) {
    CFrameworkLock lock;
    queries.at(query).requester->IDns_Success(queries.at(query).context, addresses);
  }
  void Fail(size_t query, const std::string& text, uint32_t code) {
    CFrameworkLock lock;
    queries.at(query).requester->IDns_Failed(queries.at(query).context, text, code);
  }
  struct SQuery {
    std::string host;
    ITcpHostResolverResult* requester;
    uintptr_t context;
  };
  std::vector<SQuery> queries;  // guarded by the framework lock
};

TEST_F(EngineTest, ResolvesHostNamesThatAreNotDottedAddresses) {
  CFakeResolver resolver;
  CTestOwner& client = Owner();
  CTestOwner& server = Owner();
  uint16_t port = 0;
  Listen(server, kConnectionTypeRaw, port);

  uint32_t link = 0;
  EXPECT_FALSE(engine_.Client().StartConnection(&client, nullptr, "localhost", port, link, 3, false, std::nullopt,
                                                &error_));
  EXPECT_EQ(error_.code, eGetHostNameFailed);  // nobody resolves yet

  engine_.SetHostResolver(&resolver);
  Connect(client, port, kConnectionTypeRaw, "127.0.0.1");
  EXPECT_TRUE(client.Locked([&] { return resolver.queries.empty(); }));
  const uint32_t named = Connect(client, port, kConnectionTypeRaw, "localhost");
  const uint32_t broadcast = Connect(client, port, kConnectionTypeRaw, "255.255.255.255");
  const uint32_t nothing = Connect(client, port, kConnectionTypeRaw, "nothing.invalid");
  const uint32_t failing = Connect(client, port, kConnectionTypeRaw, "failing.invalid");
  ASSERT_EQ(client.Locked([&] { return resolver.queries.size(); }), 4u);
  EXPECT_EQ(resolver.queries[1].host, "255.255.255.255");

  resolver.Succeed(0, {"127.0.0.1"});
  resolver.Succeed(2, {});
  resolver.Fail(3, "no such name", 3);
  ASSERT_TRUE(client.Wait([&] { return client.connects.size() == 2 && client.ended.size() == 2; }));
  EXPECT_EQ(client.Locked([&] { return std::count(client.connects.begin(), client.connects.end(), named); }), 1);
  const SLinkEnd empty = client.EndOf(nothing);
  EXPECT_TRUE(empty.connectError);
  EXPECT_EQ(empty.code, eGetHostNameFailed);
  EXPECT_EQ(empty.detail, 0u);
  const SLinkEnd failed = client.EndOf(failing);
  EXPECT_EQ(failed.detail, 3u);
  EXPECT_EQ(failed.text, "no such name");
  EXPECT_FALSE(engine_.Client().Write(nothing, "x", 1, std::nullopt, &error_));
  EXPECT_EQ(error_.code, eInvalidHandle);

  // Closed while its name is being resolved: nothing is in flight, the
  // owner hears of the close all the same and the link is gone.
  ASSERT_TRUE(engine_.Client().Close(broadcast, &error_));
  ASSERT_TRUE(client.Wait([&] { return client.HasEnded(broadcast); }));
  const SLinkEnd closed = client.EndOf(broadcast);
  EXPECT_FALSE(closed.connectError);
  EXPECT_EQ(closed.text, "CloseConnection = IMMEDIATE DisconnextEx");
  EXPECT_FALSE(engine_.Client().Write(broadcast, "x", 1, std::nullopt, &error_));
  EXPECT_EQ(error_.code, eInvalidHandle);
  resolver.Succeed(1, {"127.0.0.1"});  // too late: nothing happens
  EXPECT_EQ(client.Locked([&] { return client.doubleEnds + client.lateCallbacks; }), 0);
}

TEST_F(EngineTest, KeepsAcceptsReadyAsConfigured) {
  struct Case {
    uint32_t max, min, expectedMax, expectedMin;
  };
  const Case cases[] = {{0, 0, 15, 10}, {20, 20, 15, 10}, {10, 5, 15, 10}, {2000, 10, 15, 10}, {100, 20, 100, 20}};
  CTestOwner& server = Owner();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + "/" + std::to_string(c.min));
    uint32_t link = 0;
    ASSERT_TRUE(engine_.Server().AddListenSocket(&server, nullptr, 0, link, 3, false, kLoopback, nullptr, &error_,
                                                 c.max, c.min));
    server.Locked([&] {
      const auto& pool = *Private().FindLink(link)->acceptPool;
      EXPECT_EQ(pool.maxAcceptSockets, c.expectedMax);
      EXPECT_EQ(pool.minAcceptSockets, c.expectedMin);
      EXPECT_EQ(pool.outstanding, c.expectedMax);
      return 0;
    });
    ASSERT_TRUE(engine_.Server().CloseListenSocket(link));
  }

  // Five accepts leave ten ready; the sixth drops below ten and tops up.
  uint16_t port = 0;
  const uint32_t listener = Listen(server, kConnectionTypeRaw, port);
  auto outstanding = [&] { return server.Locked([&] { return Private().FindLink(listener)->acceptPool->outstanding; }); };
  std::vector<int> peers;
  for (int i = 0; i < 6; ++i) {
    peers.push_back(RawConnect(port));
    ASSERT_TRUE(server.Wait([&] { return server.accepted.size() == static_cast<size_t>(i + 1); }));
    if (i == 4) {
      EXPECT_EQ(outstanding(), 10u);
    }
  }
  EXPECT_EQ(outstanding(), 15u);
  for (int fd : peers) ::close(fd);
}

TEST_F(EngineTest, AServerThatTakesNoOwnerForANewLinkEndsItSilently) {
  for (auto policy : {CTestOwner::EAccept::kCancel, CTestOwner::EAccept::kNeither}) {
    CTestOwner& server = Owner();
    CTestOwner& client = Owner();
    server.acceptPolicy = policy;
    uint16_t port = 0;
    Listen(server, kConnectionTypeRaw, port);
    const uint32_t link = Connect(client, port, kConnectionTypeRaw);
    ASSERT_TRUE(client.Wait([&] { return client.HasEnded(link); }));  // the server side went away
    ASSERT_TRUE(server.Wait([&] { return server.accepted.size() == 1; }));
    const uint32_t accepted = server.Locked([&] { return server.accepted[0]; });
    ASSERT_TRUE(Eventually([&] { return engine_.GetRemotePort(accepted) == 0; }));  // gone from the table
    EXPECT_EQ(server.Locked([&] { return server.callbacks; }), 1);  // the accept, nothing else
  }
}

// A listening link whose socket fails comes back 5000 ms later under the
// same reference; a stopped one ends without a word.
TEST_F(EngineTest, ListeningLinksComeBackAfterTheirSocketFailed) {
  UseFakeTimers();
  CTestOwner& server = Owner();
  CTestOwner& client = Owner();
  uint16_t port = 0;
  const uint32_t listener = Listen(server, kConnectionTypeRaw, port);
  auto socketOf = [&] { return server.Locked([&] { return Private().FindLink(listener)->io; }); };
  const Net::Io::LinkHandle first = socketOf();
  server.Locked([&] { return Private().port_.Close(first); });  // from outside the engine
  ASSERT_TRUE(Eventually([&] { return socketOf() == Net::Io::kNoLink; }));
  clock_.Advance(4999);
  EXPECT_EQ(socketOf(), Net::Io::kNoLink);
  ASSERT_TRUE(AdvanceUntil(1, [&] { return socketOf() != Net::Io::kNoLink; }));
  const uint32_t link = Connect(client, port, kConnectionTypeRaw);
  ASSERT_TRUE(client.Wait([&] { return client.connects.size() == 1; }));
  ASSERT_TRUE(server.Wait([&] { return server.accepted.size() == 1; }));
  EXPECT_EQ(server.Locked([&] { return server.acceptedOn.begin()->second; }), listener);
  EXPECT_EQ(engine_.GetLocalPort(listener), port);

  ASSERT_TRUE(engine_.Server().CloseListenSocket(listener, &error_));
  ASSERT_TRUE(Eventually([&] { return engine_.GetLocalPort(listener) == 0; }));
  EXPECT_FALSE(server.HasEnded(listener));
  engine_.Client().Close(link);
}

// A graceful close comes behind the writes already made: a peer that
// starts reading only afterwards still gets every byte, then the end.
TEST_F(EngineTest, AGracefulCloseLetsEveryWriteOutFirst) {
  CTestOwner& server = Owner();
  uint16_t port = 0;
  Listen(server, kConnectionTypeRaw, port);
  const int raw = RawConnect(port);
  ASSERT_GE(raw, 0);
  ASSERT_TRUE(server.Wait([&] { return server.accepted.size() == 1; }));
  const uint32_t accepted = server.Locked([&] { return server.accepted[0]; });
  std::string sent;
  for (int i = 0; i < 64; ++i) {
    const std::string message(128 * 1024, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(engine_.Client().Write(accepted, message.data(), static_cast<uint32_t>(message.size())));
    sent += message;
  }
  ASSERT_TRUE(engine_.Client().Close(accepted, &error_));
  std::string received;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(raw, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<size_t>(n));
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
  ::close(raw);  // the other party's end: the close is over
  ASSERT_TRUE(server.Wait([&] { return server.HasEnded(accepted); }));
  EXPECT_EQ(server.EndOf(accepted).code, eClosedByLocalHost);
  EXPECT_EQ(server.Locked([&] { return server.doubleEnds; }), 0);
}

// A graceful close loses nothing when the other party talks while it
// reads (it acknowledges what it gets): the link reads and throws away what
// comes after its end until the other party's own end, and only then goes.
// Also when the close comes before the engine has handled the connect's
// completion: the socket is connected then, so the close is graceful too.
TEST_F(EngineTest, AGracefulCloseLosesNothingWhenThePeerTalks) {
  struct Case {
    const char* name;
    bool beforeTheConnectIsHandled;
  };
  const Case cases[] = {
      {"closed after eConnected", false},
      {"closed while the connect's completion waits for the lock", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeers::CTalkingTcpPeer peer;
    CTestOwner& client = Owner();
    const std::string message(64 * 1024, 'm');
    uint32_t link = 0;
    {
      // Holding the framework lock keeps the workers from handling the
      // connect's completion until the close has been made.
      std::optional<CFrameworkLock> hold;
      if (c.beforeTheConnectIsHandled) hold.emplace();
      link = Connect(client, peer.Port(), kConnectionTypeRaw, peer.Address());
      if (c.beforeTheConnectIsHandled) {
        ASSERT_TRUE(Platform::Eventually([&] {
          Net::Io::SEndpoint remote;
          int systemError = 0;
          return Private().port_.GetRemoteEndpoint(Private().FindLink(link)->io, remote, systemError);
        }));
        EXPECT_TRUE(client.connects.empty());
      } else {
        ASSERT_TRUE(client.Wait([&] { return client.connects.size() == 1; }));
      }
      for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(engine_.Client().Write(link, message.data(), static_cast<uint32_t>(message.size())));
      }
      ASSERT_TRUE(engine_.Client().Close(link, &error_));
    }
    peer.StartReading();
    size_t received = 0;
    EXPECT_TRUE(peer.WaitForEnd(received)) << "the peer's read was reset";
    EXPECT_EQ(received, 128 * message.size());
    ASSERT_TRUE(client.Wait([&] { return client.HasEnded(link); }));
    EXPECT_EQ(client.EndOf(link).code, eClosedByLocalHost);
    EXPECT_EQ(client.Locked([&] { return client.doubleEnds; }), 0);
  }
}

// A write that does not complete within "MaxOverlappedWriteLifetimeInSeconds"
// ends its link with error 4; the link goes once the send is back.
TEST_F(EngineTest, AWriteThatOutlivesItsLifetimeEndsTheLink) {
  Platform::CTestTempFolder folder;
  Platform::SetRegistryFolder(folder.Path());
  {
    Platform::HRegKey key = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser,
                                          std::string(Configuration::CConfigurationStore::kDefaultRegistryKey) +
                                              "\\system\\Connections\\Tcp",
                                          Platform::kKeyAllAccess, key),
              Platform::kErrorSuccess);
    const uint32_t seconds = 5;
    Platform::RegistrySetValue(key, "MaxOverlappedWriteLifetimeInSeconds", Platform::kRegDword, &seconds, 4);
    Platform::RegistryCloseKey(key);
  }
  UseFakeTimers();
  CTestOwner& server = Owner();
  uint16_t port = 0;
  Listen(server, kConnectionTypeRaw, port);
  const int raw = RawConnect(port, 4096);  // never reads
  ASSERT_TRUE(server.Wait([&] { return server.accepted.size() == 1; }));
  const uint32_t accepted = server.Locked([&] { return server.accepted[0]; });
  const std::string big(8 << 20, 'x');
  ASSERT_TRUE(engine_.Client().Write(accepted, big.data(), big.size()));
  clock_.Advance(4999);
  EXPECT_FALSE(server.HasEnded(accepted));
  ASSERT_TRUE(AdvanceUntil(1, [&] { return server.HasEnded(accepted); }));
  const SLinkEnd end = server.EndOf(accepted);
  EXPECT_EQ(end.code, eWSASendFailed);
  EXPECT_EQ(end.detail, 0u);
  EXPECT_EQ(end.text, "");
  EXPECT_EQ(server.Locked([&] { return server.doubleEnds; }), 0);
  ::close(raw);
  Platform::SetRegistryFolder("");
}

// With the congestion check on, a type-1 link whose writes stay slow for
// 20 s takes no more writes (error 39) until its backlog has drained.
TEST_F(EngineTest, ASlowLinkTurnsCongestedAndRefusesWrites) {
  ASSERT_TRUE(engine_.Shutdown());
  ASSERT_TRUE(engine_.WaitUntilStopped(20000));
  ASSERT_TRUE(engine_.Init(FrameworkLock(), 0, 2, false, true, &error_));
  Platform::CClockOverride fake(clock_);
  // A plain listening socket whose accepted end reads only when told.
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(kLoopback);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
  CTestOwner& client = Owner();
  const uint32_t link = Connect(client, ntohs(address.sin_port), kConnectionTypeZorvAsync);
  const int peer = ::accept(listening, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(client.Wait([&] { return client.connects.size() == 1; }));
  auto state = [&] { return client.Locked([&] { return Private().FindLink(link)->sendMonitor.State(); }); };
  auto drain = [&](CSendMonitor::EState until) {
    std::vector<char> sink(1 << 16);
    return Eventually([&] {
      ::recv(peer, sink.data(), sink.size(), MSG_DONTWAIT);
      return state() == until && client.Locked([&] { return Private().FindLink(link)->sendMonitor.Outstanding(); }) == 0;
    });
  };
  const std::string big(8 << 20, 'c');
  ASSERT_TRUE(engine_.Client().Write(link, big.data(), big.size()));
  clock_.Advance(1501);
  ASSERT_TRUE(drain(CSendMonitor::kSlow));
  ASSERT_TRUE(engine_.Client().Write(link, big.data(), big.size()));
  clock_.Advance(20001);
  ASSERT_TRUE(drain(CSendMonitor::kCongested));
  EXPECT_FALSE(engine_.Client().Write(link, "x", 1, std::nullopt, &error_));
  EXPECT_EQ(error_.code, eTcpWriteQueueOverrun);
  ::close(peer);
  ::close(listening);
}

TEST_F(EngineTest, ShutdownEndsEveryLinkWithoutAWord) {
  CTestOwner& client = Owner();
  CTestOwner& server = Owner();
  server.echo = true;
  uint32_t accepted = 0;
  const uint32_t link = ConnectedPair(client, server, kConnectionTypeRaw, accepted);
  const uint32_t pending = Connect(client, TestPeers::FreeTcpPort("127.0.0.1"), kConnectionTypeRaw);
  (void)pending;
  const std::string big(1 << 20, 'y');
  ASSERT_TRUE(engine_.Client().Write(link, big.data(), big.size()));
  // No callback can come between counting and the shutdown: both hold the lock.
  const int before = client.Locked([&] {
    EXPECT_TRUE(engine_.Shutdown());
    return client.callbacks + server.callbacks;
  });
  EXPECT_FALSE(engine_.Shutdown());
  EXPECT_EQ(client.Locked([&] { return client.callbacks + server.callbacks; }), before);
  ASSERT_TRUE(engine_.WaitUntilStopped(20000));
  EXPECT_FALSE(engine_.IsInitialised());
  EXPECT_EQ(client.Locked([&] { return client.callbacks + server.callbacks; }), before);
  EXPECT_TRUE(client.Locked([&] { return Private().linkTable_.empty(); }));
  EXPECT_EQ(Private().port_.LinkCount(), 0u);

  // It starts again.
  ASSERT_TRUE(engine_.Init(FrameworkLock(), 0, 2, false, false, &error_));
  listener_ = 0;
  ConnectedPair(client, server, kConnectionTypeRaw, accepted);
}

TEST_F(EngineTest, LinkReferencesSkipZeroAndThoseInUse) {
  CTestOwner& owner = Owner();
  uint16_t port = 0;
  const uint32_t listener = Listen(owner, kConnectionTypeRaw, port);
  ASSERT_EQ(listener, 3u);
  // Connects that go nowhere, so that no accepted link takes a reference.
  const uint16_t nowhere = TestPeers::FreeTcpPort("127.0.0.1");
  owner.Locked([&] { return Private().linkReferenceCounter_ = 0xFFFFFFFE; });
  EXPECT_EQ(Connect(owner, nowhere, kConnectionTypeRaw), 0xFFFFFFFFu);
  EXPECT_EQ(Connect(owner, nowhere, kConnectionTypeRaw), 1u);
  EXPECT_EQ(Connect(owner, nowhere, kConnectionTypeRaw), 2u);
  EXPECT_EQ(Connect(owner, nowhere, kConnectionTypeRaw), 4u);  // 3 is the listener's
}

}  // namespace
}  // namespace Zorv::Ng::Connections
