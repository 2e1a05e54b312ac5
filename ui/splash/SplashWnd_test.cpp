#include "ui/splash/SplashWnd.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <thread>

#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"

namespace Zorv::Ng::Gui::_Internal::SplashScreen::_Private {
namespace {

bool Enabled(CSplashWnd& splash, int id) {
  QWidget* widget = Ui::WidgetOf(splash.GetItem(id));
  return widget != nullptr && widget->isEnabled();
}
bool Visible(CSplashWnd& splash, int id) {
  QWidget* widget = Ui::WidgetOf(splash.GetItem(id));
  return widget != nullptr && widget->isVisible();
}

// The start as the framework drives it: texts before the window opens are
// kept, lines from another thread arrive, "done" joins its line, only the
// newest lines that fit are shown, the file buttons wait for the start.
TEST(SplashWnd, ShowsTheStartsProgressAndClosesTwoSecondsAfterTheStart) {
  Ui::UiTest::Application();
  CSplashWnd splash;
  splash.SetTitle("Plovik[0]");
  splash.AddLine("Getting environment...");
  splash.AppendToLastLine("production");
  splash.Open();
  ASSERT_TRUE(splash.IsOpen());
  EXPECT_EQ(splash.GetText(), "Plovik[0]");
  EXPECT_EQ(splash.GetLines(), (std::vector<std::string>{"Getting environment...", "production"}))
      << "before the window is there, an appended text is a line of its own";
  EXPECT_EQ(splash.GetWindowRect().Width(), CSplashWnd::kWidth);
  EXPECT_EQ(splash.GetWindowRect().Height(), CSplashWnd::kHeight);
  EXPECT_FALSE(Enabled(splash, CSplashWnd::kShowLogFile));
  EXPECT_FALSE(Enabled(splash, CSplashWnd::kShowTraceFile));
  EXPECT_FALSE(Visible(splash, CSplashWnd::kCancel));

  // The framework's starting thread.
  std::thread start([&] {
    splash.AddLine("Running preinitialization...");
    splash.EnableFileButtons();
    for (int i = 1; i <= 20; ++i) splash.AddLine("Step " + std::to_string(i));
    splash.AddLine("Init versionserver...");
    splash.AppendToLastLine("done");
  });
  start.join();
  // The texts arrive in the order they were sent; the last one ends the wait.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
    const std::vector<std::string> lines = splash.GetLines();
    return !lines.empty() && lines.back() == "Init versionserver...done";
  }));
  EXPECT_EQ(splash.GetLines().size(), 24u);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Enabled(splash, CSplashWnd::kShowLogFile); }));
  EXPECT_TRUE(Enabled(splash, CSplashWnd::kShowTraceFile));
  // 300 px high: the newest at 30 px above the bottom, 14 px apart, none above 80.
  const std::vector<std::string> visible = splash.VisibleLines();
  const int bottom = splash.GetClientRect().bottom;
  EXPECT_EQ(visible.size(), static_cast<size_t>((bottom - 30 - 80) / 14 + 1));
  EXPECT_EQ(visible.back(), "Init versionserver...done");
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(splash.TopWidget(), "framework-splash");

  // The user cannot close it before the start ends; two seconds after it has, it goes.
  splash.TopWidget()->close();
  Ui::UiTest::ProcessEvents();
  EXPECT_TRUE(splash.IsOpen());
  splash.Close();
  EXPECT_TRUE(splash.HasTimer(CSplashWnd::kCloseTimer));
  EXPECT_TRUE(splash.IsOpen());
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !splash.IsOpen(); }, 30000));
}

}  // namespace
}  // namespace Zorv::Ng::Gui::_Internal::SplashScreen::_Private
