// The logic of a telephone-number field with a country flag in front of it
// (the main window's dial field and the dialogs' number fields): the flag
// follows the number as the user types, a country picked in the flag's list
// writes its calling code into the field, and the owner reads the number
// back in international form.
//
//   CCountryNumberField field;
//   edit.setText(field.SetCountry(528));             // "+31", flag 528
//   field.OnNumberChanged("+49 30", ownCountry);     // flag 276
//   field.GetNumber("030 123 456", shiftHeld);       // "+4930 123 456"
//
// The control holds one, forwards every change of the field's text (also
// those it makes itself), lets the flag button draw GetFlag() and reads the
// keyboard's Shift state for GetNumber. The user's own country comes from
// the main window each time the text changes.
//
// No lock: its owner serialises every call (the user-interface thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "phone/numbers/CountryFlag.h"

class CCountryNumberField {
 public:
  // The owner's country: it becomes the default country and the flag shows
  // it. Returns the field's new text, "+" and the calling code ("+" alone
  // for a key without a plan); setting it runs OnNumberChanged as usual.
  std::string SetCountry(int32_t country);

  // The field's text changed. A number in international form (a '+' or the
  // own country's international prefix in front) shows the country its
  // first digits belong to; anything else shows the default country. True
  // when the flag changed. The default country never changes here.
  bool OnNumberChanged(std::string_view text, int32_t ownCountry);

  // The flag's list chose the country it now shows: it becomes the default
  // country. Returns the field's new text ("+" and the calling code); the
  // control puts the caret at its end.
  std::string OnCountryPicked();

  // The number for the owner: "+" and the number normalised for the flag's
  // country with its separators kept, or the text as typed when Shift is
  // held or it does not normalise.
  std::string GetNumber(const std::string& text, bool shiftHeld) const;

  int32_t GetDefaultCountry() const { return defaultCountry_; }
  const CCountryFlag& GetFlag() const { return flag_; }
  // The flag button sets the country chosen in its list here.
  CCountryFlag& GetFlag() { return flag_; }

 private:
  int32_t defaultCountry_ = 0;
  CCountryFlag flag_;
};

// "+" and the key's calling code; "+" alone for a key without a plan.
std::string GetCallingCodeText(int32_t country);

// The country a typed number belongs to when it is in international form (a
// '+' or the own country's international prefix after any leading white
// space): the detailed prefix table's answer for its digits. 0 when the text
// is not international or its digits match no entry.
int32_t FindCountryOfTypedNumber(std::string_view text, int32_t ownCountry);
