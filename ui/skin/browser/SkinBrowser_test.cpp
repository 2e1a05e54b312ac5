/*
 * Runs the banner control against a local Python web server, with fake timers in place of the
 * clock, and checks the page opener through a callback that records addresses. The fixture shows a
 * parent window, picks a loopback address and port and writes one banner page, but leaves the
 * server stopped so that a test can meet a refused connection first. A test then calls NavigateTo,
 * waits with Settle, and reads the visibility, the page text and the retry timer.
 */
#include "ui/skin/browser/SkinBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QWidget>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/browser/WebBrowser.h"
#include "ui/skin/popups/PopupsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Platform::CTestTempFolder;
using TestPeers::CPeerProcess;

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    // The timer source is shared by the whole class, so TearDown has to take it back before
    // timers_ is destroyed with the fixture.
    CSkinBrowser::SetTimerSource(&timers_);
    parent_ = std::make_unique<QWidget>();
    parent_->resize(400, 120);
    parentId_ = RegisterWindow(parent_.get(), "#32770");
    parent_->show();  // a child counts as visible only with its parent
    address_ = TestPeers::PickLoopbackAddress();
    port_ = TestPeers::FreeTcpPort(address_);
    ::mkdir((folder_.Path() + "/banner").c_str(), 0700);
    std::ofstream(folder_.Path() + "/banner/banner.aspx") << "<html><body><b>Call Spain for 1 cent</b></body></html>";
  }
  void TearDown() override { CSkinBrowser::SetTimerSource(nullptr); }
  bool StartServer() {
    return server_.Start(
               {TestPeers::FindProgram("python3"), "-m", "http.server", "--bind", address_, std::to_string(port_)},
               folder_.Path()) &&
           server_.WaitForTcp(address_, port_);
  }
  std::string Url(const std::string& path) { return "http://" + address_ + ":" + std::to_string(port_) + path; }
  // True means only that the load ended in time, whether it succeeded or failed; the visibility
  // and the retry timer tell which.
  bool Settle(CSkinBrowser& browser) {
    return UiTest::WaitFor([&] { return !browser.IsLoading(); }, 20000);
  }

  CFakeWindowTimers timers_;
  std::unique_ptr<QWidget> parent_;
  WindowId parentId_ = kNoWindow;
  CTestTempFolder folder_;
  std::string address_;
  uint16_t port_ = 0;
  // Declared after folder_ and therefore destroyed before it, so the server's object is gone
  // before the folder it serves from.
  CPeerProcess server_;
};

TEST_F(Browser, BannerShowsWhenThePageComesAndRetriesEveryThirtySeconds) {
  CSkinBrowser banner;
  ASSERT_TRUE(banner.Create(parentId_));
  banner.MoveWindow(SRect{10, 10, 390, 70});
  EXPECT_FALSE(banner.IsVisible());
  // The Python server drops the query when it maps an address to a file, so this still finds
  // banner.aspx.
  const std::string page = Url("/banner/banner.aspx?username=&language=&curcy=&balance=&condition=");

  // Refused: hidden, and tried again after 30 s.
  banner.NavigateTo(page);
  ASSERT_TRUE(Settle(banner));
  EXPECT_FALSE(banner.IsVisible());
  EXPECT_EQ(timers_.Interval(banner, CSkinBrowser::kRetryTimer), 30000u);

  // The server answers again: the next try shows the banner.
  ASSERT_TRUE(StartServer()) << server_.Output();
  // Firing the tick by hand replaces the 30 second wait. The timer must be gone as soon as the new
  // try starts, so that no second try runs into it.
  ASSERT_TRUE(timers_.Fire(banner, CSkinBrowser::kRetryTimer));
  EXPECT_FALSE(timers_.Runs(banner, CSkinBrowser::kRetryTimer));
  ASSERT_TRUE(Settle(banner));
  EXPECT_TRUE(banner.IsVisible());
  EXPECT_EQ(banner.GetPageText(), "Call Spain for 1 cent");
  EXPECT_FALSE(timers_.Runs(banner, CSkinBrowser::kRetryTimer));
  UiTest::WritePng(parent_.get(), "skin-browser-banner");

  // A missing page (404) hides it again.
  banner.NavigateTo(Url("/banner/none.aspx"));
  ASSERT_TRUE(Settle(banner));
  EXPECT_FALSE(banner.IsVisible());
  EXPECT_TRUE(timers_.Runs(banner, CSkinBrowser::kRetryTimer));
  // A new address stops the retry before it loads.
  banner.NavigateTo(page);
  EXPECT_FALSE(timers_.Runs(banner, CSkinBrowser::kRetryTimer));
  ASSERT_TRUE(Settle(banner));
  EXPECT_TRUE(banner.IsVisible());
}

TEST_F(Browser, OnlyWebAddressesLoad) {
  CSkinBrowser banner;
  ASSERT_TRUE(banner.Create(parentId_));
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/x", "not a url"}) {
    SCOPED_TRACE(address);
    banner.NavigateTo(address);
    // No events are processed after NavigateTo, so these addresses have to be turned down, and the
    // retry set, before the call returns.
    EXPECT_FALSE(banner.IsLoading());
    EXPECT_FALSE(banner.IsVisible());
    EXPECT_TRUE(timers_.Runs(banner, CSkinBrowser::kRetryTimer));
  }
}

TEST_F(Browser, SkinnedDialogsMakeItByClassName) {
  RegisterSkinBrowser();
  std::unique_ptr<ISkinControl> control = CreateSkinControl(kSkinBrowserClass, parentId_);
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->SkinWindow().HasWindow());
  EXPECT_EQ(control->SkinWindow().GetParentId(), parentId_);
}

TEST(WebBrowser, OpensWebPagesOrTheServicesSite) {
  std::vector<std::string> opened;
  CWebBrowser& browser = CWebBrowser::Instance();
  browser.SetOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  browser.SetWwwBaseUrl("http://www.plovik.example");
  browser.Open("https://www.plovik.example/rates");
  EXPECT_TRUE(browser.IsOpen());
  // Neither this text nor the file address below is a web page, so each adds the base address to
  // the list, which gives two equal entries after the first.
  browser.Open("rates please");
  browser.Open("file:///etc/passwd");
  browser.Close();
  EXPECT_FALSE(browser.IsOpen());
  browser.SetWwwBaseUrl("");
  browser.Open("javascript:alert(1)");  // and no site to fall back to
  EXPECT_FALSE(browser.IsOpen());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.plovik.example/rates", "http://www.plovik.example",
                                              "http://www.plovik.example"}));
  // The browser object outlives the test, and the callback refers to the local list, so it must be
  // removed here.
  browser.SetOpener(nullptr);
}

}  // namespace
}  // namespace Zorv::Ui
