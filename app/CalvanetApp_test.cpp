#include "app/CalvanetApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/brand/CommandLine.h"
#include "framework/services/EventAnalysis.h"
#include "platform/NamedLock.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

// The windows of a display that cannot show the client.
class CFakeWindows final : public IShellWindows {
 public:
  int DisplayBitsPerPixel() override { return bitsPerPixel; }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t) override {
    boxes.push_back(caption + ": " + text);
    return 1;
  }
  void AddSplashText(int, int, const std::string&) override { ++splashes; }
  bool ShowSplash(uint32_t, bool) override { return ++splashes > 0; }
  void Pause(uint32_t) override {}
  bool CreateOwnerWindow() override { return ++ownerWindows > 0; }
  void DestroyOwnerWindow() override {}
  void PostToGui(std::function<void()> work) override { work(); }

  int bitsPerPixel = 4;
  int splashes = 0;
  int ownerWindows = 0;
  std::vector<std::string> boxes;
};

// A 16-colour display: the program says why and ends before any window,
// with the framework started (event analysis's client socket open) and
// stopped again and the start-up lock free.
TEST(CalvanetApp, ADisplayOfTooFewColoursEndsTheStart) {
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::SetEnv("XDG_RUNTIME_DIR", folder.Path()));
  ASSERT_TRUE(Platform::SetEnv("XDG_DATA_HOME", folder / "data"));
  ASSERT_TRUE(Platform::SetEnv("XDG_CONFIG_HOME", folder / "config"));
  CFakeWindows windows;
  const Engine::CCommandLine line(std::vector<std::string>{});
  {
    CCalvanetApp app(windows, line);
    EXPECT_EQ(TheApp(), &app);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_NE(Ng::EventAnalysis::_Private::CEventAnalysis::Instance().GetClientReference(), 0u)
        << "the framework's start opened event analysis's client socket";
    EXPECT_EQ(app.InstanceOutcome(), EInstance::kFirst);
    ASSERT_EQ(windows.boxes.size(), 1u);
    EXPECT_EQ(windows.boxes[0],
              "Too few colors: This application requires at least 256 colors.\r\nPlease check your color-settings."
              "\r\n\r\nThe client will now be stopped.");
    EXPECT_EQ(windows.splashes, 0);
    EXPECT_EQ(windows.ownerWindows, 0);
    Platform::CNamedLock startup(kStartupLockName);
    EXPECT_TRUE(startup.TryLock());
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  EXPECT_EQ(TheApp(), nullptr);
  EXPECT_EQ(Ng::EventAnalysis::_Private::CEventAnalysis::Instance().GetClientReference(), 0u)
      << "closed with the framework";
  // The instance is free again once the application object has gone.
  Platform::CNamedLock instance("Plovik Running");
  EXPECT_TRUE(instance.TryLock());
}

}  // namespace
}  // namespace Zorv::App
