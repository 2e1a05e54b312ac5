/*
 * Keeps a text colour of its own and puts it into the widget's palette, and changes single
 * attributes of the current font.
 */
#include "ui/skin/controls/MyStatic.h"

#include <QPalette>
#include <QWidget>

#include "ui/platform/Font.h"

namespace Zorv::Ui {

CMyStatic::CMyStatic() : m_crText(GetSysColor(ESysColor::kWindowText)) {}

void CMyStatic::PreSubclassWindow() { ApplyColor(); }

// A colour set before there is a window is just remembered in m_crText; PreSubclassWindow applies
// it on attachment.
void CMyStatic::ApplyColor() {
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ToQColor(m_crText));
  widget->setPalette(palette);
  Invalidate();
}

void CMyStatic::SetTextColor(ColorRef color) {
  if (color == m_crText) return;
  m_crText = color;
  ApplyColor();
}

void CMyStatic::SetBold(bool bold) {
  // Starts from the font now in use, so an earlier SetFontHeight survives a change of weight, and
  // the other way round.
  SFontAttributes attributes = FontAttributesOf(GetFont());
  attributes.weight = bold ? kFontWeightBold : kFontWeightNormal;
  m_font = ToQFont(attributes);
  SetFont(m_font);
  Invalidate();
}

void CMyStatic::SetFontHeight(int height) {
  SFontAttributes attributes = FontAttributesOf(GetFont());
  attributes.height = height;
  m_font = ToQFont(attributes);
  SetFont(m_font);
  Invalidate();
}

}  // namespace Zorv::Ui
