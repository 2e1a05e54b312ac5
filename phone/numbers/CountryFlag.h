// What the flag button of a number field shows: a country key and the cell
// of its flag in the sprite (FlagSprite.h).
//
//   CCountryFlag flag;
//   if (flag.SetCountry(276)) repaint();   // cell "de"
//
// Until a country is set the flag shows key 0 and no picture; once shown, a
// key without a two-letter code shows the question mark of cell "zz".
//
// No lock: its owner (the button, on the user-interface thread) serialises
// every call.
#pragma once

#include <cstdint>

#include "phone/numbers/FlagSprite.h"

class CCountryFlag {
 public:
  // True when the key differs from the one shown: the flag changed and the
  // button repaints. The key shown already changes nothing.
  bool SetCountry(int32_t country);
  int32_t GetCountry() const { return country_; }
  // The cell to draw; false while no picture is shown.
  bool GetCell(SFlagCell& cell) const;

 private:
  int32_t country_ = 0;
  bool hasCell_ = false;
  SFlagCell cell_;
};
