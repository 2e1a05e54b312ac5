// What a skinned dialog tells its controls of the skin.
//
// Skinned controls never read the skin themselves. A skinned dialog binds a
// control of its dialog resource to a skin id (CSkinDialog::BindSkinControl
// in ui/skin/SkinDialog.h): it makes the control object through the class
// registered here under the skinned class's name, takes the dialog's
// control over with it, and whenever a skin is applied calls the setters
// below in a fixed order for the control's kind, then moves it:
//
//   button (CSkinButton2)      SetSkinId once when bound; on each apply
//                              SetImages, SetTextLocation, SetTextMargins,
//                              SetCaption, SetTextColors, SetFontName,
//                              SetFontSizes, SetFixText, SetHandCursor
//   edits (CSkinEdit, -EditW), SetSkinFont, SetBkColor, SetTextColor
//   combo v2, date-time
//   combo boxes (CSkinCombo,   SetBkColor, SetTextColor, SetBorderColor
//   -CountryPrefixCombo)
//   list (CSkinListCtrl)       SetColumnHeader, ResetColors, SetRowColors,
//                              SetSelectionColors, SetListFont,
//                              SetItemHeight, then the column widths
//   progress meter             SetBkColor, SetOrientation, SetMeterColors
//   slider                     SetBkColor, SetOrientation
//   static (CSkinStatic)       SetSkinFont, SetBkColor, SetTextColor
//   radio (CSkinRadio)         SetFontName, SetBkColor, SetTextColor
//   check (CSkinCheck)         SetSkinText (when the skin has one), SetFontName,
//                              SetBkColor, SetTextColor
//   the views' own lists       ResetColors (active calls and call history)
//   browser (CSkinBrowser)     Navigate, to the banner page
//
// A control implements the setters its kind receives; the others do
// nothing. A setter stores its value and repaints when the window exists.
// Fonts: a height as SFontAttributes counts it (negative: the characters' own
// height), -1 keeps the height; a skin's font file is already registered
// with the toolkit when the setter runs, and its bytes are passed along.
//
//   class CSkinButton2 : public CMyZorvWnd<CWindow>, public ISkinControl {
//    public:
//     CWindow& SkinWindow() override { return *this; }
//     void SetImages(const CGdiImage* normal, ...) override { ...; resize to the image ... }
//     ...
//   };
//   RegisterSkinControlClass(kSkinButtonClass, [](WindowId) { return std::make_unique<CSkinButton2>(); });
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/Color.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CGdiImage;

// The skinned classes' names, by which they register.
inline constexpr const char* kSkinButtonClass = "CSkinButton2";
inline constexpr const char* kSkinEditClass = "CSkinEdit";
inline constexpr const char* kSkinEditWClass = "CSkinEditW";
inline constexpr const char* kSkinComboClass = "CSkinCombo";
inline constexpr const char* kSkinComboV2Class = "CSkinComboV2";
inline constexpr const char* kSkinCountryPrefixComboClass = "CSkinCountryPrefixCombo";
inline constexpr const char* kSkinListClass = "CSkinListCtrl";
inline constexpr const char* kContactListClass = "CContactListCtrl";
inline constexpr const char* kActiveCallListClass = "CActiveCallListCtrl";
inline constexpr const char* kHistoryListClass = "CHistoryListCtrl";
inline constexpr const char* kSkinHyperlinkClass = "CSkinHyperlink";
inline constexpr const char* kSkinBrowserClass = "CSkinBrowser";
inline constexpr const char* kSkinProgressClass = "CSkinProgressCtrl";
inline constexpr const char* kSkinSliderClass = "CSkinSliderCtrl";
inline constexpr const char* kSkinStaticClass = "CSkinStatic";
inline constexpr const char* kSkinStaticV2Class = "CSkinStaticV2";
inline constexpr const char* kSkinDateTimeClass = "CSkinDateTimePicker";
inline constexpr const char* kSkinRadioClass = "CSkinRadio";
inline constexpr const char* kSkinCheckClass = "CSkinCheck";

// Text locations of a button's caption: centre, then the corners and edges.
enum ESkinTextLocation : int {
  kSkinTextCenter = 1,
  kSkinTextLeftTop = 2,
  kSkinTextCenterTop = 3,
  kSkinTextRightTop = 4,
  kSkinTextLeftCenter = 5,
  kSkinTextRightCenter = 6,
  kSkinTextLeftBottom = 7,
  kSkinTextCenterBottom = 8,
  kSkinTextRightBottom = 9,
};

