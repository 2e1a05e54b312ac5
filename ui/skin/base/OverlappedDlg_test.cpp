/*
 * Drives the logon dialogs against a main window that only records calls, with the profile kept in
 * a temporary folder. The fixture sets the registry folder and key, then installs the probe, and
 * takes the probe and folder away again, so each test starts without saved sizes. The tests write
 * sizes to the profile and compare the recorded calls, whole or by the last one; the final test
 * covers the dialog list that all overlapped dialogs share.
 */
#include "ui/skin/base/OverlappedDlg.h"

#include <gtest/gtest.h>

#include "framework/lock/FrameworkLock.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/base/MainWindow.h"
#include "ui/skin/base/SkinBaseTestSupport.h"

namespace Zorv::Ui {
namespace {

// The main window as the overlapped dialogs see it: it records what they ask.
class CMainWindowProbe final : public IMainWindow {
 public:
  // The fixture builds this member before SetUp runs, so the probe sees to the application itself
  // before it makes the popup.
  CMainWindowProbe() {
    UiTest::Application();
    EXPECT_TRUE(host.CreatePopup(SRect::FromSize(0, 0, 400, 300), kPopupFrameless, kNoWindow));
  }
  WindowId GetWindowId() override { return host.GetId(); }
  // Uses the real profile lookup, so the values a test writes decide the sizes that Show and Hide
  // ask for.
  bool GetWindowPosSize(const std::string& name, SSize& size) override { return ReadWindowPosSize(name, size); }
  void SetResizable(bool resizable) override {
    calls.push_back(resizable ? "resizable" : "fixed");
    // Sampled inside the call, because Show has released the lock by the time it returns. Show and
    // Hide both call SetResizable, so this one place covers them both.
    lockHeld.push_back(Ng::FrameworkLock().IsHeldByCurrentThread());
  }
  void ShowMenu(bool show) override { calls.push_back(show ? "menu" : "no menu"); }
  void ShowStatusBar(bool show) override { calls.push_back(show ? "status" : "no status"); }
  void HideBanner() override { calls.push_back("no banner"); }
  void SetWindowSize(int cx, int cy) override {
    calls.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy));
  }
  void ShowTab(int tab) override { calls.push_back("tab " + std::to_string(tab)); }
  void ReActivateSkin(bool, uint8_t) override {}
  void RetranslateAll() override {}
  void OpenChatWindow(const std::string&, bool) override {}
  void ShowNextUnreadMessage() override {}

  // A real window, needed as the parent of the dialogs; the recorded sizes are not applied to it.
  CWindow host;
  std::vector<std::string> calls;
  std::vector<bool> lockHeld;
};

class OverlappedDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    // A failure here skips the test body, so no test writes its sizes without a folder to hold
    // them.
    ASSERT_FALSE(folder_.Path().empty());
    Platform::SetRegistryFolder(folder_.Path());
    Ng::SetAppRegistryKey("Company", "Product");
    SetMainWindow(&main_);
  }
  void TearDown() override {
    // The probe is a member and dies after TearDown, so the global pointer to it has to go first.
    SetMainWindow(nullptr);
    Platform::SetRegistryFolder("");
  }
  Platform::CTestTempFolder folder_;
  CMainWindowProbe main_;
  // The logon page's size, 100 x 80 units: 175 x 130 pixels in the dialog font.
  SDialogTemplate page_ = UiTest::MakeTemplate(61101, SRect::FromSize(0, 0, 100, 80), kDialogChild, {});
};

// The least a page needs: DrawClient is pure in the window base.
class CLogonPage final : public COverlappedDlg {
 public:
  void DrawClient(CPainter& dc) override { dc.FillSolidRect(GetClientRect(), Rgb(255, 255, 255)); }
};

