/*
 * Puts real splash windows up, reads their state back through the window layer and the widget
 * behind them, and checks what appears, what shape it has and what ends it. Every test calls
 * UiTest::Application() before it touches a window or a picture. Window ids are copied while the
 * splash is up, because the splash forgets its own once the window has gone.
 */
#include "app/shell/Splash.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "support/testpaths/TestPaths.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::App {
namespace {

namespace UiTest = Ui::UiTest;

// The window as the screen shows it: what its shape cuts away is transparent.
void WriteShapedPng(QWidget* widget, const char* name) {
  // Cutting away needs an alpha channel, which the grabbed picture may lack; without this format
  // the transparent pixels would come out black.
  QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRegion shape = widget->mask();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!shape.contains(QPoint(x, y))) image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  QDir().mkpath(QString::fromStdString(ZORV_BINARY_DIR + "/ui-png"));
  image.save(QString::fromStdString(ZORV_BINARY_DIR + "/ui-png/") + QLatin1String(name) + QStringLiteral(".png"));
}

// The symmetric difference is empty exactly when both regions cover the same points.
bool SameArea(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

QImage Filled(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TEST(Splash, ShowsTheVersionAndClosesOnTime) {
  UiTest::Application();
  CSplash splash;
  splash.AddText(10, 10, "0.01 build 001 beta");
  // Started before the splash, so the measured time cannot come out shorter than the time the
  // window really stood.
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(splash.ShowBitmapResource(812, 600, false));
  splash.Show();
  const Ui::WindowId window = splash.Window();
  ASSERT_TRUE(Ui::IsWindowVisible(window));
  QWidget* widget = Ui::WidgetOf(window);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->size(), QSize(360, 220));
  // The magenta corners are cut away, the middle is kept.
  const QRegion shape = widget->mask();
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(359, 219)));
  EXPECT_TRUE(shape.contains(QPoint(180, 110)));
  EXPECT_TRUE(shape.contains(QPoint(10, 10)));
  WriteShapedPng(widget, "splash-812");

  ASSERT_TRUE(UiTest::WaitFor([&] { return !Ui::IsWindow(window); }, 5000));
  const qint64 shownFor = clock.elapsed();
  EXPECT_GE(shownFor, 600 * 95 / 100);  // window timers may fire up to 5 % early
  EXPECT_LT(shownFor, 600 + 1500);  // on a loaded machine's timers
  EXPECT_EQ(splash.Window(), Ui::kNoWindow);
  splash.Hide();  // nothing left to hide
}

TEST(Splash, AClickClosesItOnlyWhenAskedTo) {
  UiTest::Application();
  for (const bool closeOnClick : {true, false}) {
    SCOPED_TRACE(closeOnClick);
    CSplash splash;
    ASSERT_TRUE(splash.ShowBitmap(Filled(100, 80, qRgb(10, 20, 30)), -1, closeOnClick));
    const Ui::WindowId window = splash.Window();
    QWidget* widget = Ui::WidgetOf(window);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(50, 40));
    UiTest::ProcessEvents();
    // One expression serves both rounds: with closeOnClick true the window must be hidden after
    // the click, with false still visible.
    EXPECT_EQ(Ui::IsWindowVisible(window), !closeOnClick);
    EXPECT_TRUE(Ui::IsWindow(window));  // hidden, not closed: its time decides
  }
}

TEST(Splash, TheHolderClosesItAndWithoutAPictureNothingShows) {
  UiTest::Application();
  // Kept outside the block so that the id can still be asked about after the splash is destroyed.
  // No events are processed in between, so the destructor and not the timer closes the window.
  Ui::WindowId window = Ui::kNoWindow;
  {
    CSplash splash;
    EXPECT_FALSE(splash.ShowBitmapResource(99999, 2500, false));
    EXPECT_EQ(splash.Window(), Ui::kNoWindow);
    ASSERT_TRUE(splash.ShowBitmap(Filled(40, 40, qRgb(1, 2, 3)), 2500, false));
    window = splash.Window();
    EXPECT_TRUE(Ui::IsWindow(window));
  }
  EXPECT_FALSE(Ui::IsWindow(window));
}

TEST(Splash, TheShapeIsWhatIsNotMagenta) {
  UiTest::Application();
  // Black differs from the key colour everywhere, so the whole 30 x 20 area stays.
  EXPECT_TRUE(SameArea(CreateRegionFromBitmap(Filled(30, 20, qRgb(0, 0, 0)), 0xFF00FF, 0), QRegion(0, 0, 30, 20)));
  EXPECT_TRUE(CreateRegionFromBitmap(Filled(30, 20, qRgb(255, 0, 255)), 0xFF00FF, 0).isEmpty());
  EXPECT_TRUE(CreateRegionFromBitmap(QImage(), 0xFF00FF, 0).isEmpty());

  QImage image = Filled(10, 4, qRgb(255, 0, 255));
  image.setPixel(2, 1, qRgb(0, 0, 0));
  image.setPixel(3, 1, qRgb(0, 0, 0));
  // Red 250 is not 255, so the exact match keeps this pixel. With colour F000F0 and tolerance
  // 0F000F red and blue match from 240 to 255, so 250 and 255 both fall inside and the pixel is
  // cut away.
  image.setPixel(9, 3, qRgb(250, 0, 255));  // near magenta
  QRegion expected(2, 1, 2, 1);
  EXPECT_TRUE(SameArea(CreateRegionFromBitmap(image, 0xFF00FF, 0), expected + QRegion(9, 3, 1, 1)));
  // A tolerance widens each component's match upwards from the colour.
  EXPECT_TRUE(SameArea(CreateRegionFromBitmap(image, 0xF000F0, 0x0F000F), expected));
}

}  // namespace
}  // namespace Zorv::App
