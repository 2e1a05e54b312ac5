// The skinned check box and radio button (the skin's "check" and "radio":
// the SMS view's "now" and "later"). Each takes a dialog's check box or
// radio button over and fills its whole area with the skin's background
// colour before the button draws itself as usual, so that it stands on the
// skin's colour instead of the dialog's. The skin's font face and text
// colour are applied to the button's own text.
//
//   CSkinRadio now;
//   now.SubclassItem(1411, GetId());
//   now.SetBkColor(Rgb(255, 255, 255));
//
// The parent receives the button's own commands. GUI thread only.
#pragma once

#include <QFont>
#include <string>

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

class CSkinCheckBase : public CWindow, public ISkinControl {
 public:
  CSkinCheckBase();

  CWindow& SkinWindow() override { return *this; }
  void SetBkColor(ColorRef color) override;
  // An empty face goes back to the stock font.
  void SetFontName(const std::string& face) override;
  void SetTextColor(ColorRef color) override;
  ColorRef GetBkColor() const { return bkColor_; }
  ColorRef GetTextColor() const { return textColor_; }

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;

 private:
  void ApplyTextColor();

  ColorRef bkColor_;
  ColorRef textColor_;
  QFont font_;
};

class CSkinCheck : public CSkinCheckBase {
 public:
  // A text that differs from the window's replaces it.
  void SetSkinText(const std::string& text) override;
};

class CSkinRadio : public CSkinCheckBase {};

}  // namespace Zorv::Ui
