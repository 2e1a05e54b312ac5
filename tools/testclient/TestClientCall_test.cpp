// A telephone call end to end: the headless client (its own process: the
// engine is one per process) logs on to the connection-server stand-in over
// UDP, TCP or VTP and calls a number that the gateway stand-in answers; the
// tone its fake microphone hears goes to the gateway enciphered (over UDP,
// on the call's TCP path to port 443 of the gateway, or in an RTP session
// over VTP that the proxy stand-in relays to the gateway), comes back as
// the gateway's echo and is found on its fake speaker; DTMF digits reach
// the gateway as signalling or, in one row, in the call's audio, where the
// gateway's detector and spandsp's both hear them; the call is held and
// resumed, hung up with SessionEnd and its response, and its history
// record carries the end cause. Dialling before the first logon says the
// client is not logged on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "calls/CallP2P.h"
#include "calls/EndCauses.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/GatewayStandIn.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/testclient/TestClientProcess.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vtpproxy/PasResponder.h"
#include "tools/vtpproxy/RtpGatewayRelay.h"
#include "tools/vtpproxy/StandInServices.h"
#include "tools/vtpproxy/VtpProxy.h"
#include "vtp/VtpProxyTestSupport.h"

namespace Zorv::Tools {
namespace {

using ConnServer::CGatewayStandIn;
using Platform::Eventually;
using Test::CClientProcess;
using std::chrono::seconds;

constexpr const char* kNumber = "31201234567";

enum class ETransport { kUdp, kTcp, kVtp };
// How DTMF digits travel: as signalling (the web configuration's default)
// or in the call's audio.
enum class EDtmf { kSignalled, kInBand };

// The service: the connection-server stand-in with an account and its PSTN
// gateway, each on a loopback address of its own. Over UDP and TCP the
// stand-in serves the network itself (and the gateway takes the calls' TCP
// paths on its port 443); over VTP the VTP proxy stand-in on the proxies'
// address carries it: its proxy information names the connection server,
// which the proxy serves itself, and its RTP sessions go on to the gateway.
struct SService {
  static constexpr int32_t kConnectionServerPort = 3000;

  explicit SService(ETransport transport = ETransport::kUdp) : transport(transport) {
    ConnServer::SServiceAccount anna;
    anna.userName = "anna";
    anna.password = "s3cret";
    anna.displayName = "Anna Berg";
    anna.balance = 1250;
    std::string error;
    started = gateway.Start(TestPeers::PickLoopbackAddress(), Calls::AesMediaMasterSalt(), &error);
    if (started && transport == ETransport::kTcp) started = gateway.ServeTcpMedia(&error);
    EXPECT_TRUE(started) << error;
    if (transport == ETransport::kVtp) {
      const auto& tls = Vtp::Test::SVtpProxyCertificates::Get();
      EXPECT_TRUE(tls.ok) << tls.error;
      stub->Server().EnableService({anna});
      stub->PushAtOnce(proxy);
      gateway.Attach(stub->Server().Service());
      VtpProxy::CPasResponder::SAnswer answer;
      answer.proxies = {{tls.address, "plovik"}};
      answer.servers = {{"ConnectionServer", {{tls.address, kConnectionServerPort}}}};
      answer.options = {{"Proxy_NrOfProbePackets", "1"}};
      pas->SetAnswer(answer);
      relay = std::make_shared<VtpProxy::CRtpGatewayRelay>(proxy, tls.address);
      proxy.RegisterService("PAS", pas);
      proxy.RegisterService(tls.address + ":" + std::to_string(kConnectionServerPort), stub);
      proxy.RegisterService("RTP", relay);
      started = started && tls.ok && Vtp::Test::StartStandIn(proxy);
      return;
    }
    server.EnableService({anna});
    config.address = TestPeers::PickLoopbackAddress();
    gateway.Attach(server.Service());
    started = started && net.Start(config, &error);
    EXPECT_TRUE(started) << error;
  }
  ~SService() {
    stub->Server().Service().SetSender(nullptr);
    if (relay) relay->Stop();
    proxy.Stop();
    net.Stop();
    gateway.Stop();
  }
  // The test client's command line after its program.
  std::vector<std::string> ClientSwitches() const {
    switch (transport) {
      case ETransport::kVtp: {
        const auto& tls = Vtp::Test::SVtpProxyCertificates::Get();
        return {"-vtp", "-vtpproxy:" + tls.address, "-vtpca:" + tls.certs.caCert};
      }
      case ETransport::kTcp:
        return {"-tcp", "-server:" + config.address, "-port:" + std::to_string(ntohs(net.TcpAddress().sin_port))};
      default:
        return {"-udp", "-server:" + config.address, "-port:" + std::to_string(ntohs(net.UdpAddress().sin_port))};
    }
  }
  CGatewayStandIn::SCall LastCall() {
    const auto calls = gateway.CallStates();
    return calls.empty() ? CGatewayStandIn::SCall{} : calls.back();
  }

