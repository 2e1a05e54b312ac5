// What the two number fields with a country flag share (CCountryCombo and
// CCountryHistoryCombo, window class "CountryCombo"): a white box with a thin
// dark border holding the flag button (control 1002) at the left and a
// one-line edit field (control 1001) for the number, with a dark line
// between them. Flag and number follow each other both ways
// (CCountryNumberField):
//  - while the user types a number in international form ("+49..." or the
//    own country's international prefix, "0049..."), the flag shows the
//    country of its first digits, otherwise the field's default country;
//  - a country picked in the flag's list becomes the default country and
//    the field gets "+" and its calling code, the caret at the end.
// The owner reads the number back in international form (GetNumber); with
// Shift held it gets the text as typed.
//
// The user's own country, whose international prefix counts, comes from
// the function the main window installs (SetOwnCountrySource); until then
// it is key 0, whose prefix is "00".
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "phone/numbers/CountryNumberField.h"
#include "phone/ui/CountryBtn.h"
#include "ui/platform/Window.h"
#include "ui/skin/base/PaintBackground.h"

class QLineEdit;

namespace Zorv::Ui {

inline constexpr const char* kCountryComboClass = "CountryCombo";

// The user's own country key, asked each time the typed number changes.
void SetOwnCountrySource(std::function<int32_t()> source);
int32_t GetOwnCountry();

class CCountryComboBase : public CWindow, public CPaintBackground {
 public:
  static constexpr int kEditId = 1001;
  static constexpr int kButtonId = 1002;
  static constexpr int kButtonAreaWidth = 31;

  // A window of class "CountryCombo" with its children; false when it
  // cannot be made.
  bool Create(uint32_t style, const SRect& rect, WindowId parent, int controlId);
  // Makes the children once; true when they exist.
  bool CreateChildren();

  // The owner's country: the flag shows it, the field gets "+" and its
  // calling code ("+" alone for a key without a plan).
  void SetCountry(int32_t country);
  // The number in international form with its separators, "+4930 123 456";
  // the text as typed while Shift is held or when it does not normalise.
  std::string GetNumber() const;
  int32_t GetDefaultCountry() const { return field_.GetDefaultCountry(); }
  // The country whose flag is shown.
  int32_t GetShownCountry() const { return field_.GetFlag().GetCountry(); }

  CWindow& GetEdit() { return edit_; }
  QLineEdit* GetLineEdit() const;
  CCountryListBox* GetList() { return button_ != nullptr ? button_->GetList() : nullptr; }
  CCountryBtn* GetButton() { return button_.get(); }
  const SRect& GetButtonArea() const { return buttonArea_; }
  bool IsHover() const { return hover_; }

  void DrawClient(CPainter& dc) override;

 protected:
  CCountryComboBase();
  ~CCountryComboBase() override;

  // The subclass's extra children, made after the edit field.
  virtual void CreateMoreChildren() {}
  virtual void Layout();
  virtual void DrawMore(CPainter& /*dc*/) {}
  // Puts `text` in the field with the caret at its end and the focus there.
  void SetTextAndFocus(const std::string& text);
  int TextHeight() const;

  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  void OnSize(int cx, int cy) override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnMouseLeave() override;
  bool OnCommand(int controlId, int code, WindowId from) override;

  SRect buttonArea_;

 private:
  // Every change of the field's text, also those the control makes.
  void OnNumberChanged();
  void OnCountryPicked();
  void SetNumberText(const std::string& text);

  CCountryNumberField field_;
  std::unique_ptr<CCountryBtn> button_;
  CWindow edit_;
  bool hover_ = false;
};

}  // namespace Zorv::Ui
