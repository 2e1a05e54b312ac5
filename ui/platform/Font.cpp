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
  int size = cell;
  for (; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= cell) break;
  }
  return size;
}

}  // namespace

QFont ToQFont(const SFontSpec& spec) {
  QFont font = spec.face.empty() ? StockFont(EStockFont::kDialog) : QFont(QString::fromStdString(spec.face));
  if (spec.face.empty()) font.setPointSize(kDialogFontPoints);
  if (spec.height < 0) {
    font.setPixelSize(std::min(-spec.height, kLargestPixelSize));
  } else if (spec.height > 0) {
    font.setPixelSize(PixelSizeForCell(font, std::min(spec.height, kLargestPixelSize)));
  }
  font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight == 0 ? kFontWeightNormal : spec.weight, 1, 1000)));
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  font.setStrikeOut(spec.strikeOut);
  return font;
}

SFontSpec FontSpecOf(const QFont& font) {
  SFontSpec spec;
  const QFontInfo info(font);
  spec.height = -info.pixelSize();
  spec.weight = static_cast<int>(font.weight());
  spec.italic = font.italic();
  spec.underline = font.underline();
  spec.strikeOut = font.strikeOut();
  spec.face = font.family().toStdString();
  return spec;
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
