// The demo service as a program: plovik-demoservice starts on a loopback
// address of its own and writes where it is and its accounts; headless
// clients (each a process of its own) log on to it with the demo accounts,
// the first calls the echo user and a telephone number and hears its tone
// come back, the second calls the first by user name and each hears the
// other; over VTP, through the service's proxy, a number's echo comes back
// too. Its contacts sit in their groups. SIGTERM ends the service with
// status 0 and nothing of it left listening. The info file's reader refuses
// what it does not know, and the client settings it writes open as the demo
// account for automatic logon.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/MainMessages.h"
#include "engine/brand/EngineSettings.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "tools/demoservice/DemoClientSettings.h"
#include "tools/demoservice/DemoService.h"
#include "net/web/WebTransfer.h"
#include "update/UpdateTestSupport.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Tools {
namespace {

using Platform::Eventually;
using std::chrono::seconds;
using Test::CClientProcess;

// A tone counts as heard above this level (dB of full scale over a second),
// 30 dB above another frequency: the test client's bursts at amplitude 0.3
// arrive at about -30 dB through a call; silence reads below -120 dB.
constexpr double kHeardDb = -40;
constexpr std::chrono::milliseconds kHearingPoll{100};

// plovik-demoservice in a folder of its own, its info read once it is ready.
struct SDemoProcess {
  SDemoProcess() {
    info.address = TestPeers::PickLoopbackAddress();
    const std::string infoFile = folder.Path() + "/demo.info";
    started = process.Start({ZORV_DEMOSERVICE_PROGRAM, "--address", info.address, "--info", infoFile, "--events"},
                            folder.Path());
    started = started && process.WaitForLine("ready", seconds(60));
    std::string text;
    started = started && Platform::ReadWholeFile(infoFile, text) && CDemoService::ParseInfo(text, info, &error);
  }

