// The LED: its colour and flashes, from the GUI thread and from others, its
// styles and its label.
#include "ui/skin/controls/LedCtrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;
using Testing::Shot;

constexpr int kLedId = 1207;
constexpr ColorRef kGreen = Rgb(0, 160, 0);
constexpr ColorRef kRed = Rgb(230, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 230);
constexpr uint32_t kLong = 600000;  // a flash that outlasts the test

class LedTest : public ::testing::Test {
 protected:
  LedTest() : host_({{kLedId, "Static", "", SRect::FromSize(10, 10, 20, 20)}}) {
    EXPECT_TRUE(led_.CreateOver(0u, host_.GetId(), kLedId));
    led_.MoveWindow(SRect::FromSize(20, 20, 40, 40));
    led_.SetColor(kGreen);
    host_.Show(true);
    UiTest::ProcessEvents();
  }
  // The LED's own colour stands in the middle for every style.
  QColor Middle() {
    const QImage shot = Testing::ShotInParent(led_.Widget());
    const SRect r = led_.GetLedRect();
    return shot.pixelColor(r.left + r.Width() / 2, r.top + r.Height() / 2);
  }

  CHostDialog host_;
  CLedCtrl led_;
};

TEST_F(LedTest, AFlashShowsItsColourAndFallsBackToTheBase) {
  ASSERT_TRUE(led_.HasWindow());
  EXPECT_EQ(led_.GetControlId(), kLedId);
  led_.Flash(kRed, 30);
  EXPECT_EQ(led_.GetColor(), kRed);
  EXPECT_EQ(led_.GetBaseColor(), kGreen);
  EXPECT_TRUE(led_.HasTimer(CLedCtrl::kRevertTimer));
  EXPECT_GT(Middle().red(), 150);
  ASSERT_TRUE(UiTest::WaitFor([&] { return led_.GetColor() == kGreen; }));
  EXPECT_FALSE(led_.HasTimer(CLedCtrl::kRevertTimer));
  EXPECT_GT(Middle().green(), 120);

  // A colour set meanwhile cancels the fall back.
  led_.Flash(kRed, kLong);
  led_.SetColor(kBlue);
  EXPECT_FALSE(led_.HasTimer(CLedCtrl::kRevertTimer));
  EXPECT_EQ(led_.GetColor(), kBlue);
  // A flash of the colour shown does nothing.
  led_.Flash(kBlue, 30);
  EXPECT_FALSE(led_.HasTimer(CLedCtrl::kRevertTimer));
  // Brighter: the base with 76 added to each channel.
  led_.FlashBrighter(kLong);
  EXPECT_EQ(led_.GetColor(), Rgb(76, 76, 255));
  EXPECT_EQ(led_.GetBaseColor(), kBlue);
}

TEST(LedColor, AdjustsBrightnessAndContrastAroundTheMiddle) {
  struct Case {
    ColorRef color;
    int brightness, contrast;
    ColorRef expected;
  } cases[] = {
      {Rgb(100, 100, 100), 60, 100, Rgb(176, 176, 176)},  // 60 % of 127 = 76 added
      {Rgb(200, 10, 0), 100, 100, Rgb(255, 137, 127)},    // clamped
      {Rgb(200, 10, 0), 0, 50, Rgb(163, 68, 63)},         // halved around 127
      {Rgb(130, 127, 120), 0, 200, Rgb(151, 127, 71)},    // 200 % cubed: 8 times
      {Rgb(0, 255, 64), -100, 100, Rgb(0, 128, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CLedCtrl::AdjustColor(c.color, c.brightness, c.contrast), c.expected)
        << c.brightness << " " << c.contrast;
  }
}

TEST_F(LedTest, EachStyleDrawsTheLedAndALabelGoesUnderIt) {
  led_.SetColor(kRed);
  for (int style : {0, 1, 2, 3, 42}) {
    led_.SetStyle(style);
    for (bool shadow : {true, false}) {
      led_.SetShadow(shadow);
      const QColor middle = Middle();
      EXPECT_GT(middle.red(), 150) << style << shadow;
      EXPECT_LT(middle.green(), middle.red()) << style << shadow;
    }
  }
  const SRect whole = led_.GetLedRect();
  EXPECT_EQ(whole, led_.GetClientRect());
  // The bezel is sunken: in shadow at the top left, lit at the bottom right.
  led_.SetStyle(2);
  const QImage bezel = Testing::ShotInParent(led_.Widget());
  const QColor top = bezel.pixelColor(whole.Width() / 2, 1);
  const QColor bottom = bezel.pixelColor(whole.Width() / 2, whole.Height() - 2);
  EXPECT_NEAR(top.red(), 132, 12);
  EXPECT_NEAR(bottom.red(), 180, 12);
  EXPECT_EQ(bottom.red(), bottom.blue());

  led_.SetLabel("Online");
  Middle();
  const SRect led = led_.GetLedRect();
  const int h = whole.bottom - led.bottom;  // the label's height
  EXPECT_GT(h, 5);
  EXPECT_EQ(led.left, h / 2);
  EXPECT_EQ(whole.right - led.right, h / 2);
  EXPECT_EQ(led.top, 0);
  // Letters under the LED.
  const QImage shot = Testing::ShotInParent(led_.Widget());
  EXPECT_FALSE(Testing::UniformColor(shot, QRect(0, led.bottom, whole.Width(), h)).isValid());
}

// Flashes from worker threads reach the LED through its window, and the
// GUI thread shows them; a request for a window gone is dropped.
TEST_F(LedTest, FlashesFromOtherThreadsAreShownByTheGuiThread) {
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (i % 2) {
          led_.FlashBrighter(1);
        } else {
          led_.Flash(Rgb(static_cast<uint8_t>(t * 40 + i), 0, 0), 1);
        }
      }
      ++done;
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::thread([&] { led_.Flash(kBlue, kLong); }).join();
  ASSERT_TRUE(UiTest::WaitFor([&] { return led_.GetColor() == kBlue; }));
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(led_.GetBaseColor(), kGreen);
  EXPECT_TRUE(led_.HasTimer(CLedCtrl::kRevertTimer));

  led_.DestroyWindow();
  std::thread([&] { led_.Flash(kRed, 10); }).join();
  UiTest::ProcessEvents();
  EXPECT_EQ(led_.GetColor(), kBlue);
}

}  // namespace
}  // namespace Zorv::Ui