TEST_F(OverlappedDlgTest, ShowLaysTheDialogOverTheMainWindowAndHideGivesItBack) {
  CLogonPage logon;
  CLogonPage progress;
  logon.UseTemplate(&page_);
  progress.UseTemplate(&page_);
  ASSERT_TRUE(logon.Create(0, main_.host.GetId()));
  ASSERT_TRUE(progress.Create(0, main_.host.GetId()));
  main_.host.Show(true);
  // Shown first so that logon.Show has a visible dialog to hide; its own calls are then cleared
  // from the record.
  progress.Show();
  main_.calls.clear();
  main_.lockHeld.clear();

  logon.Show();
  // "tab 0" comes from HideOthers, which runs before the size is chosen.
  EXPECT_EQ(main_.calls, (std::vector<std::string>{"fixed", "no menu", "no status", "no banner", "tab 0",
                                                   "size 175x130"}));  // no logon size saved: the page's own
  EXPECT_EQ(main_.lockHeld, (std::vector<bool>{true}));                // held while Show works
  EXPECT_FALSE(progress.IsVisible());
  EXPECT_TRUE(logon.IsVisible());
  EXPECT_EQ(COverlappedDlg::GetVisibleDialog(), &logon);

  Ng::AppRegWriteInt("WindowPositions", "LogonWindowPositionWidth", 300);
  Ng::AppRegWriteInt("WindowPositions", "LogonWindowPositionHeight", 200);
  main_.calls.clear();
  logon.Show();
  // The size is the last thing Show asks of the main window, so back() is enough.
  EXPECT_EQ(main_.calls.back(), "size 300x200");

  main_.calls.clear();
  logon.Hide();
  EXPECT_FALSE(logon.IsVisible());
  EXPECT_EQ(COverlappedDlg::GetVisibleDialog(), nullptr);
  // Stops the test before the indexes below could run past the end. The fourth call is the size,
  // whose choice the next test checks.
  ASSERT_EQ(main_.calls.size(), 4u);
  EXPECT_EQ(main_.calls[0], "resizable");
  EXPECT_EQ(main_.calls[1], "menu");
  EXPECT_EQ(main_.calls[2], "status");
  EXPECT_FALSE(main_.lockHeld.back());  // Hide takes no lock
}

TEST_F(OverlappedDlgTest, HideTakesTheFirstSizeThatWasSaved) {
  CLogonPage logon;
  logon.UseTemplate(&page_);
  ASSERT_TRUE(logon.Create(0, main_.host.GetId()));
  const std::string smallest = "size " + std::to_string(2 * GetSystemMetric(ESystemMetric::kCxFrame)) + "x" +
                               std::to_string(GetSystemMetric(ESystemMetric::kCyFrame));
  struct Step {
    const char* name;
    const char* value;
    uint32_t number;
    std::string expected;
  };
  // The steps add up, since a value written by one stays for the next, so their order matters. At
  // the fourth, 500 x 600 is saved along with a started width of 320, which cannot win alone; the
  // fifth adds the height 240 and completes that pair.
  const Step steps[] = {
      {"nothing saved", nullptr, 0, smallest},
      {"only the width", "MainWindowWidth", 500, smallest},
      {"both of the main window", "MainWindowHeight", 600, "size 500x600"},
      {"started state first", "StartWindowPositionsWidth", 320, "size 500x600"},  // needs its height too
      {"started state whole", "StartWindowPositionsHeight", 240, "size 320x240"},
  };
  for (const Step& step : steps) {
    // The first step has no value name and writes nothing.
    if (step.value != nullptr) Ng::AppRegWriteInt("WindowPositions", step.value, step.number);
    main_.calls.clear();
    // The dialog was never shown; Hide restores the main window all the same.
    logon.Hide();
    EXPECT_EQ(main_.calls.back(), step.expected) << step.name;
  }
}

TEST_F(OverlappedDlgTest, TheListKeepsCreationOrderAndForgetsWhatIsGone) {
  // On the heap so that it can be destroyed in mid-test, while `second` lives on.
  auto first = std::make_unique<CLogonPage>();
  CLogonPage second;
  first->UseTemplate(&page_);
  second.UseTemplate(&page_);
  first->Create(0, main_.host.GetId());
  second.Create(0, main_.host.GetId());
  const std::vector<COverlappedDlg*> expected{first.get(), &second};
  EXPECT_EQ(COverlappedDlg::GetDialogs(), expected);
  main_.host.Show(true);
  // This overload leaves the other dialogs alone, so both end up visible and the list order
  // decides which one is reported.
  first->CWindow::Show(true);
  second.CWindow::Show(true);
  EXPECT_EQ(COverlappedDlg::GetVisibleDialog(), first.get());
  // Only the window goes; the object stays in the list until the reset below runs its destructor.
  first->DestroyWindow();  // a listed dialog without its window is skipped
  EXPECT_EQ(COverlappedDlg::GetVisibleDialog(), &second);
  first.reset();
  EXPECT_EQ(COverlappedDlg::GetDialogs(), (std::vector<COverlappedDlg*>{&second}));

  // Without a main window only the dialogs change.
  SetMainWindow(nullptr);
  CLogonPage third;
  third.UseTemplate(&page_);
  third.Create(0, main_.host.GetId());
  // HideOthers still walks the list here and hides `second`; only the calls to the main window
  // drop out.
  third.Show();
  EXPECT_FALSE(second.IsVisible());
  EXPECT_TRUE(third.IsVisible());
}

}  // namespace
}  // namespace Zorv::Ui
