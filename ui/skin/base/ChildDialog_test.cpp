/*
 * Puts a bare page inside a host dialog, sends Enter and Escape to the page's edit control and
 * checks that both windows stay open and the host hears nothing. It also checks the default
 * answers of the page protocol and the page's transparent background.
 */
#include "ui/skin/base/ChildDialog.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ui/platform/TestSupport.h"
#include "ui/skin/base/SkinBaseTestSupport.h"

namespace Zorv::Ui {
namespace {

// A page inside a host dialog.
class CHost final : public CDialogWindow {
 public:
  std::vector<int> commands;

 protected:
  bool OnCommand(int id, int code, WindowId from) override {
    // Recorded before the base class acts, so a click on Cancel would be listed as 2 even if the
    // base then closed the host.
    if (code == kNotifyClicked) commands.push_back(id);
    return CDialogWindow::OnCommand(id, code, from);
  }
};

class CPage final : public CChildDialog {
 public:
  // Overrides nothing of the protocol, so the test sees the defaults of CChildDialog.
  CPage() : CChildDialog(0, kNoWindow) {}
};

TEST(ChildDialog, EnterAndEscapeStayInThePage) {
  UiTest::Application();
  const SDialogTemplate host = UiTest::MakeTemplate(61202, SRect::FromSize(0, 0, 200, 120), kDialogCaption,
                                                    {{2, "Button", "Cancel", SRect::FromSize(140, 100, 50, 14)}});
  const SDialogTemplate page =
      UiTest::MakeTemplate(61203, SRect::FromSize(0, 0, 200, 90), kDialogChild | kDialogVisible,
                           {{1019, "Edit", "", SRect::FromSize(7, 7, 100, 12), kStyleBorder}});
  CHost wizard;
  wizard.UseTemplate(&host);
  ASSERT_TRUE(wizard.Create());
  wizard.Show(true);
  CPage first;
  first.UseTemplate(&page);
  ASSERT_TRUE(first.Create(0, wizard.GetId()));
  QTest::keyClick(first.ItemWidget(1019), Qt::Key_Return);
  QTest::keyClick(first.ItemWidget(1019), Qt::Key_Escape);
  EXPECT_TRUE(first.IsVisible());
  EXPECT_TRUE(wizard.IsVisible());
  // Visible windows alone would not prove it: the empty list shows that neither key arrived at the
  // host as a button click.
  EXPECT_TRUE(wizard.commands.empty());
  // The protocol's answers before a page has work of its own.
  EXPECT_TRUE(first.CanLeave(true));
  EXPECT_FALSE(first.IsSucceeded() || first.IsFailed() || first.IsAlternative() || first.IsBusy());
  // Transparent: what the host paints shows through the page.
  EXPECT_FALSE(first.Widget()->autoFillBackground());
}

}  // namespace
}  // namespace Zorv::Ui
