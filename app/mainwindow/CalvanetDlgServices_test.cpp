// The main window's background services against real peers on loopback:
// the WAN quality test (its server list from dnsmasq, its test server an
// echo of the test's) run by the window's timer after the logon, and the
// echo test call through the service's stand-in, whose echo user sends
// the caller's sound back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <atomic>
#include <thread>

#include "app/MainController.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainWindowTestSupport.h"
#include "net/dns/DnsTestSupport.h"
#include "net/dns/DnsWrapper.h"
#include "framework/trace/TraceTestSupport.h"
#include "support/testpeers/NetPeers.h"
#include "ui/views/calls/ChildDlgActiveCalls.h"
#include "vtp/wantest/WanTest.h"

namespace Zorv::App {
namespace {

// Sends every datagram back to where it came from, on a thread of its own.
class CUdpEcho {
 public:
  // On a free port of `address`.
  bool Start(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      return false;
    }
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~CUdpEcho() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  uint32_t Echoed() const { return echoed_; }

 private:
  void Run() {
    uint8_t bytes[2048];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = ::recvfrom(fd_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) continue;
      if (::sendto(fd_, bytes, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), length) == got) {
        ++echoed_;
      }
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> echoed_{0};
};

// The WAN test on: the main test server's text records (dnsmasq, the
// system's DNS server for the test) list one test server of WAN 7, the echo;
// a second name lists a server the test cannot read. The window's timers
// run on the test's clock.
class MainWindowRunningTheWanTest : public MainWindowOnTheService {
 protected:
  static constexpr int32_t kWan = 7;

  void SetUp() override {
    controllerClock = &clock;
    MainWindowOnTheService::SetUp();
  }
  void BeforeTheWindow() override {
    webConfig.wanTestingEnabled = true;
    ASSERT_TRUE(Ng::TimersV2::_Private::TimersImplementation::GetInstance().Init());
    // A text lookup goes over TCP first.
    ASSERT_NO_FATAL_FAILURE(dnsServices.Start(true));
    ASSERT_TRUE(echo.Start(echoAddress));
    const std::string server = "7-1.wt.zorv.test";
    const std::string dnsAddress = TestPeers::PickLoopbackAddress();
    ASSERT_TRUE(TestPeers::StartDnsmasq(dns, dnsFolder.Path(), dnsAddress,
                                        {"txt-record=wantest.zorv.test," + server,
                                         "txt-record=broken.zorv.test,seven-one.wt.zorv.test",
                                         "host-record=" + server + "," + echoAddress}))
        << dns.Output();
    Ng::Dns::DnsTest::UseSystemServer(dnsFolder, dnsAddress);
    Ng::Dns::DnsTest::WriteSystemSetting(Dns::kDnsSettingsKey, Dns::kPublicResolverValue, dnsAddress);
    UseServerList("wantest.zorv.test");
  }
  void TearDown() override {
    MainWindowOnTheService::TearDown();
    WanTest::CWanTest::GetInstance().SetSettings({});
    dnsServices.Stop();
  }

  void UseServerList(const std::string& name) {
    WanTest::SWanTestSettings wan;
    wan.mainName = name;
    wan.serverPort = echo.Port();
    WanTest::CWanTest::GetInstance().SetSettings(wan);
  }
  uintptr_t PendingTest() {
    Ng::CFrameworkLock lock;
    return window->Controller().PendingWanTest();
  }
  int32_t BestWan() {
    Ng::CFrameworkLock lock;
    return settings.GetCashedBestWanNumber();
  }
  // The window's WAN-test timer falls due: the test starts, and the window
  // forgets it once it has ended.
  void RunTheTimer() {
    Ng::LogTrace::Testing::CTraceCapture trace;
    clock.Advance(CMainController::kWanTestMs);
    window->RunDueTimers();
    EXPECT_NE(PendingTest(), 0u) << "the test did not start";
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return PendingTest() == 0; }, 30000));
    wanTrace = trace.All();
  }

  Platform::CFakeClock clock;
  std::string wanTrace;  // the trace of the last test run
  Platform::CTestTempFolder dnsFolder;
  Ng::Dns::DnsTest::CDnsTestServices dnsServices;
  TestPeers::CPeerProcess dns;
  std::string echoAddress = TestPeers::PickLoopbackAddress();
  CUdpEcho echo;
};

