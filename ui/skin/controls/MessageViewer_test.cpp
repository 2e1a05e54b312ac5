/*
 * Drives a real note window through its public calls and simulated mouse input, and checks its
 * geometry, its shown text, dragging, closing and background. Growth and the close box are worked
 * out while painting, so the tests paint through a helper before they check either. The expected
 * sizes are written as plain numbers or measured separately with Qt's font metrics, so a changed
 * margin or width in the note shows up as a failure here.
 */
#include "ui/skin/controls/MessageViewer.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QTest>
#include <QWidget>
#include <string>

#include "ui/platform/Font.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

class CMainWindow final : public CWindow {
 public:
  // ASSERT_TRUE returns from its function and cannot be used in a constructor, so a failure is
  // only recorded here.
  CMainWindow() { EXPECT_TRUE(CreatePopup(SRect::FromSize(100, 100, 600, 400), kPopupFrameless, kNoWindow)); }
};

// Paints the note now (a note that does not take the focus is not always
// shown by the offscreen platform on its own).
QImage Painted(CMessageViewer& viewer) {
  UiTest::ProcessEvents();
  // Grabbing renders the widget at once, which runs the note's OnPaint.
  return viewer.Widget()->grab().toImage();
}

// Has to wrap to more than 130 pixels (170 - 30 - 10); a shorter text would leave the note at 170
// and break the height check below.
const std::string kLongText =
    "You missed a call from +31 20 555 0100 while you were away. The caller left a voicemail of 2 minutes and "
    "14 seconds; it is stored with the call in your history, where you can play it, call back or delete it. "
    "Voicemails older than 30 days are removed by the service without asking, so listen to this one soon. "
    "Calls to the voicemail number itself are free of charge from any of your devices; the greeting that callers "
    "hear can be recorded anew in the options at any time, and a greeting shorter than two seconds is replaced "
    "by the standard one. This note closes with its box in the corner, and it can be dragged out of the way.";

TEST(MessageViewer, GrowsDownToItsTextAndNeverShrinks) {
  UiTest::Application();
  CMainWindow main;
  CMessageViewer viewer;
  ASSERT_TRUE(viewer.Create(main.GetId()));
  EXPECT_FALSE(viewer.IsVisible());
  // Centred over the main window: (600 - 320) / 2 = 140 and (400 - 170) / 2 = 115.
  EXPECT_EQ(viewer.GetWindowRect(), SRect::FromSize(100 + 140, 100 + 115, 320, 170));

  viewer.SetBkColor(Rgb(255, 255, 225));
  viewer.ShowText("Missed call", kLongText);
  EXPECT_TRUE(viewer.IsVisible());
  EXPECT_EQ(viewer.GetWindowRect().TopLeft(), FromQPoint(QCursor::pos()));
  Painted(viewer);  // grows
  // The first paint may only enlarge the window; this one draws the text at the new size.
  Painted(viewer);
  // Room for the title, the text at 300 pixels wide and the margins.
  const QFontMetrics metrics(StockFont(EStockFont::kAnsiVar));
  // 300 is the width of 320 less a margin of 10 on each side; the great height lets the text wrap
  // without a limit.
  const int text =
      metrics.boundingRect(QRect(0, 0, 300, 100000), Qt::TextWordWrap, QString::fromStdString(kLongText)).height();
  EXPECT_EQ(viewer.GetWindowRect().Width(), CMessageViewer::kWidth);
  EXPECT_EQ(viewer.GetWindowRect().Height(), 30 + text + 10);
  UiTest::WritePng(viewer.Widget(), "message-viewer");

  viewer.ShowText("Call", "Short.");
  Painted(viewer);
  // The short text needs far less room, yet the height reached for the long one stays.
  EXPECT_EQ(viewer.GetWindowRect().Height(), 30 + text + 10);
}

TEST(MessageViewer, AWideTextReplacesTheOtherAndTheOtherWay) {
  UiTest::Application();
  CMessageViewer viewer;
  viewer.ShowText("Note", "ansi");  // makes its window
  ASSERT_TRUE(viewer.HasWindow());
  EXPECT_EQ(viewer.GetShownText(), "ansi");
  viewer.ShowTextW("Note", u"wide \u00e9");
  EXPECT_EQ(viewer.GetShownText(), "wide \u00e9");
  viewer.ShowText("Note", "ansi again");
  EXPECT_EQ(viewer.GetShownText(), "ansi again");
}

TEST(MessageViewer, DraggedByAnyPointButTheCloseBoxWhichClosesIt) {
  UiTest::Application();
  CMessageViewer viewer;
  viewer.ShowText("Note", "Drag me");
  QWidget* widget = viewer.Widget();
  // The close box has no place until the note has been painted.
  Painted(viewer);
  const SRect before = viewer.GetWindowRect();
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(50, 100));
  QTest::mouseMove(widget, QPoint(80, 120));
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(80, 120));
  // The mouse went from (50, 100) to (80, 120), so the window moves by 30 and 20 and keeps its
  // size.
  EXPECT_EQ(viewer.GetWindowRect(), SRect::FromSize(before.left + 30, before.top + 20, 320, 170));

  const SRect box = viewer.GetCloseBox();
  EXPECT_EQ(box, (SRect{295, 10, 310, 25}));
  QTest::mousePress(viewer.Widget(), Qt::LeftButton, {}, QPoint(box.left + 5, box.top + 5));
  UiTest::ProcessEvents();
  // The press alone closes the note, so no release is sent to the destroyed widget.
  EXPECT_FALSE(viewer.HasWindow());
  viewer.ShowText("Again", "made anew");
  EXPECT_TRUE(viewer.IsVisible());
}

TEST(MessageViewer, PaintsInItsBackgroundColour) {
  UiTest::Application();
  CMessageViewer viewer;
  viewer.ShowText("Note", "colour");
  Painted(viewer);
  // The point (100, 100) lies well below the single line of text, which starts at 30, so only the
  // background is there.
  EXPECT_EQ(Painted(viewer).pixelColor(100, 100), ToQColor(GetSysColor(ESysColor::kInfoBk)));
  viewer.SetBkColor(Rgb(200, 255, 200));
  EXPECT_EQ(Painted(viewer).pixelColor(100, 100), QColor(200, 255, 200));
}

}  // namespace
}  // namespace Zorv::Ui
