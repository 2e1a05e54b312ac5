// The question before suspend: its two timers on a fake clock as a table
// (asking while calls run, the ten-second countdown once they are over,
// the answer Yes at its end, no way back), and its window offscreen: the
// product's name in the caption, warning icons, Enter, Escape and the close
// command answering nothing, Yes, No and Cancel; its pictures.
#include "ui/views/dialogs/SuspendRequestDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "engine/brand/LabelInfo.h"
#include "platform/Clock.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

// Runs the model's timers as the window's timer would, in steps of 100 ms
// of the fake clock, up to `untilMs` after `start`.
void RunUntil(Platform::CFakeClock& clock, uint64_t start, uint64_t untilMs, App::CMainTimers& timers) {
  // The target counts from `start`, not from the present time, so later calls with growing targets
  // continue where the last one stopped. The final step is shortened to land exactly on it: from
  // 2400 to 2499 the clock moves 99 ms.
  while (clock.TickCount64() < start + untilMs) {
    clock.Advance(std::min<uint64_t>(100, start + untilMs - clock.TickCount64()));
    timers.RunDue();
  }
}

// Plays each case's steps on a fake clock. A step first runs the timers up to its time, then sets
// the number of calls, then checks the state. A changed number is therefore seen by the model only
// at a tick in a later step.
TEST(SuspendRequestModel, AsksWhileCallsRunThenCountsDownTenSecondsAndAnswersYes) {
  struct Step {
    uint64_t atMs;  // since the question opened
    int calls;      // active from this step on
    bool countingDown;
    // Compared only while counting down; the zeros in the other steps are fillers.
    int countdown;
    // 0 as long as the question is open.
    int result;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  constexpr int kYes = CSuspendRequestModel::kYes;
  // The calls are looked at every 2500 ms. In the second case they end at 1000, the tick at 2500
  // starts the countdown at 10, each second takes one off (9 at 3500, 1 at 11500), and 0 at 12500
  // gives Yes. In the third case they end at 2600, just after a tick, so the countdown starts at
  // 5000 and ends at 15000.
  const Case cases[] = {
      {"calls go on: it keeps asking",
       {{0, 1, false, 0, 0}, {2500, 1, false, 0, 0}, {600000, 1, false, 0, 0}}},
      {"the calls end: noticed on the next 2.5 s tick, then 10 down to 1 and Yes",
       {{1000, 0, false, 0, 0},
        {2499, 0, false, 0, 0},
        {2500, 0, true, 10, 0},
        {3500, 0, true, 9, 0},
        {11500, 0, true, 1, 0},
        {12499, 0, true, 1, 0},
        {12500, 0, true, 0, kYes}}},
      {"the calls end just after a tick: up to 2.5 s more",
       {{2600, 0, false, 0, 0}, {4999, 0, false, 0, 0}, {5000, 0, true, 10, 0}, {15000, 0, true, 0, kYes}}},
      {"a call that starts during the countdown does not stop it",
       {{0, 0, false, 0, 0}, {2500, 0, true, 10, 0}, {5000, 1, true, 8, 0}, {12500, 1, true, 0, kYes}}},
  };
  for (const Case& c : cases) {
    Platform::CFakeClock clock;
    // Every case opens with one call running; the model reads this variable through the lambda, so
    // assigning to it is enough to end or start a call.
    int calls = 1;
    int changes = 0;
    CSuspendRequestModel model([&] { return calls; }, &clock);
    model.SetChanged([&] { ++changes; });
    const uint64_t start = clock.TickCount64();
    model.Start();
    for (const Step& step : c.steps) {
      RunUntil(clock, start, step.atMs, model.Timers());
      calls = step.calls;
      const std::string at = std::string(c.name) + " at " + std::to_string(step.atMs) + " ms";
      EXPECT_EQ(model.CountingDown(), step.countingDown) << at;
      if (step.countingDown) {
        EXPECT_EQ(model.Countdown(), step.countdown) << at;
      }
      EXPECT_EQ(model.Result(), step.result) << at;
    }
    // An answered question must leave no timer scheduled, because the dialog stops its window
    // timer only when the model has nothing due.
    if (model.Result() != 0) {
      EXPECT_FALSE(model.Timers().NextDueInMs().has_value()) << c.name << ": no timer after the answer";
    }
  }
}

// Checks that an answer given by a button is final, both while asking and during the countdown.
TEST(SuspendRequestModel, TheUsersAnswerEndsTheQuestionInEitherState) {
  struct Case {
    const char* name;
    bool countdownFirst;
    bool yes;
    int result;
  };
  const Case cases[] = {
      {"Yes while asking", false, true, CSuspendRequestModel::kYes},
      {"No while asking", false, false, CSuspendRequestModel::kNo},
      {"Cancel during the countdown", true, false, CSuspendRequestModel::kNo},
  };
  for (const Case& c : cases) {
    Platform::CFakeClock clock;
    // With no calls from the start, the first tick at 2500 already begins the countdown.
    int calls = c.countdownFirst ? 0 : 1;
    CSuspendRequestModel model([&] { return calls; }, &clock);
    const uint64_t start = clock.TickCount64();
    model.Start();
    // 4000 lies after the first tick and well before the countdown would end at 12500, so the
    // answer below comes from the click.
    RunUntil(clock, start, 4000, model.Timers());
    EXPECT_EQ(model.CountingDown(), c.countdownFirst) << c.name;
    c.yes ? model.OnYes() : model.OnNo();
    EXPECT_EQ(model.Result(), c.result) << c.name;
    // Nothing answers again afterwards.
    RunUntil(clock, start, 30000, model.Timers());
    EXPECT_EQ(model.Result(), c.result) << c.name;
  }
}

// Holds the clock and the number of calls that the dialogs read through a pointer and a lambda.
// The dialogs are locals of the test bodies, so these members outlive them.
class SuspendRequestWindow : public ::testing::Test {
 protected:
  void SetUp() override { Ui::UiTest::Application(); }
  QAbstractButton* Button(CSuspendRequestDlg& dialog, int id) {
    return qobject_cast<QAbstractButton*>(dialog.ItemWidget(id));
  }
  // A failed ASSERT here leaves only this helper, so the tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well. The start time is taken last, and RunFor counts from
  // it.
  void Open(CSuspendRequestDlg& dialog) {
    ASSERT_TRUE(dialog.Create());
    dialog.TopWidget()->show();
    Ui::UiTest::ProcessEvents();
    start_ = clock.TickCount64();
  }
  // `untilMs` is measured from the opening, not from the last call: 2400 followed by 2500 moves
  // the clock by only 100 ms. The due timers are run directly, so the test need not wait in real
  // time.
  void RunFor(CSuspendRequestDlg& dialog, uint64_t untilMs) {
    while (clock.TickCount64() < start_ + untilMs) {
      clock.Advance(100);
      dialog.RunDueTimers();
    }
  }

  Platform::CFakeClock clock;
  int calls = 1;
  uint64_t start_ = 0;
};

TEST_F(SuspendRequestWindow, AsksThenCountsDownOnceTheCallsAreOver) {
  CSuspendRequestDlg dialog([this] { return calls; }, Ui::kNoWindow, &clock);
  ASSERT_NO_FATAL_FAILURE(Open(dialog));
  EXPECT_EQ(dialog.GetText(), Engine::GetProductName() + " - System message");
  EXPECT_EQ(dialog.GetItemText(SuspendRequest::kText),
            "Your computer is about to to suspend.\r\nIf you allow this, your calls will be terminated.\r\n\r\n"
            "Do you allow the computer to suspend?");
  for (const int icon : {0, 1}) EXPECT_FALSE(dialog.IconOf(icon).isNull()) << icon;
  EXPECT_FALSE(Button(dialog, SuspendRequest::kYes)->hasFocus());
  EXPECT_FALSE(Button(dialog, SuspendRequest::kNo)->hasFocus());
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-881-suspend-request");

  // Enter, Escape and the close command answer nothing.
  QTest::keyClick(dialog.TopWidget(), Qt::Key_Return);
  // Escape and the close command take different ways into the dialog, so each is tried.
  QTest::keyClick(dialog.TopWidget(), Qt::Key_Escape);
  dialog.TopWidget()->close();
  Ui::UiTest::ProcessEvents();
  EXPECT_TRUE(dialog.IsVisible());
  EXPECT_EQ(dialog.GetResult(), -1);

  // The calls end: on the next tick the countdown, Yes gone, No reads Cancel.
  RunFor(dialog, 2400);
  // Set 100 ms before the tick at 2500, which is therefore the first to find no calls.
  calls = 0;
  RunFor(dialog, 2500);
  EXPECT_EQ(dialog.GetItemText(SuspendRequest::kText),
            "All your calls are finished.\r\n\r\nThe computer will suspend in 10 seconds.");
  EXPECT_FALSE(Button(dialog, SuspendRequest::kYes)->isVisible());
  EXPECT_EQ(dialog.GetItemText(SuspendRequest::kNo), "Cancel");
  // One second into the countdown, so the text goes from 10 to 9.
  RunFor(dialog, 3500);
  EXPECT_EQ(dialog.GetItemText(SuspendRequest::kText),
            "All your calls are finished.\r\n\r\nThe computer will suspend in 9 seconds.");
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-881-suspend-request-countdown");
  // The last 100 ms before the end: the dialog must still be open at 12400 and answer at 12500.
  RunFor(dialog, 12400);
  EXPECT_EQ(dialog.GetResult(), -1);
  RunFor(dialog, 12500);
  EXPECT_EQ(dialog.GetResult(), SuspendRequest::kYes);
  EXPECT_FALSE(dialog.IsVisible());
}

TEST_F(SuspendRequestWindow, ButtonsAnswer) {
  struct Case {
    const char* name;
    int callsAfterOpening;  // 0: the countdown runs before the click
    int button;
  };
  const Case cases[] = {{"Yes", 1, SuspendRequest::kYes},
                        {"No", 1, SuspendRequest::kNo},
                        {"Cancel during the countdown", 0, SuspendRequest::kNo}};
  for (const Case& c : cases) {
    // Set again for each case, as the last one may have left it at 0 and the fixture is shared by
    // the whole loop.
    calls = 1;
    CSuspendRequestDlg dialog([this] { return calls; }, Ui::kNoWindow, &clock);
    ASSERT_NO_FATAL_FAILURE(Open(dialog));
    calls = c.callsAfterOpening;
    // Past the tick at 2500 but long before the automatic Yes, so both states can be clicked.
    RunFor(dialog, 3000);
    EXPECT_EQ(Button(dialog, SuspendRequest::kYes)->isVisible(), c.callsAfterOpening != 0) << c.name;
    Button(dialog, c.button)->click();
    Ui::UiTest::ProcessEvents();
    // The button ids are also the dialog's results, so one value serves for the click and for the
    // check.
    EXPECT_EQ(dialog.GetResult(), c.button) << c.name;
  }
}

}  // namespace
}  // namespace Zorv::Views