  Platform::CTestTempFolder folder;
  TestPeers::CPeerProcess process;
  CDemoService::SInfo info;
  std::string error;
  bool started = false;
};

// Over UDP, or over VTP through the demo's proxy when `vtp`.
void LogOn(const SDemoProcess& demo, CClientProcess& client, const std::string& user, const std::string& password,
           bool vtp = false) {
  const std::string vstun = "-vstun:" + demo.info.vstunAddress + ":" + std::to_string(demo.info.vstunPort);
  if (vtp) {
    ASSERT_TRUE(client.Start({"-vtp", "-vtpproxy:" + demo.info.vtpProxy, "-vtpca:" + demo.info.vtpCa, vstun}));
  } else {
    ASSERT_TRUE(client.Start(demo.info.address, demo.info.udpPort, {vstun}));
  }
  ASSERT_GE(client.WaitFor("ready"), 0) << client.Transcript();
  client.Send("logon " + user + " " + password);
  ASSERT_GE(client.WaitFor("engine msgLOGGED_ON"), 0) << client.Transcript();
}

// The listener hears `hz` well above another frequency.
void ExpectHears(CClientProcess& listener, int hz, const std::string& what) {
  double tone = -200, other = -200;
  EXPECT_TRUE(Eventually([&] {
    tone = listener.HeardDb(hz, 1000);
    other = listener.HeardDb(hz + 700, 1000);
    return tone > kHeardDb && other < tone - 30;
  }, seconds(60), kHearingPoll)) << what << ": " << tone << " against " << other << "\n"
                                 << listener.CallReport() << listener.Transcript();
}

// `destination` through `verb` ("call" for a user, "dial" for a number):
// connected, the caller's tone comes back, `dtmf` keys go in, hung up into
// the history.
void CallAndHearTheEcho(CClientProcess& client, const std::string& verb, const std::string& destination,
                        const std::string& dtmf = {}) {
  SCOPED_TRACE(verb + " " + destination);
  size_t from = client.Count();
  client.Send(verb + " " + destination);
  ASSERT_TRUE(client.Reply(verb, from)) << client.Transcript();
  ASSERT_GE(client.WaitFor("call msgConnected", from), 0) << client.Transcript();
  // Bursts: the call's noise cancelling would take a steady tone for noise.
  client.Send("tone 1000 0.3 200 800");
  ExpectHears(client, 1000, "the echo of " + destination);
  client.Send("tone 0");
  if (!dtmf.empty()) {
    from = client.Count();
    client.Send("dtmf " + dtmf);
    ASSERT_TRUE(client.Reply("dtmf", from)) << client.Transcript();
  }
  from = client.Count();
  client.Send("hangup 200");
  ASSERT_GE(client.WaitFor("history ", from), 0) << client.Transcript();
  ASSERT_GE(client.WaitFor("call msgCleanup", from), 0) << client.Transcript();
}

TEST(DemoService, ClientsLogOnAndCallTheEchoUserANumberAndEachOther) {
  SDemoProcess demo;
  ASSERT_TRUE(demo.started) << demo.error << demo.process.Output();
  CClientProcess first, second;
  ASSERT_NO_FATAL_FAILURE(LogOn(demo, first, demo.info.user, demo.info.password));
  ASSERT_NO_FATAL_FAILURE(CallAndHearTheEcho(first, "call", demo.info.echoUser));
  ASSERT_NO_FATAL_FAILURE(CallAndHearTheEcho(first, "dial", demo.info.number, "5#"));
  // The service told what its gateway saw of the call.
  const std::string& number = demo.info.number;
  for (const std::string& event : {"gateway answered " + number + " " + demo.info.user, "gateway media " + number,
                                   "gateway dtmf " + number + " 5#"}) {
    EXPECT_TRUE(demo.process.WaitForLine(event, seconds(10))) << event << "\n" << demo.process.Output();
  }
  EXPECT_TRUE(demo.process.WaitForOutput("gateway ended " + number + " by the client, cause ", seconds(10)))
      << demo.process.Output();

  // The second user calls the first by name; each hears the other, one
  // talking at a time (the far echo canceller learns nothing from silence).
  ASSERT_NO_FATAL_FAILURE(LogOn(demo, second, demo.info.secondUser, demo.info.secondPassword));
  size_t firstFrom = first.Count(), secondFrom = second.Count();
  second.Send("call " + demo.info.user);
  ASSERT_TRUE(second.Reply("call", secondFrom)) << second.Transcript();
  ASSERT_GE(first.WaitFor("call msgPresentInboundCall", firstFrom), 0) << first.Transcript();
  const size_t answered = first.Count();
  first.Send("answer");
  ASSERT_TRUE(first.Reply("answer", answered)) << first.Transcript();
  ASSERT_GE(second.WaitFor("call msgConnected", secondFrom), 0) << second.Transcript() << first.Transcript();
  second.Send("tone 1000 0.3 200 800");
  ExpectHears(first, 1000, "the caller");
  second.Send("tone 0");
  first.Send("tone 1500 0.3 200 800");
  ExpectHears(second, 1500, "the callee");
  first.Send("tone 0");
  firstFrom = first.Count();
  secondFrom = second.Count();
  first.Send("hangup 200");
  EXPECT_GE(first.WaitFor("history ", firstFrom), 0) << first.Transcript();
  EXPECT_GE(second.WaitFor("history ", secondFrom), 0) << second.Transcript();
  EXPECT_EQ(first.Quit(), 0) << first.Transcript();
  EXPECT_EQ(second.Quit(), 0) << second.Transcript();
}

TEST(DemoService, OverVtpAClientLogsOnAndHearsTheEchoOfANumber) {
  SDemoProcess demo;
  ASSERT_TRUE(demo.started) << demo.error << demo.process.Output();
  if (demo.info.vtpProxy.empty()) GTEST_SKIP() << "no VTP proxy here: " << demo.process.Output();
  CClientProcess client;
  ASSERT_NO_FATAL_FAILURE(LogOn(demo, client, demo.info.user, demo.info.password, true));
  ASSERT_NO_FATAL_FAILURE(CallAndHearTheEcho(client, "dial", demo.info.number));
  EXPECT_EQ(client.Quit(), 0) << client.Transcript();
}

// Nothing of the service listens once it has ended: its ports can be bound again.
bool PortFree(const std::string& address, uint16_t port, int type) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return bound;
}

// Each contact sits in the group its name says: the users in "Friends",
// the telephone number in "Telephones" (a group set holds bit n for group n).
// The client shows the service's balance negated, in hundred-thousandths:
// each demo account starts with ten in credit, not in debt.
TEST(DemoService, EachAccountStartsWithTenInCredit) {
  for (const ConnServer::SServiceAccount& account : CDemoService::Accounts("a", "b")) {
    EXPECT_EQ(App::CreditAmountText(-account.balance), "10.00") << account.userName;
  }
}

