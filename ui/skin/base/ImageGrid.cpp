/*
 * Keeps a shared copy of a sheet and cuts one cell at a time out of it, checking the bounds before
 * `cell` is touched.
 */
#include "ui/skin/base/ImageGrid.h"

namespace Zorv::Ui {

bool CImageGrid::SetImage(const CGdiImage& sheet, SSize cellSize) { return SetImage(sheet, SPoint{}, cellSize); }

bool CImageGrid::SetImage(const CGdiImage& sheet, SPoint origin, SSize cellSize) {
  if (!sheet.IsLoaded()) return false;
  origin_ = origin;
  sheet_.Assign(sheet);
  cellSize_ = cellSize;
  return true;
}

bool CImageGrid::GetCell(int column, int row, CGdiImage& cell) const {
  if (!sheet_.IsLoaded() || column < 0 || row < 0 || cellSize_.cx <= 0 || cellSize_.cy <= 0) return false;
  // Widened before multiplying, because a large column overflows an int: 2^30 x 16 is 2^34, which
  // could wrap to 0 and pass for column 0.
  const long long left = origin_.x + static_cast<long long>(column) * cellSize_.cx;
  const long long top = origin_.y + static_cast<long long>(row) * cellSize_.cy;
  // A cell reaching past the sheet would come out partly or wholly blank.
  if (left < 0 || top < 0 || left + cellSize_.cx > sheet_.GetWidth() || top + cellSize_.cy > sheet_.GetHeight()) {
    return false;
  }
  cell.Assign(sheet_);
  return cell.Crop(SRect::FromSize(static_cast<int>(left), static_cast<int>(top), cellSize_.cx, cellSize_.cy));
}

}  // namespace Zorv::Ui
