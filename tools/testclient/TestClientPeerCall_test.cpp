// Calls between users end to end: two headless clients (two processes: the
// engine is one per process) log on to the connection-server stand-in over
// UDP, find their NAT through the V-Stun stand-in, and call each other — on
// a direct path when their NATs are open, through the service's proxy when
// they are symmetric. Each hears the other's tone; the callee hangs up and
// both write the call into their history. A call to the echo user comes
// back as its own tone, and what the echo user sends on the call's path
// cannot log the caller off. A hundred calls in a row leave no thread or
// descriptor behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/natemu/KernelNatTestSupport.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/testclient/PeerServiceTestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vstun/VStunStandIn.h"

namespace Zorv::Tools {
namespace {

using ConnServer::CPeerCallRelay;
using Test::LogOn;
using Test::SPeerService;
using Platform::Eventually;
using std::chrono::seconds;
using Test::CClientProcess;

// A tone counts as heard above this level (dB of full scale over a second).
// The microphone's tone (amplitude 0.3 in bursts a fifth of the time) is
// -24.4 dB; the call's level control and noise cancelling deliver it at
// about -29.5 dB to the other speaker, and a loaded machine's late frames,
// concealed or squeezed, take a few dB more now and then. Silence reads
// below -120 dB, and the tone must also stand well above the other
// frequencies.
constexpr double kHeardDb = -40;
// How often a client is asked what its speaker played: each asking reads a
// second of it under the sound system's lock and measures it, on the time
// of the client whose audio threads keep the call in real time.
constexpr std::chrono::milliseconds kHearingPoll{100};

// The datagrams the proxy forwarded, for a failure's message.
std::string PathReport(const CPeerCallRelay& relay) {
  std::string text = "\nproxy paths:";
  for (const auto& path : relay.Paths()) {
    text += " " + path.caller + "->" + path.callee + " toCallee=" + std::to_string(path.toCallee) +
            " toCaller=" + std::to_string(path.toCaller);
  }
  return text;
}

// `caller` calls `callee`, who answers once it rings.
void CallAndAnswer(CClientProcess& caller, CClientProcess& callee, const std::string& calleeName) {
  const size_t calleeFrom = callee.Count(), callerFrom = caller.Count();
  caller.Send("call " + calleeName);
  ASSERT_TRUE(caller.Reply("call", callerFrom)) << caller.Transcript();
  ASSERT_GE(callee.WaitFor("call incoming ", calleeFrom), 0) << callee.Transcript() << caller.Transcript();
  ASSERT_GE(callee.WaitFor("call msgPresentInboundCall", calleeFrom), 0) << callee.Transcript();
  const size_t answered = callee.Count();
  callee.Send("answer");
  ASSERT_TRUE(callee.Reply("answer", answered)) << callee.Transcript();
  ASSERT_GE(callee.WaitFor("call msgConnected", calleeFrom), 0) << callee.Transcript();
  ASSERT_GE(caller.WaitFor("call msgConnected", callerFrom), 0) << caller.Transcript() << callee.Transcript();
}

// The callee hangs up; both write the call into their history. The
// callee's call goes at once; the caller's after its 8 s on show, when
// `callersCleanup` waits for that.
void CalleeHangsUp(CClientProcess& caller, CClientProcess& callee, bool callersCleanup = true) {
  const size_t calleeFrom = callee.Count(), callerFrom = caller.Count();
  callee.Send("hangup 200");
  const int calleeHistory = callee.WaitFor("history ", calleeFrom);
  const int callerHistory = caller.WaitFor("history ", callerFrom);
  ASSERT_GE(calleeHistory, 0) << callee.Transcript();
  ASSERT_GE(callerHistory, 0) << caller.Transcript();
  // The callee ended it (normal, here); the caller heard it from the other user.
  EXPECT_NE(callee.Line(calleeHistory).find(" type=3 endCause=1 location=4 "), std::string::npos)
      << callee.Line(calleeHistory);
  EXPECT_NE(caller.Line(callerHistory).find(" type=4 endCause=1 location=5 "), std::string::npos)
      << caller.Line(callerHistory);
  EXPECT_GE(callee.WaitFor("call msgCleanup", calleeFrom), 0) << callee.Transcript();
  if (callersCleanup) {
    EXPECT_GE(caller.WaitFor("call msgCleanup", callerFrom), 0) << caller.Transcript();
  }
}

// In a call from anna to bert: each hears the other, the media on the
// proxy when `proxied`, else on a direct path (the proxy saw none).
void TalkAndCheckThePath(SPeerService& service, CClientProcess& anna, CClientProcess& bert, bool proxied) {
  // Each hears the other's tone (bursts: the call's noise cancelling
  // would take a steady tone for noise), one talking at a time; the
  // talker's own tone, which nothing sends back, stays 20 dB under what
  // the other hears, read over the same second. Not both at once: while
  // both talk, the far side's echo canceller (which adapts on every
  // frame, double talk included) learns a path from what it plays to
  // what its microphone hears where there is none, and sends part of the
  // talker's tone back (up to a few dB under the far tone with two steady
  // tones), so a check of the own tone then would not tell a loop.
  struct STalk {
    CClientProcess* talker;
    CClientProcess* listener;
    const char* name;
    int hz;
  };
  const STalk talks[] = {{&anna, &bert, "anna", 1000}, {&bert, &anna, "bert", 1500}};
  for (const STalk& talk : talks) {
    SCOPED_TRACE(std::string(talk.name) + " talks");
    talk.talker->Send("tone " + std::to_string(talk.hz) + " 0.3 200 800");
    double hears = -200, own = -200;
    EXPECT_TRUE(Eventually([&] {
      hears = talk.listener->HeardDb(talk.hz, 1000);
      own = talk.talker->HeardDb(talk.hz, 1000);
      return hears > kHeardDb && own < hears - 20;
    }, seconds(60), kHearingPoll)) << hears << " (the talker's own: " << own << ")\nlistener: "
                                   << talk.listener->CallReport() << talk.listener->Transcript()
                                   << "\ntalker: " << talk.talker->CallReport() << talk.talker->Transcript()
                                   << PathReport(service.relay);
    std::printf("%s talks%s: heard at %.1f dB, its own at %.1f dB\n", talk.name, proxied ? " (proxied)" : "", hears, own);
    talk.talker->Send("tone 0");
  }

  // The path the media took: over a second of it each way (the tone may
  // be heard sooner).
  auto paths = service.relay.Paths();
  if (proxied) {
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(Eventually([&] {
      paths = service.relay.Paths();
      return paths.size() == 1 && paths[0].toCallee > 50 && paths[0].toCaller > 50;
    }, seconds(30))) << PathReport(service.relay);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].caller, "anna");
    EXPECT_EQ(paths[0].callee, "bert");
  } else {
    EXPECT_TRUE(paths.empty());
  }
}

