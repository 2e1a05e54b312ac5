// The bandwidth test's frame and page offscreen against the stand-in server
// on loopback: Start runs the test to its rating, the WAN rows come with a
// WAN test over UDP, Close stops a running test first; a picture of the
// page after a test.
#include "ui/options/bandwidth/windows/BandwidthTestParentDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QProgressBar>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/bandwidth/BandwidthStandIn.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Options {
namespace {

using namespace Ui;
using namespace BandwidthPage;

// Over UDP when asked; its WAN test ends when the test says.
class CEnvironment final : public IBandwidthTestEnvironment {
 public:
  bool ConnectionIsUdp() override { return udp; }
  void CancelMainWindowWanTest() override {}
  WanTest::WanTestRef StartWanTest(WanTest::IWanTest* l) override {
    listener = l;
    return reinterpret_cast<WanTest::WanTestRef>(this);
  }
  void CancelWanTest(WanTest::WanTestRef) override { listener = nullptr; }
  int32_t WanTestDelay(WanTest::WanTestRef, int32_t) override { return 80; }
  int32_t WanTestLoss(WanTest::WanTestRef, int32_t) override { return 3; }
  bool udp = false;
  WanTest::IWanTest* listener = nullptr;  // guarded by the framework lock
};

class BandwidthTestWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    GetSkinManager().Load();
    RegisterControlPictures();  // as the program does at its start
    Ng::CFrameworkThreadPool::GetInstance().Init();
    Platform::SetRegistryFolder(folder_.Path());
    ASSERT_TRUE(tcp_.Init(Ng::FrameworkLock(), 0, 3, false, false));
    ASSERT_TRUE(timers_.Init());
    settings_.test.tcp = &tcp_;
    settings_.test.timers = &timers_;
  }
  void TearDown() override {
    tcp_.Shutdown();
    tcp_.WaitUntilStopped(30000);
    Platform::SetRegistryFolder("");
  }
  void StartServer(const Tools::SBandwidthStandInOptions& options) {
    std::string error;
    ASSERT_TRUE(server_.Start(TestPeers::PickLoopbackAddress(), 0, options, &error)) << error;
    settings_.server = server_.Address();
    settings_.port = server_.Port();
  }
  static void Click(CDialogWindow& dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  static std::string Text(CDialogWindow& dialog, int id) { return GetWindowTextOf(dialog.GetItem(id)); }
  static int Bar(CDialogWindow& dialog, int id) { return qobject_cast<QProgressBar*>(dialog.ItemWidget(id))->value(); }

  Platform::CTestTempFolder folder_;
  Ng::Connections::CAsyncTcp64 tcp_;
  Platform::CFakeClock deadlineClock_;
  Ng::TimersV2::_Private::TimersImplementation timers_{&deadlineClock_};
  Tools::CBandwidthStandIn server_;
  SBandwidthPageSettings settings_;
};

