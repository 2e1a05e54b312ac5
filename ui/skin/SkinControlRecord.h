// One skin control of a skinned dialog: the kind of element, the control
// bound to it, and the values the skin gives it (SkinDialog.h walks the
// skin into these records and applies them).
//
// A value of -1 (kSkinNotGiven) means the skin did not give it; colours
// start at the desktop's colours; a record the current skin does not name
// keeps its reset values and its control is hidden.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/Color.h"
#include "ui/platform/Geometry.h"
#include "ui/skin/SkinPosition.h"

namespace Zorv::Ui {

class CSkinDialog;
class CSkinImage;
class CWindow;
class ISkinControl;

// The kinds of skin element, numbered as every part of the skins refers to
// them; the skin element's name in quotes.
enum ESkinControlType : int {
  kSkinTypeCtrl = 0,                // "ctrl": the view's own window or a record of the owner's
  kSkinTypeButton = 1,              // "Button"
  kSkinTypeEditBox = 2,             // "EditBox"
  kSkinTypeTextBox = 3,             // "TextBox"
  kSkinTypeComboBox = 4,            // "ComboBox"
  kSkinTypeList = 5,                // "List"
  kSkinTypeContactList = 6,         // any element with a value "contactlist"
  kSkinTypeActiveCallList = 7,      // the "List" "activecalllist"
  kSkinTypeCallList = 8,            // the "List" "calllist1"
  kSkinTypeView = 9,                // "View", "Menu"
  kSkinTypeImage = 10,              // "Image"
  kSkinTypeHyperlink = 11,          // "Hyperlink"
  kSkinTypeBrowser = 12,            // "Browser"
  kSkinTypeProgress = 13,           // "Progress"
  kSkinTypeSlider = 14,             // "Slider"
  kSkinTypeStatic = 15,             // "static"
  kSkinTypeStaticV2 = 16,           // "staticv2"
  kSkinTypeComboBoxV2 = 17,         // "comboboxv2"
  kSkinTypeDateTime = 18,           // "datetime"
  kSkinTypeRadio = 19,              // "radio"
  kSkinTypeText = 20,               // "text": the view's own text window
  kSkinTypeHtml = 21,               // "html": the view's own HTML window
  kSkinTypeOfflineImage = 22,       // "OfflineImage"
  kSkinTypeCountryPrefixCombo = 23, // "CountryPrefixComboBox"
  kSkinTypeOwnWindow = 24,          // no element: a window the view registers
  kSkinTypeCheck = 25,              // "check"
  kSkinTypeEditBoxW = 26,           // "EditBoxW"
  kSkinTypeTextBoxW = 27,           // "TextBoxW"
};

// The element name's type, -1 for a name of no type ("Skin" and unknown
// names leave the type being gathered as it is). Any letter case.
int SkinTypeOfElement(std::string_view name);
// The skinned class a binding of that type makes, nullptr for none.
const char* SkinClassOfType(int type);

// Background modes ("bkmode").
enum ESkinBackgroundMode : int { kSkinBkStretch = 1, kSkinBkTile = 2, kSkinBkMask = 4 };

struct SkinControlRecord {
  SkinControlRecord();
  ~SkinControlRecord();
  SkinControlRecord(const SkinControlRecord&) = delete;
  SkinControlRecord& operator=(const SkinControlRecord&) = delete;

  // Every skin value back to its default; type, id, control and the
  // owner's flags stay.
  void Reset();
  // The values of the element just walked (`from`, the dialog's scratch
  // record) into this bound record: only when both have the same type,
  // which marks this one applied. The mask colour and the owner's flags
  // stay.
  bool CopySkinValues(const SkinControlRecord& from);

  // ---- what the record is
  int type = kSkinTypeCtrl;
  std::string id;                // lower case
  CWindow* window = nullptr;     // the control's window object, or null
  ISkinControl* control = nullptr;  // its skin setters, when it has them
  CSkinDialog* view = nullptr;   // a child view (type 9)
  std::unique_ptr<ISkinControl> ownedControl;  // made by binding
  std::unique_ptr<CSkinImage> image;           // type 10
  bool applied = false;          // the current skin names this record
  bool hideWhenOffline = false;  // set by the owner
  bool heldHidden = false;       // set by the owner: stays hidden when going online

  // ---- the skin's values
  bool logo = false;
  std::string imageName;         // "bitmap", "image", "normal"
  std::string pressedImage;
  std::string disabledImage;
  std::string tooltip;
  SkinValues origins{};          // kSkinOrigin...
  SkinValues position{kSkinNotGiven, kSkinNotGiven, kSkinNotGiven, kSkinNotGiven};
  std::string fontFile;
  int fontSize = kSkinNotGiven;  // negative: a character height
  int pressedFontSize = kSkinNotGiven;
  std::string fontName;
  ColorRef maskColor = 0;
  int bkMode = 0;                // kSkinBk... bits
  int anchors = 0;               // kSkinAnchor... bits
  SRect designRect{-1, -1, -1, -1};
  bool caption = false;
  bool border = false;
  std::string hyperlink;
  std::string text;              // in the author's letter case
  bool fixText = false;
  bool textColorSet = false;
  bool secondColorSet = false;
  bool thirdColorSet = false;
  bool hoverColorSet = false;
  ColorRef textColor = 0;
  ColorRef secondColor = 0;
  ColorRef thirdColor = 0;
  ColorRef bkColor1 = 0;
  ColorRef bkColor2 = 0;
  ColorRef selectedTextColor = 0;
  ColorRef hoverColor = 0;       // only while hoverColorSet
  ColorRef selectedBkColor = 0;
  int itemHeight = kSkinNotGiven;
  QImage bitmap;                 // the image of a "ctrl" record
  SRect currentRect;
  int orientation = 0;           // kSkin... orientations, 0 none
  int textLocation = 0;          // kSkinText... locations, 0 none
  int horizontalTextMargin = 0;
  int verticalTextMargin = 0;
  bool handCursor = false;
  std::vector<uint8_t> data;     // an offline image's file
  std::vector<int> columnWidths; // a list's column widths at the last apply
};

}  // namespace Zorv::Ui