// Orientations of meters and sliders.
enum ESkinOrientation : int {
  kSkinLeftToRight = 1,
  kSkinRightToLeft = 2,
  kSkinTopToBottom = 3,
  kSkinBottomToTop = 4,
};

class ISkinControl {
 public:
  virtual ~ISkinControl() = default;

  // The control's window object, which takes the dialog's control over.
  virtual CWindow& SkinWindow() = 0;

  // ---- buttons
  virtual void SetSkinId(const std::string& /*lowerCaseId*/) {}
  // Images not given are null; pixels of `mask` are transparent. The
  // images are the dialog's: a control keeps copies (CGdiImage::Assign).
  // With a normal image the button takes its size.
  virtual void SetImages(const CGdiImage* /*normal*/, const CGdiImage* /*pressed*/, const CGdiImage* /*disabled*/,
                         ColorRef /*mask*/) {}
  virtual void SetTextLocation(int /*location*/) {}
  virtual void SetTextMargins(int /*horizontal*/, int /*vertical*/) {}
  virtual void SetCaption(const std::string& /*text*/) {}
  // Only the colours the skin gives.
  virtual void SetTextColors(std::optional<ColorRef> /*normal*/, std::optional<ColorRef> /*pressed*/,
                             std::optional<ColorRef> /*hover*/) {}
  virtual void SetFontName(const std::string& /*face*/) {}
  virtual void SetFontSizes(int /*height*/, std::optional<int> /*pressedHeight*/) {}
  virtual void SetFixText(bool /*fixed*/) {}
  virtual void SetHandCursor(bool /*hand*/) {}

  // ---- texts, edits, combo boxes
  virtual void SetSkinFont(const std::vector<uint8_t>& /*fontFile*/, const std::string& /*face*/, int /*height*/) {}
  // A check box's own text (its window's text is the dialog's).
  virtual void SetSkinText(const std::string& /*text*/) {}
  virtual void SetBkColor(ColorRef /*color*/) {}
  virtual void SetTextColor(ColorRef /*color*/) {}
  virtual void SetBorderColor(ColorRef /*color*/) {}

  // ---- meters and sliders
  virtual void SetOrientation(int /*orientation*/) {}
  // None, one, two or three colours from the start of the meter on.
  virtual void SetMeterColors(const std::vector<ColorRef>& /*colors*/) {}

  // ---- lists
  virtual void SetColumnHeader(bool /*shown*/) {}
  // Back to the desktop's colours.
  virtual void ResetColors() {}
  // One colour pair for every row, or alternating pairs.
  virtual void SetRowColors(ColorRef /*text*/, ColorRef /*back*/) {}
  virtual void SetAlternatingRowColors(ColorRef /*text1*/, ColorRef /*back1*/, ColorRef /*text2*/,
                                       ColorRef /*back2*/) {}
  virtual void SetSelectionColors(ColorRef /*text*/, ColorRef /*back*/) {}
  virtual void SetListFont(const std::string& /*face*/, int /*height*/) {}
  // -1: the list's own height.
  virtual void SetItemHeight(int /*height*/) {}
  virtual int GetColumnCount() const { return 0; }
  virtual int GetColumnWidth(int /*column*/) const { return 0; }
  virtual void SetColumnWidth(int /*column*/, int /*width*/) {}

  // ---- the banner browser
  virtual void Navigate(const std::string& /*url*/) {}

  // ---- the credit line: the width of the text as last painted
  virtual int GetTextWidth() const { return 0; }
};

// Makes a control object; `dialog` is the dialog it will belong to (the
// wide edits make their own window on it, the others take a control of the
// dialog's resource over).
using TSkinControlFactory = std::function<std::unique_ptr<ISkinControl>(WindowId dialog)>;

// False, the first registration kept, when the name is taken.
bool RegisterSkinControlClass(const std::string& className, TSkinControlFactory factory);
bool IsSkinControlClassRegistered(const std::string& className);
// A new control of the class; null when none is registered.
std::unique_ptr<ISkinControl> CreateSkinControl(const std::string& className, WindowId dialog);
// Tests take their stand-ins away again.
void UnregisterSkinControlClass(const std::string& className);

}  // namespace Zorv::Ui
