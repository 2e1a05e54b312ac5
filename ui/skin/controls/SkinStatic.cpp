#include "ui/skin/controls/SkinStatic.h"

#include <QPalette>
#include <QWidget>

#include "ui/skin/controls/SkinFont.h"

namespace Zorv::Ui {

CSkinStatic::CSkinStatic()
    : bkColor_(GetSysColor(ESysColor::kWindow)), textColor_(GetSysColor(ESysColor::kWindowText)) {}

void CSkinStatic::PreSubclassWindow() {
  // The skin's picture shows between the letters.
  if (QWidget* widget = Widget()) widget->setAutoFillBackground(false);
  ApplyColors();
}

bool CSkinStatic::SetSkinFont(const std::string& face, int height) {
  if (!HasWindow()) return false;
  SetFont(SkinFont(GetFont(), face, height));
  return true;
}

void CSkinStatic::SetSkinFont(const std::vector<uint8_t>& /*fontFile*/, const std::string& face, int height) {
  SetSkinFont(face, height);
}

void CSkinStatic::SetBkColor(ColorRef color) {
  bkColor_ = color;
  if (HasWindow()) Invalidate();
}

void CSkinStatic::SetTextColor(ColorRef color) {
  textColor_ = color;
  ApplyColors();
}

// The text takes the skin's colour: a label the skin colours should look so.
void CSkinStatic::ApplyColors() {
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ToQColor(textColor_));
  widget->setPalette(palette);
  widget->update();
}

void CSkinStaticV2::SetText(const std::string& text) {
  if (!HasWindow() || GetText() == text) return;
  CWindow::SetText(text);
  // Behind a transparent window the parent paints first: the old text's
  // letters go with that, also where the new text is shorter.
  UpdateWindow();
}

bool CSkinStaticV2::OnPaint(CPainter&) {
  ++paints_;
  return false;
}

}  // namespace Zorv::Ui
