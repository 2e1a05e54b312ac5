// The dashboard's timers over a fake engine: what each tick shows with and
// without a connected call, the once-a-second audio-delay dials, the graph.
#include "ui/views/model/DashboardModel.h"

#include <gtest/gtest.h>

#include <map>

namespace Zorv::Views {
namespace {

using namespace Dashboard;

// Stands in for the engine. It starts without a call, and tests set its public fields directly to
// decide what the next tick finds.
class CSource final : public IDashboardSource {
 public:
  int FindConnectedCall() override { return call; }
  bool ReadFigures(int, SDashboardFigures& out) override {
    if (!readable) return false;
    out = figures;
    return true;
  }
  std::vector<float> ReadSamples(int, size_t maximum) override {
    // The model must ask for its full limit, not for a smaller number of samples.
    EXPECT_EQ(maximum, kMaxSamples);
    return samples;
  }
  int call = -1;
  bool readable = true;
  SDashboardFigures figures;
  std::vector<float> samples;
};

// The starting values are ones the model does not send, so a dial that was never set cannot pass
// for one that shows 0 with "- -".
struct SDialShown {
  double value = -1;
  std::string text = "never";
  int updates = 0;
  std::pair<int, int> animation{0, 0};
};

// Keeps the latest value of each output. The changes counter covers dials and figures only;
// animations, graph and mode do not raise it.
class CView final : public IDashboardView {
 public:
  void SetDial(EDial dial, double value, const std::string& text) override {
    SDialShown& shown = dials[dial];
    shown.value = value;
    shown.text = text;
    ++shown.updates;
    ++changes;
  }
  void SetDialAnimation(EDial dial, int interval, int duration) override { dials[dial].animation = {interval, duration}; }
  void SetFigures(const std::string& lost, const std::string& silence, const std::string& frequency) override {
    figures = {lost, silence, frequency};
    ++changes;
  }
  void ClearGraph() override {
    graph.clear();
    ++graphClears;
  }
  void ShowGraph(const std::vector<double>& values) override { graph = values; }
  void ShowMode(bool standard) override { modes.push_back(standard); }

  std::map<EDial, SDialShown> dials;
  // A single element cannot equal the three strings the model sends, so a missing SetFigures call
  // is noticed.
  std::vector<std::string> figures{"never"};
  std::vector<double> graph;
  std::vector<bool> modes;
  int graphClears = 0;
  int changes = 0;
};

// The model binds references to the source and the view, so both are declared before it and
// outlive it. Each test gets a new fixture and with it a tick count of 0.
struct Dashboard : ::testing::Test {
  CSource source;
  CView view;
  CDashboardModel model{view, source};