TEST(DemoService, ContactsAreInTheirGroups) {
  const std::vector<ConnServer::SServiceAccount> accounts = CDemoService::Accounts("a", "b");
  ASSERT_EQ(accounts.size(), 2u);
  auto groupOf = [](const ConnServer::SServiceAccount& account, const std::string& contact) {
    std::string names;
    for (const ConnServer::SServiceContact& c : account.contacts) {
      if (c.userName != contact) continue;
      for (const ConnServer::SServiceGroup& g : account.groups) {
        if (ConnServer::InGroup(c.group, g.number)) names += (names.empty() ? "" : ",") + g.name;
      }
    }
    return names;
  };
  EXPECT_EQ(groupOf(accounts[0], CDemoService::kSecondUser), "Friends");
  EXPECT_EQ(groupOf(accounts[0], CDemoService::kEchoUser), "Friends");
  EXPECT_EQ(groupOf(accounts[0], CDemoService::kNumber), "Telephones");
  EXPECT_EQ(groupOf(accounts[1], CDemoService::kUser), "Friends");
}

TEST(DemoService, EndsWithStatusZeroOnSigtermAndSigint) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    SDemoProcess demo;
    ASSERT_TRUE(demo.started) << demo.error << demo.process.Output();
    EXPECT_FALSE(PortFree(demo.info.address, demo.info.udpPort, SOCK_DGRAM));
    EXPECT_FALSE(PortFree(demo.info.address, demo.info.bandwidthPort, SOCK_STREAM));
    demo.process.Signal(signal);
    ASSERT_TRUE(demo.process.WaitForExit(seconds(30))) << demo.process.Output();
    EXPECT_EQ(demo.process.ExitStatus(), 0) << demo.process.Output();
    EXPECT_TRUE(PortFree(demo.info.address, demo.info.udpPort, SOCK_DGRAM));
    EXPECT_TRUE(PortFree(demo.info.address, demo.info.tcpPort, SOCK_STREAM));
    EXPECT_TRUE(PortFree(demo.info.address, demo.info.vstunPort, SOCK_DGRAM));
    EXPECT_TRUE(PortFree(demo.info.address, demo.info.bandwidthPort, SOCK_STREAM));
    if (!demo.info.vtpProxy.empty()) {
      EXPECT_TRUE(PortFree(demo.info.vtpProxy, 443, SOCK_STREAM));
    }
  }
}

// The client site as the version check sees it: one new file offered, its
// download served, and once it is in the program's folder nothing more.
TEST(DemoService, TheClientSiteOffersItsUpdateToTheVersionCheckUntilItIsInstalled) {
  SDemoProcess demo;
  ASSERT_TRUE(demo.started) << demo.error << demo.process.Output();
  ASSERT_FALSE(demo.info.clientSite.empty()) << demo.process.Output();
  Ng::Web::SWebSettings settings;
  settings.caFile = demo.info.clientSiteCa;
  Ng::Web::Testing::CWebSettingsScope scope(settings);
  Platform::CTestTempFolder install;
  Update::Testing::CFixedInstallation environment;
  environment.installation.clientBaseUrl = "https://" + demo.info.clientSite;
  environment.installation.exeFolder = install.Path() + "/";
  environment.installation.productName = "Plovik";
  VersionChecker::CVersionChecker checker;
  checker.SetEnvironment(&environment);
  const auto ask = [&checker](bool check) {
    Update::Testing::CCheckRecorder recorder;
    VersionChecker::CVersionCheckRequest* request = nullptr;
    {
      Ng::CFrameworkLock lock;
      const bool started = check ? checker.Check(VersionChecker::vcirManualCalled, "demo", &recorder, nullptr, request)
                                 : checker.GetFiles(VersionChecker::vcirManualCalled, "demo", &recorder, nullptr, request);
      EXPECT_TRUE(started);
    }
    EXPECT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.Faults(), "");
    // The web thread has left the checker once it gives the lock up.
    Ng::CFrameworkLock lock;
    EXPECT_EQ(checker.Count(), 0u);
    return recorder.Calls();
  };
  EXPECT_EQ(ask(true), std::vector<std::string>{"UpdateAvailable"});
  const std::string name = CDemoService::kUpdateFile;
  EXPECT_EQ(ask(false), (std::vector<std::string>{"Directory:demo-update", "File:" + name + " - > new file", "Done"}));

  // The download, as the live update fetches it.
  struct SBody final : Ng::Web::ITransferSink {
    bool OnAnswer(uint32_t code, int64_t) override {
      status = code;
      return true;
    }
    bool OnBody(const char* data, size_t size) override {
      text.append(data, size);
      return true;
    }
    uint32_t status = 0;
    std::string text;
  } body;
  Ng::Web::CWebTransfer transfer;
  std::atomic<bool> cancelled{false};
  const auto result = transfer.Run(environment.installation.clientBaseUrl + "/" + CDemoService::kUpdateFolder + "/" +
                                       name, "test", Ng::Web::GetWebSettings(), body, cancelled);
  ASSERT_EQ(result.outcome, Ng::Web::STransferResult::EOutcome::Complete) << result.errorText;
  EXPECT_EQ(body.status, 200u);
  EXPECT_NE(body.text.find("live update"), std::string::npos) << body.text;
  ASSERT_TRUE(Platform::WriteFileAtomically(install.Path() + "/" + name, body.text));
  EXPECT_EQ(ask(true), std::vector<std::string>{"NoUpdateAvailable"});
}

