/*
 * Converts between the stored colour numbers and Qt's colours, and looks up desktop colours by
 * role. GetSysColor asks the application palette anew on each call, so a changed palette shows up
 * at the next request without any cache to refresh.
 */
#include "ui/platform/Color.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace Zorv::Ui {

QColor ToQColor(ColorRef color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

ColorRef FromQColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  // Red lands in the low byte: QColor(255, 128, 0) becomes 0x000080FF.
  return Rgb(static_cast<uint8_t>(rgb.red()), static_cast<uint8_t>(rgb.green()), static_cast<uint8_t>(rgb.blue()));
}

ColorRef GetSysColor(ESysColor which) {
  const QPalette palette = QApplication::palette();
  switch (which) {
    case ESysColor::kBtnFace:
      return FromQColor(palette.color(QPalette::Button));
    case ESysColor::kBtnShadow:
      return FromQColor(palette.color(QPalette::Dark));
    case ESysColor::kBtnHighlight:
      return FromQColor(palette.color(QPalette::Light));
    case ESysColor::kBtnText:
      return FromQColor(palette.color(QPalette::ButtonText));
    case ESysColor::kWindow:
      return FromQColor(palette.color(QPalette::Base));
    case ESysColor::kWindowText:
      return FromQColor(palette.color(QPalette::WindowText));
    case ESysColor::kHighlight:
      return FromQColor(palette.color(QPalette::Highlight));
    case ESysColor::kHighlightText:
      return FromQColor(palette.color(QPalette::HighlightedText));
    case ESysColor::kGrayText:
      // The one role read from the palette's disabled group; the others use its current group,
      // where the text would not be greyed.
      return FromQColor(palette.color(QPalette::Disabled, QPalette::Text));
    case ESysColor::kHotLight:
      return FromQColor(palette.color(QPalette::Link));
    case ESysColor::kInfoBk:
      return FromQColor(palette.color(QPalette::ToolTipBase));
    case ESysColor::kInfoText:
      return FromQColor(palette.color(QPalette::ToolTipText));
  }
  // Black, for a value outside the enumerators.
  return 0;
}

}  // namespace Zorv::Ui
