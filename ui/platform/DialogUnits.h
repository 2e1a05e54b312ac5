// Dialog units: the coordinates of dialog resources, measured in the
// dialog's font, so that a dialog grows with its font and its texts fit.
//
// A horizontal unit is a quarter of the font's average character width
// (the width of the 52 letters A-Z and a-z, halved twice with rounding, as
// dialog layouts have always measured it), a vertical unit an eighth of its
// line height. In DejaVu Sans 8 point at 96 dots per inch the average width
// is 7 and the height 13 pixels.
//
//   CDialogUnits units(StockFont(EStockFont::kDialog));
//   SRect pixels = units.ToPixels(SRect::FromSize(7, 116, 50, 14));
#pragma once

#include "ui/platform/Geometry.h"

class QFont;

namespace Zorv::Ui {

class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& font);
  CDialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }
  int ToPixelsX(int units) const { return MulDiv(units, baseX_, 4); }
  int ToPixelsY(int units) const { return MulDiv(units, baseY_, 8); }
  // Position and size are scaled each on its own, as windows are created
  // from them: (x, y, cx, cy) in units gives (x', y', cx', cy') in pixels.
  SRect ToPixels(const SRect& units) const;

 private:
  int baseX_;
  int baseY_;
};

}  // namespace Zorv::Ui
