#include "ui/skin/base/ImageGrid.h"

#include <QRect>

namespace Zorv::Ui {

bool CImageGrid::SetImage(const CGdiImage& sheet, QSize cellSize) { return SetImage(sheet, QPoint(0, 0), cellSize); }

bool CImageGrid::SetImage(const CGdiImage& sheet, QPoint origin, QSize cellSize) {
  if (!sheet.IsLoaded()) return false;
  origin_ = origin;
  sheet_.Assign(sheet);
  cellSize_ = cellSize;
  return true;
}

bool CImageGrid::GetCell(int column, int row, CGdiImage& cell) const {
  if (!sheet_.IsLoaded() || column < 0 || row < 0 || cellSize_.isEmpty()) return false;
  const long long left = origin_.x() + static_cast<long long>(column) * cellSize_.width();
  const long long top = origin_.y() + static_cast<long long>(row) * cellSize_.height();
  // A cell reaching past the sheet would come out partly or wholly blank.
  if (left < 0 || top < 0 || left + cellSize_.width() > sheet_.GetWidth() ||
      top + cellSize_.height() > sheet_.GetHeight()) {
    return false;
  }
  cell.Assign(sheet_);
  return cell.Crop(QRect(static_cast<int>(left), static_cast<int>(top), cellSize_.width(), cellSize_.height()));
}

}  // namespace Zorv::Ui
