// CColorEdit: an edit whose background colour the owner changes while it is
// shown (the new-account page colours a field that needs attention). A
// disabled edit keeps the desktop's disabled colours.
//
//   name_.SubclassItem(1003, GetId());
//   name_.SetBkColor(Rgb(255, 220, 220));
//
// GUI thread only.
#pragma once

#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CColorEdit : public CWindow {
 public:
  CColorEdit();

  // Nothing happens when the colour is the one shown.
  void SetBkColor(ColorRef color);
  ColorRef GetBkColor() const { return bkColor_; }
  ColorRef GetTextColor() const { return textColor_; }

 protected:
  void PreSubclassWindow() override;

 private:
  void ApplyColors();

  ColorRef textColor_;
  ColorRef bkColor_;
};

}  // namespace Zorv::Ui