TEST(TestClientPeerCall, TwoClientsTalkDirectlyOrThroughTheProxy) {
  const struct {
    const char* name;
    ENatKind nat;
    bool proxied;
  } cases[] = {{"open NATs: a direct path", ENatKind::Open, false},
               {"symmetric NATs: through the service's proxy", ENatKind::Symmetric, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SPeerService service(c.nat);
    ASSERT_TRUE(service.started);
    CClientProcess anna, bert;
    ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna"));
    ASSERT_NO_FATAL_FAILURE(LogOn(service, bert, "bert"));
    ASSERT_NO_FATAL_FAILURE(CallAndAnswer(anna, bert, "bert"));

    ASSERT_NO_FATAL_FAILURE(TalkAndCheckThePath(service, anna, bert, c.proxied));
    ASSERT_NO_FATAL_FAILURE(CalleeHangsUp(anna, bert));
    EXPECT_EQ(anna.Quit(), 0) << anna.Transcript();
    EXPECT_EQ(bert.Quit(), 0) << bert.Transcript();
  }
}

// The same call with each client in a network namespace of its own behind
// the kernel's NAT (nftables masquerade in a namespace between it and a
// public one where the service runs; KernelNatTestSupport.h), so that the
// clients' datagrams to each other are translated for real. Plain
// masquerade keeps the port and one mapping per socket and lets in only
// what answers it: a port-restricted cone, which the two clients open by
// sending to each other. With random ports each destination gets a mapping
// of its own that nothing predicts, so the call goes through the proxy.
TEST(TestClientPeerCall, ThroughTheKernelsNatThePathFollowsTheNatTypes) {
  const std::string why = NatTest::KernelNatUnavailable();
  if (!why.empty()) GTEST_SKIP() << "the kernel's NAT is not tried here: " << why;
  const struct {
    const char* name;
    bool randomPorts[2];
    bool proxied;
  } cases[] = {
      {"masquerade on both sides: a direct path", {false, false}, false},
      {"masquerade and masquerade with random ports: through the proxy", {false, true}, true},
      {"random ports on both sides: through the proxy", {true, true}, true},
  };
  // The type the detection finds: plain masquerade a port-restricted cone
  // (3). With random ports a mapping per destination at a port drawn from
  // 1024 to 65535 (9); but the client reads a step from the closest two of
  // its fifteen probe ports, and about one probe in thirty has two within
  // 10 of each other: it then finds a symmetric NAT with that step (8).
  auto expectedType = [](bool randomPorts, uint32_t type) { return randomPorts ? type == 8 || type == 9 : type == 3; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NatTest::CKernelNats nats({c.randomPorts[0], c.randomPorts[1]}, 3);
    ASSERT_TRUE(nats.Ok()) << nats.Error();
    // The service's sockets and threads are made in the public namespace.
    NatTest::CInNamespace inPublic(nats.Public());
    ASSERT_TRUE(inPublic.Entered());
    SPeerService service(ENatKind::Open, {nats.Host(0), nats.Host(1), nats.Host(2)});
    ASSERT_TRUE(service.started);
    CClientProcess anna, bert;
    anna.SetNetworkNamespace(TestPeers::FindProgram("ip"), nats.Client(0));
    bert.SetNetworkNamespace(TestPeers::FindProgram("ip"), nats.Client(1));
    uint32_t types[2] = {};
    ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna", &types[0]));
    ASSERT_NO_FATAL_FAILURE(LogOn(service, bert, "bert", &types[1]));
    std::string reports;  // what the detections reported, for a failure's message
    for (const SVStunReport& each : service.vstun.Reports())
      reports += "\n[type " + std::to_string(each.natType) + " prophecy " + std::to_string(each.prophecy) + " " +
                 each.publicAddress + ":" + std::to_string(each.publicPort) + " from " + each.privateAddress + " " +
                 each.description + "]";
    for (int i = 0; i < 2; ++i)
      EXPECT_TRUE(expectedType(c.randomPorts[i], types[i])) << "side " << i << " found type " << types[i] << reports;
    // Each found its NAT's outside as its public address.
    for (size_t i = 0; i < 2; ++i) {
      CClientProcess& client = i == 0 ? anna : bert;
      const std::string line = client.Ask("nat", "nat ");
      EXPECT_NE(line.find(" address=" + NatTest::CKernelNats::PublicAddress(i) + " "), std::string::npos) << line;
    }
    ASSERT_NO_FATAL_FAILURE(CallAndAnswer(anna, bert, "bert"));
    ASSERT_NO_FATAL_FAILURE(TalkAndCheckThePath(service, anna, bert, c.proxied));
    ASSERT_NO_FATAL_FAILURE(CalleeHangsUp(anna, bert));
    EXPECT_EQ(anna.Quit(), 0) << anna.Transcript();
    EXPECT_EQ(bert.Quit(), 0) << bert.Transcript();
  }
}

TEST(TestClientPeerCall, TheEchoUserSendsTheCallersToneBack) {
  SPeerService service(ENatKind::Open);
  ASSERT_TRUE(service.started);
  CClientProcess anna;
  ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna"));
  size_t from = anna.Count();
  anna.Send("call echo123");
  ASSERT_TRUE(anna.Reply("call", from)) << anna.Transcript();
  ASSERT_GE(anna.WaitFor("call msgConnected", from), 0) << anna.Transcript();
  anna.Send("tone 1000 0.3 200 800");
  // Its own tone, 30 dB above another frequency over the same second.
  double tone = -200, other = -200;
  EXPECT_TRUE(Eventually([&] {
    tone = anna.HeardDb(1000, 1000);
    other = anna.HeardDb(1700, 1000);
    return tone > kHeardDb && other < tone - 30;
  }, seconds(60), kHearingPoll))
      << tone << " against " << other << "\n" << anna.CallReport() << anna.Transcript() << "echoed: "
      << (service.relay.EchoCalls().empty() ? 0 : service.relay.EchoCalls()[0].echoed);
  auto echoes = service.relay.EchoCalls();
  ASSERT_EQ(echoes.size(), 1u);
  // Over a second of media sent back (the tone may be heard sooner).
  EXPECT_TRUE(Eventually([&] {
    echoes = service.relay.EchoCalls();
    return echoes.size() == 1 && echoes[0].echoed > 50;
  }, seconds(30))) << "echoed " << echoes.at(0).echoed << ", test messages answered: " << echoes.at(0).testMessages;
  from = anna.Count();
  anna.Send("hangup 200");
  const int history = anna.WaitFor("history ", from);
  ASSERT_GE(history, 0) << anna.Transcript();
  EXPECT_NE(anna.Line(history).find(" type=4 endCause=1 location=4 "), std::string::npos) << anna.Line(history);
  EXPECT_TRUE(Eventually([&] { return service.relay.EchoCalls().at(0).ended; }, seconds(30)));
  EXPECT_EQ(anna.Quit(), 0) << anna.Transcript();
}

// The other side of a call writes its messages' headers itself: on the
// call's path a message that lacks a mandatory element is the peer's even
// with the header's peer flag cleared, and the caller stays logged on: it
// sends the service neither a client error nor a logoff, and the call goes
// on to its end.
TEST(TestClientPeerCall, APeerOnTheCallsPathCannotLogTheCallerOff) {
  using M = CVoipSignalingMessageV2;
  SPeerService service(ENatKind::Open);
  ASSERT_TRUE(service.started);
  CClientProcess anna;
  ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna"));
  size_t from = anna.Count();
  anna.Send("call echo123");
  ASSERT_TRUE(anna.Reply("call", from)) << anna.Transcript();
  ASSERT_GE(anna.WaitFor("call msgConnected", from), 0) << anna.Transcript();
  // The echo knows where the caller's media comes from.
  ASSERT_TRUE(Eventually([&] {
    const auto echoes = service.relay.EchoCalls();
    return echoes.size() == 1 && echoes[0].echoed > 0;
  }, seconds(30))) << anna.Transcript();

  for (bool peerFlag : {false, true}) {
    SCOPED_TRACE(peerFlag ? "peer flag set" : "peer flag cleared");
    M search;  // its search element is mandatory
    search.SetPresent(M::ieHeaderV2);
    search.m_tHeader.messagetype = M::mtSearch;
    search.m_tHeader.username = "anna";
    search.m_tHeader.P2PMessage = peerFlag;
    ASSERT_TRUE(search.Encode(M::kCheckConnectionServerSession, 0, false));
    ASSERT_EQ(service.relay.SendOnEchoCalls(std::vector<uint8_t>(
                  search.m_pucBuffer.get(), search.m_pucBuffer.get() + search.m_uiEncodedLength)),
              1);
    // Acknowledged: the caller's engine has had it.
    EXPECT_TRUE(Eventually([&] { return service.relay.UnacknowledgedEchoSignalling() == 0; }, seconds(30)))
        << anna.Transcript();
  }

  from = anna.Count();
  anna.Send("hangup 200");
  ASSERT_GE(anna.WaitFor("history ", from), 0) << anna.Transcript();
  EXPECT_TRUE(Eventually([&] { return service.relay.EchoCalls().at(0).ended; }, seconds(30)));
  EXPECT_TRUE(service.server.Service().IsLoggedOn("anna"));
  EXPECT_EQ(service.server.Service().Count(M::mtError), 0);
  EXPECT_EQ(service.server.Service().Count(M::mtLogoff), 0);
  EXPECT_EQ(anna.Transcript().find("msgLOGGED_OFF"), std::string::npos) << anna.Transcript();
  EXPECT_EQ(anna.Quit(), 0) << anna.Transcript();
}

// The client's resources once the threads of its last call (the voice
// engine's devices and microphone) have ended. The jitter buffer runs on a
// worker of the framework's pool, which goes back to the pool under that
// name: the count of threads tells whether it came back.
CClientProcess::SResources AfterTheCall(CClientProcess& client) {
  static const char* const kCallThreads[] = {"WaveIn device", "WaveOut device", "HandleMicFrameT", "WavOut calibrat"};
  CClientProcess::SResources now;
  std::string left;
  EXPECT_TRUE(Eventually([&] {
    now = client.Resources();
    left.clear();
    for (const auto& name : now.threadNames) {
      for (const char* callThread : kCallThreads) {
        if (name == callThread) left += " \"" + name + "\"";
      }
    }
    return left.empty();
  }, seconds(30))) << "threads left:" << left;
  return now;
}

// A hundred calls in a row: after the tenth and after the hundredth each
// client holds the same threads and descriptors. (What their memory does
// over the hundred calls is bench_call's BM_HundredCalls, in a release
// build: a sanitizer's allocator keeps freed memory aside.)
TEST(TestClientPeerCall, AHundredCallsLeaveNoThreadOrDescriptorBehind) {
  SPeerService service(ENatKind::Open);
  ASSERT_TRUE(service.started);
  CClientProcess anna, bert;
  ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna"));
  ASSERT_NO_FATAL_FAILURE(LogOn(service, bert, "bert"));
  anna.Send("tone 1000 0.3 200 800");
  bert.Send("tone 1500 0.3 200 800");
  CClientProcess::SResources tenth[2], now[2];
  CClientProcess* clients[2] = {&anna, &bert};
  for (int call = 1; call <= 100; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    ASSERT_NO_FATAL_FAILURE(CallAndAnswer(anna, bert, "bert"));
    const size_t ending = anna.Count();
    const bool measured = call == 10 || call == 100;
    ASSERT_NO_FATAL_FAILURE(CalleeHangsUp(anna, bert, false));
    if (measured) {
      // Both calls gone, then what each client holds.
      ASSERT_GE(anna.WaitFor("call msgCleanup", ending), 0) << anna.Transcript();
      for (int i = 0; i < 2; ++i) (call == 10 ? tenth : now)[i] = AfterTheCall(*clients[i]);
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "anna" : "bert");
    EXPECT_EQ(now[i].threads, tenth[i].threads);
    EXPECT_EQ(now[i].files, tenth[i].files);
    std::printf("%s after call 10: %ld threads, %ld descriptors; after call 100: %ld threads, %ld descriptors\n",
                i == 0 ? "anna" : "bert", tenth[i].threads, tenth[i].files, now[i].threads, now[i].files);
  }
  EXPECT_EQ(anna.Quit(), 0) << anna.Transcript();
  EXPECT_EQ(bert.Quit(), 0) << bert.Transcript();
}

}  // namespace
}  // namespace Zorv::Tools
