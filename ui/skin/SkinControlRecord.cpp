/*
 * Translates skin element names into control types and control types into window class names, and
 * resets and copies the values a skin gives one control. During a walk a dialog picks the type of
 * its scratch record with SkinTypeOfElement, gathers attributes into it and hands it to
 * CopySkinValues of the bound record with the same id. The scratch record is Reset between
 * elements, and bound records are Reset before a new skin is read. Binding uses SkinClassOfType to
 * learn which control class to create.
 */
#include "ui/skin/SkinControlRecord.h"

#include "platform/Text.h"
#include "ui/skin/SkinImage.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

namespace {

struct SElementType {
  const char* name;
  int type;
};

// Names stand in lower case, but the lookup ignores case. "view" and "menu" share one type. The
// contact list, the two call lists and the view's own windows have no row, because no element name
// alone stands for them: the walk and the binding code assign those types from a value or an id.
constexpr SElementType kElementTypes[] = {
    {"view", kSkinTypeView},
    {"menu", kSkinTypeView},
    {"ctrl", kSkinTypeCtrl},
    {"button", kSkinTypeButton},
    {"editbox", kSkinTypeEditBox},
    {"textbox", kSkinTypeTextBox},
    {"combobox", kSkinTypeComboBox},
    {"list", kSkinTypeList},
    {"image", kSkinTypeImage},
    {"hyperlink", kSkinTypeHyperlink},
    {"browser", kSkinTypeBrowser},
    {"progress", kSkinTypeProgress},
    {"slider", kSkinTypeSlider},
    {"static", kSkinTypeStatic},
    {"staticv2", kSkinTypeStaticV2},
    {"comboboxv2", kSkinTypeComboBoxV2},
    {"datetime", kSkinTypeDateTime},
    {"radio", kSkinTypeRadio},
    {"text", kSkinTypeText},
    {"html", kSkinTypeHtml},
    {"offlineimage", kSkinTypeOfflineImage},
    {"countryprefixcombobox", kSkinTypeCountryPrefixCombo},
    {"check", kSkinTypeCheck},
    {"editboxw", kSkinTypeEditBoxW},
    {"textboxw", kSkinTypeTextBoxW},
};

}  // namespace

// Scans the table from the top and returns the first match. Type 0 ("ctrl") is a valid result, so
// callers must test for >= 0 and not for non-zero.
int SkinTypeOfElement(std::string_view name) {
  for (const SElementType& entry : kElementTypes) {
    if (Platform::EqualsNoCase(name, entry.name)) return entry.type;
  }
  return -1;
}

// Edit boxes and text boxes share a class, in the plain pair (2, 3) as well as in the W pair (26,
// 27). Views, images, "ctrl" records and windows the view made itself reach the default and have
// no class to create.
const char* SkinClassOfType(int type) {
  switch (type) {
    case kSkinTypeButton: return kSkinButtonClass;
    case kSkinTypeEditBox:
    case kSkinTypeTextBox: return kSkinEditClass;
    case kSkinTypeComboBox: return kSkinComboClass;
    case kSkinTypeList: return kSkinListClass;
    case kSkinTypeContactList: return kContactListClass;
    case kSkinTypeActiveCallList: return kActiveCallListClass;
    case kSkinTypeCallList: return kHistoryListClass;
    case kSkinTypeHyperlink: return kSkinHyperlinkClass;
    case kSkinTypeBrowser: return kSkinBrowserClass;
    case kSkinTypeProgress: return kSkinProgressClass;
    case kSkinTypeSlider: return kSkinSliderClass;
    case kSkinTypeStatic: return kSkinStaticClass;
    case kSkinTypeStaticV2: return kSkinStaticV2Class;
    case kSkinTypeComboBoxV2: return kSkinComboV2Class;
    case kSkinTypeDateTime: return kSkinDateTimeClass;
    case kSkinTypeRadio: return kSkinRadioClass;
    case kSkinTypeCountryPrefixCombo: return kSkinCountryPrefixComboClass;
    case kSkinTypeCheck: return kSkinCheckClass;
    case kSkinTypeEditBoxW:
    case kSkinTypeTextBoxW: return kSkinEditWClass;
    default: return nullptr;
  }
}

