#include "ui/skin/controls/GdiImageCtrl.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/base/ResourceTable.h"

namespace Zorv::Ui {
namespace {

using namespace Testing;

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kYellow(255, 255, 0);

// A control of 40 x 30 in a shown window, holding a picture of four
// coloured quadrants.
struct SControlInWindow {
  QWidget window;
  CGdiImageCtrl* control = new CGdiImageCtrl(&window);
  std::vector<uint8_t> png = PngBytes(QuadrantImage(QSize(4, 4), kRed, kGreen, kBlue, kYellow));

  SControlInWindow() {
    window.resize(60, 50);
    control->setGeometry(10, 10, 40, 30);
    control->SetControlId(1187);
    window.show();
  }
  QImage Shot() const { return control->grab().toImage(); }
};

TEST(GdiImageCtrlTest, ShowsItsPictureStretchedOverTheControl) {
  SControlInWindow test;
  ASSERT_TRUE(test.control->LoadImageFromMemory(test.png.data(), test.png.size()));
  const QImage shot = test.Shot();
  EXPECT_EQ(UniformColor(shot, QRect(0, 0, 12, 8)), kRed);
  EXPECT_EQ(UniformColor(shot, QRect(28, 0, 12, 8)), kGreen);
  EXPECT_EQ(UniformColor(shot, QRect(0, 22, 12, 8)), kBlue);
  EXPECT_EQ(UniformColor(shot, QRect(28, 22, 12, 8)), kYellow);
  EXPECT_EQ(test.control->GetWindowClassName(), "GDIIMAGECONTROL_CLASS");
}

TEST(GdiImageCtrlTest, ADisabledControlShowsTheGreyCopy) {
  SControlInWindow test;
  ASSERT_TRUE(test.control->LoadImageFromMemory(test.png.data(), test.png.size()));
  test.control->setEnabled(false);
  QImage shot = test.Shot();
  EXPECT_EQ(UniformColor(shot, QRect(0, 0, 12, 8)), QColor(77, 77, 77));        // 0.3 of red
  EXPECT_EQ(UniformColor(shot, QRect(28, 22, 12, 8)), QColor(227, 227, 227));  // 0.89 of yellow
  test.control->setEnabled(true);
  shot = test.Shot();
  EXPECT_EQ(UniformColor(shot, QRect(0, 0, 12, 8)), kRed);
}

TEST(GdiImageCtrlTest, ABorderDrawsThePictureInsideASunkenEdge) {
  SControlInWindow test;
  ASSERT_TRUE(test.control->LoadImageFromMemory(test.png.data(), test.png.size()));
  test.control->SetBorder(true);
  const QImage shot = test.Shot();
  const QPalette palette = test.control->palette();
  EXPECT_EQ(shot.pixel(0, 0), palette.color(QPalette::Dark).rgb());     // the shadowed outer edge
  EXPECT_EQ(shot.pixel(39, 29), palette.color(QPalette::Light).rgb());  // the lit one
  EXPECT_EQ(UniformColor(shot, QRect(2, 2, 10, 6)), kRed);
  EXPECT_EQ(UniformColor(shot, QRect(28, 22, 10, 6)), kYellow);
}

TEST(GdiImageCtrlTest, AClickReachesTheOwnerAsACommand) {
  SControlInWindow test;
  QSignalSpy commands(test.control, &CGdiImageCtrl::Command);
  QTest::mouseClick(test.control, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(test.control, Qt::RightButton, {}, QPoint(5, 5));
  ASSERT_EQ(commands.size(), 1);
  EXPECT_EQ(commands[0][0].toInt(), 1187);
  EXPECT_EQ(commands[0][1].toInt(), 0);

  test.control->SetHandCursor(true);
  EXPECT_EQ(test.control->cursor().shape(), Qt::PointingHandCursor);
  test.control->SetHandCursor(false);
  EXPECT_EQ(test.control->cursor().shape(), Qt::ArrowCursor);
  test.control->SetToolTipText("Your picture", true);
  EXPECT_EQ(test.control->toolTip(), "Your picture");
  test.control->SetToolTipText("Your picture", false);
  EXPECT_TRUE(test.control->toolTip().isEmpty());
}

TEST(GdiImageCtrlTest, FailedLoadsAndEmptySourcesLeaveTheRightPicture) {
  SControlInWindow test;
  const QColor background = test.control->GetBkColor();
  ASSERT_TRUE(test.control->LoadImageFromMemory(test.png.data(), test.png.size()));
  EXPECT_FALSE(test.control->SetImage(CGdiImage()));
  EXPECT_EQ(UniformColor(test.Shot(), QRect(0, 0, 12, 8)), kRed);  // the old picture kept

  const std::string garbage = "not a picture";
  EXPECT_FALSE(test.control->LoadImageFromMemory(garbage.data(), garbage.size()));
  EXPECT_EQ(UniformColor(test.Shot(), QRect(0, 0, 40, 30)), background);
  EXPECT_FALSE(test.control->LoadImageFromFile("/nonexistent/picture.png"));

  RegisterResource(9500, "PNG", test.png.data(), test.png.size());
  EXPECT_TRUE(test.control->LoadImageFromResource(9500, "PNG"));
  EXPECT_FALSE(test.control->LoadImageFromResource(9500, "PNG"));  // shown already
  EXPECT_EQ(UniformColor(test.Shot(), QRect(0, 0, 12, 8)), kRed);
  UnregisterResource(9500, "PNG");

  test.control->SetBkColor(kBlue);
  test.control->ClearImages();
  EXPECT_EQ(UniformColor(test.Shot(), QRect(0, 0, 40, 30)), kBlue);
}

TEST(GdiImageCtrlTest, AnAnimatedGifPlaysAtTheTopLeftInItsOwnSize) {
  SControlInWindow test;
  test.control->SetBkColor(kBlue);
  const std::vector<uint8_t> gif = MakeColorCycleGif(8, 6, {kRed, kGreen, kYellow}, {5, 5, 5});
  ASSERT_TRUE(test.control->LoadImageFromMemory(gif.data(), gif.size()));
  ASSERT_TRUE(test.control->GetImage().IsAnimated());
  const QColor colors[] = {kRed, kGreen, kYellow};
  for (const size_t frame : {1u, 2u, 0u}) {
    EXPECT_TRUE(QTest::qWaitFor([&] {
      const size_t shown = test.control->GetImage().GetShownFrame();
      const QImage shot = test.Shot();
      return shown == frame && UniformColor(shot, QRect(0, 0, 8, 6)) == colors[shown];
    }, 10000)) << frame;
  }
  // The rest of the control is its background: the paint leaves the picture
  // to the animation.
  const QImage shot = test.Shot();
  EXPECT_EQ(UniformColor(shot, QRect(8, 0, 32, 30)), kBlue);
  EXPECT_EQ(UniformColor(shot, QRect(0, 6, 8, 24)), kBlue);
  EXPECT_TRUE(test.control->GetGreyImage().IsLoaded());
}

// A picture as a display picture might be: a sky, a sun and a hill.
QImage Landscape() {
  QImage picture(96, 96, QImage::Format_ARGB32);
  QPainter painter(&picture);
  QLinearGradient sky(0, 0, 0, 96);
  sky.setColorAt(0, QColor(70, 130, 220));
  sky.setColorAt(1, QColor(190, 220, 250));
  painter.fillRect(picture.rect(), sky);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(250, 200, 40));
  painter.drawEllipse(QPoint(68, 26), 14, 14);
  painter.setBrush(QColor(60, 150, 60));
  painter.drawEllipse(QPoint(30, 110), 70, 45);
  return picture;
}

TEST(GdiImageCtrlTest, PicturesOfTheControlEnabledDisabledAndWithABorder) {
  QWidget window;
  window.resize(356, 128);
  const std::vector<uint8_t> png = PngBytes(Landscape());
  std::vector<CGdiImageCtrl*> controls;
  for (int i = 0; i < 3; ++i) {
    auto* control = new CGdiImageCtrl(&window);
    control->setGeometry(16 + i * 112, 16, 96, 96);
    ASSERT_TRUE(control->LoadImageFromMemory(png.data(), png.size()));
    controls.push_back(control);
  }
  controls[1]->setEnabled(false);
  controls[2]->SetBorder(true);
  window.show();
  const std::string path = WritePng(&window, "image-control");
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
  const QImage shot = window.grab().toImage();
  EXPECT_EQ(shot.pixelColor(16 + 68, 16 + 26), QColor(250, 200, 40));  // the sun, in colour
  const QColor grey = shot.pixelColor(128 + 68, 16 + 26);
  EXPECT_TRUE(grey.red() == grey.green() && grey.green() == grey.blue()) << ColorText(grey);
}

TEST(GdiImageCtrlTest, AControlDestroyedWhileAnimatingStopsItsAnimation) {
  auto window = std::make_unique<QWidget>();
  auto* control = new CGdiImageCtrl(window.get());
  const std::vector<uint8_t> gif = MakeColorCycleGif(8, 6, {kRed, kGreen}, {1, 1});
  ASSERT_TRUE(control->LoadImageFromMemory(gif.data(), gif.size()));
  window->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return control->GetImage().GetShownFrame() == 1; }, 10000));
  window.reset();  // the control and its frame thread go with the window
}

}  // namespace
}  // namespace Zorv::Ui
