/*
 * Checks the link static on a light page, using simulated mouse events. One test shows that hover,
 * hand and click belong to the text and not to the rest of the window; the other counts underline
 * rows in a grabbed image before, during and after hovering.
 */
#include "ui/skin/controls/HyperlinkButton.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <utility>
#include <vector>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

class CPage final : public CMyZorvWnd<CWindow> {
 public:
  CPage() : CMyZorvWnd<CWindow>(true) {
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 240, 60), kPopupFrameless, kNoWindow));
    Show(true);
  }
  void DrawClient(CPainter& dc) override { dc.FillSolidRect(GetClientRect(), Rgb(230, 240, 255)); }
  // The id and code of each notification that reaches the parent, in order.
  std::vector<std::pair<int, int>> commands;

 protected:
  bool OnCommand(int id, int code, WindowId) override {
    commands.emplace_back(id, code);
    return true;
  }
};

TEST(HyperlinkButton, OnlyItsTextIsTheLink) {
  UiTest::Application();
  CPage page;
  // Created with the tab stop so that the check below can see the subclassing remove it.
  CreateControlWindow(SControlInfo{"Static", "Forgot your password?", uint32_t{kStaticNotify} | kStyleTabStop, 1107},
                      SRect::FromSize(10, 10, 220, 20), page.GetId());
  CHyperlinkButton link;
  ASSERT_TRUE(link.SubclassItem(1107, page.GetId()));
  link.SetUnderlineOnHover(true);
  EXPECT_FALSE(link.GetStyle() & kStyleTabStop);
  UiTest::ProcessEvents();
  // GetTextRect is filled by DrawClient, so the control has to paint before the rectangle is read.
  link.Widget()->repaint();
  const SRect text = link.GetTextRect();
  ASSERT_GT(text.Width(), 50);
  ASSERT_LT(text.right, 200);  // the window is wider than its text
  UiTest::WritePng(page.Widget(), "hyperlink-button");

  QWidget* widget = link.Widget();
  const QPoint onText(text.left + 5, text.top + text.Height() / 2);
  // x = 210 is right of the text, which ends before 200, but still inside the window's width of
  // 220.
  const QPoint beside(210, onText.y());
  QTest::mouseMove(widget, onText);
  EXPECT_TRUE(link.IsHovered());
  EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(widget, beside);
  EXPECT_FALSE(link.IsHovered());
  EXPECT_NE(widget->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(widget, Qt::LeftButton, {}, beside);
  EXPECT_TRUE(page.commands.empty());
  QTest::mouseClick(widget, Qt::LeftButton, {}, onText);
  EXPECT_EQ(page.commands, (std::vector<std::pair<int, int>>{{1107, kNotifyClicked}}));
}

TEST(HyperlinkButton, UnderlinedOnlyWhileHoveredWhenAsked) {
  UiTest::Application();
  CPage page;
  CreateControlWindow(SControlInfo{"Static", "Sign up", kStaticNotify, 1108}, SRect::FromSize(10, 10, 100, 20),
                      page.GetId());
  CHyperlinkButton link;
  ASSERT_TRUE(link.SubclassItem(1108, page.GetId()));
  link.SetUnderlineOnHover(true);
  link.SetTextColor(Rgb(0, 0, 0));
  auto underlineRows = [&] {
    // The underline is the one row of the text's width that is dark almost
    // from end to end.
    const QImage image = link.Widget()->grab().toImage();
    const SRect text = link.GetTextRect();
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
      int dark = 0;
      // Adds 1 for each dark pixel. The page's colour has a grey value of about 238, far above the
      // limit of 100.
      for (int x = text.left; x < text.right; ++x) dark += qGray(image.pixel(x, y)) < 100;
      // For a text 50 pixels wide, a row needs more than 45 dark pixels; rows of letters have too
      // many gaps.
      rows += dark > text.Width() * 9 / 10;
    }
    return rows;
  };
  UiTest::ProcessEvents();
  EXPECT_EQ(underlineRows(), 0);
  const SRect text = link.GetTextRect();
  QTest::mouseMove(link.Widget(), QPoint(text.left + 3, text.top + 3));
  UiTest::ProcessEvents();
  // At least one, since an underline may be thicker than one row.
  EXPECT_GE(underlineRows(), 1);
  QEvent leave(QEvent::Leave);
  // Sent by hand, so that leaving is tested without a move beside the text, which would end the
  // hover as well.
  QCoreApplication::sendEvent(link.Widget(), &leave);
  UiTest::ProcessEvents();
  EXPECT_FALSE(link.IsHovered());
  EXPECT_EQ(underlineRows(), 0);
}

}  // namespace
}  // namespace Zorv::Ui
