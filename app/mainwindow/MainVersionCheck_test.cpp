// The main window's automatic version check against the update server over
// HTTPS on loopback: the request it makes, what each answer does to timer 55
// and the balloon, and the balloon's click.
#include "app/mainwindow/MainVersionCheck.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "app/MainTimers.h"
#include "app/WindowTimerTable.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"
#include "ui/skin/popups/BalloonHelp.h"
#include "update/UpdateTestSupport.h"

namespace Zorv::App {
namespace {

using Update::Testing::CFixedInstallation;
using Update::Testing::CUpdateServer;
using VersionChecker::CVersionChecker;

// The upper limit of a wait, 30 seconds; a condition met earlier ends the wait at once.
constexpr int kWaitMs = 30000;

// The main window as far as the check is concerned: its messages go to the check.
class CHostWindow final : public Ui::CWindow {
 public:
  CMainVersionCheck* check = nullptr;
  // Messages the check did not claim. It stays empty as long as OnMessage returns true for each
  // message of the cycle.
  std::vector<uint32_t> others;

 protected:
  intptr_t OnMessage(Ui::SAppMessage& message) override {
    if (check != nullptr && check->OnMessage(message)) return 1;
    others.push_back(message.message);
    return 0;
  }
};

// Gives each test its own server, checker and host window. The hooks read the fixture's fields
// when they are called, so a test can change noBalloon, hasTray or calls between two checks
// without building the check again; what the check asks of the window ends up in log.
class MainVersionCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ui::UiTest::Application();
    ASSERT_TRUE(server.Start(folder.Path() + "/www"));
    environment.installation.clientBaseUrl = server.BaseUrl();
    environment.installation.exeFolder = folder.Path() + "/install/";
    environment.installation.productName = "Plovik";
    checker.SetEnvironment(&environment);
    ASSERT_TRUE(window.Attach(new QWidget));

    SMainVersionCheckHooks hooks;
    hooks.loggedOnUser = [this] { return user; };
    hooks.hasSwitch = [this](const std::string& name) { return name == "noballoon" && noBalloon; };
    hooks.trayIconPoint = [this](Ui::SPoint& point) {
      // The point is filled in even without a tray icon; the returned value alone tells the check
      // whether to use it.
      point = Ui::SPoint{600, 500};
      return hasTray;
    };
    hooks.bringToFront = [this] { log.push_back("front"); };
    hooks.activeCalls = [this] { return calls; };
    hooks.messageBox = [this](const std::string& text) { log.push_back("box: " + text); };
    hooks.liveUpdate = [this](bool autoUpdate, int32_t reason) {
      log.push_back("live update " + std::to_string(autoUpdate) + " " + std::to_string(reason));
    };
    hooks.productName = [] { return std::string("Plovik"); };
    hooks.versionsUrl = [] { return std::string("http://versions.plovik.example"); };
    // recheckDelay is left unset, so the timer gets the brand's random delay, whose range the
    // first test measures.
    check = std::make_unique<CMainVersionCheck>(window.GetId(), timers, std::move(hooks), checker);
    window.check = check.get();
  }

  void TearDown() override {
    // The check's destructor cancels and destroys the balloon. The wait below then makes sure none
    // is left, as LiveCount covers all balloons and a leftover would spoil the next test's count.
    check.reset();
    Ui::UiTest::ProcessEvents();
    EXPECT_TRUE(Ui::UiTest::WaitFor([] { return Ui::CBalloonHelp::LiveCount() == 0; }, kWaitMs));
  }

  // One check of `reply` (nullptr: the page is missing), as timer 55 starts
  // it; waits for its answer to reach the window.
  void RunCheck(const char* reply) {
    if (reply != nullptr) {
      ASSERT_TRUE(server.Put("latestversion.aspx", reply));
    } else {
      Platform::DeleteFile(folder.Path() + "/www/latestversion.aspx");
    }
    {
      // Start takes the same lock again, so this works only because the framework lock can be
      // re-entered by its thread.
      Ng::CFrameworkLock lock;
      ASSERT_TRUE(check->Start());
    }
    EXPECT_TRUE(check->IsPending());
    // A cleared handle is not enough: Answered clears it before the window handles the message.
    // Only with the message queue empty as well have the timer and the balloon been dealt with.
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !check->IsPending() && Ui::PendingAppMessages() == 0; }, kWaitMs));
  }

  // The order of these members matters, as they are destroyed in reverse: the checker goes before
  // the environment it was pointed to, and the server before the folder it serves.
  Platform::CTestTempFolder folder;
  CUpdateServer server;
  CFixedInstallation environment;
  CVersionChecker checker;
  CMainTimers timers;
  CHostWindow window;
  std::unique_ptr<CMainVersionCheck> check;
  std::string user = "anna";
  bool noBalloon = false;
  bool hasTray = true;
  int calls = 0;
  // The hooks' calls as text, in the order they came.
  std::vector<std::string> log;
};

