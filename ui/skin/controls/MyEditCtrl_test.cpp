/*
 * Builds a dialog whose template names the control's window class, attaches a paint-counting
 * subclass to that control, and checks it from outside. The paint counter shows whether SetText
 * repaints, and a grabbed image shows the white field and the drawn text.
 */
#include "ui/skin/controls/MyEditCtrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "ui/platform/DialogWindow.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

class CCountingEdit final : public CMyEditCtrl {
 public:
  int paints = 0;

 protected:
  bool OnPaint(CPainter& dc) override {
    ++paints;
    return CMyEditCtrl::OnPaint(dc);
  }
};

TEST(MyEditCtrl, PlacedByClassNameWhiteFieldRepaintsOnlyOnChange) {
  UiTest::Application();
  CCountingEdit result;  // registers the class the template names
  SDialogTemplate tpl;
  tpl.id = 61301;
  tpl.caption = "Test call";
  tpl.units = SRect::FromSize(0, 0, 150, 40);
  tpl.style = kDialogCaption;
  tpl.controls.push_back(SControlTemplate{1620, kMyEditCtrlClass, "", SRect::FromSize(7, 7, 60, 12), 0});
  CDialogWindow dialog;
  dialog.UseTemplate(&tpl);
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(result.SubclassItem(1620, dialog.GetId()));
  EXPECT_EQ(result.GetClassName(), kMyEditCtrlClass);
  dialog.Show(true);
  UiTest::ProcessEvents();

  // Taken after the first show has been processed, so the wait below ends on a paint that SetText
  // caused.
  const int shown = result.paints;
  result.SetText("A text far longer than the control is wide");
  ASSERT_TRUE(UiTest::WaitFor([&] { return result.paints > shown; }));
  // Drains paints still queued from the first SetText; a late one would otherwise be counted
  // against the second.
  UiTest::ProcessEvents();
  const int painted = result.paints;
  result.SetText("A text far longer than the control is wide");  // the same again
  UiTest::ProcessEvents();
  EXPECT_EQ(result.paints, painted);

  const QImage image = result.Widget()->grab().toImage();
  // OnPaint inflates the client rectangle by 3 before filling it, so the white reaches the
  // outermost corners.
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
  // Measured at full length: the text rectangle runs past the control.
  EXPECT_GT(result.GetTextRect().right, result.GetClientRect().right);
  // Client left 0, less 3 for the inflation, plus 5 for the text inset, gives 2.
  EXPECT_EQ(result.GetTextRect().left, 2);
  bool ink = false;
  // One dark pixel in the middle row is enough to prove that text was drawn on the white.
  for (int x = 0; x < image.width() && !ink; ++x) ink = image.pixelColor(x, image.height() / 2).lightness() < 100;
  EXPECT_TRUE(ink);
}

}  // namespace
}  // namespace Zorv::Ui
