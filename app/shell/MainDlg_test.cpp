#include "app/shell/MainDlg.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "app/MainWindow.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::App {
namespace {

namespace UiTest = Ui::UiTest;

class CRecordingMainWindow final : public IMainWindow {
 public:
  void StartLogon() override {}
  void HandOverArrived(const SHandOver&) override {}
};

TEST(MainDlg, MakesTheMainWindowStaysHiddenAndReportsAnUnexpectedShow) {
  UiTest::Application();
  int made = 0;
  SetMainWindowFactory([&made]() -> std::unique_ptr<IMainWindow> {
    ++made;
    return std::make_unique<CRecordingMainWindow>();
  });
  int reports = 0;
  {
    CMainDlg owner([&reports] { ++reports; });
    ASSERT_TRUE(owner.Create());
    EXPECT_EQ(made, 1);
    EXPECT_NE(GetMainWindow(), nullptr);
    EXPECT_TRUE(owner.HasTimer(CMainDlg::kHideTimer));

    // The expected first show (the flag is the process's: a repeated test
    // finds it set, and then even this show is one too many).
    const int first = CMainDlg::HasBeenShown() ? 1 : 0;
    owner.ShowAndHideOnce();
    UiTest::ProcessEvents();
    EXPECT_FALSE(owner.IsVisible());
    EXPECT_TRUE(CMainDlg::HasBeenShown());
    EXPECT_EQ(reports, first);

    // Enter and Escape do not end it.
    owner.Show(true);
    UiTest::ProcessEvents();
    EXPECT_EQ(reports, first + 1);
    EXPECT_FALSE(owner.IsVisible());
    QWidget* widget = owner.Widget();
    QTest::keyClick(widget, Qt::Key_Return);
    QTest::keyClick(widget, Qt::Key_Escape);
    UiTest::ProcessEvents();
    EXPECT_TRUE(owner.HasWindow());

    // One report per unexpected show.
    owner.Show(true);
    UiTest::ProcessEvents();
    EXPECT_EQ(reports, first + 2);
    EXPECT_FALSE(owner.IsVisible());
  }
  DestroyMainWindow();
  SetMainWindowFactory(nullptr);
  EXPECT_FALSE(CreateMainWindow());  // without a factory there is none
}

}  // namespace
}  // namespace Zorv::App
