// CGraphCtrl (window class "ZORVGraphCtrl"): plots a series of points in a
// fixed range on a white field inside a raised edge, with both axes, their
// tick marks, a dot at each point and, when asked, lines between them. The
// expert call-statistics dashboard plots a block of the active call's
// values on it at every refresh:
//
//   graph_.SubclassItem(1330, GetId());
//   graph_.SetYRange(-10000, 10000);
//   graph_.SetYStep(1000);
//   graph_.SetXStep(100);
//   graph_.SetPointRadius(0);
//   graph_.SetConnectPoints(true);
//   ...
//   graph_.ClearPoints();
//   graph_.SetXRange(0, values.size());
//   for (size_t i = 0; i < values.size(); ++i) graph_.AddPoint(i, values[i] * 50000, false);
//   graph_.Invalidate();
//
// A disabled graph is a plain shaded field. A range whose ends are equal
// (or not finite) draws the empty field only; tick marks closer than a
// pixel, or a step that is not positive, are left out; points that are not
// finite are skipped. GUI thread only.
#pragma once

#include <vector>

#include "ui/skin/controls/CustomCtrl.h"

namespace Zorv::Ui {

inline constexpr const char* kGraphCtrlClass = "ZORVGraphCtrl";

class CGraphCtrl : public CCustomCtrl {
 public:
  struct TPoint {
    double x = 0;
    double y = 0;
  };

  CGraphCtrl();

  void SetXRange(double minimum, double maximum);
  void SetYRange(double minimum, double maximum);
  // Repaint only when the value changes.
  void SetXStep(double step);
  void SetYStep(double step);
  void SetPointRadius(int radius);
  void SetConnectPoints(bool connect);
  void ClearPoints();
  // Repaints only when asked: a caller adding many points repaints once.
  void AddPoint(double x, double y, bool repaint);
  const std::vector<TPoint>& GetPoints() const { return points_; }

  // Graph units to the client pixels of the last paint.
  double ToScreenX(double x) const;
  double ToScreenY(double y) const;
  const SRect& GetPlotRect() const { return plot_; }

 protected:
  bool OnPaint(CPainter& dc) override;

 private:
  void DrawTicks(CPainter& dc, bool vertical);

  double xMin_ = -10.0;
  double xMax_ = 10.0;
  double yMin_ = -10.0;
  double yMax_ = 10.0;
  double xStep_ = 1.0;
  double yStep_ = 1.0;
  bool connectPoints_ = false;
  int pointRadius_ = 3;
  SRect plot_;
  double xScale_ = 0;
  double yScale_ = 0;
  std::vector<TPoint> points_;
};

}  // namespace Zorv::Ui
