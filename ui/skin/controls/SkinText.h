// CSkinText (window class "SkinText"): a line of text in the default GUI
// font and the skin's colour over the skin's background colour or picture.
// The main window shows its credit and free-days lines in two (controls
// 1618 and 1619, skin "skin/view/text", ids "credits" and "freedays"):
//
//   credits_.SubclassItem(1618, GetId());
//   credits_.ApplySkin(skin, "skin/view/text", "credits");
//   credits_.SetText("Credits: 4.20");
//
// Lines break only where the text breaks them. A press captures the mouse
// until the release; nothing is reported. GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include "ui/platform/Window.h"
#include "ui/skin/base/GdiImage.h"

namespace Zorv::Ui {

class ISkinValues;

inline constexpr const char* kSkinTextClass = "SkinText";

class CSkinText : public CWindow {
 public:
  CSkinText();

  // Back to the desktop's colours, then "bkcolor", "textcolor" and
  // "bkimage" of the skin element.
  void ApplySkin(ISkinValues& skin, std::string_view path, std::string_view id);

  ColorRef GetBkColor() const { return bkColor_; }
  ColorRef GetTextColor() const { return textColor_; }
  const std::string& GetBkImage() const { return bkImage_; }
  bool IsPressed() const { return pressed_; }

 protected:
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;

 private:
  void ResetColors();

  ColorRef bkColor_ = 0;
  ColorRef textColor_ = 0;
  std::string bkImage_;
  CGdiImage image_;
  bool pressed_ = false;
};

}  // namespace Zorv::Ui
