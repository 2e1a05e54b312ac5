// The reconnect dialog: its countdown on a fake clock as a table (the
// announced wait down to "00:01", then "--:--" with "connecting..."), the
// user's two choices passed to the engine, and its window offscreen:
// Enter, Escape and the close command leave it open, Retry now logs on
// again, Cancel logs off and ends it; its picture.
#include "ui/views/dialogs/RelogonDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "platform/Clock.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

class CRecordingEngine final : public IRelogonEngine {
 public:
  void Logon() override { calls.push_back("logon"); }
  void Logoff(uint32_t code, const std::string& reason) override {
    calls.push_back("logoff " + std::to_string(code) + " " + reason);
  }
  std::vector<std::string> calls;
};

TEST(RelogonModel, CountsDownTheAnnouncedWaitInWholeSeconds) {
  struct Case {
    const char* name;
    uint32_t delayMs;
    uint64_t elapsedMs;  // since the announcement
    const char* countdown;
    const char* status;
  };
  const Case cases[] = {
      {"half an hour at first", 1800000, 0, "30:00", ""},
      {"the same second twice on the 500 ms timer", 1800000, 500, "30:00", ""},
      {"one second later", 1800000, 1000, "29:59", ""},
      {"minutes and seconds", 1800000, 1800000 - 65000, "01:05", ""},
      {"the last second", 1800000, 1799000, "00:01", ""},
      {"the moment has come", 1800000, 1800000, "--:--", "connecting..."},
      {"past it, until the next announcement", 1800000, 1900000, "--:--", "connecting..."},
      {"the rest of a second is dropped", 2999, 0, "00:02", ""},
      {"under a second is now", 999, 0, "--:--", "connecting..."},
      {"no wait", 0, 0, "--:--", "connecting..."},
  };
  for (const Case& c : cases) {
    Platform::CFakeClock clock;
    CRecordingEngine engine;
    CRelogonModel model(engine, &clock);
    model.SetNextAttempt(c.delayMs, 4);
    clock.Advance(c.elapsedMs);
    model.UpdateTexts();
    EXPECT_EQ(model.CountdownText(), c.countdown) << c.name;
    EXPECT_EQ(model.StatusText(), c.status) << c.name;
    EXPECT_EQ(model.AttemptsText(), "4") << c.name;
    EXPECT_TRUE(model.TimerRunning()) << c.name;
    EXPECT_TRUE(engine.calls.empty()) << c.name;
  }
}

TEST(RelogonModel, RetryNowLogsOnUntilTheNextAnnouncementAndCancelLogsOff) {
  Platform::CFakeClock clock;
  CRecordingEngine engine;
  CRelogonModel model(engine, &clock);
  model.SetNextAttempt(60000, 2);
  model.UpdateTexts();
  EXPECT_EQ(model.CountdownText(), "01:00");

  // Retry now: connecting, the timer stops, however much time was left.
  model.RetryNow();
  EXPECT_EQ(model.CountdownText(), "--:--");
  EXPECT_EQ(model.StatusText(), "connecting...");
  EXPECT_FALSE(model.TimerRunning());
  model.RetryNow();
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"logon", "logon"}));

  // The engine's next announcement counts down again with its count.
  clock.Advance(5000);
  model.SetNextAttempt(45000, 3);
  EXPECT_TRUE(model.TimerRunning());
  model.UpdateTexts();
  EXPECT_EQ(model.CountdownText(), "00:45");
  EXPECT_EQ(model.StatusText(), "");
  EXPECT_EQ(model.AttemptsText(), "3");

  model.Cancel();
  EXPECT_EQ(engine.calls.back(), "logoff 0 Close button in relogon dialog was pressed");
}

class RelogonWindow : public ::testing::Test {
 protected:
  void SetUp() override { Ui::UiTest::Application(); }
  QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(dialog.ItemWidget(id)); }

  Platform::CFakeClock clock;
  CRecordingEngine engine;
  CRelogonDlg dialog{engine, Ui::kNoWindow, &clock};
};

TEST_F(RelogonWindow, ShowsTheAnnouncementAndLeavesOnlyByCancel) {
  // Announced before the window exists: the window shows it when made.
  dialog.SetNextAttempt(1800000, 7);
  ASSERT_TRUE(dialog.Create());
  dialog.TopWidget()->show();
  Ui::UiTest::ProcessEvents();
  EXPECT_EQ(dialog.GetItemText(Relogon::kCountdown), "30:00");
  EXPECT_EQ(dialog.GetItemText(Relogon::kAttempts), "7");
  EXPECT_EQ(dialog.GetItemText(Relogon::kStatus), "");
  EXPECT_TRUE(dialog.HasTimer(CRelogonModel::kTimerId));
  clock.Advance(61000);
  dialog.Tick();
  EXPECT_EQ(dialog.GetItemText(Relogon::kCountdown), "28:59");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-809-reconnect");

  // Enter, Escape and the close command change nothing.
  QTest::keyClick(dialog.TopWidget(), Qt::Key_Return);
  QTest::keyClick(dialog.TopWidget(), Qt::Key_Escape);
  dialog.TopWidget()->close();
  Ui::UiTest::ProcessEvents();
  EXPECT_TRUE(dialog.IsVisible());
  EXPECT_EQ(dialog.GetResult(), -1);
  EXPECT_EQ(dialog.GetItemText(Relogon::kCountdown), "28:59");
  EXPECT_TRUE(engine.calls.empty());

  // Retry now: connecting until the next announcement, the timer stopped.
  Button(Relogon::kRetryNow)->click();
  EXPECT_EQ(dialog.GetItemText(Relogon::kCountdown), "--:--");
  EXPECT_EQ(dialog.GetItemText(Relogon::kStatus), "connecting...");
  EXPECT_FALSE(dialog.HasTimer(CRelogonModel::kTimerId));
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-809-reconnect-connecting");
  dialog.SetNextAttempt(4000, 8);
  EXPECT_TRUE(dialog.HasTimer(CRelogonModel::kTimerId));
  dialog.Tick();
  EXPECT_EQ(dialog.GetItemText(Relogon::kCountdown), "00:04");
  EXPECT_EQ(dialog.GetItemText(Relogon::kAttempts), "8");
  EXPECT_EQ(dialog.GetItemText(Relogon::kStatus), "");

  Button(Relogon::kCancel)->click();
  Ui::UiTest::ProcessEvents();
  EXPECT_EQ(engine.calls,
            (std::vector<std::string>{"logon", "logoff 0 Close button in relogon dialog was pressed"}));
  EXPECT_EQ(dialog.GetResult(), Ui::kIdOk);
  EXPECT_FALSE(dialog.IsVisible());
}

}  // namespace
}  // namespace Zorv::Views
