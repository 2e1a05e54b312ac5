/*
 * Checks the graph by its pixels: a test puts one on a popup page, gives it ranges and points,
 * grabs the widget and looks for dark axis pixels and red series pixels. GetPlotRect, ToScreenX
 * and ToScreenY answer for the last paint, so the tests take their shot before they ask for
 * coordinates. The expected numbers build on a plot of 200 by 100 pixels.
 */
#include "ui/skin/controls/GraphCtrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cmath>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

class CPage final : public CWindow {
 public:
  CPage() {
    // EXPECT rather than ASSERT: a failed ASSERT returns from its function, which a constructor
    // does not allow.
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 260, 160), kPopupFrameless, kNoWindow));
    Show(true);
  }
};

// The page gets a control of the registered class, and graph then attaches to it by the id 1330.
// Members are destroyed in reverse order, so the page goes before the graph object.
struct SGraph {
  CGraphCtrl graph;  // registers "ZORVGraphCtrl" before the page places it
  CPage page;
  SGraph() {
    UiTest::Application();
    CreateControlWindow(SControlInfo{kGraphCtrlClass, "", 0, 1330}, SRect::FromSize(10, 10, 224, 124), page.GetId());
    EXPECT_TRUE(graph.SubclassItem(1330, page.GetId()));
  }
  // Pending events run first, so the grab shows the state after all earlier setter calls.
  QImage Shot() {
    UiTest::ProcessEvents();
    return graph.Widget()->grab().toImage();
  }
};

// Pure red has a qGray of 87 and so does not count as dark.
bool Dark(QRgb pixel) { return qGray(pixel) < 80; }
bool Red(QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }

// Right and bottom are exclusive; the area must lie inside the image.
int Count(const QImage& image, const SRect& area, bool (*kind)(QRgb)) {
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) count += kind(image.pixel(x, y));
  }
  return count;
}

TEST(GraphCtrl, AnEmptySeriesDrawsTheFieldTheAxesAndTheirTicks) {
  SGraph test;
  const QImage image = test.Shot();
  const SRect plot = test.graph.GetPlotRect();
  EXPECT_EQ(plot, (SRect{12, 12, 212, 112}));  // inside the 2-pixel edge and the 10-pixel margin
  EXPECT_EQ(image.pixel(3, 3), qRgb(255, 255, 255));
  const int axisX = static_cast<int>(test.graph.ToScreenX(0));
  const int axisY = static_cast<int>(test.graph.ToScreenY(0));
  // 20 units on 200 by 100 pixels make 10 pixels a unit across and 5 down: 12 + 10 * 10 = 112 and
  // 12 + 10 * 5 = 62.
  EXPECT_EQ(axisX, 112);
  EXPECT_EQ(axisY, 62);
  for (int y = plot.top; y < plot.bottom; ++y) ASSERT_TRUE(Dark(image.pixel(axisX, y))) << y;
  for (int x = plot.left; x < plot.right; ++x) ASSERT_TRUE(Dark(image.pixel(x, axisY))) << x;
  // A tick every unit of -10 .. 10, one pixel to each side of the axis.
  for (int unit = -9; unit <= 9; ++unit) {
    if (unit == 0) continue;  // the other axis
    const int x = static_cast<int>(test.graph.ToScreenX(unit));
    EXPECT_TRUE(Dark(image.pixel(x, axisY - 1)) && Dark(image.pixel(x, axisY + 1))) << unit;
    EXPECT_FALSE(Dark(image.pixel(x, axisY + 3)));
  }
  EXPECT_EQ(Count(image, plot, Red), 0);
  UiTest::WritePng(test.graph.Widget(), "graph-empty");
}

TEST(GraphCtrl, ADisabledGraphIsAPlainShadedField) {
  SGraph test;
  test.graph.AddPoint(1, 1, true);
  test.graph.Enable(false);
  const QImage image = test.Shot();
  const QRgb shadow = ToQColor(GetSysColor(ESysColor::kBtnShadow)).rgb();
  for (int y = 2; y < image.height() - 2; ++y) {
    for (int x = 2; x < image.width() - 2; ++x) ASSERT_EQ(image.pixel(x, y), shadow) << x << "," << y;
  }
  UiTest::WritePng(test.graph.Widget(), "graph-disabled");
}

TEST(GraphCtrl, PointsDotsAndLines) {
  SGraph test;
  CGraphCtrl& graph = test.graph;
  // As the expert dashboard plots a block of values.
  graph.SetYRange(-10000, 10000);
  graph.SetYStep(1000);
  graph.SetXStep(100);
  graph.SetXRange(0, 400);
  for (int i = 0; i <= 400; i += 8) graph.AddPoint(i, 8000 * std::sin(i / 40.0), false);
  graph.SetPointRadius(0);
  graph.SetConnectPoints(true);
  QImage image = test.Shot();
  const SRect plot = graph.GetPlotRect();
  // With x from 0 the y axis stands at the plot's left edge, its x ticks to
  // the right only.
  EXPECT_EQ(static_cast<int>(graph.ToScreenX(0)), plot.left);
  EXPECT_GT(Count(image, plot, Red), 150);  // the line
  // 64 / 40 = 1.6 is close to pi / 2, so this point is nearly 8000. At 200 units a pixel that is
  // 40 pixels above the middle row 62: row 22, ten below the plot's top.
  const int peak = static_cast<int>(graph.ToScreenY(8000 * std::sin(64 / 40.0)));
  EXPECT_LT(std::abs(peak - plot.top - 10), 3);
  UiTest::WritePng(graph.Widget(), "graph-line");

  // Dots without lines: round blobs where the points are, nothing between.
  graph.ClearPoints();
  graph.AddPoint(100, 5000, false);
  graph.AddPoint(300, -5000, false);
  graph.SetConnectPoints(false);
  graph.SetPointRadius(3);
  image = test.Shot();
  const int x = static_cast<int>(graph.ToScreenX(100));
  const int y = static_cast<int>(graph.ToScreenY(5000));
  EXPECT_TRUE(Red(image.pixel(x, y)));
  EXPECT_TRUE(Red(image.pixel(x + 2, y)));
  EXPECT_FALSE(Red(image.pixel(x + 5, y)));
  // Halfway between the dots, where a connecting line would pass; one pixel up keeps clear of the
  // x axis itself.
  EXPECT_FALSE(Red(image.pixel(static_cast<int>(graph.ToScreenX(200)), static_cast<int>(graph.ToScreenY(0)) - 1)));
  // A dot of radius 3 fits into 7 * 7 = 49 pixels, so two stay below 100.
  EXPECT_LT(Count(image, plot, Red), 2 * 50);
}

TEST(GraphCtrl, AnEmptyRangeOrBadValuesDrawTheFieldOnly) {
  SGraph test;
  test.graph.SetXRange(5, 5);
  test.graph.AddPoint(5, 1, true);
  QImage image = test.Shot();
  EXPECT_EQ(Count(image, test.graph.GetPlotRect(), Dark), 0);
  test.graph.SetXRange(0, 1e12);
  // Drawn one by one, these would be 1e21 ticks, and a step of -1 would never reach the range's
  // end.
  test.graph.SetXStep(1e-9);
  test.graph.SetYStep(-1);
  test.graph.AddPoint(std::nan(""), 1, false);
  test.graph.AddPoint(1e300, -1e300, true);
  image = test.Shot();  // ends, draws the axes
  EXPECT_GT(Count(image, test.graph.GetPlotRect(), Dark), 100);
}

}  // namespace
}  // namespace Zorv::Ui
