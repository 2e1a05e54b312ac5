// CCountryListBox: the drop-down list of the flag button (CountryBtn.h): the
// list of every country with a calling code, each with its flag, name and
// "+49", that opens under the button, follows the mouse and closes on a
// click, Enter, Esc or when it loses the focus (CComboList).
//
//   CCountryListBox list;
//   list.Create(button.GetId());
//   list.SetNotifyWindow(button.GetId());
//   list.Fill(kFlagWidth, kFlagHeight, false, true, nullptr);
//   list.SelectCountry(276);
//   ... kComboListChosen: list.GetSelectedCountry()
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "phone/ui/CountryCtrl.h"
#include "ui/skin/controls/ComboList.h"

namespace Zorv::Ui {

class CCountryListBox : public CComboList, public CCountryCtrl {
 public:
  // After Create; false while the list has no window.
  bool Fill(int flagWidth, int flagHeight, bool flagOnRight, bool showCallingCode, const std::string* firstItem);
  // 0 with no selection or an item without a record.
  int32_t GetSelectedCountry() const;
  // The index selected; -1, the selection kept, when no item has the key.
  int SelectCountry(int32_t country);
};

}  // namespace Zorv::Ui