// Half a minute after the logon the window runs the WAN test: every packet
// of it reaches the test server and comes back, and the WAN found best is
// kept in the user's settings. A test that fails (a server list it cannot
// read) keeps what was found before.
TEST_F(MainWindowRunningTheWanTest, TheBestWanFoundIsKeptAndAFailedTestChangesNothing) {
  LogOn();
  ASSERT_TRUE(window->Controller().Timers().IsRunning(WindowTimer::kWanTest));
  EXPECT_NE(BestWan(), kWan);
  ASSERT_NO_FATAL_FAILURE(RunTheTimer());
  EXPECT_EQ(BestWan(), kWan) << wanTrace;
  // Every packet of the test reached the server its records name (on a
  // loaded machine the echo's thread may serve the last one after the test
  // has stopped waiting for it).
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return echo.Echoed() == WanTest::CWanTest::kPacketsPerServer; }, 30000))
      << echo.Echoed();
  const uint32_t echoed = echo.Echoed();

  UseServerList("broken.zorv.test");
  window->Controller().Timers().Set(WindowTimer::kWanTest, CMainController::kWanTestMs);
  ASSERT_NO_FATAL_FAILURE(RunTheTimer());
  EXPECT_EQ(BestWan(), kWan);
  EXPECT_EQ(echo.Echoed(), echoed);
}

// The echo user called from the dial field: the call goes to the service's
// echo, shows in the active-calls pane as "ECHO123" and stands first in the
// number history; what the microphone sends comes back to the speaker as it
// was sent, and the hang-up ends the echo's call.
class MainWindowCallingTheEcho : public MainWindowWithAPeer {
 protected:
  void SetUp() override {
    controllerClock = &clock;
    MainWindowWithAPeer::SetUp();
  }
  Platform::CFakeClock clock;
};

TEST_F(MainWindowCallingTheEcho, TheEchoTestCallSendsTheCallersSoundBack) {
  ASSERT_NO_FATAL_FAILURE(LogOnOverUdp());
  auto* dialField = qobject_cast<QComboBox*>(Ui::WidgetOf(window->GetItem(1096)));
  ASSERT_NE(dialField, nullptr);
  dialField->setEditText("echo123");
  ASSERT_TRUE(window->RunCommand(1029));

  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 1; }, 30000));
  const int id = rows.GetCallIdAt(0);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.List().FindRow(id)->line2 == "Connected"; }, 60000))
      << rows.List().FindRow(id)->line2;
  EXPECT_EQ(rows.List().FindRow(id)->title, "ECHO123");
  EXPECT_EQ(dialField->itemText(0).toStdString(), "ECHO123");
  const auto echoCalls = relay.EchoCalls();
  ASSERT_EQ(echoCalls.size(), 1u);
  EXPECT_EQ(echoCalls[0].caller, "anna");

  // A frame from the microphone, sent again while none has come back (the
  // echo learns the caller's address from the first that reaches it).
  Calls::Test::CFakeVoiceEngine* voice = lastVoiceEngine;
  ASSERT_NE(voice, nullptr);
  std::vector<uint8_t> frame(Calls::CCall::kFrameHeaderRoom + 160, 0);
  for (size_t i = Calls::CCall::kFrameHeaderRoom; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> spoken(frame.begin() + Calls::CCall::kFrameHeaderRoom, frame.end());
  std::vector<std::vector<uint8_t>> heard;
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] {
        std::vector<uint8_t> sent = frame;
        voice->FireFrame(sent.data(), static_cast<uint32_t>(sent.size()));
        Ng::CFrameworkLock lock;
        heard = voice->written;
        return !heard.empty();
      },
      30000))
      << "echoed " << relay.EchoCalls().at(0).echoed;
  EXPECT_EQ(heard.front(), spoken);
  EXPECT_GT(relay.EchoCalls().at(0).echoed, 0u);
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-echo-test-call");

  clock.Advance(CMainController::kCallButtonPauseMs);
  window->RunDueTimers();
  ASSERT_TRUE(window->RunCommand(1030));
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return relay.EchoCalls().at(0).ended; }, 30000));
}

}  // namespace
}  // namespace Zorv::App
