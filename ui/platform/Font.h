// Fonts as the window code describes them, and the program's stock fonts.
//
// SFontAttributes follows the description that skins and the controls' setters
// work with: a height in pixels, negative for the height of the characters
// themselves and positive for the height of the whole line cell (characters
// plus the space above them), 0 for the default; a weight from 100 to 900
// (400 normal, 700 bold); the face name. ToQFont and FontAttributesOf are the only
// conversions to and from Qt's fonts. A face that is not installed falls
// back to the desktop's sans-serif face (DejaVu Sans on the test machines).
//
// The stock fonts: the dialog font (DejaVu Sans 8 point, in which dialog
// units are measured) serves as the default GUI font and the variable-pitch
// font alike. GUI thread only, like every font operation of Qt.
#pragma once

#include <string>

class QFont;

namespace Zorv::Ui {

struct SFontAttributes {
  int height = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::string face;
};

inline constexpr int kFontWeightNormal = 400;
inline constexpr int kFontWeightBold = 700;
inline constexpr const char* kDialogFontFace = "DejaVu Sans";
inline constexpr int kDialogFontPoints = 8;

QFont ToQFont(const SFontAttributes& attributes);
// Height given as the negative character height.
SFontAttributes FontAttributesOf(const QFont& font);

enum class EStockFont {
  kDialog,      // the font dialogs are laid out in
  kDefaultGui,  // what plain controls draw with
  kAnsiVar,     // a variable-pitch font of the system
};
QFont StockFont(EStockFont which);
// A font of the given face and point size ("DejaVu Sans", 8).
QFont PointFont(const std::string& face, int points);

}  // namespace Zorv::Ui
