/*
 * Tests three small pieces on real widgets: window class registration by custom controls, the
 * colour edit's repainting, and the keyed cursor picture. The widget tests place a control on a
 * shown page by its class name and id, then attach an object to it with SubclassItem, as a dialog
 * would.
 */
#include "ui/skin/controls/ColorEdit.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <string>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/controls/ColorCursor.h"
#include "ui/skin/controls/CustomCtrl.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

class CPage final : public CWindow {
 public:
  CPage() {
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 200, 60), kPopupFrameless, kNoWindow));
    Show(true);
  }
};

TEST(CustomCtrl, TwoControlsOfAClassRegisterItOnce) {
  UiTest::Application();
  // A registered class outlasts the test, so with a fixed name a repeated run in one process would
  // fail the first check below.
  static int run = 0;  // a class of its own each time the test runs
  const std::string name = "ZorvTestCustomCtrl" + std::to_string(++run);
  EXPECT_FALSE(IsWindowClassRegistered(name));
  CCustomCtrl first(name);
  EXPECT_TRUE(IsWindowClassRegistered(name));
  CCustomCtrl second(name);
  CPage page;
  EXPECT_NE(CreateControlWindow(SControlInfo{name, "", 0, 1}, SRect::FromSize(0, 0, 20, 20), page.GetId()),
            kNoWindow);
  // The control was made from the class name alone; either object could take it over, since both
  // carry the same name.
  EXPECT_TRUE(second.SubclassItem(1, page.GetId()));
  EXPECT_EQ(second.GetClassName(), name);
}

TEST(ColorEdit, ItsBackgroundChangesWhileShownButNotWhenDisabled) {
  UiTest::Application();
  CPage page;
  CreateControlWindow(SControlInfo{"Edit", "name", 0, 1003}, SRect::FromSize(10, 10, 150, 22), page.GetId());
  CColorEdit edit;
  ASSERT_TRUE(edit.SubclassItem(1003, page.GetId()));
  QWidget* widget = edit.Widget();
  EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Base), ToQColor(GetSysColor(ESysColor::kWindow)));
  // Lets the first paints finish before the counter is installed, so that the count of 0 below
  // speaks only for the unchanged colour.
  UiTest::ProcessEvents();

  Testing::CPaintCounter counter(widget);
  edit.SetBkColor(edit.GetBkColor());
  UiTest::ProcessEvents();
  EXPECT_EQ(counter.paints, 0);
  edit.SetBkColor(Rgb(255, 220, 220));
  UiTest::ProcessEvents();
  EXPECT_GE(counter.paints, 1);
  EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::Base), QColor(255, 220, 220));
  // The point is halfway across the edit and near its top, away from the short text at the left,
  // so it shows plain background.
  EXPECT_EQ(widget->grab().toImage().pixelColor(75, 3), QColor(255, 220, 220));
  UiTest::WritePng(page.Widget(), "colour-edit");

  edit.Enable(false);
  UiTest::ProcessEvents();
  // The palette's disabled group was not touched, so the same point must lose the custom colour.
  EXPECT_NE(widget->grab().toImage().pixelColor(75, 3), QColor(255, 220, 220));
}

TEST(ColorCursor, OneColourOfThePictureIsTransparent) {
  UiTest::Application();
  EXPECT_FALSE(CreateColorCursor(QImage(), Rgb(255, 0, 255), 0, 0).has_value());

  QImage row(16, 8, QImage::Format_RGB32);
  row.fill(QColor(255, 0, 255));
  for (int x = 2; x < 14; ++x) row.setPixelColor(x, 4, QColor(0, 0, 128));
  const QImage image = ColorCursorImage(row, Rgb(255, 0, 255));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  // qRgb has full alpha, so this comparison checks that the pixel is opaque as well as its colour.
  EXPECT_EQ(image.pixel(5, 4), qRgb(0, 0, 128));
  const auto cursor = CreateColorCursor(row, Rgb(255, 0, 255), 3, 4);
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->hotSpot(), QPoint(3, 4));

  // Without a pixel of the transparent colour it is opaque throughout.
  QImage solid(4, 4, QImage::Format_RGB32);
  solid.fill(QColor(10, 20, 30));
  const QImage opaque = ColorCursorImage(solid, Rgb(255, 0, 255));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(qAlpha(opaque.pixel(x, y)), 255);
  }
}

}  // namespace
}  // namespace Zorv::Ui