TEST_F(MainVersionCheckTest, EachAnswerSetsTheNextCheckOrShowsTheBalloon) {
  struct Case {
    const char* name;
    const char* reply;
    bool noBalloon;
    bool hasTray;
    bool recheck;  // timer 55 runs again with the random delay
    bool balloon;
  };
  // The first three rows end in a recheck, whether the page was empty, unusable or missing. In the
  // last two an update was found but may not be shown, so neither the timer nor the balloon is
  // expected.
  const Case cases[] = {
      {"no update", "", false, true, true, false},
      {"a web page instead of the list", "<html>\n", false, true, true, false},
      {"the page is missing", nullptr, false, true, true, false},
      {"a file to install", "new.bin=1.0 build 1\n", false, true, false, true},
      {"a file to install, switch noballoon", "new.bin=1.0 build 1\n", true, true, false, false},
      {"a file to install, no tray icon", "new.bin=1.0 build 1\n", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    noBalloon = c.noBalloon;
    hasTray = c.hasTray;
    RunCheck(c.reply);
    EXPECT_EQ(timers.IsRunning(WindowTimer::kVersionCheck), c.recheck);
    if (c.recheck) {
      // A missing interval reads as 0 and fails the lower bound. The accepted range is 3600000 ms
      // up to, but not including, 86400000 ms.
      const uint32_t delay = timers.Interval(WindowTimer::kVersionCheck).value_or(0);
      EXPECT_GE(delay, 3600u * 1000);
      EXPECT_LT(delay, 86400u * 1000);
    }
    EXPECT_EQ(check->Balloon() != Ui::kNoWindow, c.balloon);
    if (const Ui::WindowId balloon = check->Balloon(); balloon != Ui::kNoWindow) {
      // The next row must start without a balloon: a visible one would make OnOldVersion return
      // early and pass for that row's own.
      Ui::DestroyWindow(balloon);
      ASSERT_TRUE(Ui::UiTest::WaitFor([] { return Ui::CBalloonHelp::LiveCount() == 0; }, kWaitMs));
    }
    // A timer left running would satisfy the next row's recheck without an answer having set it.
    timers.Kill(WindowTimer::kVersionCheck);
    EXPECT_TRUE(window.others.empty());
  }
  // Each check asked as the automatic cycle for the logged-on user.
  const std::string requests = server.Requests();
  size_t count = 0;
  for (size_t at = requests.find("GET /latestversion.aspx?"); at != std::string::npos;
       at = requests.find("GET /latestversion.aspx?", at + 1)) {
    // Cuts out the one request line. If no line break follows, the length is still large enough
    // for substr to take the rest.
    const std::string line = requests.substr(at, requests.find('\n', at) - at);
    EXPECT_NE(line.find("&ir=1&username=anna"), std::string::npos) << line;
    ++count;
  }
  // Six rows must give six requests, so a row that sent none or asked twice fails here.
  EXPECT_EQ(count, std::size(cases));
}

TEST_F(MainVersionCheckTest, TheBalloonOpensOnceAndItsClickOpensTheLiveUpdateWithoutCalls) {
  RunCheck("new.bin=1.0 build 1\n");
  const Ui::WindowId id = check->Balloon();
  ASSERT_NE(id, Ui::kNoWindow);
  // The cast holds because balloon_ takes its id from CBalloonHelp::OpenBalloon alone.
  auto* balloon = static_cast<Ui::CBalloonHelp*>(Ui::CWindow::FromId(id));
  EXPECT_TRUE(balloon->IsVisible());
  // A visible balloon is not opened again (timer 10, another answer).
  check->OnOldVersion();
  EXPECT_EQ(check->Balloon(), id);
  EXPECT_EQ(Ui::CBalloonHelp::LiveCount(), 1);
  Ui::UiTest::WritePng(balloon->TopWidget(), "main-window-new-version-balloon");

  // The right button closes it and opens nothing.
  const Ui::SRect body = balloon->GetPlacement().body;
  QTest::mouseClick(balloon->Widget(), Qt::RightButton, {}, QPoint(body.left + 20, body.top + 14));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return check->Balloon() == Ui::kNoWindow; }, kWaitMs));
  // Handles whatever the click posted first, so that an empty log means no hook was called, not
  // that one is still to come.
  Ui::UiTest::ProcessEvents();
  EXPECT_TRUE(log.empty());

  // The left button, with a call and without one.
  struct Case {
    const char* name;
    int calls;
    std::vector<std::string> log;
  };
  // "front" leads both rows because the window is raised before the calls are counted. In "live
  // update 1 3" the 1 is autoUpdate as a number and the 3 is the reason passed for a balloon
  // click.
  const Case cases[] = {
      {"a call runs", 1,
       {"front", "box: Calls are in progress, please perform a manual LiveUpdate after you have finished your calls."}},
      {"no call", 0, {"front", "live update 1 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    calls = c.calls;
    // Opened directly, without a server answer, since these rows are about the click.
    check->OnOldVersion();
    ASSERT_NE(check->Balloon(), Ui::kNoWindow);
    auto* shown = static_cast<Ui::CBalloonHelp*>(Ui::CWindow::FromId(check->Balloon()));
    const Ui::SRect area = shown->GetPlacement().body;
    QTest::mouseClick(shown->Widget(), Qt::LeftButton, {}, QPoint(area.right - 10, area.top + 14));
    // The click only posts kBalloonClickedMessage, so the hooks run later from the message loop;
    // the test waits for the expected number of entries and then compares them.
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return log.size() == c.log.size(); }, kWaitMs));
    EXPECT_EQ(log, c.log);
    // The balloon must be gone before the next row, or OnOldVersion would keep the old one.
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return check->Balloon() == Ui::kNoWindow; }, kWaitMs));
  }
}

TEST_F(MainVersionCheckTest, ADisplayChangeShowsTheBalloonAgainLater) {
  // Without a balloon the call returns false and sets no timer.
  EXPECT_FALSE(check->OnDisplayChange());
  EXPECT_FALSE(timers.IsRunning(WindowTimer::kOldVersion));
  check->OnOldVersion();
  ASSERT_NE(check->Balloon(), Ui::kNoWindow);
  EXPECT_TRUE(check->OnDisplayChange());
  // The test goes as far as the timer's interval and the old balloon's end; it does not wait for
  // the timer to fire.
  EXPECT_EQ(timers.Interval(WindowTimer::kOldVersion), WindowTimer::kOldVersionMs);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return check->Balloon() == Ui::kNoWindow; }, kWaitMs));
}

}  // namespace
}  // namespace Zorv::App
