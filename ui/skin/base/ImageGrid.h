// A sheet picture cut into equal cells: the country views take their
// 16 × 11 flags out of one sheet by the two letters of the country code.
//
//   CImageGrid flags;
//   flags.SetImage(sheet, SSize{16, 11});
//   CGdiImage flag;
//   if (flags.GetCell(code[0] - 'a', code[1] - 'a', flag)) flag.DrawAt(dc.Qt(), x, y);
//
// The sheet is shared with the cells (no pixels are copied until a cell is
// cut). GUI thread only, like CGdiImage.
#pragma once

#include "ui/platform/Geometry.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Ui {

class CImageGrid {
 public:
  // False when the sheet is empty. Cell (0, 0) has its top-left corner at
  // `origin` in the sheet.
  bool SetImage(const CGdiImage& sheet, SSize cellSize);
  bool SetImage(const CGdiImage& sheet, SPoint origin, SSize cellSize);

  // The cell of that column and row; false, `cell` untouched, when the cell
  // does not lie wholly inside the sheet.
  bool GetCell(int column, int row, CGdiImage& cell) const;

  const CGdiImage& GetSheet() const { return sheet_; }
  SSize GetCellSize() const { return cellSize_; }

 private:
  CGdiImage sheet_;
  SSize cellSize_;
  SPoint origin_;
};

}  // namespace Zorv::Ui
