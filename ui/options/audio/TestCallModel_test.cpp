// The test-call page against the service's stand-ins on loopback with the
// real engine, calls and voice engine: the refusals while logged off, while
// another call runs and when the call cannot start (over TCP); and over UDP,
// with the NAT detection asking the V-Stun stand-in, the test call to the
// service's echo user, which sends the user's voice back.
#include "ui/options/audio/TestCallModel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "audio/VoiceEngineTestSupport.h"
#include "calls/CallStates.h"
#include "support/testpeers/TestPeers.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/vstun/VStunStandIn.h"
#include "ui/views/model/ViewsServiceTestSupport.h"

namespace Zorv::Options {
namespace {

using Rig = Views::Testing::CViewsServiceRig;
using namespace TestCall;

struct SAnna final : Engine::ILoginCredentials {
  std::string GetUsername() override { return "anna"; }
  std::string GetPassword() override { return "s3cret"; }
};

struct STestCallView final : ITestCallView {
  void SetStatus(const std::string& text) override {
    if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
  }
  void ShowStatus(bool show) override { shown = show; }
  void EnableButton(bool enable) override { enabled = enable; }
  void SetButtonText(const std::string& text) override { button = text; }
  void MessageBox(const std::string& text) override { boxes.push_back(text); }
  std::vector<std::string> statuses, boxes;
  bool shown = false, enabled = true;
  std::string button = "Make a free test call";
};

struct SHost final : ITestCallHost {
  std::vector<int> ActiveCalls() override { return calls; }
  bool IsHighPriority() override { return high; }
  void SetHighPriority(bool on) override {
    high = on;
    priorities.push_back(on);
  }
  void PlayKeyTone() override { ++keyTones; }
  void CountTestCallStarted() override { ++started; }
  void PlayRingback(bool on) override { ringbacks.push_back(on); }
  std::vector<int> calls;
  std::vector<bool> priorities, ringbacks;
  bool high = false;
  int keyTones = 0, started = 0;
};

class TestCallOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.credentials.Set(&anna);
    std::string error;
    ASSERT_NO_FATAL_FAILURE(BeforeStart());
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    ASSERT_NO_FATAL_FAILURE(AfterStart());
    ASSERT_TRUE(relay.Start(TestPeers::PickLoopbackAddress(), &error)) << error;
    relay.Attach(rig.service.Sessions());
    pageId = rig.bus.Register(&pageReceiver);
  }
  void TearDown() override {
    page.reset();
    rig.bus.Unregister(pageId);
    rig.Stop();
    rig.credentials.Set(nullptr);
    relay.Stop();
  }
  virtual void BeforeStart() {}
  virtual void AfterStart() {}
  void LogOn() {
    rig.kernel.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
  }

  Rig rig;
  SAnna anna;
  ConnServer::CPeerCallRelay relay;
  Views::Testing::CBusReceiver mainWindow{[](Engine::SNotification&) {}};
  STestCallView view;
  SHost host;
  std::unique_ptr<CTestCallModel> page;
  std::vector<uint32_t> codes;  // the call's UI codes the page had
  Views::Testing::CBusReceiver pageReceiver{[this](Engine::SNotification& n) {
    if (n.message != Rig::kCallMessage || !page) return;
    codes.push_back(static_cast<uint32_t>(n.wParam));
    page->OnCallMessage(n.wParam, n.lParam);
  }};
  Engine::WindowId pageId = Engine::kNoWindow;
  void Make() { page = std::make_unique<CTestCallModel>(view, host, rig.kernel, rig.env, pageId, Rig::kCallMessage); }
};

// Logged off: a message box and nothing else. Logged on, a call the engine
// cannot start (this service gives the client no NAT result, so no call to
// a user starts) says why with the call's own end cause and leaves the page
// idle with its button.
TEST_F(TestCallOnTheService, ARefusedStartSaysWhyAndLeavesThePageIdle) {
  Make();
  page->OnButton();
  EXPECT_EQ(view.boxes, std::vector<std::string>{"The client is not logged on"});
  EXPECT_TRUE(view.enabled);
  EXPECT_FALSE(page->IsRunning());
  EXPECT_TRUE(view.statuses.empty());

  ASSERT_NO_FATAL_FAILURE(LogOn());
  page->OnButton();
  EXPECT_EQ(view.statuses, (std::vector<std::string>{
                               "Starting...",
                               "Unable to start the call.\r\nError: The call was ended due to a system error"}));
  EXPECT_TRUE(view.shown);
  EXPECT_TRUE(view.enabled);
  EXPECT_FALSE(page->IsRunning());
  EXPECT_EQ(page->CallId(), -1);
  EXPECT_EQ(host.keyTones, 0);
  EXPECT_EQ(host.started, 0);
  EXPECT_EQ(view.boxes.size(), 1u) << "only the logged-off case has a box";
}

// Another call in the main window's list: the test call does not start
// and the page says why.
TEST_F(TestCallOnTheService, AnotherCallKeepsTheTestCallFromStarting) {
  Make();
  ASSERT_NO_FATAL_FAILURE(LogOn());
  const int other = rig.Dial(Rig::kNumber);
  ASSERT_NE(other, -1);
  ASSERT_TRUE(rig.Until([&] { return rig.Connected(other); }));
  host.calls = {other};
  page->OnButton();
  EXPECT_EQ(view.statuses.back(), "Other call in progress");
  EXPECT_TRUE(view.enabled);
  EXPECT_FALSE(page->IsRunning());
  rig.kernel.EndCall(other, "", 1, 0);
}