  const ETransport transport;
  std::shared_ptr<VtpProxy::CPasResponder> pas = std::make_shared<VtpProxy::CPasResponder>();
  std::shared_ptr<VtpProxy::CConnectionServerStub> stub = std::make_shared<VtpProxy::CConnectionServerStub>();
  VtpProxy::CVtpProxy proxy;
  std::shared_ptr<VtpProxy::CRtpGatewayRelay> relay;
  ConnServer::CConnectionServerNet::SConfig config;
  ConnServer::CConnectionServerStandIn server;
  ConnServer::CConnectionServerNet net{server};
  CGatewayStandIn gateway;
  bool started = false;
};

// Logs the client on and dials the gateway's number.
void LogOnAndDial(SService& service, CClientProcess& client, EDtmf dtmf = EDtmf::kSignalled) {
  std::vector<std::string> switches = service.ClientSwitches();
  if (dtmf == EDtmf::kInBand) switches.push_back("-dtmf:inband");
  ASSERT_TRUE(client.Start(switches));
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  client.Send("logon anna s3cret");
  ASSERT_GE(client.WaitFor("engine msgLOGGED_ON"), 0) << client.Transcript();
  const size_t from = client.Count();
  client.Send(std::string("dial ") + kNumber);
  ASSERT_TRUE(client.Reply("dial", from)) << client.Transcript();
}

// One telephone call from logon to history over `transport`.
void RunTelephoneCall(ETransport transport, EDtmf dtmf) {
  SService service(transport);
  ASSERT_TRUE(service.started);
  // Behind the VTP proxy the client reads the gateway's media under the
  // SSRC it sends with: the proxy passes a sequence byte on, no SSRC.
  if (transport == ETransport::kVtp) {
    CGatewayStandIn::SScript script;
    script.echoUnderClientSsrc = true;
    service.gateway.SetScript(script);
  }
  CClientProcess client;
  ASSERT_NO_FATAL_FAILURE(LogOnAndDial(service, client, dtmf));
  ASSERT_GE(client.WaitFor("call msgConnected"), 0) << client.Transcript();
  EXPECT_GE(client.WaitFor("call msgConnecting"), 0);
  EXPECT_GE(client.WaitFor("call msgStartRingback"), 0) << client.Transcript();
  CGatewayStandIn::SCall call = service.LastCall();
  EXPECT_EQ(call.number, kNumber);
  EXPECT_TRUE(call.answered);

  // A tone through the gateway's echo: deciphered there, heard here.
  client.Send("status");
  // Bursts: the call's noise cancelling would take a steady tone for noise.
  client.Send("tone 1000 0.3 200 800");
  ASSERT_TRUE(Eventually([&] { return service.LastCall().packetsEchoed >= 50; }, seconds(60)))
      << "gateway read " << service.LastCall().packetsIn << ", could not read "
      << service.LastCall().undecipherable << client.Transcript();
  EXPECT_EQ(service.LastCall().undecipherable, 0u);
  EXPECT_EQ(service.LastCall().payloadType, 8u);  // G.711 A-law
  // The media took the transport's own path.
  const CGatewayStandIn::SCall counted = service.LastCall();
  EXPECT_EQ(counted.packetsInTcp, transport == ETransport::kTcp ? counted.packetsIn : 0u);
  if (transport == ETransport::kVtp) {
    EXPECT_GE(service.relay->Counts().toGateway, service.LastCall().packetsIn);
    EXPECT_TRUE(Eventually([&] { return service.relay->Counts().fromGateway >= 50; }, seconds(30)));
  }
  // Asked for every 100 ms: each asking is measured on the client's time.
  // Found by correlation: well above the silent speaker's floor (below
  // -120 dBFS) and 30 dB above another frequency. On a loaded machine the
  // late frames the jitter buffer conceals take some of the bursts' level,
  // so the level asked for leaves room for that.
  double tone = -200, other = -200;
  EXPECT_TRUE(Eventually([&] {
    tone = client.HeardDb(1000, 1000);
    other = client.HeardDb(1700, 1000);
    return tone > -50 && other < tone - 30;
  }, seconds(60), std::chrono::milliseconds(100)))
      << tone << " against " << other << "\n" << client.CallReport() << client.Transcript() << "gateway echoed "
      << service.LastCall().packetsEchoed;
  // Mouth to ear through the gateway's echo (for the closing figures, not a
  // limit: the machine may be loaded).
  const size_t asked = client.Count();
  client.Send("delay");
  ASSERT_TRUE(client.Reply("delay", asked)) << client.Transcript();
  const std::string delay = client.Line(client.WaitFor("delay ", asked));
  const std::string transportName = transport == ETransport::kVtp ? "vtp" : transport == ETransport::kTcp ? "tcp" : "udp";
  ::testing::Test::RecordProperty("mouth_to_ear_echo_ms_g711a_" + transportName, delay.substr(6));
  std::printf("mouth to ear through the gateway's echo (G.711 A-law, %s): %s ms\n", transportName.c_str(),
              delay.substr(6).c_str());
  client.Send("tone 0");

  // DTMF: each digit reaches the gateway the one way the row asks for; in
  // the audio, the gateway's detector and spandsp's both hear it.
  std::string digits;
  for (char digit : std::string("159#")) {
    digits += digit;
    client.Send(std::string("dtmf ") + digit);
    ASSERT_TRUE(Eventually([&] {
      const auto now = service.LastCall();
      return dtmf == EDtmf::kInBand ? now.dtmfInBand == digits && now.dtmfInBandIndependent == digits
                                    : now.dtmfSignalled == digits;
    }, seconds(60))) << "in band \"" << service.LastCall().dtmfInBand << "\" (spandsp \""
                     << service.LastCall().dtmfInBandIndependent << "\"), signalled \""
                     << service.LastCall().dtmfSignalled << "\"";
  }
  // And never the other way as well.
  const CGatewayStandIn::SCall heard = service.LastCall();
  EXPECT_EQ(dtmf == EDtmf::kInBand ? heard.dtmfSignalled : heard.dtmfInBand + heard.dtmfInBandIndependent, "");

  // Hold stops the media (after the hold tone), resume starts it again.
  size_t from = client.Count();
  client.Send("hold");
  ASSERT_GE(client.WaitFor("call msgLocalHeld", from), 0) << client.Transcript();
  // Held once the gateway has heard nothing for a while (the hold tone
  // goes out first).
  ASSERT_TRUE(Eventually([&] { return CGatewayStandIn::NowMs() - service.LastCall().lastMediaMs >= 400; },
                         seconds(30)))
      << "the gateway still hears the held call: " << service.LastCall().packetsIn << client.Transcript();
  const uint32_t held = service.LastCall().packetsIn;
  from = client.Count();
  client.Send("resume");
  ASSERT_TRUE(client.Reply("resume", from));
  EXPECT_TRUE(Eventually([&] { return service.LastCall().packetsIn > held + 25; }, seconds(30)))
      << "held at " << held << ", now " << service.LastCall().packetsIn << client.Transcript();
  // The media after the hold is read with the same keys and sequence as before it.
  EXPECT_EQ(service.LastCall().undecipherable, 0u);

  // Hang up: SessionEnd with the normal cause, answered; then the history.
  from = client.Count();
  client.Send("hangup 200");
  ASSERT_TRUE(Eventually([&] { return service.LastCall().endResponseSent; }, seconds(30)));
  EXPECT_EQ(service.LastCall().clientEndCause, Calls::kEndNormal);
  const int history = client.WaitFor("history ", from);
  ASSERT_GE(history, 0) << client.Transcript();
  EXPECT_NE(client.Line(history).find(std::string("number=") + kNumber), std::string::npos) << client.Line(history);
  EXPECT_NE(client.Line(history).find(" endCause=1 location=4 "), std::string::npos) << client.Line(history);
  EXPECT_GE(client.WaitFor("call msgCleanup", from), 0) << client.Transcript();

  client.Send("logoff");
  EXPECT_GE(client.WaitFor("engine msgLOGGED_OFF"), 0) << client.Transcript();
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

// The whole call over each way the client reaches the service, and once
// with its DTMF in the audio.
TEST(TestClientCall, TelephoneCallFromDialToHistoryOverEachTransport) {
  const struct {
    const char* name;
    ETransport transport;
    EDtmf dtmf;
  } cases[] = {{"UDP", ETransport::kUdp, EDtmf::kSignalled},
               {"TCP", ETransport::kTcp, EDtmf::kSignalled},
               {"VTP", ETransport::kVtp, EDtmf::kSignalled},
               {"UDP, DTMF in band", ETransport::kUdp, EDtmf::kInBand}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunTelephoneCall(c.transport, c.dtmf);
    if (HasFatalFailure()) return;
  }
}

// Before the first logon there is no session key yet: a dialled call does
// not start, and says the client is not logged on (cause 22), not that
// its encryption failed.
TEST(TestClientCall, DiallingBeforeTheFirstLogonSaysTheClientIsNotLoggedOn) {
  SService service;
  ASSERT_TRUE(service.started);
  CClientProcess client;
  ASSERT_TRUE(client.Start(service.ClientSwitches()));
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  const size_t from = client.Count();
  client.Send(std::string("dial ") + kNumber);
  const ::testing::AssertionResult reply = client.Reply("dial", from);
  ASSERT_FALSE(reply) << client.Transcript();
  EXPECT_NE(std::string(reply.message()).find("the call did not start: cause 22 "), std::string::npos)
      << reply.message();
  EXPECT_TRUE(service.gateway.CallStates().empty());
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

// A connection the service drops is made again by the engine on its own,
// and the client logs on again: each connect's internet test is answered,
// not only the first.
// Two telephone calls in the engine's local conference, on the audio
// engine's mixer: the first is held while the second is dialled, then both
// join; the held one is resumed, both of the gateway's calls hear the user
// again, and the user hears their echo. Hung up one after the other, each
// leaves the conference.
TEST(TestClientCall, TwoCallsJoinTheLocalConference) {
  SService service;
  ASSERT_TRUE(service.started);
  CClientProcess client;
  ASSERT_NO_FATAL_FAILURE(LogOnAndDial(service, client));
  ASSERT_GE(client.WaitFor("call msgConnected"), 0) << client.Transcript();
  size_t from = client.Count();
  client.Send("hold");
  ASSERT_GE(client.WaitFor("call msgLocalHeld", from), 0) << client.Transcript();
  from = client.Count();
  client.Send("dial 31207654321");
  ASSERT_TRUE(client.Reply("dial", from)) << client.Transcript();
  ASSERT_GE(client.WaitFor("call msgConnected", from), 0) << client.Transcript();
  ASSERT_EQ(service.gateway.CallStates().size(), 2u);

  client.Send("tone 1000 0.3 200 800");
  from = client.Count();
  client.Send("conference");
  ASSERT_TRUE(client.Reply("conference", from)) << client.Transcript();
  EXPECT_GE(client.WaitFor("conference calls=2 state=RUNNING", from), 0) << client.Transcript();
  const auto joined = service.gateway.CallStates();
  ASSERT_TRUE(Eventually([&] {
    const auto now = service.gateway.CallStates();
    return now.size() == 2 && now[0].packetsIn >= joined[0].packetsIn + 50 &&
           now[1].packetsIn >= joined[1].packetsIn + 50;
  }, seconds(60))) << client.Transcript();
  for (const CGatewayStandIn::SCall& call : service.gateway.CallStates()) EXPECT_EQ(call.undecipherable, 0u);
  double tone = -200;
  EXPECT_TRUE(Eventually([&] {
    tone = client.HeardDb(1000, 1000);
    return tone > -50;
  }, seconds(60), std::chrono::milliseconds(100))) << tone << "\n" << client.Transcript();

  for (const char* cleaned : {"call msgCleanup 1", "call msgCleanup 0"}) {
    from = client.Count();
    client.Send("hangup 200");
    ASSERT_TRUE(client.Reply("hangup", from)) << client.Transcript();
    ASSERT_GE(client.WaitFor(cleaned, from), 0) << client.Transcript();
  }
  for (const CGatewayStandIn::SCall& call : service.gateway.CallStates()) {
    EXPECT_TRUE(call.endedByClient);
    EXPECT_EQ(call.clientEndCause, Calls::kEndNormal);
  }
  client.Send("logoff");
  EXPECT_GE(client.WaitFor("engine msgLOGGED_OFF"), 0) << client.Transcript();
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

TEST(TestClientCall, AConnectionTheServiceDropsIsLoggedOnAgain) {
  SService service(ETransport::kTcp);
  ASSERT_TRUE(service.started);
  CClientProcess client;
  ASSERT_TRUE(client.Start(service.ClientSwitches()));
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  client.Send("logon anna s3cret");
  ASSERT_GE(client.WaitFor("engine msgLOGGED_ON"), 0) << client.Transcript();
  const size_t from = client.Count();
  service.net.CloseTcpLinks();
  ASSERT_GE(client.WaitFor("engine msgLOGGED_OFF", from), 0) << client.Transcript();
  EXPECT_GE(client.WaitFor("engine msgLOGGED_ON", from), 0) << client.Transcript();
  const size_t loggingOff = client.Count();
  client.Send("logoff");
  EXPECT_GE(client.WaitFor("engine msgLOGGED_OFF", loggingOff), 0) << client.Transcript();
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

// Over UDP the service ends the session of a client that stopped
// acknowledging (its segmentation gave up on it), as it does when a TCP
// link closes; the client, finding the service gone, logs on again and is
// taken.
TEST(TestClientCall, AClientTheServiceGivesUpOnOverUdpIsLoggedOffAndLogsOnAgain) {
  SService service(ETransport::kUdp);
  ASSERT_TRUE(service.started);
  CClientProcess client;
  ASSERT_TRUE(client.Start(service.ClientSwitches()));
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  client.Send("logon anna s3cret");
  ASSERT_GE(client.WaitFor("engine msgLOGGED_ON"), 0) << client.Transcript();
  const size_t from = client.Count();
  // The client holds still: what the service sends it goes unacknowledged.
  ASSERT_EQ(::kill(client.Pid(), SIGSTOP), 0);
  ASSERT_TRUE(service.server.Service().PushContactStatus("anna", "bert", 1));
  const bool ended = Eventually([&] { return !service.server.Service().IsLoggedOn("anna"); }, seconds(60));
  ASSERT_EQ(::kill(client.Pid(), SIGCONT), 0);
  ASSERT_TRUE(ended) << "the service still holds the session of a client it gave up on";
  EXPECT_GE(client.WaitFor("engine msgLOGGED_ON", from, 120000), 0) << client.Transcript();
  EXPECT_TRUE(Eventually([&] { return service.server.Service().IsLoggedOn("anna"); }, seconds(30)));
  const size_t loggingOff = client.Count();
  client.Send("logoff");
  EXPECT_GE(client.WaitFor("engine msgLOGGED_OFF", loggingOff), 0) << client.Transcript();
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

// Over UDP a logon after a logoff logs on at once, like the first: nothing
// of the session just left holds the next connect back.
TEST(TestClientCall, ALogonAfterALogoffOverUdpLogsOnAtOnce) {
  SService service(ETransport::kUdp);
  ASSERT_TRUE(service.started);
  CClientProcess client;
  ASSERT_TRUE(client.Start(service.ClientSwitches()));
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  for (int logon = 1; logon <= 2; ++logon) {
    SCOPED_TRACE("logon " + std::to_string(logon));
    size_t from = client.Count();
    client.Send("logon anna s3cret");
    ASSERT_GE(client.WaitFor("engine msgLOGGED_ON", from, 30000), 0) << client.Transcript();
    from = client.Count();
    client.Send("logoff");
    ASSERT_GE(client.WaitFor("engine msgLOGGED_OFF", from), 0) << client.Transcript();
    ASSERT_TRUE(Eventually([&] { return !service.server.Service().IsLoggedOn("anna"); }, seconds(30)));
  }
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

// The gateway's scripted refusals end the call with the far side's cause.
TEST(TestClientCall, BusyAndUnansweredNumbersEndWithTheGatewaysCause) {
  const struct {
    const char* name;
    CGatewayStandIn::EOutcome outcome;
    uint32_t cause;
  } cases[] = {{"busy", CGatewayStandIn::EOutcome::kBusy, Calls::kEndBusy},
               {"no answer", CGatewayStandIn::EOutcome::kNoAnswer, Calls::kEndNoAnswer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SService service;
    ASSERT_TRUE(service.started);
    service.gateway.SetScript({c.outcome, 50, 300});
    CClientProcess client;
    ASSERT_NO_FATAL_FAILURE(LogOnAndDial(service, client));
    const int history = client.WaitFor("history ");
    ASSERT_GE(history, 0) << client.Transcript();
    EXPECT_NE(client.Line(history).find(" endCause=" + std::to_string(c.cause) + " location=2 "), std::string::npos)
        << client.Line(history);
    EXPECT_GE(client.WaitFor("call msgCallFailed"), 0) << client.Transcript();
    EXPECT_FALSE(service.LastCall().answered);
    EXPECT_EQ(client.Quit(), 0) << client.Transcript();
  }
}

// Another program of the user places the call: through the control
// interface's socket, with the script client of tools/controlclient (its
// own process, Python's socket module), it attaches, dials the gateway's
// number with CALL, follows CALL n STATUS through ringing and in progress,
// sends DTMF that the gateway hears, hangs up and finds the call in the
// history.
TEST(TestClientCall, AScriptPlacesAndFollowsACallThroughTheControlInterface) {
  SService service;
  ASSERT_TRUE(service.started);
  // Long enough ringing for the script to ask about it while it rings.
  CGatewayStandIn::SScript script;
  script.ringingMs = 3000;
  service.gateway.SetScript(script);
  CClientProcess client;
  std::vector<std::string> switches = service.ClientSwitches();
  switches.push_back("-control");
  ASSERT_TRUE(client.Start(switches));
  const int control = client.WaitFor("control ");
  ASSERT_GE(control, 0) << client.Transcript();
  const std::string socket = client.Line(control).substr(std::string("control ").size());
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  client.Send("logon anna s3cret");
  ASSERT_GE(client.WaitFor("engine msgLOGGED_ON"), 0) << client.Transcript();

  Platform::CTestTempFolder folder;
  CTestClientProcess program;
  std::string error;
  ASSERT_TRUE(program.Start(std::string(ZORV_SOURCE_DIR) + "/tools/controlclient/plovik-control",
                            {"--socket", socket, "--timeout", "30"}, folder.Path(), &error))
      << error;
  ASSERT_GE(program.WaitFor("1 VoipAPIAttach 0"), 0) << program.Transcript();
  // Each command goes with the next message id (the script's first was its
  // Discover); `line` is the answer, or with "0 " a notification.
  uint32_t nextId = 2;
  const auto expect = [&](const std::string& command, const std::string& line) {
    const size_t from = program.Count();
    const std::string prefix = line.rfind("0 ", 0) == 0 ? line : std::to_string(nextId) + " " + line;
    ++nextId;
    program.Send(command);
    return program.WaitFor(prefix, from) >= 0;
  };
  const size_t dialled = program.Count();
  program.Send(std::string("CALL ") + kNumber);
  ++nextId;
  const int routing = program.WaitFor("2 CALL ", dialled);
  ASSERT_GE(routing, 0) << program.Transcript();
  const std::string answer = program.Line(routing);
  const std::string id = answer.substr(7, answer.find(' ', 7) - 7);
  EXPECT_EQ(answer, "2 CALL " + id + " STATUS ROUTING");
  const std::string status = "0 CALL " + id + " STATUS ";

  ASSERT_GE(program.WaitFor(status + "RINGING", dialled), 0) << program.Transcript() << client.Transcript();
  EXPECT_TRUE(expect("GET CALL " + id + " STATUS", status + "RINGING")) << program.Transcript();
  ASSERT_GE(program.WaitFor(status + "INPROGRESS", dialled), 0) << program.Transcript() << client.Transcript();
  EXPECT_TRUE(expect("GET CALL " + id + " STATUS", status + "INPROGRESS")) << program.Transcript();
  EXPECT_TRUE(expect("GET CALL " + id + " TYPE", "0 CALL " + id + " TYPE OUTGOING_PSTN")) << program.Transcript();
  EXPECT_TRUE(service.LastCall().answered);
  EXPECT_EQ(service.LastCall().number, kNumber);

  // The digits reach the gateway, in the call's audio or as signalling.
  EXPECT_TRUE(expect("SET CALL " + id + " DTMF 159#", "SET CALL " + id + " DTMF 159#")) << program.Transcript();
  EXPECT_TRUE(Eventually([&] {
    const auto now = service.LastCall();
    return now.dtmfInBand + now.dtmfSignalled == "159#";
  }, seconds(60))) << "in band \"" << service.LastCall().dtmfInBand << "\", signalled \""
                   << service.LastCall().dtmfSignalled << "\"";

  // Hang up: SessionEnd with the normal cause, answered; then the history.
  const size_t ending = client.Count();
  EXPECT_TRUE(expect("SET CALL " + id + " STATUS FINISHED", status + "FINISHED")) << program.Transcript();
  ASSERT_TRUE(Eventually([&] { return service.LastCall().endResponseSent; }, seconds(30)));
  EXPECT_EQ(service.LastCall().clientEndCause, Calls::kEndNormal);
  ASSERT_GE(client.WaitFor("call msgAppendToHistory", ending), 0) << client.Transcript();
  EXPECT_TRUE(expect("GET CALL_HISTORY", "CALL_HISTORY 0")) << program.Transcript();
  EXPECT_TRUE(expect("GET CALL_HISTORY_CALLTYPE 0", "GET CALL_HISTORY_CALLTYPE PSTNOut")) << program.Transcript();

  client.Send("logoff");
  EXPECT_GE(client.WaitFor("engine msgLOGGED_OFF"), 0) << client.Transcript();
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

}  // namespace
}  // namespace Zorv::Tools
