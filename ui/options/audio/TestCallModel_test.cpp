// The test-call page against the service's stand-ins (TCP on loopback) with
// the real engine, calls and voice engine: the refusals while logged off,
// while another call runs and when the call cannot start.
#include "ui/options/audio/TestCallModel.h"

#include <gtest/gtest.h>

#include "support/testpeers/TestPeers.h"
#include "tools/connserver/PeerCallRelay.h"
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
  std::vector<int> calls;
  std::vector<bool> priorities;
  bool high = false;
  int keyTones = 0, started = 0;
};

class TestCallOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.credentials.Set(&anna);
    std::string error;
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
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
  Views::Testing::CBusReceiver pageReceiver{[this](Engine::SNotification& n) {
    if (n.message == Rig::kCallMessage && page) page->OnCallMessage(n.wParam, n.lParam);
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

}  // namespace
}  // namespace Zorv::Options
