/*
 * Measures a dialog font and scales template rectangles to pixels by it.
 */
#include "ui/platform/DialogUnits.h"

#include <QFont>
#include <QFontMetrics>

namespace Zorv::Ui {

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounds the half up: 338 pixels of letters give 13, and (13 + 1) / 2 = 7.
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = metrics.height();
}

SRect CDialogUnits::ToPixels(const SRect& units) const {
  return SRect::FromSize(ToPixelsX(units.left), ToPixelsY(units.top), ToPixelsX(units.Width()),
                         ToPixelsY(units.Height()));
}

}  // namespace Zorv::Ui
