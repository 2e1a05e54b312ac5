/*
 * Checks byte-based selections on edits and the request-and-answer protocol of a scroll bar, both
 * on one dialog built from a template in text form. The edits are driven through CEditControl and
 * simulated typing. For the scroll bar, the dialog's OnNotify records what was asked and moves the
 * bar only if the test has set an answer.
 */
#include "ui/platform/EditControl.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "ui/platform/DialogWindow.h"
#include "ui/platform/Resources.h"
#include "ui/platform/ScrollBar.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

// A dialog with a line edit, a multi-line edit and a scroll bar, which
// records what its scroll bar asks and answers like a list does.
class CEditsDialog final : public CDialogWindow {
 public:
  CEditsDialog() {
    std::string error;
    EXPECT_TRUE(resources_.Load("edits.zres",
                                "dialog 901 \"Edits\" 0 0 200 150\n"
                                "  style popup caption\n"
                                "  control 1 Edit \"\" 5 5 100 12 autohscroll\n"
                                "  control 2 Edit \"\" 5 25 100 60 multiline autohscroll\n"
                                "  control 3 ScrollBar \"\" 180 5 10 120 vertical asksparent\n"
                                "end\n",
                                &error))
        << error;
    // The template belongs to `resources_`, which is a member so that the pointer is still good
    // when Create runs after the constructor.
    UseTemplate(resources_.FindDialog(901));
  }
  std::vector<std::pair<int, int>> requests;
  int answer = -1;

 protected:
  bool OnNotify(const SNotify& notify) override {
    if (notify.code != kNotifyScroll) return false;
    requests.emplace_back(notify.item, notify.column);
    // The bar moves only through this call; with an answer of -1 the request is recorded and
    // nothing else happens.
    if (answer >= 0) SetScrollPosOf(GetItem(3), answer);
    return true;
  }

 private:
  CResourceSet resources_;
};

TEST(EditControl, SelectionsCountBytesOfTheTextWithCrLf) {
  UiTest::Application();
  CEditsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  CEditControl multi(dialog.GetItem(2));
  ASSERT_TRUE(multi.IsValid());
  // "Zoë" is 4 bytes, each line break 2.
  SetWindowTextOf(multi.GetId(), "Zo\xc3\xab\r\n\r\nBerg");
  // "Zoë" and two line breaks take 4 + 2 + 2 = 8 bytes, so 8 to 12 is "Berg".
  ASSERT_TRUE(multi.SetSel(8, 12));
  int start = 0, end = 0;
  ASSERT_TRUE(multi.GetSel(start, end));
  EXPECT_EQ(start, 8);
  EXPECT_EQ(end, 12);
  multi.SetSel(0, 4);
  QTest::keyClicks(WidgetOf(multi.GetId()), "Ann");
  EXPECT_EQ(GetWindowTextOf(multi.GetId()), "Ann\r\n\r\nBerg");
  multi.GetSel(start, end);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 3);
  // A limit cuts what goes beyond it.
  multi.SetLimitText(12);
  multi.SetSel(-1, -1);
  QTest::keyClicks(WidgetOf(multi.GetId()), "strom");
  EXPECT_EQ(GetWindowTextOf(multi.GetId()), "Ann\r\n\r\nBergstr");

  CEditControl line(dialog.GetItem(1));
  SetWindowTextOf(line.GetId(), "\xc3\xa9t\xc3\xa9");
  ASSERT_TRUE(line.SelectAll());
  line.GetSel(start, end);
  EXPECT_EQ(start, 0);
  // Two bytes for each é and one for the t make 5, though the widget holds three characters.
  EXPECT_EQ(end, 5);
  EXPECT_FALSE(CEditControl(dialog.GetItem(3)).IsValid());
}

TEST(ScrollBar, AsksItsParentAndGoesWhereTheParentSays) {
  UiTest::Application();
  CEditsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  const WindowId bar = dialog.GetItem(3);
  ASSERT_TRUE(SetScrollInfoOf(bar, {0, 539, 400, 20}));
  const SScrollInfo info = GetScrollInfoOf(bar);
  EXPECT_EQ(info.maximum, 539);
  EXPECT_EQ(info.page, 400);
  EXPECT_EQ(info.position, 20);
  auto* widget = qobject_cast<QScrollBar*>(WidgetOf(bar));
  ASSERT_NE(widget, nullptr);
  // The highest position is 539 - 400 + 1 = 140.
  EXPECT_EQ(widget->maximum(), 140);  // the last page stays whole
  dialog.answer = 38;
  widget->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_EQ(dialog.requests[0].first, kScrollLineDown);
  // A single step from 20 would not reach 38, so the position is the parent's answer and not the
  // widget's own move.
  EXPECT_EQ(GetScrollInfoOf(bar).position, 38);
  dialog.answer = -1;  // a parent that does not answer: the bar stays
  widget->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(dialog.requests[1].first, kScrollBottom);
  EXPECT_EQ(GetScrollInfoOf(bar).position, 38);
  EXPECT_FALSE(SetScrollInfoOf(dialog.GetItem(1), {}));
}

}  // namespace
}  // namespace Zorv::Ui
