/*
 * Translates between SFontAttributes and QFont, and builds the stock fonts that stand in when no
 * face is named. The sign of the height picks the path: negative goes straight to a pixel size,
 * positive is fitted by measuring, and zero leaves the size alone.
 */
#include "ui/platform/Font.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>

namespace Zorv::Ui {
namespace {

constexpr int kLargestPixelSize = 512;

// The pixel size whose line cell is at most `cell` pixels high.
int PixelSizeForCell(QFont font, int cell) {
  // Steps down from the cell height until the measured line fits: if size 16 measures 19 high for
  // a cell of 16, it tries 15, then 14. It ends at 1 even when that does not fit.
  int size = cell;
  for (; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= cell) break;
  }
  return size;
}

}  // namespace

QFont ToQFont(const SFontAttributes& attributes) {
  QFont font = attributes.face.empty() ? StockFont(EStockFont::kDialog) : QFont(QString::fromStdString(attributes.face));
  if (attributes.face.empty()) font.setPointSize(kDialogFontPoints);
  if (attributes.height < 0) {
    font.setPixelSize(std::min(-attributes.height, kLargestPixelSize));
  } else if (attributes.height > 0) {
    font.setPixelSize(PixelSizeForCell(font, std::min(attributes.height, kLargestPixelSize)));
  }
  // Weight 0 means normal; others are held to 1 to 1000, so 1200 becomes 1000.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(attributes.weight == 0 ? kFontWeightNormal : attributes.weight, 1, 1000)));
  font.setItalic(attributes.italic);
  font.setUnderline(attributes.underline);
  font.setStrikeOut(attributes.strikeOut);
  return font;
}

SFontAttributes FontAttributesOf(const QFont& font) {
  SFontAttributes attributes;
  const QFontInfo info(font);
  // Taken from QFontInfo because a font set in points reports -1 as its own pixelSize().
  attributes.height = -info.pixelSize();
  attributes.weight = static_cast<int>(font.weight());
  attributes.italic = font.italic();
  attributes.underline = font.underline();
  attributes.strikeOut = font.strikeOut();
  attributes.face = font.family().toStdString();
  return attributes;
}

QFont PointFont(const std::string& face, int points) {
  QFont font(QString::fromStdString(face));
  font.setPointSize(points > 0 ? points : kDialogFontPoints);
  return font;
}

QFont StockFont(EStockFont) {
  // One face for all three: the program draws its plain texts in the font
  // its dialogs are measured in.
  return PointFont(kDialogFontFace, kDialogFontPoints);
}

}  // namespace Zorv::Ui
