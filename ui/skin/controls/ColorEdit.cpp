/*
 * Keeps an edit's text and background colours in the object and writes them to the widget's
 * palette, both when the window is attached and when the background changes.
 */
#include "ui/skin/controls/ColorEdit.h"

#include <QPalette>
#include <QWidget>

namespace Zorv::Ui {

CColorEdit::CColorEdit() : textColor_(GetSysColor(ESysColor::kWindowText)), bkColor_(GetSysColor(ESysColor::kWindow)) {}

void CColorEdit::PreSubclassWindow() { ApplyColors(); }

void CColorEdit::SetBkColor(ColorRef color) {
  if (color == bkColor_) return;
  bkColor_ = color;
  ApplyColors();
}

void CColorEdit::ApplyColors() {
  QWidget* widget = Widget();
  // Without a widget the colours just stay in the members, and PreSubclassWindow applies them
  // later.
  if (widget == nullptr) return;
  // The disabled group stays the desktop's.
  QPalette palette = widget->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Text, ToQColor(textColor_));
    palette.setColor(group, QPalette::Base, ToQColor(bkColor_));
  }
  widget->setPalette(palette);
  widget->update();
}

}  // namespace Zorv::Ui
