// Colours as the window code stores them, and the desktop's colours.
//
// A colour is a 32-bit number 0x00BBGGRR (red in the low byte), the form in
// which skins, settings and the controls' colour members keep it, so that
// 0xFF0000 is blue and 0x0000FF red. ToQColor and FromQColor are the only
// conversions to Qt's colours.
//
// The system colours come from the application's palette (the Fusion
// style's unless the desktop changes it), read when asked.
#pragma once

#include <cstdint>

class QColor;

namespace Zorv::Ui {

using ColorRef = uint32_t;

constexpr ColorRef Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<ColorRef>(red) | (static_cast<ColorRef>(green) << 8) | (static_cast<ColorRef>(blue) << 16);
}
constexpr uint8_t RedOf(ColorRef color) { return static_cast<uint8_t>(color & 0xFF); }
constexpr uint8_t GreenOf(ColorRef color) { return static_cast<uint8_t>((color >> 8) & 0xFF); }
constexpr uint8_t BlueOf(ColorRef color) { return static_cast<uint8_t>((color >> 16) & 0xFF); }

QColor ToQColor(ColorRef color);
// The alpha channel is dropped.
ColorRef FromQColor(const QColor& color);

// The desktop's colours that the controls use.
enum class ESysColor {
  kBtnFace,        // face of buttons and dialogs
  kBtnShadow,      // shaded edge of three-dimensional elements
  kBtnHighlight,   // lit edge of three-dimensional elements
  kBtnText,        // text on buttons
  kWindow,         // background of text boxes and lists
  kWindowText,     // text in windows
  kHighlight,      // background of selected items
  kHighlightText,  // text of selected items
  kGrayText,       // disabled text
  kHotLight,       // links
  kInfoBk,         // tool tip background
  kInfoText,       // tool tip text
};
ColorRef GetSysColor(ESysColor which);

}  // namespace Zorv::Ui
