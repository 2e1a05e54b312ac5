// A static text of its own colour, whose font can be made bold or given
// another height (the add-contact, contact search, add-number and profile
// dialogs, the logon wizard's suggestions).
//
//   title_.SubclassItem(1401, GetId());
//   title_.SetBold(true);
//   title_.SetTextColor(Rgb(0, 0, 128));
//
// GUI thread only.
#pragma once

#include <QFont>

#include "ui/platform/StaticWindow.h"

namespace Zorv::Ui {

class CMyStatic : public CStaticWindow {
 public:
  CMyStatic();

  // Repaints when the colour changes.
  void SetTextColor(ColorRef color);
  ColorRef GetTextColor() const { return m_crText; }
  // Weight 700 or 400, and the height in the font description's terms
  // (negative: the characters' height in pixels); the face and the other
  // measure of the current font stay.
  void SetBold(bool bold);
  void SetFontHeight(int height);

 protected:
  void PreSubclassWindow() override;

 private:
  void ApplyColor();

  ColorRef m_crText;
  QFont m_font;
};

}  // namespace Zorv::Ui
