/*
 * Gives a check box or radio button the skin's background, font face and text colour while the
 * button goes on drawing itself. The background is filled at paint time, whereas the text colour
 * goes into the widget's palette and the font to the window. Colours set before a window is
 * attached are kept and take effect once it is.
 */
#include "ui/skin/controls/SkinCheck.h"

#include <QPalette>
#include <QWidget>

#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/SkinFont.h"

namespace Zorv::Ui {

CSkinCheckBase::CSkinCheckBase()
    : bkColor_(GetSysColor(ESysColor::kWindow)),
      textColor_(GetSysColor(ESysColor::kWindowText)),
      font_(StockFont(EStockFont::kAnsiVar)) {}

void CSkinCheckBase::PreSubclassWindow() {
  font_ = GetFont();
  ApplyTextColor();
}

void CSkinCheckBase::SetBkColor(ColorRef color) {
  bkColor_ = color;
  if (HasWindow()) Invalidate();
}

void CSkinCheckBase::SetFontName(const std::string& face) {
  if (face.empty()) {
    font_ = StockFont(EStockFont::kAnsiVar);
  } else if (Platform::EqualsNoCase(face, font_.family().toStdString())) {
    // The face already matches apart from case, so the font and its height stay as they are.
    return;
  } else {
    font_ = SkinFont(font_, face, kKeepFontHeight);
  }
  if (HasWindow()) SetFont(font_);
}

void CSkinCheckBase::SetTextColor(ColorRef color) {
  textColor_ = color;
  ApplyTextColor();
}

void CSkinCheckBase::ApplyTextColor() {
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ToQColor(textColor_));
  // Both text roles are set, so the colour holds whichever of them the widget's style draws with.
  palette.setColor(QPalette::ButtonText, ToQColor(textColor_));
  widget->setPalette(palette);
}

// The skin's colour first; the button then draws itself over it.
bool CSkinCheckBase::OnPaint(CPainter& dc) {
  dc.FillSolidRect(GetClientRect(), bkColor_);
  return false;
}

void CSkinCheck::SetSkinText(const std::string& text) {
  if (!HasWindow() || text == GetText()) return;
  SetText(text);
  Invalidate();
}

}  // namespace Zorv::Ui
