// The global hot keys as grabs on an X server of the test's own (Xvfb),
// pressed by another client through the XTEST extension (xdotool): they
// arrive whichever window has the keyboard, with Caps Lock or not; keys
// given up or never grabbed do not; a key another program holds is refused.
#include "app/mainwindow/GlobalHotKeys.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <sstream>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::App {
namespace {

class GlobalHotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start({TestPeers::FindProgram("Xvfb"), "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               "320x240x24"},
                              folder_.Path()));
    // Xvfb writes the display's number on a line of its own once it accepts
    // clients (its warnings go to the same file).
    ASSERT_TRUE(Platform::Eventually([&] {
      std::istringstream lines(server_.Output());
      for (std::string line; std::getline(lines, line) && lines.good();) {
        if (!line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          number_ = line;
          return true;
        }
      }
      return false;
    })) << server_.Output();
    display_ = ":" + number_;
  }

  // Another client presses the keys one after another (xdotool's names,
  // "ctrl+shift+d Caps_Lock").
  void Press(const std::string& keys) {
    std::vector<std::string> argv = {TestPeers::FindProgram("env"), "DISPLAY=" + display_,
                                     TestPeers::FindProgram("xdotool"), "key"};
    std::istringstream words(keys);
    for (std::string key; words >> key;) argv.push_back(key);
    std::string output;
    ASSERT_EQ(TestPeers::RunCommand(argv, &output), 0) << output;
  }
  // The hot keys that arrive until `count` have or a while has passed.
  std::vector<int> Pressed(CGlobalHotKeys& hotKeys, size_t count) {
    std::vector<int> all;
    Platform::Eventually([&] {
      for (const int id : hotKeys.TakePressed()) all.push_back(id);
      return all.size() >= count;
    }, std::chrono::seconds(5));
    return all;
  }

  Platform::CTestTempFolder folder_;
  TestPeers::CPeerProcess server_;
  std::string number_;
  std::string display_;
};

std::array<SHotkeyGrab, kHotkeyCount> Grabs(std::initializer_list<SHotkeyGrab> wanted) {
  std::array<SHotkeyGrab, kHotkeyCount> grabs{};
  for (int id = 0; id < kHotkeyCount; ++id) grabs[static_cast<size_t>(id)].id = id;
  for (const SHotkeyGrab& grab : wanted) grabs[static_cast<size_t>(grab.id)] = grab;
  return grabs;
}

TEST_F(GlobalHotKeysTest, GrabbedKeysArriveWithTheirModifiersAndOthersDoNot) {
  CGlobalHotKeys hotKeys(display_);
  ASSERT_TRUE(hotKeys.IsAvailable());
  // The defaults' clipboard key (F12) and Ctrl+Shift+H for the hang-up.
  ASSERT_TRUE(hotKeys.Register(Grabs({{kHotkeyClipboard, true, {true, 0, 123}},
                                      {kHotkeyHangup, true, {true, 6, 'H'}},
                                      {kHotkeyAnswer, false, {false, 6, 'A'}}})));
  Press("F12");
  Press("ctrl+shift+a");  // not grabbed
  Press("h");             // without its modifiers
  Press("ctrl+shift+h");
  Press("Caps_Lock F12 Caps_Lock");  // Caps Lock on does not change a hot key
  EXPECT_EQ(Pressed(hotKeys, 3), (std::vector<int>{kHotkeyClipboard, kHotkeyHangup, kHotkeyClipboard}));

  // Given up: F12 no longer comes.
  ASSERT_TRUE(hotKeys.Register(Grabs({{kHotkeyHangup, true, {true, 6, 'H'}}})));
  Press("F12");
  Press("ctrl+shift+h");
  EXPECT_EQ(Pressed(hotKeys, 1), (std::vector<int>{kHotkeyHangup}));
}

TEST_F(GlobalHotKeysTest, AKeyAnotherProgramHoldsIsRefusedAndTheRestGrabbed) {
  CGlobalHotKeys other(display_);
  ASSERT_TRUE(other.Register(Grabs({{kHotkeyDial, true, {true, 6, 'D'}}})));
  CGlobalHotKeys hotKeys(display_);
  EXPECT_FALSE(hotKeys.Register(Grabs({{kHotkeyDial, true, {true, 6, 'D'}}, {kHotkeyOffhook, true, {true, 6, 'O'}}})));
  Press("ctrl+shift+o");
  Press("ctrl+shift+d");
  EXPECT_EQ(Pressed(hotKeys, 1), (std::vector<int>{kHotkeyOffhook}));
  EXPECT_EQ(Pressed(other, 1), (std::vector<int>{kHotkeyDial}));
}

TEST(GlobalHotKeys, WithoutAnXServerTheyAreNotAvailable) {
  CGlobalHotKeys hotKeys(":9999");
  EXPECT_FALSE(hotKeys.IsAvailable());
  EXPECT_FALSE(hotKeys.Register(HotkeysToGrab(SUserSettings{})));
  EXPECT_TRUE(hotKeys.TakePressed().empty());
  EXPECT_EQ(KeySymOfVirtualKey(123), static_cast<unsigned long>(XK_F12));
  EXPECT_EQ(KeySymOfVirtualKey('D'), static_cast<unsigned long>(XK_d));
  EXPECT_EQ(KeySymOfVirtualKey(0xFF), 0ul);
}

}  // namespace
}  // namespace Zorv::App