  void Connect() {
    source.call = 3;
    // The values follow the field order: lost 7, loss 1.5, rate 64, long delay 40, short delay 12,
    // silence 2, audio delay 180, device 8000.25. They all differ, so a mixed-up field fails a
    // test.
    source.figures = {7, 1.5, 64, 40, 12, 2, 180, 8000.25};
  }
};

TEST_F(Dashboard, WithoutACallEveryDialShowsZeroAndTheFiguresAreEmpty) {
  model.OnTimer(kDialTimer);
  for (EDial dial : kAllDials) {
    EXPECT_EQ(view.dials[dial].value, 0);
    EXPECT_EQ(view.dials[dial].text, "- -");
  }
  EXPECT_EQ(view.dials[EDial::kStandard].animation, std::make_pair(20, 250));
  EXPECT_EQ(view.dials[EDial::kSpeaker].animation, std::make_pair(20, 250));
  EXPECT_EQ(view.figures, (std::vector<std::string>{"", "", ""}));
  model.OnTimer(kGraphTimer);
  EXPECT_EQ(view.graphClears, 1);
}

TEST_F(Dashboard, DuringACallEachDialShowsItsFigureInItsFormat) {
  Connect();
  model.OnTimer(kDialTimer);
  // The standard and speaker dials both expect 180 because they share the audio delay. The loss
  // alone is shown with two decimals.
  const std::map<EDial, std::pair<double, std::string>> expected{
      {EDial::kStandard, {180, "180"}}, {EDial::kShortDelay, {12, "12"}}, {EDial::kLongDelay, {40, "40"}},
      {EDial::kSpeaker, {180, "180"}},  {EDial::kRate, {64, "64"}},       {EDial::kLoss, {1.5, "1.50"}}};
  for (const auto& [dial, shown] : expected) {
    // The cast prints the dial's number on a failure, which tells the loop's rounds apart.
    EXPECT_EQ(view.dials[dial].value, shown.first) << static_cast<int>(dial);
    EXPECT_EQ(view.dials[dial].text, shown.second) << static_cast<int>(dial);
  }
  EXPECT_EQ(view.figures, (std::vector<std::string>{"7", "2", "8000.25"}));
  EXPECT_EQ(view.dials[EDial::kStandard].animation, std::make_pair(20, 1000));
  EXPECT_EQ(view.dials[EDial::kSpeaker].animation, std::make_pair(20, 1000));
}

// Four ticks a second: the audio-delay dials move on the first of every
// four, the others on each; a call that ends starts the count again.
TEST_F(Dashboard, TheAudioDelayDialsMoveOnceASecondTheOthersOnEveryTick) {
  Connect();
  for (int tick = 0; tick < 8; ++tick) model.OnTimer(kDialTimer);
  // Of ticks 0 to 7 only 0 and 4 are slow turns, hence two updates against eight for the other
  // dials.
  EXPECT_EQ(view.dials[EDial::kStandard].updates, 2);
  EXPECT_EQ(view.dials[EDial::kSpeaker].updates, 2);
  EXPECT_EQ(view.dials[EDial::kRate].updates, 8);
  EXPECT_EQ(view.dials[EDial::kLoss].updates, 8);

  source.call = -1;
  model.OnTimer(kDialTimer);
  Connect();
  source.figures.audioDelayMs = 90;
  model.OnTimer(kDialTimer);
  EXPECT_EQ(view.dials[EDial::kStandard].text, "90");
}

TEST_F(Dashboard, FiguresThatCannotBeReadChangeNothing) {
  // A first tick without a call puts "- -" on the dials, a known state that the failed read must
  // then preserve.
  model.OnTimer(kDialTimer);
  Connect();
  source.readable = false;
  const int before = view.changes;
  model.OnTimer(kDialTimer);
  EXPECT_EQ(view.changes, before);
  EXPECT_EQ(view.dials[EDial::kRate].text, "- -");
}

TEST_F(Dashboard, TheGraphShowsTheRecentSamplesScaledAndKeepsThemWhenNoneCome) {
  Connect();
  source.samples = {0.1f, -0.2f, 0.0f};
  model.OnTimer(kGraphTimer);
  ASSERT_EQ(view.graph.size(), 3u);
  // 0.1f widened to double is not exactly 0.1, so the product with 50000 misses 5000 slightly and
  // needs a tolerance.
  EXPECT_NEAR(view.graph[0], 5000, 0.01);
  EXPECT_NEAR(view.graph[1], -10000, 0.01);
  EXPECT_EQ(view.graph[2], 0);
  source.samples.clear();
  model.OnTimer(kGraphTimer);
  EXPECT_EQ(view.graph.size(), 3u);
  EXPECT_EQ(view.graphClears, 0);
}

TEST_F(Dashboard, TheModeTogglesBetweenStandardAndExpert) {
  EXPECT_TRUE(model.IsStandardMode());
  model.ToggleMode();
  model.ToggleMode();
  // Construction reports no mode, so the two toggles give exactly two entries: expert (false),
  // then standard (true).
  EXPECT_EQ(view.modes, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace Zorv::Views
