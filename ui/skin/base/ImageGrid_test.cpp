/*
 * Cuts cells out of sheets painted for the purpose and compares every pixel. Each cell has a
 * colour computed from its column and row, so a cell taken from the wrong place shows up as a
 * wrong colour or as several. One test walks a whole sheet; the other asks for cells beyond its
 * edges.
 */
#include "ui/skin/base/ImageGrid.h"

#include <gtest/gtest.h>

#include "ui/skin/base/ImageTestSupport.h"

namespace Zorv::Ui {
namespace {

using namespace Testing;

// Each cell of the sheet in its own colour.
QColor CellColor(int column, int row) { return QColor(column * 9, row * 9, 128); }

// Colours stay within 255 up to index 28 (28 x 9 = 252). The margin before `origin` stays black,
// so a cut that ignores the origin picks up black.
QImage FlagSheet(QSize cell, int columns, int rows, QPoint origin = QPoint(0, 0)) {
  QImage sheet(origin.x() + cell.width() * columns, origin.y() + cell.height() * rows, QImage::Format_ARGB32);
  sheet.fill(Qt::black);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const QRect rect(origin.x() + column * cell.width(), origin.y() + row * cell.height(), cell.width(),
                       cell.height());
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) sheet.setPixelColor(x, y, CellColor(column, row));
      }
    }
  }
  return sheet;
}

TEST(ImageGridTest, CutsEveryFlagOutOfTheCountrySheet) {
  // The country sheet: 432 x 297 in cells of 16 x 11, 27 by 27.
  const CGdiImage sheet(FlagSheet(QSize(16, 11), 27, 27));
  ASSERT_EQ(sheet.GetWidth(), 432);
  ASSERT_EQ(sheet.GetHeight(), 297);
  CImageGrid grid;
  ASSERT_TRUE(grid.SetImage(sheet, SSize{16, 11}));
  CGdiImage cell;
  for (int row = 0; row <= 26; ++row) {
    for (int column = 0; column <= 26; ++column) {
      ASSERT_TRUE(grid.GetCell(column, row, cell)) << column << "," << row;
      ASSERT_EQ(cell.GetImage().size(), QSize(16, 11));
      ASSERT_EQ(UniformColor(cell.GetImage(), QRect(0, 0, 16, 11)), CellColor(column, row)) << column << "," << row;
    }
  }
}

TEST(ImageGridTest, CellsOutsideTheSheetAreRefused) {
  const CGdiImage sheet(FlagSheet(QSize(16, 11), 27, 27, QPoint(3, 2)));
  CImageGrid grid;
  ASSERT_TRUE(grid.SetImage(sheet, SPoint{3, 2}, SSize{16, 11}));
  CGdiImage cell;
  ASSERT_TRUE(grid.GetCell(5, 7, cell));
  EXPECT_EQ(UniformColor(cell.GetImage(), QRect(0, 0, 16, 11)), CellColor(5, 7));
  // With the origin at (3, 2) the sheet is 435 wide, and column 27 would end at 3 + 28 x 16 = 451.
  // The last pair has a left edge too large for an int.
  for (const auto& [column, row] : {std::pair{27, 0}, {0, 27}, {27, 27}, {-1, 0}, {0, -1}, {1 << 30, 0}}) {
    EXPECT_FALSE(grid.GetCell(column, row, cell)) << column << "," << row;
    EXPECT_EQ(UniformColor(cell.GetImage(), QRect(0, 0, 16, 11)), CellColor(5, 7));  // untouched
  }
  CImageGrid empty;
  EXPECT_FALSE(empty.SetImage(CGdiImage(), SSize{16, 11}));
  EXPECT_FALSE(empty.GetCell(0, 0, cell));
}

}  // namespace
}  // namespace Zorv::Ui