SkinControlRecord::SkinControlRecord() {
  // Set here because Reset leaves hoverColor alone; Reset only clears hoverColorSet, which tells
  // whether the colour counts.
  hoverColor = GetSysColor(ESysColor::kWindowText);
  Reset();
}

// The control (and with it its window) and the image go with the record;
// windows the view made itself stay with the view.
SkinControlRecord::~SkinControlRecord() = default;

// The column widths, the image object and the window pointers survive as well, so a bound record
// can take the values of one skin after another without being bound again.
void SkinControlRecord::Reset() {
  applied = false;
  logo = false;
  imageName.clear();
  pressedImage.clear();
  disabledImage.clear();
  tooltip.clear();
  origins = SkinValues{};
  // Place and size start as not given, while the origins above start at zero.
  position = SkinValues{kSkinNotGiven, kSkinNotGiven, kSkinNotGiven, kSkinNotGiven};
  fontFile.clear();
  fontSize = kSkinNotGiven;
  pressedFontSize = kSkinNotGiven;
  fontName.clear();
  maskColor = GetSysColor(ESysColor::kBtnFace);
  bkMode = 0;
  anchors = 0;
  designRect = SRect{-1, -1, -1, -1};
  caption = false;
  border = false;
  hyperlink.clear();
  text.clear();
  fixText = false;
  textColorSet = false;
  secondColorSet = false;
  thirdColorSet = false;
  hoverColorSet = false;
  textColor = GetSysColor(ESysColor::kWindowText);
  secondColor = GetSysColor(ESysColor::kWindowText);
  thirdColor = GetSysColor(ESysColor::kWindowText);
  bkColor1 = GetSysColor(ESysColor::kWindow);
  bkColor2 = GetSysColor(ESysColor::kWindow);
  selectedTextColor = GetSysColor(ESysColor::kHighlightText);
  selectedBkColor = GetSysColor(ESysColor::kHighlight);
  itemHeight = kSkinNotGiven;
  bitmap = QImage();
  currentRect = SRect{};
  orientation = 0;
  textLocation = 0;
  horizontalTextMargin = 0;
  verticalTextMargin = 0;
  handCursor = false;
  data.clear();
}

// A type mismatch returns before anything is written, so the record keeps its reset values and
// stays unapplied. On a match the values are replaced, not merged: an attribute the element lacks
// arrives here as its default.
bool SkinControlRecord::CopySkinValues(const SkinControlRecord& from) {
  if (from.type != type) return false;
  applied = true;
  id = from.id;
  imageName = from.imageName;
  pressedImage = from.pressedImage;
  disabledImage = from.disabledImage;
  tooltip = from.tooltip;
  origins = from.origins;
  position = from.position;
  fontFile = from.fontFile;
  fontSize = from.fontSize;
  pressedFontSize = from.pressedFontSize;
  fontName = from.fontName;
  bkMode = from.bkMode;
  anchors = from.anchors;
  designRect = from.designRect;
  caption = from.caption;
  border = from.border;
  textColorSet = from.textColorSet;
  secondColorSet = from.secondColorSet;
  thirdColorSet = from.thirdColorSet;
  hoverColorSet = from.hoverColorSet;
  textColor = from.textColor;
  secondColor = from.secondColor;
  thirdColor = from.thirdColor;
  bkColor1 = from.bkColor1;
  bkColor2 = from.bkColor2;
  selectedTextColor = from.selectedTextColor;
  hoverColor = from.hoverColor;
  selectedBkColor = from.selectedBkColor;
  itemHeight = from.itemHeight;
  hyperlink = from.hyperlink;
  // QImage shares its pixels between copies until one is changed, so this does not duplicate the
  // picture.
  bitmap = from.bitmap;
  orientation = from.orientation;
  textLocation = from.textLocation;
  horizontalTextMargin = from.horizontalTextMargin;
  verticalTextMargin = from.verticalTextMargin;
  fixText = from.fixText;
  handCursor = from.handCursor;
  text = from.text;
  heldHidden = from.heldHidden;
  logo = from.logo;
  data = from.data;
  return true;
}

}  // namespace Zorv::Ui