// The service over UDP, as the program reaches it: the engine's NAT
// detection asks the V-Stun stand-in (an open NAT), so calls to users start.
class TestCallToTheEchoUser : public TestCallOnTheService {
 protected:
  void BeforeStart() override {
    std::mt19937 random(std::random_device{}());
    std::string error;
    const std::string address = TestPeers::PickLoopbackAddress();
    for (int attempt = 0; attempt < 20 && vstunPort == 0; ++attempt) {
      const auto base = static_cast<uint16_t>(20000 + random() % 40000);
      if (vstun.Start(address, base, Tools::SNatModel{}, &error)) vstunPort = base;
    }
    ASSERT_NE(vstunPort, 0) << error;
    vstunAddress = address;
    rig.overUdp = true;
  }
  void AfterStart() override { ASSERT_TRUE(rig.Stack().NameVStun(vstunAddress, vstunPort)); }
  void TearDown() override {
    TestCallOnTheService::TearDown();
    vstun.Stop();
  }

  // Logs on over UDP; the NAT detection runs on its own clock, stepped while
  // the network is settled, until it has found the NAT. The NAT's result is
  // what lets calls to users start.
  void LogOnOverUdp() {
    rig.kernel.Logon();
    ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::CHECKING_INTERNET; })) << "state " << rig.State();
    rig.kernel.IInternetTestOk(nullptr, 0);
    rig.kernel.IWebConfigFailed();
    auto& stack = rig.Stack();
    for (int step = 0; step < 600 && stack.DetectionRunning(); ++step) {
      // Once logged on the server's datagrams count too.
      ASSERT_TRUE(rig.Until([&] {
        return !stack.DetectionRunning() || rig.LoggedOn() ||
               (stack.Sent() == vstun.Received() && vstun.Received() == vstun.Handled() &&
                vstun.Sent() == stack.Handled());
      }));
      if (!stack.DetectionRunning()) break;
      stack.Advance(100);
    }
    ASSERT_TRUE(rig.Until([&] { return rig.LoggedOn(); }, std::chrono::seconds(60))) << "state " << rig.State();
    ASSERT_TRUE(rig.kernel.IsNatDetectionSucceeded());
  }

  // The power of the user's tone (the rig's microphone: 440 Hz) and of
  // another frequency in the speaker's last 400 ms.
  std::pair<double, double> Heard() {
    const std::vector<float> air = rig.sound.Air("spk", nullptr, 48 * 400);
    if (air.size() < 48 * 400) return {-200, -200};
    return {Audio::Testing::TonePowerDb(air, 0, air.size(), 440, 48000),
            Audio::Testing::TonePowerDb(air, 0, air.size(), 1000, 48000)};
  }

  Tools::CVStunStandIn vstun;
  std::string vstunAddress;
  uint16_t vstunPort = 0;
};

// The button starts a call to the echo user: "Starting...", the call set
// up, "Connected" and the button to stop it; the echo sends the user's
// voice back to the speaker. The button again ends the call and the page
// is idle with its first button once the call is cleaned up.
TEST_F(TestCallToTheEchoUser, TheTestCallReachesTheEchoUserAndTheVoiceComesBack) {
  Make();
  ASSERT_NO_FATAL_FAILURE(LogOnOverUdp());
  page->OnButton();
  ASSERT_TRUE(page->IsRunning()) << (view.statuses.empty() ? "" : view.statuses.back());
  const int id = page->CallId();
  ASSERT_GE(id, 0);
  EXPECT_FALSE(view.enabled) << "the button is grey while the call is set up";
  EXPECT_EQ(host.keyTones, 1);
  EXPECT_EQ(host.started, 1);

  ASSERT_TRUE(rig.Until([&] { return page->IsConnected(); })) << ::testing::PrintToString(view.statuses);
  EXPECT_EQ(view.statuses.front(), "Starting...");
  EXPECT_EQ(view.statuses.back(), "Connected");
  EXPECT_EQ(view.button, "Stop test call");
  EXPECT_TRUE(view.enabled);
  EXPECT_TRUE(view.shown);
  EXPECT_TRUE(rig.Connected(id));
  ASSERT_EQ(relay.EchoCalls().size(), 1u);
  EXPECT_EQ(relay.EchoCalls()[0].caller, "anna");
  EXPECT_TRUE(host.high) << "a running test call raises the program's priority";

  // The user's tone (-10 dB at the microphone) comes back from the echo,
  // well above another frequency.
  std::pair<double, double> heard;
  EXPECT_TRUE(rig.Until([&] {
    heard = Heard();
    return relay.EchoCalls()[0].echoed > 50 && heard.first > -30 && heard.second < heard.first - 20;
  })) << "440 Hz " << heard.first << " dB, 1000 Hz " << heard.second << " dB, echoed "
       << relay.EchoCalls()[0].echoed;

  page->OnButton();
  EXPECT_FALSE(view.enabled) << "the clean-up gives the button back";
  ASSERT_TRUE(rig.Until([&] { return !page->IsRunning(); }));
  EXPECT_EQ(view.statuses.back(), "Call ended");
  EXPECT_EQ(view.button, "Make a free test call");
  EXPECT_TRUE(view.enabled);
  EXPECT_FALSE(page->IsConnected());
  EXPECT_EQ(page->CallId(), -1);
  EXPECT_FALSE(host.high);
  EXPECT_EQ(rig.CallState(id), Engine::kCallNull) << "the page removed the call";
  EXPECT_TRUE(rig.Until([&] { return relay.EchoCalls()[0].ended; }));
  for (uint32_t code : {Calls::msgAddCallToUI, Calls::msgConnected, Calls::msgCleanup}) {
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << Calls::CallUIMessageToString(code);
  }
  EXPECT_TRUE(rig.LoggedOn());
}

}  // namespace
}  // namespace Zorv::Options