TEST_F(BandwidthTestWindow, StartRunsTheTestToItsRating) {
  Tools::SBandwidthStandInOptions options;
  options.qUpload = 0;          // any rate over loopback is above it
  options.qDownload = 1 << 30;  // no rate is
  StartServer(options);
  struct Case {
    const char* what;
    bool udp;
    int rating;
  };
  // Over TCP: 1 + 1 for the upload + 1 in place of the WAN test. Over UDP:
  // 1 + 1 + the delay of 80 below 100 (the loss of 3 is not below 2).
  for (const Case c : {Case{"over TCP", false, 3}, Case{"over UDP", true, 3}}) {
    SCOPED_TRACE(c.what);
    CEnvironment environment;
    environment.udp = c.udp;
    CBandwidthTestParentDlg frame(kNoWindow, environment, settings_);
    frame.SetTitle("Bandwidth Test");
    ASSERT_TRUE(frame.Create());
    frame.Show(true);
    UiTest::ProcessEvents();
    CBandwidthTestDlg& page = frame.Page();
    EXPECT_EQ(frame.GetText(), "Bandwidth Test");
    ASSERT_TRUE(UiTest::WaitFor([&] { return Text(page, kDelay) == "--"; }));
    EXPECT_EQ(Text(page, kUploadRate), "0 kbps");
    EXPECT_EQ(Text(page, kDelay), "--");
    EXPECT_FALSE(frame.ItemWidget(CBandwidthTestParentDlg::kAbort)->isEnabled());
    EXPECT_FALSE(page.ItemWidget(kWanBar)->isVisibleTo(page.Widget()));

    Click(frame, CBandwidthTestParentDlg::kStart);
    EXPECT_FALSE(frame.ItemWidget(CBandwidthTestParentDlg::kStart)->isEnabled());
    EXPECT_TRUE(frame.ItemWidget(CBandwidthTestParentDlg::kAbort)->isEnabled());
    if (c.udp) {
      ASSERT_TRUE(UiTest::WaitFor([&] {
        Ng::CFrameworkLock lock;
        return environment.listener != nullptr;
      }, 60000));
      Ng::CFrameworkLock lock;
      environment.listener->IWanTestProgress(0, 60);
      environment.listener->IWanTestSuccess(0, 1);
    }
    ASSERT_TRUE(UiTest::WaitFor([&] { return frame.ItemWidget(CBandwidthTestParentDlg::kStart)->isEnabled(); }, 60000));
    EXPECT_TRUE(page.IsFinished());
    // The last changes reach the page after the model has finished.
    ASSERT_TRUE(UiTest::WaitFor([&] { return page.ShownRating() != -1 && Bar(page, kDownloadBar) == 100; }));
    EXPECT_FALSE(frame.ItemWidget(CBandwidthTestParentDlg::kAbort)->isEnabled());
    EXPECT_EQ(page.ShownRating(), c.rating);
    EXPECT_EQ(Bar(page, kUploadBar), 100);
    EXPECT_EQ(Bar(page, kDownloadBar), 100);
    EXPECT_NE(Text(page, kUploadRate), "0 kbps");
    EXPECT_EQ(Text(page, kUploadRate).substr(Text(page, kUploadRate).size() - 5), " kbps");
    EXPECT_EQ(Text(page, kFailure), "");
    EXPECT_EQ(page.ItemWidget(kWanBar)->isVisibleTo(page.Widget()), c.udp);
    if (c.udp) {
      EXPECT_EQ(Text(page, kDelay), "80");
      EXPECT_EQ(Text(page, kLoss), "3%");
      EXPECT_EQ(Bar(page, kWanBar), 100);
      EXPECT_EQ(Text(page, kWanPercent), "100 %");
      UiTest::WritePng(frame.TopWidget(), "dialog-1036-bandwidth-test");
    }
    // The test has ended: Close ends the frame at once.
    Click(frame, kIdOk);
    EXPECT_EQ(frame.GetResult(), kIdOk);
  }
}

TEST_F(BandwidthTestWindow, AFailedTestShowsItsReasonAndCloseStopsARunningOne) {
  TestPeers::CRawTcpPeer refusing(false);
  {
    CEnvironment environment;
    settings_.server = "127.0.0.1";
    settings_.port = refusing.Port();
    CBandwidthTestParentDlg frame(kNoWindow, environment, settings_);
    ASSERT_TRUE(frame.Create());
    frame.Show(true);
    Click(frame, CBandwidthTestParentDlg::kStart);
    ASSERT_TRUE(UiTest::WaitFor([&] { return frame.Page().ShownRating() != -1; }, 60000));
    EXPECT_EQ(Text(frame.Page(), kFailure), Bandwidth::kReasonConnectFailed);
    EXPECT_EQ(frame.Page().ShownRating(), 2);
    // The frame takes the end on its next 250 ms look.
    ASSERT_TRUE(UiTest::WaitFor([&] { return frame.ItemWidget(CBandwidthTestParentDlg::kStart)->isEnabled(); }));
    UiTest::WritePng(frame.TopWidget(), "dialog-1036-bandwidth-test-failed");
  }

  Tools::SBandwidthStandInOptions options;
  options.fault = Tools::EBandwidthFault::kSilent;
  StartServer(options);
  CEnvironment environment;
  CBandwidthTestParentDlg frame(kNoWindow, environment, settings_);
  ASSERT_TRUE(frame.Create());
  frame.Show(true);
  Click(frame, CBandwidthTestParentDlg::kStart);
  EXPECT_TRUE(frame.Page().IsRunning());
  Click(frame, kIdOk);
  EXPECT_TRUE(frame.Page().IsStopped());
  ASSERT_TRUE(UiTest::WaitFor([&] { return frame.GetResult() == kIdOk; }, 10000));
}

}  // namespace
}  // namespace Zorv::Options
