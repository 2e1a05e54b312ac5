// The dashboard's window offscreen over a fake engine: both pages' dials and
// figures from the model's ticks, a figure above a dial's range, the
// context menu's one entry and the switch between the pages (size and
// title follow), the place kept on closing; pictures of both pages during a
// call.
#include "ui/views/calls/Dashboard.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>

#include "app/AppTestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/Menu.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace Dashboard;

// A fake engine whose public fields the tests change between ticks. ReadFigures succeeds for any
// call, so the absence of a call is expressed only by FindConnectedCall returning -1.
class CSource final : public IDashboardSource {
 public:
  int FindConnectedCall() override { return call; }
  bool ReadFigures(int, SDashboardFigures& out) override {
    out = figures;
    return true;
  }
  std::vector<float> ReadSamples(int, size_t) override { return samples; }
  int call = -1;
  SDashboardFigures figures;
  std::vector<float> samples;
};

// Opens a fresh dashboard over the fake for each test and fires its timers by hand, so no test
// waits for real time to pass.
class DashboardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    auto fake = std::make_unique<CSource>();
    // Kept before ownership moves to the dashboard, so the tests can still change the figures. The
    // pointer is good only while the dashboard object lives.
    source = fake.get();
    dashboard = std::make_unique<CDashboard>(std::move(fake), kNoWindow);
    ASSERT_TRUE(dashboard->Create());
    dashboard->Show(true);
    UiTest::ProcessEvents();
  }
  void Call() {
    source->call = 2;
    // The values are positional. The tests below find 17 as lost packets, 0.75 as loss, 3 as
    // silence periods, 140 as audio delay and 7998.5 as device frequency.
    source->figures = {17, 0.75, 58, 24, 9, 3, 140, 7998.5};
    // A repeating ramp of eight steps from -0.15 (i % 8 = 0) to 0.1125 (i % 8 = 7). The values are
    // appended, so a second Call in one test would give 82 samples.
    for (int i = 0; i < 41; ++i) source->samples.push_back(0.15f * static_cast<float>(i % 8 - 4) / 4);
  }
  // Ticks enough for every animation to land.
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      dashboard->FireTimer(kDialTimer);
      dashboard->FireTimer(kGraphTimer);
    }
    // Gives each dial its own target as its value again; the targets the tests check stay as the
    // ticks left them.
    for (CSpeedMeterCtrl* dial : Dials()) dial->SetValue(dial->GetTarget());
    UiTest::ProcessEvents();
  }
  // The standard dial and the five expert ones, six in all. The loop needs their control ids to be
  // consecutive.
  std::vector<CSpeedMeterCtrl*> Dials() {
    std::vector<CSpeedMeterCtrl*> dials{&dashboard->StandardPage().Dial()};
    for (int id = kShortDelayDial; id <= kLossDial; ++id) dials.push_back(&dashboard->ExpertPage().Dial(id));
    return dials;
  }
  std::string Figure(int id) { return dashboard->ExpertPage().GetItemText(id); }

  // Declared before the dashboard, so it outlives it and is still there when the window is
  // destroyed.
  App::Testing::CProfileScope profile;
  CSource* source = nullptr;
  std::unique_ptr<CDashboard> dashboard;
};

// Even without a call a tick writes to the dials: they show a placeholder text, while the figures
// and the graph stay empty. The standard page is the one a new dashboard opens with.
TEST_F(DashboardWindow, WithoutACallTheDialsRestAtZero) {
  Run(1);
  for (CSpeedMeterCtrl* dial : Dials()) {
    EXPECT_EQ(dial->GetTarget(), 0);
    EXPECT_EQ(dial->GetText(), "- -");
  }
  EXPECT_EQ(Figure(kLostPackets), "");
  EXPECT_TRUE(dashboard->ExpertPage().Graph().GetPoints().empty());
  EXPECT_TRUE(dashboard->StandardPage().IsVisible());
  EXPECT_FALSE(dashboard->ExpertPage().IsVisible());
  EXPECT_EQ(dashboard->GetText(), "Audio delay");
}