TEST(DemoService, ServesOnLoopbackOnly) {
  for (const char* address : {"192.0.2.1", "0.0.0.0", "localhost", ""}) {
    SCOPED_TRACE(address);
    CDemoService service;
    std::string error;
    EXPECT_FALSE(service.Start({.address = address}, &error));
    EXPECT_NE(error.find("no loopback address"), std::string::npos) << error;
  }
}

TEST(DemoService, InfoReadsBackAndRefusesWhatItDoesNotKnow) {
  CDemoService::SInfo info;
  info.address = "127.0.0.1";
  info.udpPort = 40000;
  info.tcpPort = 40001;
  info.vstunAddress = "127.0.0.1";
  info.vstunPort = 20000;
  info.user = "demo";
  info.password = "pa=ss";
  info.echoUser = "echo123";
  info.vtpProxy = "127.0.0.1";
  info.vtpCa = "/tmp/ca.pem";
  info.bandwidthPort = 40002;
  info.clientSite = "127.0.0.1:40003";
  info.clientSiteCa = "/tmp/site-ca.pem";
  CDemoService::SInfo read;
  std::string error;
  ASSERT_TRUE(CDemoService::ParseInfo(CDemoService::FormatInfo(info), read, &error)) << error;
  EXPECT_EQ(CDemoService::FormatInfo(read), CDemoService::FormatInfo(info));
  EXPECT_EQ(read.password, "pa=ss");

  const struct {
    const char* name;
    const char* text;
  } refused[] = {{"unknown name", "colour=blue\n"},
                 {"no equals sign", "address\n"},
                 {"port out of range", "udp_port=65536\n"},
                 {"port not a number", "tcp_port=12ab\n"},
                 {"empty port", "vstun_port=\n"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CDemoService::ParseInfo(c.text, read, &error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

TEST(DemoService, ClientSettingsRememberTheDemoAccountForAutomaticLogon) {
  Platform::CTestTempFolder home;
  Platform::SetRegistryFolder(home.Path());
  CDemoService::SInfo info;
  info.address = "127.0.0.1";
  info.udpPort = 40000;
  info.tcpPort = 40001;
  info.vstunAddress = "127.0.0.1";
  info.vstunPort = 26000;
  info.bandwidthPort = 26100;
  info.clientSite = "127.0.0.1:26200";
  info.clientSiteCa = "/tmp/site/ca.pem";
  info.user = "demo";
  info.password = "k7Hq2mPx9Ttz";
  EXPECT_EQ(ConfiguredService(), "");
  std::string error;
  ASSERT_TRUE(WriteDemoClientSettings(info, &error)) << error;
  // As the engine reads the service.
  EXPECT_EQ(ConfiguredService(), "127.0.0.1");
  EXPECT_EQ(Engine::ReadEngineInt(Engine::kConnectionServerUdpPortValue, 0), 40000);
  EXPECT_EQ(Engine::ReadEngineInt(Engine::kConnectionServerTcpPortValue, 0), 40001);
  EXPECT_EQ(Engine::ReadEngineText(Engine::kVStunServerAddressValue, ""), "127.0.0.1");
  EXPECT_EQ(Engine::ReadEngineInt(Engine::kVStunServerPortValue, 0), 26000);
  EXPECT_EQ(Engine::ReadEngineText(Engine::kBandwidthTestServerValue, ""), "127.0.0.1");
  EXPECT_EQ(Engine::ReadEngineInt(Engine::kBandwidthTestPortValue, 0), 26100);
  EXPECT_EQ(Engine::ReadEngineText(Engine::kClientSiteAddressValue, ""), "127.0.0.1:26200");
  EXPECT_EQ(Engine::ReadEngineText(Engine::kWebCaFileValue, ""), "/tmp/site/ca.pem");
  Views::CLoginCredentials credentials;  // as the client reads them at its start
  EXPECT_EQ(credentials.GetUsername(), "demo");
  EXPECT_EQ(credentials.GetPassword(), "k7Hq2mPx9Ttz");
  EXPECT_TRUE(credentials.GetAutoLogon());
  Platform::SetRegistryFolder("");
}

}  // namespace
}  // namespace Zorv::Tools
