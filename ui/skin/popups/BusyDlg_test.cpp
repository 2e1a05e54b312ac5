#include "ui/skin/popups/BusyDlg.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <thread>

#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

class BusyDialog : public ::testing::Test {
 protected:
  void SetUp() override { UiTest::Application(); }
};

TEST_F(BusyDialog, FinishFromAWorkerEndsTheLoopWithItsResult) {
  CBusyDlg busy;
  std::thread worker;
  QElapsedTimer sinceFinish;
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(busy.IsModal());
    EXPECT_EQ(busy.GetItemText(CBusyDlg::kMessageId), "Registering...");
    UiTest::WritePng(busy.TopWidget(), "busy-dialog");
    worker = std::thread([&] {
      sinceFinish.start();
      busy.Finish(42);
    });
  });
  EXPECT_EQ(busy.DoModal("Registering%s", "..."), 42);
  EXPECT_LT(sinceFinish.elapsed(), 250);
  worker.join();
}

TEST_F(BusyDialog, FinishBeforeItShowsIsSeenOnTheFirstPoll) {
  CBusyDlg busy;
  std::thread([&] { busy.Finish(7); }).join();
  QElapsedTimer shown;
  shown.start();
  EXPECT_EQ(busy.DoModal("%s", "Searching"), 7);
  // It shows for a poll (a lost Finish would leave it open for good; how
  // soon after the poll it ends is the machine's load, not the dialog's).
  EXPECT_GE(shown.elapsed(), 200);
  // The event is taken: a second run waits for its own Finish.
  QTimer::singleShot(50, [&] { busy.Finish(8); });
  EXPECT_EQ(busy.DoModal("%s", "Again"), 8);
}

TEST_F(BusyDialog, EnterAndEscapeDoNotCloseItTheEndMessageDoes) {
  CBusyDlg busy;
  busy.Finish(5);  // overruled by the end message
  QTimer::singleShot(0, [&] {
    SendCommand(busy.GetId(), kIdOk, 0, kNoWindow);
    SendCommand(busy.GetId(), kIdCancel, 0, kNoWindow);
    EXPECT_TRUE(IsWindow(busy.GetId()));
    PostAppMessage(busy.GetId(), kBusyEndMessage);
  });
  EXPECT_EQ(busy.DoModal("%s", "Wait"), 1);
}

class CAbortListener final : public CWindow {
 public:
  int aborts = 0;
  CBusyDlg* busy = nullptr;

 protected:
  intptr_t OnMessage(SAppMessage& message) override {
    if (message.message == kAppMessage + 40) {
      ++aborts;
      busy->Finish(-1);
    }
    return 0;
  }
};

TEST_F(BusyDialog, AbortNotifiesItsTargetAndWaitsForFinish) {
  CAbortListener listener;
  ASSERT_TRUE(listener.Attach(new QWidget));  // the listener destroys it
  CBusyDlg busy(listener.GetId());
  listener.busy = &busy;
  busy.SetAbortTarget(listener.GetId(), kAppMessage + 40);
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(busy.ItemWidget(CBusyDlg::kAbortId)->isVisible());
    SendCommand(busy.GetId(), CBusyDlg::kAbortId, 0, kNoWindow);
    EXPECT_FALSE(busy.ItemWidget(CBusyDlg::kAbortId)->isEnabled());
  });
  EXPECT_EQ(busy.DoModal("%s", "Importing"), -1);
  EXPECT_EQ(listener.aborts, 1);

  CBusyDlg plain;
  QTimer::singleShot(0, [&] {
    EXPECT_FALSE(plain.ItemWidget(CBusyDlg::kAbortId)->isVisible());
    plain.Finish(0);
  });
  EXPECT_EQ(plain.DoModal("%s", "Wait"), 0);
}

}  // namespace
}  // namespace Zorv::Ui