TEST_F(DashboardWindow, DuringACallBothPagesShowTheFiguresAndTheSwitchFollowsTheMenu) {
  Call();
  Run(4);
  // The delay is written as a whole number, the loss and the frequency with two decimals, so
  // 7998.5 reads 7998.50.
  EXPECT_EQ(dashboard->StandardPage().Dial().GetText(), "140");
  EXPECT_EQ(dashboard->ExpertPage().Dial(kLossDial).GetText(), "0.75");
  EXPECT_EQ(Figure(kLostPackets), "17");
  EXPECT_EQ(Figure(kSilencePeriods), "3");
  EXPECT_EQ(Figure(kDeviceFrequency), "7998.50");
  // One point for each sample that Call supplied.
  EXPECT_EQ(dashboard->ExpertPage().Graph().GetPoints().size(), 41u);
  UiTest::WritePng(dashboard->TopWidget(), "dialog-1055-dashboard-standard");

  // Standard mode offers only the expert page, and the other way round.
  std::unique_ptr<CMenu> menu = dashboard->BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetItemCount(), 1);
  EXPECT_EQ(menu->GetItemId(0), kToExpert);
  EXPECT_EQ(menu->GetItemText(0), "Switch to expert mode");
  // Taken before the switch, to show afterwards that the window really grew and did not merely
  // match a page of equal size.
  const SRect standardPage = dashboard->GetClientRect();
  // Sends the menu's command straight to the window, as a popup would wait for a user.
  ASSERT_TRUE(SendCommand(dashboard->GetId(), kToExpert, 0, kNoWindow));
  UiTest::ProcessEvents();
  EXPECT_TRUE(dashboard->ExpertPage().IsVisible());
  EXPECT_FALSE(dashboard->StandardPage().IsVisible());
  const SRect client = dashboard->GetClientRect();
  const SRect page = dashboard->ExpertPage().GetClientRect();
  EXPECT_EQ(client.Width(), page.Width());
  EXPECT_EQ(client.Height(), page.Height());
  EXPECT_GT(client.Width(), standardPage.Width());
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // engine's version open.
  EXPECT_EQ(dashboard->GetText().rfind("Dashboard (VoiceEngine version ", 0), 0u) << dashboard->GetText();
  menu = dashboard->BuildContextMenu();
  ASSERT_EQ(menu->GetItemCount(), 1);
  EXPECT_EQ(menu->GetItemId(0), kToStandard);
  Run(4);
  UiTest::WritePng(dashboard->TopWidget(), "dialog-1058-dashboard-expert");
}

// A figure above a dial's range puts the needle at the end; the text still
// says the real figure.
TEST_F(DashboardWindow, AFigureAboveTheRangeStopsTheNeedleAtTheEnd) {
  Call();
  source->figures.audioDelayMs = 480;
  source->figures.lossPercent = 12.5;
  Run(1);
  // 480 is cut to the audio-delay dial's maximum of 300, and below 12.5 to the loss dial's 5. Only
  // the needle's target is limited, not the text.
  EXPECT_EQ(dashboard->StandardPage().Dial().GetTarget(), 300);
  EXPECT_EQ(dashboard->StandardPage().Dial().GetText(), "480");
  EXPECT_EQ(dashboard->ExpertPage().Dial(kLossDial).GetTarget(), 5);
  EXPECT_EQ(dashboard->ExpertPage().Dial(kLossDial).GetText(), "12.50");
}

TEST_F(DashboardWindow, ClosingKeepsThePlaceAndTheNextOpensThere) {
  dashboard->MoveWindow(SRect::FromSize(120, 90, dashboard->Widget()->width(), dashboard->Widget()->height()));
  UiTest::ProcessEvents();
  // Read back rather than assumed to be 120, 90, so the test compares with where the window really
  // ended up.
  const QPoint place = dashboard->Widget()->pos();
  // Closing the widget runs the window's own closing path, which saves the place. The C++ object
  // stays, but its window id is gone.
  dashboard->TopWidget()->close();
  UiTest::ProcessEvents();
  EXPECT_EQ(dashboard->GetId(), kNoWindow);
  // A second dashboard within the same profile scope, so the place can only come from what the
  // first one saved.
  auto again = std::make_unique<CDashboard>(std::make_unique<CSource>(), kNoWindow);
  ASSERT_TRUE(again->Create());
  EXPECT_EQ(again->Widget()->pos(), place);
}

}  // namespace
}  // namespace Zorv::Views
